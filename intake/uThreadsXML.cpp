#include "intake/uThreadsXML.h"

#include "cache/base/Exceptions.h"
#include "cache/base/HandlerGuard.h"
#include "cache/base/Platform.h"
#include "cache/base/PlatformNative.h"
#include "cache/table/ClientDataSet.h"
#include "intake/IntakeRecovery.h"
#include "intake/LegacyWorkFile.h"
#include "intake/RefusedFolder.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace Catraca {

namespace {

// Past this size the log is emptied after a save even while files keep
// coming, so that it never grows with a steady stream.
constexpr qint64 kLogBytesKept = 1024 * 1024;

const QString kProgressSlots[] = {QStringLiteral(".progress.a"), QStringLiteral(".progress.b")};

// A command file taken is renamed in its folder, out of the reader's way,
// until data.cds holds its commands: "a.xml" becomes "a.xml.<n>.tomado",
// <n> the number of its first command.
const QString kTakenSuffix = QStringLiteral(".tomado");

// The grid and the edits catch up once for many commands, not after each.
struct ControlsOff {
    TClientDataSet &table;
    explicit ControlsOff(TClientDataSet &table) : table(table) { table.DisableControls(); }
    ~ControlsOff() { table.EnableControls(); }
};

// Makes the deletions of command files durable before the log that names
// them forgets them, so that a power cut cannot bring back a file whose
// commands data.cds holds.
void SyncFolder(const QString &folder)
{
    using namespace Platform;
    Native::Folder opened;
    Error error = Detail::FaultInjected(FileOperation::Open, folder) ? Native::kInjectedError
                                                                      : Native::OpenFolder(folder, opened);
    if (error == 0)
        error = Detail::FaultInjected(FileOperation::Flush, opened.path) ? Native::kInjectedError
                                                                          : Native::SyncFolder(opened);
    if (error != 0)
        throw EFOpenError(Detail::OpenErrorText(folder, SystemErrorText(error)));
}

// Removes a file; true when it is gone.
bool Remove(const QString &path)
{
    const Platform::Error error = Platform::RemoveFile(path);
    return error == 0 || Platform::IsMissing(error);
}

bool Rename(const QString &from, const QString &to)
{
    return Platform::RenameNoReplace(from, to) == 0;
}

QString InCommandFolder(const QString &name)
{
    return TXML::CommandFolder() + Platform::PathSeparator() + name;
}

QByteArray ReadIfThere(const QString &path)
{
    const Platform::FolderEntry entry = Platform::ReadFolderEntry(path, TXML::kMaxCommandFileBytes);
    return entry.kind == Platform::FolderEntry::Kind::Read ? entry.content : QByteArray();
}

std::vector<LoggedCommand> CommandsOf(const TXML &reader, int first, int count)
{
    std::vector<LoggedCommand> commands;
    commands.reserve(std::size_t(count));
    for (int index = first; index < first + count; ++index) {
        const PGravaXML record = reader.GetItemLista(index);
        commands.push_back({record->Field01, record->Field02});
    }
    return commands;
}

qint64 EndOf(const std::vector<LogRecord> &records)
{
    qint64 end = 0;
    for (const LogRecord &record : records) {
        if (const auto *save = std::get_if<SaveRecord>(&record)) {
            end = std::max(end, save->end);
            for (const TakenFile &file : save->taken)
                end = std::max(end, file.first + qint64(file.commands.size()));
        }
    }
    return end;
}

}  // namespace

ProcessoXML::ProcessoXML()
{
    Execute();
}

ProcessoXML::~ProcessoXML() = default;

void ProcessoXML::Execute()
{
    if (!FoTimer) {
        FoTimer = std::make_unique<QTimer>();
        // Qt's default period is 0, which would tick on every pass of the
        // event loop.
        FoTimer->setInterval(kTimerIntervalMs);
        connect(FoTimer.get(), &QTimer::timeout, this, &ProcessoXML::QueueTick);
        FoTimer->stop();
    }
    if (!FoXML)
        FoXML = std::make_unique<TXML>();
}

