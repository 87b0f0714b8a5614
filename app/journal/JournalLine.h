#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace Catraca {

// One line of the journal as a reader sees it: when it was written, in local
// time as the day file has it, and its fields by the header's names. A column
// an older day file lacks is empty.
struct JournalLine {
    QDate day;
    QTime time;
    QString outcome;
    QString barcode;
    QString event;
    QString file;
    QString previousBarcode;
    QString previousEvent;
};

// The outcomes a reader knows; it passes over others.
namespace JournalOutcome {
inline const QString Released = QStringLiteral("released");
inline const QString Blocked = QStringLiteral("blocked");
inline const QString NotRegistered = QStringLiteral("not registered");
inline const QString OtherEvent = QStringLiteral("other event");
inline const QString CommandApplied = QStringLiteral("command applied");
inline const QString FileRefused = QStringLiteral("command file refused");
inline const QString ReleaseWithheld = QStringLiteral("release withheld");
inline const QString HandInsert = QStringLiteral("hand insert");
inline const QString HandEdit = QStringLiteral("hand edit");
inline const QString HandDelete = QStringLiteral("hand delete");
inline const QString Salvar = QStringLiteral("Salvar");
inline const QString Excluir = QStringLiteral("Excluir");
inline const QString DataSetAside = QStringLiteral("data.cds set aside");
inline const QString LinesNotJournaled = QStringLiteral("lines not journaled");
}  // namespace JournalOutcome

// Follows the journal from the thread that writes it: told of each line once
// it is in its day file, in the order written, and about once a minute
// whether lines come or not.
class JournalFollower {
public:
    virtual ~JournalFollower() = default;
    virtual void LineWritten(const JournalLine &line) = 0;
    virtual void Tick(const QDateTime &now) = 0;
};

// Milliseconds on the local wall clock, for ordering and for spans between
// two moments of one night; no time zone is consulted.
inline qint64 WallClockMs(const QDate &day, const QTime &time)
{
    return day.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
}

}  // namespace Catraca
