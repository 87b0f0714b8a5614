// The command file read path: each input is dropped as a command file into
// the folder XML of a temporary program folder and a pass of the reader
// reads it where it lies. The records it yields are then applied to an
// in-memory release cache the way a tick applies them (without saving), and
// the file removed as the collector removes it.
#include "FuzzSupport.h"

#include "cache/table/ClientDataSet.h"
#include "cache/base/Exceptions.h"
#include "cache/base/Platform.h"
#include "cache/ReleaseCache.h"
#include "intake/uTXML.h"
#include "tests/support/PlatformSeams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include <sys/time.h>

using namespace Catraca;

namespace {

const QString kReadFailurePrefix = QStringLiteral("Falha ao Tentar ler Arquivo XML formato incorreto Erro:");

struct Setup {
    Setup()
    {
        // Memory-backed when the machine has it: each input is a file.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/catraca-fuzz-XXXXXX"));
        if (!folder->isValid())
            FuzzSupport::Fail("cannot make a temporary program folder");
        Platform::SetProgramFolderForTests(folder->path());
        QDir(folder->path()).mkpath(QStringLiteral("XML"));
        reader.SetNome_XML(QStringLiteral("QuiboIntegração"));
        reader.SetTipoArquivo(QString(Platform::PathSeparator()) + QStringLiteral("*.xml"));
        reader.SetrFieldName01(QStringLiteral("ID_COMANDA"));
        reader.SetrFieldName02(QStringLiteral("EVENTO"));
    }
    QString CommandPath() const { return folder->path() + QStringLiteral("/XML/c.xml"); }

    std::unique_ptr<QTemporaryDir> folder;
    TXML reader;
    std::unique_ptr<ReleaseCache> cache = std::make_unique<ReleaseCache>();
};

Setup &TheSetup()
{
    static Setup setup;
    return setup;
}

// A command file that its writer finished a while ago.
void DropFinishedFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        FuzzSupport::Fail("cannot write the command file");
    file.close();
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimes(QFile::encodeName(path).constData(), old);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup &setup = TheSetup();
    DropFinishedFile(setup.CommandPath(), FuzzSupport::Bytes(data, size));
    const std::optional<TXML::CommandFile> file = setup.reader.TakeNext();
    if (!file || setup.reader.TakeNext())
        FuzzSupport::Fail("a finished command file was not handed over once");
    const QString log = setup.reader.GetLog();
    if (!log.isEmpty() && !log.startsWith(kReadFailurePrefix))
        FuzzSupport::Fail("a read failed outside the read step", log);
    if ((file->kind == TXML::CommandFile::Kind::Commands) != log.isEmpty())
        FuzzSupport::Fail("the log text does not tell whether the file was a packet", log);
    if (setup.cache->Table().RecordCount() > 2000)
        setup.cache = std::make_unique<ReleaseCache>();
    for (int index = file->first; index < file->first + file->count; ++index) {
        const PGravaXML record = setup.reader.GetItemLista(index);
        ReleaseCache::ApplyCommand(setup.cache->Table(), record->Field01, record->Field02);
    }
    QFile::remove(setup.CommandPath());
    return 0;
}
