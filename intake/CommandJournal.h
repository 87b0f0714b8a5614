#pragma once

#include <QString>

namespace Catraca {

// Where the intake reports what it did with each command file, for a record
// that outlives the log memo. The intake never depends on how it is kept.
class CommandJournal {
public:
    virtual ~CommandJournal() = default;
    // A command now in data.cds; `file` is the command file's name.
    virtual void CommandApplied(const QString &file, const QString &barcode, const QString &event) = 0;
    // A release ("L") not applied because nobody could tell whether an
    // earlier run had applied it.
    virtual void ReleaseWithheld(const QString &file, const QString &barcode) = 0;
    // A command file set aside unapplied because it could not be read as one.
    virtual void FileRefused(const QString &file) = 0;
    // Makes every line reported so far durable. True when they are on disk;
    // false when the journal cannot be written now (they then wait, bounded,
    // and go out when it works again). Never throws. The intake may wait on
    // this; the gate never does.
    virtual bool Flush() = 0;
};

}  // namespace Catraca