void ProcessoXML::IniciarColeta()
{
    FoXML->SetNome_XML(QStringLiteral("QuiboIntegração"));
    FoXML->SetTipoArquivo(QString(Platform::PathSeparator()) + QStringLiteral("*.xml"));
    FoXML->SetrFieldName01(QStringLiteral("ID_COMANDA"));
    FoXML->SetrFieldName02(QStringLiteral("EVENTO"));
}

// The timer's own call only queues the tick and returns: a timer does not
// fire again while its call runs, and the error box of a failing tick runs a
// loop of its own inside the call that raised it. So ticks go on under every
// box, the tick's own included.
void ProcessoXML::QueueTick()
{
    if (tickQueued_)
        return;
    tickQueued_ = true;
    QMetaObject::invokeMethod(this, &ProcessoXML::RunQueuedTick, Qt::QueuedConnection);
}

void ProcessoXML::RunQueuedTick()
{
    tickQueued_ = false;
    // A timer stopped since the tick was queued is held on purpose (the
    // grid's question about a row): the tick waits for it to run again.
    if (!FoTimer->isActive())
        return;
    HandlerGuard::Run([this] { ReportedTick(false); }, HandlerGuard::Source::Tick);
}

// Work a tick left goes on as soon as the event loop has handled what came
// in meanwhile, a key at the gate or a click, rather than a second later.
void ProcessoXML::QueueContinuation()
{
    if (continuationQueued_)
        return;
    continuationQueued_ = true;
    QMetaObject::invokeMethod(this, &ProcessoXML::RunContinuation, Qt::QueuedConnection);
}

void ProcessoXML::RunContinuation()
{
    continuationQueued_ = false;
    // A held timer holds the continuation too; its next tick takes it up.
    if (!FoTimer->isActive())
        return;
    HandlerGuard::Run([this] { ReportedTick(true); }, HandlerGuard::Source::Tick);
}

// A failure that comes back tick after tick opens one box; while it lasts,
// the intake state says so instead, and says when the intake works again.
// A failed turn queues no continuation: the next tick tries again.
void ProcessoXML::ReportedTick(bool continuation)
{
    turn_.Start(turnBudgetMs_);
    try {
        if (continuation)
            ContinueIntake();
        else
            ThisOnTimer(FoTimer.get());
    } catch (...) {
        turn_.SetUnlimited();
        const QString failure = HandlerGuard::MessageOf(std::current_exception());
        const bool repeated = failure == lastTickFailure_;
        SetIntakeFailure(failure, std::current_exception());
        if (!repeated)
            throw;
        return;
    }
    turn_.SetUnlimited();
    SetIntakeFailure(QString(), nullptr);
    if (IntakeUnfinished())
        QueueContinuation();
}

bool ProcessoXML::IntakeUnfinished() const
{
    return slicing_ || FoXML->PassUnderWay();
}

void ProcessoXML::SetIntakeFailure(const QString &failure, const std::exception_ptr &error)
{
    if (failure == lastTickFailure_)
        return;
    lastTickFailure_ = failure;
    if (FOnIntakeState)
        FOnIntakeState(error);
}

void ProcessoXML::ThisOnTimer(QObject * /*Sender*/)
{
    ContinueIntake();
    if (FMemoLog)
        FMemoLog->Add(FoXML->GetLog());
}

IntakeLog &ProcessoXML::Log()
{
    if (!log_)
        log_ = std::make_unique<IntakeLog>(FoXML->WorkFilePath() + QStringLiteral(".log"));
    return *log_;
}

TClientDataSet &ProcessoXML::Cache()
{
    if (!FFonte_Dados)
        throw Exception(QStringLiteral("No release cache to apply the commands to"));
    return *FFonte_Dados;
}

