/*
 * Wires a collector to the rig's cache table, the XML folder, the journal and, when asked, the
 * memo, and rebuilds cache and collector from the saved data file to act out a restart.
 */
#include "tests/support/CollectorRig.h"

#include "cache/base/Platform.h"

namespace Catraca {

CollectorRig::CollectorRig(bool withMemo)
    : cache(std::make_unique<ReleaseCache>())
    , withMemo_(withMemo)
{
    MakeCollector();
}

void CollectorRig::MakeCollector()
{
    collector = std::make_unique<ProcessoXML>();
    collector->SetFonte_Dados(&cache->Table());
    collector->SetPathXML(folder.file(QStringLiteral("XML")) + Platform::PathSeparator());
    collector->IniciarColeta();
    if (withMemo_)
        collector->SetMemoLog(&memo);
    collector->SetJournal(journal);
}

void CollectorRig::Restart()
{
    // The collector goes first, since it points at the table of the cache about to be replaced.
    collector.reset();
    cache = std::make_unique<ReleaseCache>();
    cache->Table().Close();
    cache->Table().LoadFromFile(cacheFile());
    memo.lines.clear();
    MakeCollector();
    collector->RetomaTrabalho();
}

}  // namespace Catraca
