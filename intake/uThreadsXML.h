#pragma once

#include "cache/ReleaseCache.h"
#include "cache/base/Platform.h"
#include "intake/CommandJournal.h"
#include "intake/IntakeLog.h"
#include "intake/LogLines.h"
#include "intake/TurnBudget.h"
#include "intake/uTXML.h"

#include <QHash>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Catraca {

struct Recovery;

// The collector: on every tick of its one-second timer it takes the command
// files the reader hands it, applies their commands to the release cache and
// saves data.cds once for all of them, then appends the reader's log text to
// the log. The intake log beside data.cds tells, after any stop, which
// commands data.cds holds, so that none is lost and none applied twice. A
// tick the timer started keeps the event loop for about kDefaultTurnBudgetMs,
// its writes included: what is left of a backlog or of a large file goes on
// in later turns, queued at once, so that the gate answers in between.
// It runs on the thread that creates it and starts no thread of its own.
class ProcessoXML : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = 1000;
    static constexpr int kDefaultTurnBudgetMs = 20;

    ProcessoXML();
    ~ProcessoXML() override;

    // Makes the timer (disabled) and the reader when they do not exist yet.
    void Execute();
    // Gives the reader its fixed names.
    void IniciarColeta();
    QTimer *get_Timmer() const { return FoTimer.get(); }
    // One tick. Exceptions leave it; the timer's own call runs it guarded.
    // Called directly it finishes everything it finds.
    void ThisOnTimer(QObject *Sender);
    // Settles what a stopped run left (the intake log, or the work file of an
    // older version) before anything else; start-up calls it before the
    // window takes any input, and the next tick when it failed.
    void RetomaTrabalho();

    TClientDataSet *Fonte_Dados() const { return FFonte_Dados; }
    void SetFonte_Dados(TClientDataSet *value) { FFonte_Dados = value; }
    QString PathXML() const { return FPathXML; }
    void SetPathXML(const QString &value) { FPathXML = value; }
    LogLines *MemoLog() const { return FMemoLog; }
    void SetMemoLog(LogLines *value) { FMemoLog = value; }
    CommandJournal *Journal() const { return FJournal; }
    void SetJournal(CommandJournal *value) { FJournal = value; }

    // At most this many commands reach data.cds in one save; 0, the default,
    // leaves it to the turn's time alone.
    void SetSliceRowLimit(int rows) { sliceRowLimit_ = rows; }
    // How long a turn of the event loop may keep it, its writes included; a
    // turn always makes some progress.
    void SetTurnBudgetMs(int milliseconds) { turnBudgetMs_ = milliseconds; }
    // Past this size the log is emptied after a save even while files keep
    // coming, so that it never grows with a steady stream.
    static constexpr qint64 kDefaultLogBytesKept = 1024 * 1024;
    void SetLogBytesKept(qint64 bytes) { logBytesKept_ = bytes; }

    TXML *Reader() const { return FoXML.get(); }
    // Commands read but not yet in data.cds.
    int PendingCount() const { return int(numbered_ - saved_); }

    // Told the failure when the timer's ticks start failing, and none when
    // they work again.
    using IntakeStateHandler = std::function<void(const std::exception_ptr &failure)>;
    void SetIntakeStateHandler(IntakeStateHandler handler) { FOnIntakeState = std::move(handler); }