QString ProcessoXML::TakenPath(const QString &name, qint64 first) const
{
    return InCommandFolder(name + QLatin1Char('.') + QString::number(first) + kTakenSuffix);
}

// Steps go on until the pass under way and a large file are done, or the
// turn is spent; each step ends in one save. The log is emptied on a tick
// that finds nothing to take.
void ProcessoXML::ContinueIntake()
{
    // Whatever the turn did reaches the log memo and the journal, even when
    // it failed.
    struct ReportAtEnd {
        ProcessoXML &collector;
        ~ReportAtEnd()
        {
            collector.AddNotices();
            if (collector.journalOwesFlush_ && collector.FJournal)
                collector.FJournal->Flush();
            collector.journalOwesFlush_ = false;
        }
    } reportAtEnd{*this};
    RetomaTrabalho();
    bool tookAny = false;
    bool passEnded = false;
    try {
        do {
            Step step = CollectStep();
            tookAny = tookAny || step.files > 0;
            passEnded = passEnded || step.passEnded;
            if (step.applied > applied_ || saved_ < applied_)
                Commit(step);
            RemoveTakenFiles();
        } while ((slicing_ || !passEnded) && !turn_.Spent());
    } catch (...) {
        // A file the pass read but that was not taken is read again, in
        // its turn, so that a later file's command never comes first.
        FoXML->AbandonPass();
        throw;
    }
    // Lines a failed save or a start-up left owed go out once data.cds
    // holds their commands.
    if (!unjournaled_.empty() && unjournaled_.front().index < saved_) {
        HandLinesToJournal();
        Log().Append({DoneRecord{saved_, journaled_, cacheHeld_ == saved_ ? cacheDigest_ : QByteArrayLiteral("-")}});
    }
    ForgetWhenIdle(!tookAny);
}

ProcessoXML::Step ProcessoXML::CollectStep()
{
    Step step;
    step.numbered = numbered_;
    step.applied = applied_;
    try {
        if (slicing_) {
            ApplySlice(*slicing_, step);
            return step;
        }
        while (!StepFull(step, false)) {
            const std::optional<TXML::CommandFile> file = FoXML->TakeNext();
            step.passEnded = !file;
            if (!file)
                break;
            TakeFile(*file, step);
        }
    } catch (...) {
        TakeBack(step);
        throw;
    }
    return step;
}

// A step always makes some progress. The turn's time is shared with the
// writes of its save, as long as they took the last time, but at most half
// of it: on a slow disk a step still takes many files for its one save.
bool ProcessoXML::StepFull(const Step &step, bool rowsOnly) const
{
    const qint64 rows = step.applied - applied_;
    if (step.files == 0 && rows == 0)
        return false;
    if (step.slicing || (sliceRowLimit_ > 0 && rows >= sliceRowLimit_))
        return true;
    return !rowsOnly && turn_.SpentBut(std::min<qint64>(writesMs_, turnBudgetMs_ / 2));
}

// A file that cannot be taken is set aside, and counts against the turn's
// time like any other.
void ProcessoXML::TakeFile(const TXML::CommandFile &file, Step &step)
{
    ++step.files;
    if (file.kind != TXML::CommandFile::Kind::Commands) {
        Refuse(file);
        return;
    }
    // Its commands are the log's already: it goes once data.cds holds them.
    const auto known = taken_.constFind(file.path);
    if (known != taken_.cend() && known->identity == file.identity)
        return;
    if (file.count == 0) {
        Remove(file.path);
        return;
    }
    TakenFile taken{file.name, file.identity, step.numbered, CommandsOf(*FoXML, file.first, file.count)};
    step.numbered += file.count;
    step.taken.push_back(taken);
    step.paths.append(file.path);
    ApplySlice(Slicing{file.name, std::move(taken.commands), taken.first, taken.first}, step);
}

