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
// at least what the last save made held.
void TellCacheState(const std::vector<LogRecord> &records, const QByteArray &now, Recovery &recovery)
{
    const auto exactly = [&recovery](qint64 held) {
        recovery.exact = true;
        recovery.held = held;
    };
    for (const LogRecord &record : records) {
        if (const auto *done = std::get_if<DoneRecord>(&record)) {
            recovery.end = std::max(recovery.end, done->end);
            if (!recovery.exact)
                recovery.held = std::max(recovery.held, done->end);
            if (done->digest == now)
                exactly(done->end);
            continue;
        }
        const SaveRecord &save = std::get<SaveRecord>(record);
        recovery.end = std::max(recovery.end, save.end);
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
    if (!fileThere)
        return Fate::Held;
    return InDoubt(command);
}

}  // namespace

Recovery Recover(const std::vector<LogRecord> &records, const QByteArray &cacheDigest,
                 const QHash<qint64, QByteArray> &present, std::vector<TakenFile> strays)
{
    Recovery recovery;
    TellCacheState(records, cacheDigest, recovery);
    std::vector<const TakenFile *> taken;
    for (const LogRecord &record : records) {
        if (const auto *done = std::get_if<DoneRecord>(&record))
            recovery.journaled = std::max(recovery.journaled, done->journaled);
        else
            for (const TakenFile &file : std::get<SaveRecord>(record).taken)
                taken.push_back(&file);
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [](const TakenFile *left, const TakenFile *right) { return left->first < right->first; });
    // A number already given (only a damaged log repeats one) is not taken twice.
    qint64 next = 0;
    for (const TakenFile *file : taken) {
        const auto found = present.constFind(file->first);
        const bool there = found != present.cend() && *found == file->identity;
        if (there)
            recovery.drop.push_back(file->first);
        for (qsizetype offset = 0; offset < qsizetype(file->commands.size()); ++offset) {
            const qint64 index = file->first + offset;
            if (index < next)
                continue;
            next = index + 1;
            const LoggedCommand &command = file->commands[std::size_t(offset)];
            recovery.commands.push_back(
                {index, file->name, command, FateOf(index, command, there, recovery), index >= recovery.journaled});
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
