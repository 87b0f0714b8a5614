#include "intake/LegacyWorkFile.h"

#include <QCryptographicHash>
#include <QList>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace Catraca::LegacyWorkFile {

namespace {

// A slot's lines, then a check of them. Records written before batches had
// six lines; later ones add the batch's last work file, the count of the
// batch's commands and the commands, three percent-encoded words each.
struct Slot {
    quint64 sequence = 0;
    QByteArray workFile;
    qint64 first = 0;
    qint64 end = 0;
    QByteArray before;
    QByteArray after;
    QByteArray batchWorkFile;
    std::vector<LoggedCommand> batch;
};

bool Checked(const QList<QByteArray> &lines, qsizetype count)
{
    QByteArray recorded;
    for (qsizetype line = 0; line < count && count < lines.size(); ++line)
        recorded += lines.at(line) + '\n';
    return count < lines.size()
        && lines.at(count) == QByteArray::number(quint64(XXH3_64bits(recorded.constData(), size_t(recorded.size()))), 16);
}

std::optional<Slot> Parse(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    const qsizetype commands = lines.size() > 8 ? lines.at(7).toLongLong() : -1;
    const bool withBatch = commands >= 0 && Checked(lines, 8 + commands);
    if (!withBatch && !Checked(lines, 6))
        return std::nullopt;
    Slot slot;
    bool ok[3] = {};
    slot.sequence = lines.at(0).toULongLong(&ok[0]);
    slot.workFile = lines.at(1);
    slot.first = lines.at(2).toLongLong(&ok[1]);
    slot.end = lines.at(3).toLongLong(&ok[2]);
    slot.before = lines.at(4);
    slot.after = lines.at(5);
    for (qsizetype line = 8; withBatch && line < 8 + commands; ++line) {
        const QList<QByteArray> words = lines.at(line).split(' ');
        if (words.size() != 3)
            return std::nullopt;
        slot.batch.push_back({QString::fromUtf8(QByteArray::fromPercentEncoding(words.at(0))),
                              QString::fromUtf8(QByteArray::fromPercentEncoding(words.at(1)))});
    }
    slot.batchWorkFile = withBatch ? lines.at(6) : QByteArray();
    if (!ok[0] || !ok[1] || !ok[2] || slot.first < 0 || slot.end < slot.first)
        return std::nullopt;
    return slot;
}

// Not knowing whether a command reached data.cds: a block is applied again,
// a release withheld.
void Take(const LoggedCommand &command, bool inDoubt, Decision &decision)
{
    if (inDoubt && command.event == QLatin1String("L"))
        decision.released.append(command.barcode);
    else
        decision.apply.push_back({command, inDoubt});
}

}  // namespace

// The batch first, then the work file, as that version resumed them. The
// record names the work file by its bytes and time: a work file it does not
// name lost its record, and nothing of it is known.
Decision Decide(const QByteArray &slotA, const QByteArray &slotB, const std::optional<WorkFile> &workFile,
                const QByteArray &cacheDigest)
{
    Decision decision;
    const std::optional<Slot> a = Parse(slotA);
    const std::optional<Slot> b = Parse(slotB);
    const std::optional<Slot> newest = a && (!b || a->sequence > b->sequence) ? a : b;
    if (newest && cacheDigest != newest->after)
        for (const LoggedCommand &command : newest->batch)
            Take(command, cacheDigest != newest->before, decision);
    if (!workFile)
        return decision;
    const QByteArray identity = QCryptographicHash::hash(workFile->content, QCryptographicHash::Sha256).toHex()
        + '-' + QByteArray::number(workFile->modifiedMs);
    const qint64 count = qint64(workFile->commands.size());
    qint64 next = 0;
    qint64 doubtEnd = count;
    if (newest && newest->workFile != identity && newest->batchWorkFile == identity) {
        next = count;  // its commands are the batch's
    } else if (newest && newest->workFile == identity) {
        const bool settled = newest->first == newest->end || cacheDigest == newest->after;
        next = std::min(settled ? newest->end : newest->first, count);
        doubtEnd = settled || cacheDigest == newest->before ? next : std::min(newest->end, count);
    }
    for (qint64 index = next; index < count; ++index)
        Take(workFile->commands[std::size_t(index)], index < doubtEnd, decision);
    return decision;
}

}  // namespace Catraca::LegacyWorkFile
