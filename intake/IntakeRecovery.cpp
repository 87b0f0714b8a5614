#include "intake/IntakeRecovery.h"

#include <algorithm>

namespace Catraca {

namespace {

using Fate = Recovery::Fate;

// Not knowing whether a command reached data.cds: a block only blocks again,
// a release applied twice would let a tab out again.
Fate InDoubt(const LoggedCommand &command)
{
    return command.event == QLatin1String("L") ? Fate::Withhold : Fate::ApplyAgain;
}

// What data.cds holds: what the last record that knows its digest says, or
// else at least what a save was known to hold when a later one began.
void TellCacheState(const std::vector<SaveRecord> &records, const QByteArray &now, Recovery &recovery)
{
    const auto exactly = [&recovery](qint64 held) {
        recovery.exact = true;
        recovery.held = held;
    };
    for (const SaveRecord &save : records) {
        recovery.end = std::max(recovery.end, save.end);
        recovery.journaled = std::max(recovery.journaled, save.journaled);
        if (!recovery.exact)
            recovery.held = std::max(recovery.held, save.heldBefore);
        if (save.after == now)
            exactly(save.end);
        else if (save.before == now && save.heldBefore >= 0)
            exactly(save.heldBefore);
    }
}

Fate FateOf(qint64 index, const LoggedCommand &command, bool fileThere, const Recovery &recovery)
{
    if (index < recovery.held)
        return Fate::Held;
    if (recovery.exact)
        return Fate::Apply;
    return fileThere ? InDoubt(command) : Fate::Held;
}

}  // namespace

Recovery Recover(const std::vector<SaveRecord> &records, const QByteArray &cacheDigest,
                 const QHash<qint64, QByteArray> &present, std::vector<TakenFile> strays)
{
    Recovery recovery;
    TellCacheState(records, cacheDigest, recovery);
    std::vector<const TakenFile *> taken;
    for (const SaveRecord &save : records)
        for (const TakenFile &file : save.taken)
            taken.push_back(&file);
    std::stable_sort(taken.begin(), taken.end(),
                     [](const TakenFile *left, const TakenFile *right) { return left->first < right->first; });
    // A number given twice (only a damaged log repeats one) is decided once.
    qint64 next = 0;
    for (const TakenFile *file : taken) {
        const bool there = present.value(file->first) == file->identity;
        if (there)
            recovery.drop.push_back(file->first);
        for (qint64 index = std::max(next, file->first); index < file->first + qint64(file->commands.size()); ++index) {
            const LoggedCommand &command = file->commands[std::size_t(index - file->first)];
            recovery.commands.push_back(
                {index, file->name, command, FateOf(index, command, there, recovery), index >= recovery.journaled});
            next = index + 1;
        }
    }
    recovery.end = std::max(recovery.end, next);
    for (TakenFile &stray : strays) {
        stray.first = recovery.end;
        for (const LoggedCommand &command : stray.commands)
            recovery.commands.push_back({recovery.end++, stray.name, command, InDoubt(command), true});
        recovery.strays.push_back(std::move(stray));
    }
    return recovery;
}

}  // namespace Catraca