// Applies the file's commands from `next` on while the step has room; what
// is left waits for the next step.
void ProcessoXML::ApplySlice(Slicing slicing, Step &step)
{
    // Reading the clock after every row would cost more than a row.
    constexpr int kRowsBetweenClockReads = 64;
    TClientDataSet &cache = Cache();
    NoteCacheBefore(step);
    const ControlsOff controlsOff(cache);
    const qint64 end = slicing.first + qint64(slicing.commands.size());
    for (int rows = 1; slicing.next < end; ++rows) {
        const LoggedCommand &command = slicing.commands[std::size_t(slicing.next - slicing.first)];
        step.changes.push_back(ReleaseCache::ApplyCommand(cache, command.barcode, command.event));
        step.lines.push_back({slicing.next, slicing.name, command, false});
        ++slicing.next;
        ++step.applied;
        if (slicing.next < end && StepFull(step, rows % kRowsBetweenClockReads != 0)) {
            step.slicing = std::move(slicing);
            return;
        }
    }
}

void ProcessoXML::TakeBack(const Step &step)
{
    if (step.changes.empty() || !FFonte_Dados || !FFonte_Dados->Active())
        return;
    const ControlsOff controlsOff(*FFonte_Dados);
    ReleaseCache::TakeBack(*FFonte_Dados, step.changes);
}

// The log holds the step before data.cds does: a step whose record cannot
// be written is taken back from the cache, so that no save, by anyone, can
// bring data.cds a command the log does not know of.
void ProcessoXML::Commit(Step &step)
{
    QElapsedTimer writes;
    writes.start();
    SaveRecord save;
    QByteArray table;
    try {
        NoteCacheBefore(step);
        save.before = *step.before;
        save.heldBefore = step.heldBefore;
        table = Cache().SaveToBytes(dfBinary);
        save.after = IntakeLog::DigestOf(table);
        save.end = step.applied;
        save.taken = step.taken;
        Log().Append({save});
    } catch (...) {
        TakeBack(step);
        throw;
    }
    Adopt(step);
    SetAsideTaken(step);
    Cache().WriteToFile(ReleaseCache::FilePath(), table);
    saved_ = applied_;
    cacheDigest_ = save.after;
    cacheHeld_ = saved_;
    RemoveTakenFiles();
    HandLinesToJournal();
    Log().Append({DoneRecord{saved_, journaled_, save.after}});
    writesMs_ = writes.elapsed();
}

void ProcessoXML::Adopt(Step &step)
{
    for (std::size_t file = 0; file < step.taken.size(); ++file)
        taken_.insert(step.paths.at(qsizetype(file)), Taken{step.taken[file].identity,
                                                            step.taken[file].first + qint64(step.taken[file].commands.size())});
    for (JournalLine &line : step.lines)
        unjournaled_.push_back(std::move(line));
    slicing_ = std::move(step.slicing);
    numbered_ = step.numbered;
    applied_ = step.applied;
    recovered_ = true;
}

// Before the save, so that a file data.cds may hold is always known as
// taken, even by one who lost the log. A file that fails to move is still
// known by the log where it is.
void ProcessoXML::SetAsideTaken(Step &step)
{
    for (std::size_t index = 0; index < step.taken.size(); ++index) {
        const QString &path = step.paths.at(qsizetype(index));
        const QString target = TakenPath(step.taken[index].name, step.taken[index].first);
        if (path == target || path == FoXML->WorkFilePath() || !Rename(path, target))
            continue;
        taken_.insert(target, taken_.take(path));
    }
}

// A content the collector did not write is a save of the gate's, which
// holds every command the cache held then.
void ProcessoXML::NoteCacheBefore(Step &step)
{
    if (step.before)
        return;
    const QByteArray now = IntakeLog::DigestOfFile(ReleaseCache::FilePath());
    if (now != cacheDigest_) {
        cacheDigest_ = now;
        cacheHeld_ = applied_;
    }
    step.before = now;
    step.heldBefore = cacheHeld_;
}

