#pragma once

#include "intake/IntakeLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Catraca {

// What an older version of the program left when it stopped: its work file
// XMLQuiboIntegração beside the folder XML, and its progress record in the
// two slots named after it with ".progress.a" and ".progress.b". Start-up
// applies it once, through the intake log, deciding as that version did.
namespace LegacyWorkFile {

// The work file's bytes, when the work file is there and a packet.
struct WorkFile {
    QByteArray content;
    qint64 modifiedMs = 0;
    std::vector<LoggedCommand> commands;
};

struct Decision {
    struct Command {
        LoggedCommand command;
        bool again = false;  // a block applied again without knowing whether it was
    };
    std::vector<Command> apply;  // in order
    QStringList released;        // releases withheld without knowing whether they were applied
};

// Decides from the slots' bytes (empty when missing), the work file and the
// digest of data.cds now.
Decision Decide(const QByteArray &slotA, const QByteArray &slotB, const std::optional<WorkFile> &workFile,
                const QByteArray &cacheDigest);

}  // namespace LegacyWorkFile

}  // namespace Catraca
