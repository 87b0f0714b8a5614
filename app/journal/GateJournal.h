#pragma once

#include "app/journal/JournalWriter.h"
#include "intake/CommandJournal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace Catraca {

// The journal of every gate decision, every command applied and every change
// the operator makes by hand to the release cache: one append-only CSV file
// per local day, "yyyy-MM-dd.csv", in a folder of its own. Nobody waits on
// it: lines are written on a thread of its own (JournalWriter), and a failing
// disk never stops the gate. The failure is reported once, and the lines
// wait, bounded, for the next try.
class GateJournal final : public CommandJournal {
public:
    enum class Outcome {
        Released,
        Blocked,
        NotRegistered,
        OtherEvent,
        CommandApplied,
        FileRefused,
        CacheFileSetAside,
        ReleaseWithheld,
        HandInsert,
        HandEdit,
        HandDelete,
        Salvar,
        Excluir,
        LinesNotJournaled,
    };
    using Clock = std::function<QDateTime()>;
    // Told, on the thread that made the journal, the failure when the journal
    // starts failing and none when it writes again; not told again while it
    // goes on failing.
    using StateHandler = std::function<void(const std::exception_ptr &error)>;

    static const QString FolderName;
    static const QByteArray Header;

    // An empty clock reads the system's local time. The follower, when there
    // is one, hears of every line on the journal's own thread.
    explicit GateJournal(const QString &folder, Clock clock = {}, JournalFollower *follower = nullptr);
    ~GateJournal() override;

    // A gate decision; written after the gate has answered.
    void Decision(Outcome outcome, const QString &barcode, const QString &event);
    // A change to the release cache: a hand change, "Salvar" or "Excluir".
    void CacheChange(Outcome outcome, const QString &barcode, const QString &event, const QString &previousBarcode,
                     const QString &previousEvent);

    void CommandApplied(const QString &file, const QString &barcode, const QString &event) override;
    void ReleaseWithheld(const QString &file, const QString &barcode) override;
    void FileRefused(const QString &file) override;
    // data.cds was not the file the program last loaded or wrote, and was
    // kept under this name before a save.
    void CacheFileSetAside(const QString &keptAs);
    bool Flush() override;

    void SetStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }
    bool Failing() const { return writer_->Failing(); }
    int PendingLines() const { return writer_->WaitingLines(); }
    qint64 UncountedLines() const { return writer_->UncountedLines(); }
    QString FileFor(QDate day) const { return writer_->FileFor(day); }

    static QString OutcomeText(Outcome outcome);
    static QByteArray Line(const QDateTime &when, Outcome outcome, const QString &barcode, const QString &event,
                           const QString &file, const QString &previousBarcode = {},
                           const QString &previousEvent = {});

private:
    void Add(Outcome outcome, const QString &barcode, const QString &event, const QString &file,
             const QString &previousBarcode = {}, const QString &previousEvent = {});

    Clock clock_;
    StateHandler stateHandler_;
    // Lives on the thread that made the journal; the writer's news reaches
    // the handlers through its event queue. Declared before the writer, which
    // goes first.
    QObject home_;
    std::unique_ptr<JournalWriter> writer_;
};

}  // namespace Catraca