private:
    // A command file whose commands the log holds, by where it is, until it
    // is gone.
    struct Taken {
        QByteArray identity;
        qint64 end = 0;     // after its last command
        bool told = false;  // that it could not be removed
    };
    // A command file too large for one step: its commands from `next` on.
    struct Slicing {
        QString name;
        std::vector<LoggedCommand> commands;
        qint64 first = 0;
        qint64 next = 0;
    };
    // A line the journal is owed once data.cds holds its command.
    struct JournalLine {
        qint64 index = 0;
        QString file;
        LoggedCommand command;
        bool withheld = false;
    };
    // What one save brings to data.cds. The collector takes it as its own
    // once the log holds it; until then the cache's changes can be taken back.
    struct Step {
        std::vector<TakenFile> taken;
        QStringList paths;  // where each file taken is
        std::vector<ReleaseCache::CommandChange> changes;
        std::vector<JournalLine> lines;
        std::optional<Slicing> slicing;
        qint64 numbered = 0;
        qint64 applied = 0;
        int files = 0;
        bool passEnded = false;
        // data.cds before the step's first command, and what it held then.
        std::optional<QByteArray> before;
        qint64 heldBefore = -1;
    };

    IntakeLog &Log();
    TClientDataSet &Cache();
    void ContinueIntake();
    Step CollectStep();
    // Whether the step has taken enough; `rowsOnly` leaves the clock unread.
    bool StepFull(const Step &step, bool rowsOnly) const;
    qint64 WritesReserve() const;
    void TakeFile(const TXML::CommandFile &file, Step &step);
    void ApplySlice(Slicing slicing, Step &step);
    void NoteCacheBefore(Step &step);
    void TakeBack(const Step &step);
    void Refuse(const TXML::CommandFile &file);
    void Commit(Step &step);
    void Adopt(Step &step);
    void SetAsideTaken(Step &step);
    void RecordJournal();
    void RemoveTakenFiles();
    bool Forget();
    void Settle(const Recovery &recovery, const QStringList &strayPaths, const QByteArray &now);
    QHash<qint64, QString> FindTakenFiles(const std::vector<SaveRecord> &records, QHash<qint64, QByteArray> &present,
                                          std::vector<TakenFile> &strays, QStringList &strayPaths);
    void ConvertLegacyWorkFile(std::vector<SaveRecord> &records, const QByteArray &now);
    void LogUncertainCommands(const QStringList &blocked, const QStringList &released);
    void Notice(const QString &line);
    void Queue(bool continuation);
    void RunQueued();
    bool IntakeUnfinished() const { return slicing_ || journalBehind_ || FoXML->PassUnderWay(); }
    void SetIntakeFailure(const QString &failure, const std::exception_ptr &error);

    std::unique_ptr<QTimer> FoTimer;
    std::unique_ptr<TXML> FoXML;
    TClientDataSet *FFonte_Dados = nullptr;
    QString FPathXML;
    LogLines *FMemoLog = nullptr;
    CommandJournal *FJournal = nullptr;

    std::unique_ptr<IntakeLog> log_;
    bool recovered_ = false;
    qint64 numbered_ = 0;   // the next command taken gets this number
    qint64 applied_ = 0;    // the cache holds the commands before it
    qint64 saved_ = 0;      // data.cds holds the commands before it
    qint64 journaled_ = 0;  // the journal holds the lines of the commands before it
    // What data.cds held when the collector last knew it: its digest, and the
    // commands before cacheHeld_ (-1: not known).
    QByteArray cacheDigest_;
    qint64 cacheHeld_ = -1;
    Platform::FileIdentity cacheIdentity_;
    QHash<QString, Taken> taken_;
    std::optional<Slicing> slicing_;
    std::deque<JournalLine> unjournaled_;
    QElapsedTimer journalLag_;  // since the oldest line waiting for the journal
    bool journalBehind_ = false;  // the last turn of the journal had no time for every line

    TurnBudget turn_;
    int sliceRowLimit_ = 0;
    int turnBudgetMs_ = kDefaultTurnBudgetMs;
    qint64 logBytesKept_ = kDefaultLogBytesKept;
    qint64 writesMs_ = kDefaultTurnBudgetMs;  // what the writes of the last save took
    bool queued_ = false;
    bool tickQueued_ = false;  // the turn queued is a tick
    QString lastTickFailure_;
    IntakeStateHandler FOnIntakeState;
};

}  // namespace Catraca
