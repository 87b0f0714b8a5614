/*
 * Lays out throwaway program folders and runs the program in them for the crash and stress
 * drivers. ProgramFolder copies the program into a new temporary directory beside an empty
 * data.cds and an XML command folder. It then reads the outcome back: whether data.cds loads, its
 * rows as "barcode|event", journal lines by outcome, and a polling wait for the folder to drain.
 * ProgramRun starts the copied program there and kills it on request or when it leaves scope, so a
 * folder must outlive every run started in it.
 */
#include "ProgramRun.h"

#include "cache/table/ClientDataSet.h"
#include "cache/base/Exceptions.h"
#include "cache/table/Field.h"
#include "cache/ReleaseCache.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace Catraca {

ProgramFolder::ProgramFolder(const QString &program)
    : folder_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/catraca-reliability-XXXXXX")))
    , programName_(QFileInfo(program).fileName())
{
    // A failure to create the directory or to copy the program ends the process with status 1.
    if (!folder_->isValid() || !QFile::copy(program, Program())) {
        std::fprintf(stderr, "cannot lay out a program folder for %s\n", qPrintable(program));
        std::exit(1);
    }
    // Copying the permissions keeps the copied program executable.
    QFile::setPermissions(Program(), QFile::permissions(program));
    QFile cache(CacheFile());
    // Opening data.cds for writing leaves it empty, and the file closes when cache goes out of
    // scope.
    if (!cache.open(QIODevice::WriteOnly) || !QDir(Path()).mkdir(QStringLiteral("XML"))) {
        std::fprintf(stderr, "cannot lay out a program folder\n");
        std::exit(1);
    }
}

QString ProgramFolder::Path() const
{
    return folder_->path() + QLatin1Char('/');
}

bool ProgramFolder::CacheLoads() const
{
    // Each call loads into a fresh ReleaseCache, so nothing is kept between checks; only Exception
    // is caught, and its message is printed.
    try {
        ReleaseCache cache;
        cache.Table().LoadFromFile(CacheFile());
        return true;
    } catch (const Exception &error) {
        std::printf("data.cds does not load: %s\n", qPrintable(error.Message()));
        return false;
    }
}

QStringList ProgramFolder::CacheRows() const
{
    QStringList rows;
    try {
        ReleaseCache cache;
        TClientDataSet &table = cache.Table();
        table.LoadFromFile(CacheFile());
        table.First();
        // The IsEmpty test ends the walk at once for a table with no rows.
        while (!table.IsEmpty() && !table.Eof()) {
            rows.append(table.FieldByName(QStringLiteral("COD_BARRA"))->AsString() + QLatin1Char('|')
                        + table.FieldByName(QStringLiteral("EVENTO"))->AsString());
            table.Next();
        }
    } catch (const Exception &) {
        // A load failure, or a read error partway through, returns no rows at all, so Compare then
        // counts every planned command as lost.
        return {};
    }
    return rows;
}

// Command files in XML, those set aside there as taken, and the records of
// the intake log still wait to be settled.
bool ProgramFolder::NothingWaiting() const
{
    // Hidden is included so that dot files, such as a .part still being written, count as waiting;
    // a missing intake log has size 0 and counts as empty.
    return QDir(CommandFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()
        && QFileInfo(IntakeLog()).size() == 0;
}

QStringList ProgramFolder::JournalLines(const QString &outcome) const
{
    QStringList lines;
    const QDir journal(Path() + QStringLiteral("Journal"));
    // A missing Journal folder or an unreadable day file gives no lines rather than an error.
    for (const QString &day : journal.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        QFile file(journal.filePath(day));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(',');
            // Field 1 is the outcome, and fields 2 and 3 are joined as "barcode|event"; lines with
            // fewer than four fields are skipped.
            if (fields.size() >= 4 && QString::fromUtf8(fields.at(1)) == outcome)
                lines.append(QString::fromUtf8(fields.at(2) + '|' + fields.at(3)));
        }
    }
    return lines;
}

bool ProgramFolder::WaitDrained(int expectedRows, int timeoutMs, bool settle) const
{
    QElapsedTimer clock;
    clock.start();
    // Nothing left to read and data.cds unchanged for a while: the program
    // is done, whether or not every command arrived.
    QElapsedTimer quiet;
    quiet.start();
    QDateTime lastChange = QFileInfo(CacheFile()).lastModified();
    while (clock.elapsed() < timeoutMs) {
        const QDateTime changed = QFileInfo(CacheFile()).lastModified();
        // Any change to data.cds, or anything still waiting, restarts the quiet clock.
        if (changed != lastChange || !NothingWaiting()) {
            lastChange = changed;
            quiet.restart();
        } else if (settle && quiet.elapsed() > 5000) {
            return true;
        }
        // data.cds is reloaded on every poll to count its rows. Without settle the wait returns at
        // once, which is what the crash driver's calibration times.
        if (NothingWaiting() && CacheRows().size() >= expectedRows) {
            if (!settle)
                return true;
            // One more tick, so that a save still under way is seen.
            QThread::msleep(1200);
            if (NothingWaiting())
                return true;
        }
        // Polling every 5 ms when not settling keeps a caller's measured time close to the drain
        // itself.
        QThread::msleep(settle ? 100 : 5);
    }
    // On timeout the result is false, even if nearly all rows arrived.
    return false;
}

QString ProgramFolder::Keep()
{
    // Path() adds a trailing slash, but the returned path has none.
    folder_->setAutoRemove(false);
    return folder_->path();
}

ProgramRun::ProgramRun(const ProgramFolder &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run with no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(folder.Path());
    // Both streams append to one log in the folder, so successive runs in the same folder
    // accumulate their output.
    process_.setStandardOutputFile(folder.Path() + QStringLiteral("program-output.log"), QIODevice::Append);
    process_.setStandardErrorFile(folder.Path() + QStringLiteral("program-output.log"), QIODevice::Append);
    process_.start(folder.Program(), {});
    // If the program has not started within 30 s, the driver ends with status 1.
    if (!process_.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(folder.Program()));
        std::exit(1);
    }
}

ProgramRun::~ProgramRun()
{
    Kill();
}

void ProgramRun::Kill()
{
    // An exited process needs nothing, so Kill may be called before the destructor calls it again.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();  // SIGKILL
    // Waits up to 30 s for the killed process to finish before returning.
    process_.waitForFinished(30000);
}

}  // namespace Catraca