// The lines of the commands data.cds now holds go to the journal, which
// then says whether they are on disk.
void ProcessoXML::HandLinesToJournal()
{
    for (; !unjournaled_.empty() && unjournaled_.front().index < saved_; unjournaled_.pop_front()) {
        const JournalLine &line = unjournaled_.front();
        if (!FJournal)
            continue;
        if (line.withheld)
            FJournal->ReleaseWithheld(line.file, line.command.barcode);
        else
            FJournal->CommandApplied(line.file, line.command.barcode, line.command.event);
    }
    if (!FJournal || FJournal->Flush())
        journaled_ = saved_;
    journalOwesFlush_ = false;
}

// A file that fails to go stays known by its identity, so that it is never
// taken again, and is tried again after the next step.
void ProcessoXML::RemoveTakenFiles()
{
    for (auto file = taken_.begin(); file != taken_.end();) {
        if (file->end > saved_) {
            ++file;
            continue;
        }
        bool gone = Remove(file.key());
        if (file.key() == FoXML->WorkFilePath())
            for (const QString &slot : kProgressSlots)
                gone = Remove(file.key() + slot) && gone;
        if (gone) {
            file = taken_.erase(file);
            continue;
        }
        if (!std::exchange(file->told, true))
            Notice(QStringLiteral("Arquivo XML aplicado não pôde ser apagado, fica na pasta: ") + file.key());
        ++file;
    }
}

// Once data.cds and the journal hold every command and the files are gone
// for good, the log has nothing left to tell.
void ProcessoXML::ForgetWhenIdle(bool idle)
{
    if (Log().IsEmpty() || slicing_ || !taken_.isEmpty() || saved_ < numbered_)
        return;
    if (!idle && Log().Size() < kLogBytesKept)
        return;
    if (journaled_ < saved_ && FJournal && !FJournal->Flush())
        return;
    journaled_ = saved_;
    SyncFolder(TXML::CommandFolder());
    Log().Clear();
}

void ProcessoXML::Refuse(const TXML::CommandFile &file)
{
    const RefusedFolder refused(TXML::CommandFolder());
    QString keptAs = refused.SetAside(file.path, file.name);
    if (keptAs.isEmpty() && file.kind == TXML::CommandFile::Kind::NotAPacket) {
        // Its commands are gone either way: its bytes are kept for the operator.
        keptAs = refused.KeepCopy(file.content, file.name);
        if (!keptAs.isEmpty())
            Remove(file.path);
    }
    if (keptAs.isEmpty()) {
        FoXML->Notice(file.name, QStringLiteral("Arquivo XML não pôde ser lido nem posto de lado: ")
                                     + (file.failure.isEmpty() ? refused.Path() : file.failure));
        return;
    }
    if (file.kind == TXML::CommandFile::Kind::Unreadable)
        Notice(QStringLiteral("Arquivo XML posto de lado em ") + keptAs + QStringLiteral(": ") + file.failure);
    if (FJournal)
        FJournal->FileRefused(file.name);
    journalOwesFlush_ = true;
}

// Start-up, before the window takes any input: the log a stopped run left
// decides what becomes of each of its commands, and one save brings data.cds
// what it lacks.
void ProcessoXML::RetomaTrabalho()
{
    if (recovered_)
        return;
    IntakeLog::Contents contents = Log().Read();
    const QByteArray now = IntakeLog::DigestOfFile(ReleaseCache::FilePath());
    ConvertLegacyWorkFile(contents.records, now);
    if (contents.damaged)
        Notice(QStringLiteral("Registro de entrada com linhas ilegíveis: os comandos delas não são conhecidos."));
    QHash<qint64, QByteArray> present;
    const QHash<qint64, QString> found = FindTakenFiles(contents.records, present);
    QStringList strayPaths;
    std::vector<TakenFile> strays = StrayFiles(found, strayPaths);
    if (contents.records.empty() && strays.empty()) {
        cacheDigest_ = now;
        cacheHeld_ = applied_;
        recovered_ = true;
        return;
    }
    const Recovery recovery = Recover(contents.records, now, present, std::move(strays));
    for (const qint64 first : recovery.drop)
        taken_.insert(found.value(first), Taken{present.value(first), recovery.end});
    Settle(recovery, strayPaths, now);
}

