#include "intake/uThreadsXML.h"

#include "cache/base/Exceptions.h"
#include "cache/base/HandlerGuard.h"
#include "cache/base/Platform.h"
#include "cache/table/ClientDataSet.h"
#include "intake/IntakeRecovery.h"
#include "intake/LegacyWorkFile.h"
#include "intake/RefusedFolder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace Catraca {

namespace {

// The lines of the commands data.cds holds wait this long, at most, for the
// journal: they go in one turn of their own, away from the saves.
constexpr qint64 kJournalLagMs = 1000;

// A command file taken is renamed in its folder, out of the reader's way,
// before data.cds may hold its commands: "a.xml" becomes "a.xml.<n>.tomado",
// <n> the number of its first command. Whoever finds one knows it was taken,
// even without the log.
const QString kTakenSuffix = QStringLiteral(".tomado");

// The grid and the edits catch up once for many commands, not after each.
struct ControlsOff {
    TClientDataSet *table;
    explicit ControlsOff(TClientDataSet *table) : table(table) { table ? table->DisableControls() : void(); }
    ~ControlsOff() { table ? table->EnableControls() : void(); }
};

// True when the file is gone.
bool Remove(const QString &path)
{
    const Platform::Error error = Platform::RemoveFile(path);
    return error == 0 || Platform::IsMissing(error);
}

QString InCommandFolder(const QString &name)
{
    return TXML::CommandFolder() + Platform::PathSeparator() + name;
}

QString TakenPath(const QString &name, qint64 first)
{
    return InCommandFolder(name + QLatin1Char('.') + QString::number(first) + kTakenSuffix);
}

std::vector<LoggedCommand> CommandsOf(const TXML &reader, const TXML::CommandFile &file)
{
    std::vector<LoggedCommand> commands;
    for (int index = file.first; index < file.first + file.count; ++index)
        commands.push_back({reader.GetItemLista(index)->Field01, reader.GetItemLista(index)->Field02});
    return commands;
}

}  // namespace

