#pragma once

#include "cache/ReleaseCache.h"
#include "intake/uThreadsXML.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <memory>

namespace Catraca {

// A collector set up as the main window sets it up, over a release cache in
// a fresh program folder; its timer stays disabled.
class CollectorRig {
public:
    explicit CollectorRig(bool withMemo = true);

    QString cacheFile() const { return folder.file(QStringLiteral("data.cds")); }
    TClientDataSet &table() { return cache->Table(); }
    // What start-up does on the folder as a stopped run left it: a fresh
    // cache loaded from data.cds, a fresh collector and memo, the collector's
    // resume. The resume's exception, if any, is the caller's.
    void Restart();

    ProgramFolderFixture folder;
    std::unique_ptr<ReleaseCache> cache;
    RecordingLog memo;
    CommandJournal *journal = nullptr;  // given to every collector the rig makes
    std::unique_ptr<ProcessoXML> collector;

private:
    void MakeCollector();

    bool withMemo_;
};

}  // namespace Catraca