void ProcessoXML::Settle(const Recovery &recovery, const QStringList &strayPaths, const QByteArray &now)
{
    numbered_ = applied_ = saved_ = recovery.held;
    journaled_ = recovery.journaled;
    cacheDigest_ = now;
    cacheHeld_ = recovery.exact ? recovery.held : -1;
    Step step;
    step.numbered = step.applied = recovery.end;
    step.before = now;
    step.heldBefore = cacheHeld_;
    QStringList blocked;
    QStringList released;
    try {
        const ControlsOff controlsOff(Cache());
        for (const Recovery::Command &command : recovery.commands) {
            const LoggedCommand &logged = command.command;
            if (command.fate == Recovery::Fate::Apply)
                step.changes.push_back(ReleaseCache::ApplyCommand(Cache(), logged.barcode, logged.event));
            if (command.fate == Recovery::Fate::ApplyAgain) {
                step.changes.push_back(ReleaseCache::ApplyCommand(
                    Cache(), ReleaseCache::StoredBarcode(Cache(), logged.barcode), logged.event));
                if (logged.event == QLatin1String("C"))
                    blocked.append(logged.barcode);
            }
            if (command.fate == Recovery::Fate::Withhold)
                released.append(logged.barcode);
            if (command.journal)
                step.lines.push_back({command.index, command.file, logged, command.fate == Recovery::Fate::Withhold});
        }
    } catch (...) {
        TakeBack(step);
        throw;
    }
    step.taken = recovery.strays;
    step.paths = strayPaths;
    LogUncertainCommands(blocked, released);
    Commit(step);
}

// Names, in the log memo, the commands applied or withheld without knowing
// whether an earlier run had applied them.
void ProcessoXML::LogUncertainCommands(const QStringList &blocked, const QStringList &released)
{
    if (blocked.isEmpty() && released.isEmpty())
        return;
    QString line = QStringLiteral("Retomada do arquivo XML sem saber se os comandos chegaram ao data.cds.");
    if (!blocked.isEmpty())
        line += QStringLiteral(" Bloqueio aplicado de novo: ") + blocked.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!released.isEmpty())
        line += QStringLiteral(" Liberação não aplicada de novo, conferir na catraca: ")
            + released.join(QStringLiteral(", ")) + QLatin1Char('.');
    Notice(line);
}

QHash<qint64, QString> ProcessoXML::FindTakenFiles(const std::vector<LogRecord> &records,
                                                   QHash<qint64, QByteArray> &present)
{
    QHash<qint64, QString> found;
    for (const LogRecord &record : records) {
        const auto *save = std::get_if<SaveRecord>(&record);
        for (const TakenFile &file : save ? save->taken : std::vector<TakenFile>{}) {
            if (file.name == FoXML->Nome_XML()) {
                if (LegacyIdentity() == file.identity) {
                    present.insert(file.first, file.identity);
                    found.insert(file.first, FoXML->WorkFilePath());
                }
                continue;
            }
            for (const QString &path : {TakenPath(file.name, file.first), InCommandFolder(file.name)}) {
                const Platform::FolderEntry entry = Platform::ReadFolderEntry(path, TXML::kMaxCommandFileBytes);
                if (entry.kind == Platform::FolderEntry::Kind::Read
                    && IntakeLog::IdentityOf(entry.content, entry.modifiedMs) == file.identity) {
                    present.insert(file.first, file.identity);
                    found.insert(file.first, path);
                    break;
                }
            }
        }
    }
    return found;
}

