#pragma once

#include "intake/IntakeLog.h"

#include <QHash>
#include <QString>

#include <vector>

namespace Catraca {

// What start-up does with the intake log that a stopped run left.
struct Recovery {
    enum class Fate {
        Held,        // data.cds holds it
        Apply,       // data.cds lacks it
        ApplyAgain,  // nobody can tell; a block only blocks again
        Withhold,    // nobody can tell; a release applied twice would let a tab out again
    };
    struct Command {
        qint64 index = 0;
        QString file;  // the command file's name
        LoggedCommand command;
        Fate fate = Fate::Held;
        bool journal = false;  // the journal lacks its line
    };

    std::vector<Command> commands;  // every command of the log, in order
    // The command files of the log still on disk, by their first command's
    // number: they go once data.cds holds what they hold.
    std::vector<qint64> drop;
    // Taken files the log does not name, numbered after its commands.
    std::vector<TakenFile> strays;
    qint64 end = 0;  // the number the next command taken gets
    // data.cds holds exactly the commands before `held`, or, when not
    // `exact`, at least those.
    qint64 held = 0;
    bool exact = false;
    qint64 journaled = 0;  // the journal holds the lines of the commands before it
};

// Decides, from the log's records, the digest of data.cds as it is now and
// the command files on disk, what becomes of every command the log holds.
// `present` gives, by a taken file's first number, the identity of the file
// found for it; `strays` are files set aside as taken that the log does not
// name (a record of it was lost by hand), whose commands are in doubt. Reads
// and writes nothing.
//
// data.cds is told by its digest: the content a save of the log wrote or was
// about to replace holds exactly what that record says. Failing that, it is
// the work of a save the log does not know of, which holds at least what was
// held when the last save began (a save of the gate writes what the table
// holds), and perhaps more: then a command whose file is gone is held, since
// a file goes only once data.cds holds it, and a command whose file is still
// there is in doubt.
Recovery Recover(const std::vector<SaveRecord> &records, const QByteArray &cacheDigest,
                 const QHash<qint64, QByteArray> &present, std::vector<TakenFile> strays = {});

}  // namespace Catraca
