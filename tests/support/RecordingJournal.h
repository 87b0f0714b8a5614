#pragma once

#include "intake/CommandJournal.h"

#include <QStringList>

namespace Catraca {

// A journal that keeps its lines, as "applied|withheld|refused <barcode>
// <file>", durable as soon as they are told: what outlives a restart.
class RecordingJournal : public CommandJournal {
public:
    void CommandApplied(const QString &file, const QString &barcode, const QString &event) override
    {
        lines.append(QStringLiteral("applied %1 %2 %3").arg(barcode, event, file));
    }
    void ReleaseWithheld(const QString &file, const QString &barcode) override
    {
        lines.append(QStringLiteral("withheld %1 %2").arg(barcode, file));
    }
    void FileRefused(const QString &file) override { lines.append(QStringLiteral("refused ") + file); }
    bool Flush() override { return flushes; }

    QStringList lines;
    bool flushes = true;  // false: the journal cannot be written now
};

}  // namespace Catraca
