#include "app/journal/GateJournal.h"

#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"

#include <QDir>
#include <QMetaObject>

namespace Catraca {

const QString GateJournal::FolderName = QStringLiteral("Journal");
const QByteArray GateJournal::Header = QByteArrayLiteral("time,outcome,barcode,event,file,previous barcode,previous event\n");

namespace {

// A spreadsheet runs a cell that begins with one of these as a formula; a
// quote put in front makes it text. The quote itself is among them, so that a
// reader can always drop one leading quote and get the field back.
bool LooksLikeFormula(const QString &text)
{
    static const QString starts = QStringLiteral("=+-@\t\r'");
    return !text.isEmpty() && starts.contains(text.front());
}

// RFC 4180: a field that holds a comma, a quote or a line break is quoted,
// its quotes doubled.
void AppendField(QByteArray &line, const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (LooksLikeFormula(text))
        utf8.prepend('\'');
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        line += '"';
        line += utf8.replace('"', "\"\"");
        line += '"';
    } else {
        line += utf8;
    }
}

}  // namespace

GateJournal::GateJournal(const QString &folder, Clock clock, JournalFollower *follower) : clock_(std::move(clock))
{
    QString separated = QDir::toNativeSeparators(folder);
    if (!separated.endsWith(Platform::PathSeparator()))
        separated += Platform::PathSeparator();
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTime(); };
    const auto countLine = [](const QDateTime &when, qint64 count) {
        const QString counted = QString::number(count);
        return JournalWriter::Line{Line(when, Outcome::LinesNotJournaled, counted, QString(), QString()),
                                   JournalLine{when.date(), when.time(), OutcomeText(Outcome::LinesNotJournaled),
                                               counted, {}, {}, {}, {}}};
    };
    // The handlers may change after the writer starts: they are read on this
    // thread when the news arrives.
    const auto onState = [this](const std::exception_ptr &error) {
        QMetaObject::invokeMethod(&home_, [this, error] {
            if (stateHandler_)
                stateHandler_(error);
        }, Qt::QueuedConnection);
    };
    writer_ = std::make_unique<JournalWriter>(separated, Header, countLine, onState, clock_, follower);
}

GateJournal::~GateJournal() = default;

QString GateJournal::OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Released: return QStringLiteral("released");
    case Outcome::Blocked: return QStringLiteral("blocked");
    case Outcome::NotRegistered: return QStringLiteral("not registered");
    case Outcome::OtherEvent: return QStringLiteral("other event");
    case Outcome::CommandApplied: return QStringLiteral("command applied");
    case Outcome::FileRefused: return QStringLiteral("command file refused");
    case Outcome::CacheFileSetAside: return QStringLiteral("data.cds set aside");
    case Outcome::ReleaseWithheld: return QStringLiteral("release withheld");
    case Outcome::HandInsert: return QStringLiteral("hand insert");
    case Outcome::HandEdit: return QStringLiteral("hand edit");
    case Outcome::HandDelete: return QStringLiteral("hand delete");
    case Outcome::Salvar: return QStringLiteral("Salvar");
    case Outcome::Excluir: return QStringLiteral("Excluir");
    case Outcome::LinesNotJournaled: return QStringLiteral("lines not journaled");
    }
    throw Exception(QStringLiteral("Unknown journal outcome %1").arg(int(outcome)));
}

QByteArray GateJournal::Line(const QDateTime &when, Outcome outcome, const QString &barcode, const QString &event,
                             const QString &file, const QString &previousBarcode, const QString &previousEvent)
{
    QByteArray line = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    for (const QString &field : {OutcomeText(outcome), barcode, event, file, previousBarcode, previousEvent}) {
        line += ',';
        AppendField(line, field);
    }
    line += '\n';
    return line;
}

// The intake's lines of what data.cds holds are held until its Flush, so that
// a stop can hardly fall between their append and the intake's record of it.
void GateJournal::Add(Outcome outcome, const QString &barcode, const QString &event, const QString &file,
                      const QString &previousBarcode, const QString &previousEvent)
{
    const QDateTime now = clock_();
    JournalLine fields{now.date(), now.time(), OutcomeText(outcome), barcode, event, file, previousBarcode, previousEvent};
    const bool held = outcome == Outcome::CommandApplied || outcome == Outcome::ReleaseWithheld;
    writer_->Add({Line(now, outcome, barcode, event, file, previousBarcode, previousEvent), std::move(fields)}, now,
                 held);
}

void GateJournal::Decision(Outcome outcome, const QString &barcode, const QString &event)
{
    Add(outcome, barcode, event, QString());
}

void GateJournal::CacheChange(Outcome outcome, const QString &barcode, const QString &event,
                              const QString &previousBarcode, const QString &previousEvent)
{
    Add(outcome, barcode, event, QString(), previousBarcode, previousEvent);
}

void GateJournal::CommandApplied(const QString &file, const QString &barcode, const QString &event)
{
    Add(Outcome::CommandApplied, barcode, event, file);
}

void GateJournal::ReleaseWithheld(const QString &file, const QString &barcode)
{
    Add(Outcome::ReleaseWithheld, barcode, QStringLiteral("L"), file);
}

void GateJournal::FileRefused(const QString &file)
{
    Add(Outcome::FileRefused, QString(), QString(), file);
}

void GateJournal::CacheFileSetAside(const QString &keptAs)
{
    Add(Outcome::CacheFileSetAside, QString(), QString(), keptAs);
}

bool GateJournal::Flush()
{
    return writer_->Flush();
}

}  // namespace Catraca