ProcessoXML::ProcessoXML()
{
    journalLag_.start();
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
        connect(FoTimer.get(), &QTimer::timeout, this, [this] { Queue(false); });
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
// box, the tick's own included. Work a tick left goes on as soon as the event
// loop has handled what came in meanwhile, a key at the gate or a click. One
// turn waits in the queue at most: a tick that comes while a continuation
// waits is done by it, so that a key waits for one turn, not for two.
void ProcessoXML::Queue(bool continuation)
{
    tickQueued_ = tickQueued_ || !continuation;
    if (!std::exchange(queued_, true))
        QMetaObject::invokeMethod(this, [this] { RunQueued(); }, Qt::QueuedConnection);
}

// A timer stopped since is held on purpose (the grid's question about a row):
// its next tick takes the work up. A failure that comes back tick after tick
// opens one box; while it lasts, the intake state says so instead, and says
// when the intake works again. A failed turn queues no continuation.
void ProcessoXML::RunQueued()
{
    queued_ = false;
    const bool continuation = !std::exchange(tickQueued_, false);
    if (!FoTimer->isActive())
        return;
    HandlerGuard::Run(
        [this, continuation] {
            turn_.Start(turnBudgetMs_);
            try {
                continuation ? ContinueIntake() : ThisOnTimer(FoTimer.get());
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
                Queue(true);
        },
        HandlerGuard::Source::Tick);
}

void ProcessoXML::SetIntakeFailure(const QString &failure, const std::exception_ptr &error)
{
    if (std::exchange(lastTickFailure_, failure) != failure && FOnIntakeState)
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

// Steps go on until the pass and a large file are done, or the turn is
// spent; each step ends in one save. The journal's lines, unless the turn
// that drained the folder has time for them, and the emptying of a log grown
// by a steady stream have turns of their own; an idle log is emptied by a
// turn that takes nothing and has time left.
void ProcessoXML::ContinueIntake()
{
    RetomaTrabalho();
    if (journaled_ < saved_ && journalLag_.hasExpired(kJournalLagMs)) {
        RecordJournal();
        return;
    }
    if (Log().Size() >= logBytesKept_ && Forget())
        return;
    bool tookAny = false;
    bool passEnded = false;
    try {
        do {
            Step step = CollectStep();
            tookAny = tookAny || step.files > 0;
            passEnded = passEnded || step.passEnded;
            if (step.applied > applied_ || saved_ < applied_)
                Commit(step);
        } while ((slicing_ || !passEnded) && !turn_.Spent());
    } catch (...) {
        // A file the pass read but that was not taken is read again, in
        // its turn, so that a later file's command never comes first.
        FoXML->AbandonPass();
        for (const QString &notice : FoXML->TakeNotices())
            Notice(notice);
        throw;
    }
    for (const QString &notice : FoXML->TakeNotices())
        Notice(notice);
    RemoveTakenFiles();
    // A drained folder's lines go at once when the turn has time for their
    // writes, so that the journal has them before the scans that follow.
    if (passEnded && !slicing_ && journaled_ < saved_ && !turn_.SpentBut(WritesReserve()))
        RecordJournal();
    if (!tookAny && !turn_.Spent())
        Forget();
}

ProcessoXML::Step ProcessoXML::CollectStep()
{
    Step step;
    step.numbered = numbered_;
    step.applied = applied_;
    const ControlsOff controlsOff(FFonte_Dados);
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
// writes of its save, as long as they took the last time (a turn's worth
// before the first), but the reading keeps at least a quarter of it: on a
// slow disk a step still takes many files for its one save. The journal's
// turn hands lines on the same terms before its two flushes.
bool ProcessoXML::StepFull(const Step &step, bool rowsOnly) const
{
    const qint64 rows = step.applied - applied_;
    if (step.files == 0 && rows == 0)
        return false;
    if (step.slicing || (sliceRowLimit_ > 0 && rows >= sliceRowLimit_))
        return true;
    return !rowsOnly && turn_.SpentBut(WritesReserve());
}

qint64 ProcessoXML::WritesReserve() const
{
    return std::min<qint64>(writesMs_, turnBudgetMs_ * 3 / 4);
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
    if (taken_.value(file.path).identity == file.identity)
        return;
    if (file.count == 0) {
        Remove(file.path);
        return;
    }
    TakenFile taken{file.name, file.identity, step.numbered, CommandsOf(*FoXML, file)};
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
    const qint64 end = slicing.first + qint64(slicing.commands.size());
    for (int rows = 1; slicing.next < end; ++rows) {
        const LoggedCommand &command = slicing.commands[std::size_t(slicing.next - slicing.first)];
        step.changes.push_back(ReleaseCache::ApplyCommand(cache, command.barcode, command.event));
        step.lines.push_back({slicing.next++, slicing.name, command, false});
        ++step.applied;
        if (slicing.next < end && StepFull(step, rows % kRowsBetweenClockReads != 0)) {
            step.slicing = std::move(slicing);
            return;
        }
    }
}

// Read before the cache changes, and only when the file is no longer the
// one last seen. A content the collector did not write is a save of the
// gate's, which holds every command the cache held then.
void ProcessoXML::NoteCacheBefore(Step &step)
{
    if (step.before)
        return;
    const Platform::FileIdentity identity = Platform::IdentityOf(ReleaseCache::FilePath());
    if (!(identity == cacheIdentity_)) {
        const QByteArray now = IntakeLog::DigestOfFile(ReleaseCache::FilePath());
        if (now != cacheDigest_) {
            cacheDigest_ = now;
            cacheHeld_ = applied_;
        }
        cacheIdentity_ = identity;
    }
    step.before = cacheDigest_;
    step.heldBefore = cacheHeld_;
}

void ProcessoXML::TakeBack(const Step &step)
{
    if (step.changes.empty() || !FFonte_Dados || !FFonte_Dados->Active())
        return;
    const ControlsOff controlsOff(FFonte_Dados);
    ReleaseCache::TakeBack(*FFonte_Dados, step.changes);
}

// The log holds the step before data.cds may: a step whose record cannot be
// written is taken back from the cache, so that no save, by anyone, can
// bring data.cds a command the log does not know of. A save that fails
// leaves the step in the cache and in the log; the next one writes it.
// The save leaves its rename to the folder sync before the log is emptied:
// until then a power cut that takes it back leaves data.cds as a record's
// `before`, and the start-up applies that record's commands again.
void ProcessoXML::Commit(Step &step)
{
    QElapsedTimer writes;
    writes.start();
    SaveRecord save;
    QByteArray table;
    try {
        NoteCacheBefore(step);
        table = Cache().SaveToBytes(dfBinary);
        save = {step.heldBefore, step.applied, *step.before, IntakeLog::DigestOf(table), journaled_, step.taken};
        Log().Append(save);
    } catch (...) {
        TakeBack(step);
        throw;
    }
    Adopt(step);
    SetAsideTaken(step);
    Cache().WriteToFile(ReleaseCache::FilePath(), table, Platform::FolderSync::Later);
    if (journaled_ == saved_)
        journalLag_.start();
    saved_ = applied_;
    cacheDigest_ = save.after;
    cacheHeld_ = saved_;
    cacheIdentity_ = Platform::IdentityOf(ReleaseCache::FilePath());
    RemoveTakenFiles();
    writesMs_ = writes.elapsed();
}

void ProcessoXML::Adopt(Step &step)
{
    for (std::size_t file = 0; file < step.taken.size(); ++file)
        taken_.insert(step.paths.at(qsizetype(file)),
                      {step.taken[file].identity, step.taken[file].first + qint64(step.taken[file].commands.size())});
    unjournaled_.insert(unjournaled_.end(), step.lines.begin(), step.lines.end());
    slicing_ = std::move(step.slicing);
    numbered_ = step.numbered;
    applied_ = step.applied;
    recovered_ = true;
}

// Before the save, so that a file data.cds may hold is known as taken even
// to one who lost the log. A file that fails to move is still known to the
// log where it is.
void ProcessoXML::SetAsideTaken(Step &step)
{
    for (std::size_t index = 0; index < step.taken.size(); ++index) {
        const QString &path = step.paths.at(qsizetype(index));
        const QString target = TakenPath(step.taken[index].name, step.taken[index].first);
        if (!path.endsWith(kTakenSuffix) && Platform::RenameNoReplace(path, target) == 0)
            taken_.insert(target, taken_.take(path));
    }
}

// The lines of the commands data.cds holds go to the journal, as many as the
// turn has time for; the journal says whether they are on disk, and a record
// of the log says so in turn, right after: a stop between the two is the only
// one that can journal a line twice. The record changes nothing else, so it
// says what data.cds holds now, when that is known.
void ProcessoXML::RecordJournal()
{
    // Reading the clock after every line would cost more than a line.
    constexpr int kLinesBetweenClockReads = 64;
    for (int lines = 1; !unjournaled_.empty() && unjournaled_.front().index < saved_; ++lines) {
        const JournalLine line = std::move(unjournaled_.front());
        unjournaled_.pop_front();
        if (FJournal && line.withheld)
            FJournal->ReleaseWithheld(line.file, line.command.barcode);
        else if (FJournal)
            FJournal->CommandApplied(line.file, line.command.barcode, line.command.event);
        if (lines % kLinesBetweenClockReads == 0 && turn_.SpentBut(WritesReserve()))
            break;
    }
    const qint64 handed = unjournaled_.empty() ? saved_ : std::min(saved_, unjournaled_.front().index);
    journalBehind_ = handed < saved_;
    if (!journalBehind_)
        journalLag_.start();
    if (FJournal && !FJournal->Flush())
        return;
    journaled_ = handed;
    Step nothing;
    NoteCacheBefore(nothing);
    // Without a journal there is no place in it to keep.
    if (FJournal && nothing.heldBefore >= 0)
        Log().Append({nothing.heldBefore, nothing.heldBefore, *nothing.before, *nothing.before, journaled_, {}});
}

// A file that fails to go stays known by its identity, so that it is never
// taken again, and is tried again after the next save.
void ProcessoXML::RemoveTakenFiles()
{
    for (auto file = taken_.begin(); file != taken_.end();) {
        if (file->end <= saved_ && Remove(file.key())) {
            file = taken_.erase(file);
            continue;
        }
        if (file->end <= saved_ && !std::exchange(file->told, true))
            Notice(QStringLiteral("Arquivo XML aplicado não pôde ser apagado, fica na pasta: ") + file.key());
        ++file;
    }
}

// Once data.cds and the journal hold every command and the files are gone
// for good, the log has nothing left to tell. Whether it wrote.
bool ProcessoXML::Forget()
{
    if (Log().Size() == 0 || slicing_ || !taken_.isEmpty() || saved_ < numbered_)
        return false;
    const qint64 journaledBefore = journaled_;
    if (journaled_ < saved_)
        RecordJournal();
    // A journal that cannot be written keeps the log as it is, and holds up
    // no command.
    if (journaled_ < saved_)
        return journaled_ > journaledBefore;
    // A power cut must not bring back a file whose commands data.cds holds,
    // nor a data.cds older than the records of the log.
    Platform::SyncFolder(TXML::CommandFolder());
    Platform::SyncFolder(QFileInfo(ReleaseCache::FilePath()).path());
    Log().Clear();
    return true;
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
    if (keptAs.isEmpty())
        FoXML->Notice(file.name, QStringLiteral("Arquivo XML não pôde ser lido nem posto de lado: ")
                                     + (file.failure.isEmpty() ? refused.Path() : file.failure));
    else if (file.kind == TXML::CommandFile::Kind::Unreadable)
        Notice(QStringLiteral("Arquivo XML posto de lado em ") + keptAs + QStringLiteral(": ") + file.failure);
    if (!keptAs.isEmpty() && FJournal)
        FJournal->FileRefused(file.name);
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
    std::vector<TakenFile> strays;
    QStringList strayPaths;
    const QHash<qint64, QString> found = FindTakenFiles(contents.records, present, strays, strayPaths);
    if (contents.records.empty() && strays.empty()) {
        cacheDigest_ = now;
        cacheHeld_ = applied_;
        recovered_ = true;
        return;
    }
    const Recovery recovery = Recover(contents.records, now, present, std::move(strays));
    for (const qint64 first : recovery.drop)
        taken_.insert(found.value(first), {present.value(first), recovery.end});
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
    step.taken = recovery.strays;
    step.paths = strayPaths;
    QStringList blocked;
    QStringList released;
    try {
        const ControlsOff controlsOff(&Cache());
        for (const Recovery::Command &command : recovery.commands) {
            const LoggedCommand &logged = command.command;
            const bool again = command.fate == Recovery::Fate::ApplyAgain;
            if (command.fate == Recovery::Fate::Apply || again)
                step.changes.push_back(ReleaseCache::ApplyCommand(
                    Cache(), again ? ReleaseCache::StoredBarcode(Cache(), logged.barcode) : logged.barcode, logged.event));
            if (again && logged.event == QLatin1String("C"))
                blocked.append(logged.barcode);
            if (command.fate == Recovery::Fate::Withhold)
                released.append(logged.barcode);
            if (command.journal)
                step.lines.push_back({command.index, command.file, logged, command.fate == Recovery::Fate::Withhold});
        }
    } catch (...) {
        TakeBack(step);
        throw;
    }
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

// Where each command file the log names is now, set aside or still under
// its own name, by its first number; and the files set aside as taken that
// the log does not name (a record of them was lost), in doubt.
QHash<qint64, QString> ProcessoXML::FindTakenFiles(const std::vector<SaveRecord> &records,
                                                   QHash<qint64, QByteArray> &present, std::vector<TakenFile> &strays,
                                                   QStringList &strayPaths)
{
    QHash<qint64, QString> found;
    for (const SaveRecord &save : records)
        for (const TakenFile &file : save.taken)
            for (const QString &path : {TakenPath(file.name, file.first), InCommandFolder(file.name)}) {
                const Platform::FolderEntry entry = Platform::ReadFolderEntry(path, TXML::kMaxCommandFileBytes);
                if (entry.kind == Platform::FolderEntry::Kind::Read
                    && IntakeLog::IdentityOf(entry.content, entry.modifiedMs) == file.identity) {
                    present.insert(file.first, file.identity);
                    found.insert(file.first, path);
                    break;
                }
            }
    for (const QString &name : Platform::FilesWithSuffix(TXML::CommandFolder(), kTakenSuffix)) {
        const QString path = InCommandFolder(name);
        const std::optional<TXML::CommandFile> file = found.key(path, -1) >= 0 ? std::nullopt : FoXML->ReadFile(path, name);
        if (file && file->kind == TXML::CommandFile::Kind::Commands) {
            strays.push_back({name.section(QLatin1Char('.'), 0, -3), file->identity, 0, CommandsOf(*FoXML, *file)});
            strayPaths.append(path);
        }
    }
    return found;
}

// What an older version left is decided as that version decided it, and
// what is to be applied becomes a record of the log, under the work file's
// name; then the work file and its slots go. They are known by their bytes,
// so that a stop in between does not bring them into the log twice.
void ProcessoXML::ConvertLegacyWorkFile(std::vector<SaveRecord> &records, const QByteArray &now)
{
    const QString work = FoXML->WorkFilePath();
    const QStringList paths{work, work + QStringLiteral(".progress.a"), work + QStringLiteral(".progress.b")};
    std::optional<LegacyWorkFile::WorkFile> workFile;
    if (std::optional<TXML::CommandFile> file = FoXML->ReadFile(work, FoXML->Nome_XML())) {
        if (file->kind == TXML::CommandFile::Kind::Commands)
            workFile = {file->content, file->modifiedMs, CommandsOf(*FoXML, *file)};
        else
            Refuse(*file);
    }
    QByteArray contents[3];
    for (int index = 0; index < 3; ++index) {
        const Platform::FolderEntry entry = Platform::ReadFolderEntry(paths[index], TXML::kMaxCommandFileBytes);
        contents[index] = entry.kind == Platform::FolderEntry::Kind::Read ? entry.content : QByteArray();
    }
    if (contents[0].isEmpty() && contents[1].isEmpty() && contents[2].isEmpty() && !workFile)
        return;
    const QByteArray identity = IntakeLog::DigestOf(contents[0] + '|' + contents[1] + '|' + contents[2]);
    const bool converted = std::any_of(records.begin(), records.end(), [&](const SaveRecord &save) {
        return std::any_of(save.taken.begin(), save.taken.end(), [&](const TakenFile &file) { return file.identity == identity; });
    });
    if (!converted) {
        const LegacyWorkFile::Decision decision = LegacyWorkFile::Decide(contents[1], contents[2], workFile, now);
        SaveRecord save{records.empty() ? 0 : -1, 0, now, QByteArrayLiteral("-"), 0, {}};
        for (const SaveRecord &record : records)
            for (const TakenFile &file : record.taken)
                save.end = std::max(save.end, file.first + qint64(file.commands.size()));
        TakenFile file{FoXML->Nome_XML(), identity, save.end, {}};
        QStringList blocked;
        for (const LegacyWorkFile::Decision::Command &command : decision.apply) {
            file.commands.push_back(command.command);
            if (command.again) {
                file.commands.back().barcode = ReleaseCache::StoredBarcode(Cache(), command.command.barcode);
                if (command.command.event == QLatin1String("C"))
                    blocked.append(command.command.barcode);
            }
        }
        save.taken.push_back(std::move(file));
        for (const QString &barcode : decision.released)
            if (FJournal)
                FJournal->ReleaseWithheld(FoXML->Nome_XML(), barcode);
        LogUncertainCommands(blocked, decision.released);
        Log().Append(save);
        records.push_back(std::move(save));
    }
    for (const QString &path : paths)
        if (!Remove(path))
            Notice(QStringLiteral("Arquivo XML aplicado não pôde ser apagado, fica na pasta: ") + path);
}

void ProcessoXML::Notice(const QString &line)
{
    if (FMemoLog)
        FMemoLog->Add(line);
    else
        qWarning("%s", qPrintable(line));
}

}  // namespace Catraca