std::vector<TakenFile> ProcessoXML::StrayFiles(const QHash<qint64, QString> &found, QStringList &paths)
{
    const QStringList known = found.values();
    std::vector<TakenFile> strays;
    for (const QString &name : Platform::FilesWithSuffix(TXML::CommandFolder(), kTakenSuffix)) {
        const QString path = InCommandFolder(name);
        const std::optional<TXML::CommandFile> file = known.contains(path) ? std::nullopt : FoXML->ReadFile(path, name);
        if (!file || file->kind != TXML::CommandFile::Kind::Commands)
            continue;
        strays.push_back({name.section(QLatin1Char('.'), 0, -3), file->identity, 0,
                          CommandsOf(*FoXML, file->first, file->count)});
        paths.append(path);
    }
    return strays;
}

// The work file and the slots of an older version, as they are now; empty
// when none is there.
QByteArray ProcessoXML::LegacyIdentity()
{
    const QString work = FoXML->WorkFilePath();
    QByteArray identities;
    for (const QString &path : {work, work + kProgressSlots[0], work + kProgressSlots[1]}) {
        const Platform::FolderEntry entry = Platform::ReadFolderEntry(path, TXML::kMaxCommandFileBytes);
        if (entry.kind == Platform::FolderEntry::Kind::Read)
            identities += IntakeLog::IdentityOf(entry.content, entry.modifiedMs);
        identities += '|';
    }
    return identities == "|||" ? QByteArray() : IntakeLog::DigestOf(identities);
}

// What an older version left is decided as that version decided it, and
// what is to be applied becomes a record of the log, taken as a command file
// under the work file's name; the work file and its slots go once data.cds
// holds it.
void ProcessoXML::ConvertLegacyWorkFile(std::vector<LogRecord> &records, const QByteArray &now)
{
    const QString work = FoXML->WorkFilePath();
    std::optional<LegacyWorkFile::WorkFile> workFile;
    if (std::optional<TXML::CommandFile> file = FoXML->ReadFile(work, FoXML->Nome_XML())) {
        if (file->kind == TXML::CommandFile::Kind::Commands)
            workFile = {file->content, file->modifiedMs, CommandsOf(*FoXML, file->first, file->count)};
        else
            Refuse(*file);
    }
    const QByteArray identity = LegacyIdentity();
    if (identity.isEmpty())
        return;
    for (const LogRecord &record : records) {
        const auto *save = std::get_if<SaveRecord>(&record);
        for (const TakenFile &file : save ? save->taken : std::vector<TakenFile>{})
            if (file.name == FoXML->Nome_XML() && file.identity == identity)
                return;
    }
    const LegacyWorkFile::Decision decision
        = LegacyWorkFile::Decide(ReadIfThere(work + kProgressSlots[0]), ReadIfThere(work + kProgressSlots[1]),
                                 workFile, now);
    SaveRecord save;
    save.heldBefore = records.empty() ? 0 : -1;
    save.end = EndOf(records);
    save.before = now;
    save.after = QByteArrayLiteral("-");
    TakenFile file{FoXML->Nome_XML(), identity, save.end, {}};
    QStringList blocked;
    for (const LegacyWorkFile::Decision::Command &command : decision.apply) {
        LoggedCommand logged = command.command;
        if (command.again) {
            logged.barcode = ReleaseCache::StoredBarcode(Cache(), logged.barcode);
            if (logged.event == QLatin1String("C"))
                blocked.append(command.command.barcode);
        }
        file.commands.push_back(logged);
    }
    save.taken.push_back(std::move(file));
    for (const QString &barcode : decision.released) {
        if (FJournal)
            FJournal->ReleaseWithheld(FoXML->Nome_XML(), barcode);
        journalOwesFlush_ = true;
    }
    LogUncertainCommands(blocked, decision.released);
    Log().Append({save});
    records.push_back(std::move(save));
}

void ProcessoXML::AddNotices()
{
    for (const QString &notice : FoXML->TakeNotices())
        Notice(notice);
}

void ProcessoXML::Notice(const QString &line)
{
    if (FMemoLog)
        FMemoLog->Add(line);
    else
        qWarning("%s", qPrintable(line));
}

}  // namespace Catraca
