#include "app/SystemErrorWords.h"

#include "cache/base/Exceptions.h"
#include "cache/base/HandlerGuard.h"

#include <cerrno>
#include <initializer_list>

namespace Catraca {

namespace SystemErrorWords {

namespace {

struct Words {
    std::initializer_list<Platform::Error> codes;
    const char *words;
};

// The common failures of a file on each system; the codes are the system's.
#ifdef Q_OS_WIN
const Words kWords[] = {
    {{112, 39}, "disco cheio"},                               // ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
    {{5}, "sem permissão"},                                   // ERROR_ACCESS_DENIED
    {{32, 33}, "arquivo em uso por outro programa"},          // ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION
    {{19}, "disco somente leitura"},                          // ERROR_WRITE_PROTECT
    {{23, 29, 30, 31, 1117}, "erro de leitura ou gravação no disco"},  // CRC, write and read fault, device
    {{267}, "um arquivo está no lugar de uma pasta"},          // ERROR_DIRECTORY
};
#else
const Words kWords[] = {
    {{ENOSPC, EDQUOT}, "disco cheio"},
    {{EACCES, EPERM}, "sem permissão"},
    {{EBUSY, ETXTBSY, EWOULDBLOCK}, "arquivo em uso por outro programa"},
    {{EROFS}, "disco somente leitura"},
    {{EIO}, "erro de leitura ou gravação no disco"},
    {{ENOTDIR}, "um arquivo está no lugar de uma pasta"},
    {{EISDIR}, "uma pasta está no lugar do arquivo"},
};
#endif

QString WordsFor(Platform::Error code)
{
    if (Platform::IsLinkRefused(code))
        return QStringLiteral("link recusado");
    for (const Words &entry : kWords)
        for (const Platform::Error listed : entry.codes)
            if (listed == code)
                return QString::fromUtf8(entry.words);
    if (Platform::IsMissing(code))
        return QStringLiteral("arquivo ou pasta não encontrado");
    return QStringLiteral("erro do sistema");
}

// The file layer's messages begin "Cannot open file "<full path>". " or
// "Cannot create file "<full path>". "; the system's text after it never
// holds a double quote.
QString FileNamedIn(const QString &message)
{
    const qsizetype start = message.indexOf(QLatin1Char('"')) + 1;
    const qsizetype end = message.lastIndexOf(QLatin1Char('"'));
    if (start <= 0 || end < start)
        return {};
    const QString path = message.mid(start, end - start);
    const QString programFolder = Platform::ProgramFolder();
    return path.startsWith(programFolder) ? path.mid(programFolder.size()) : path;
}

QString OfFileFailure(const Exception &error, Platform::Error code, const char *action)
{
    const QString file = FileNamedIn(error.Message());
    if (code == 0 || file.isEmpty())
        return error.Message();
    return Of(code) + QLatin1String(action) + file;
}

}  // namespace

QString Of(Platform::Error code)
{
    return QStringLiteral("%1 (código %2)").arg(WordsFor(code)).arg(code);
}

QString OfFailure(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EFCreateError &error) {
        return OfFileFailure(error, error.SystemCode(), " ao gravar ");
    } catch (const EFOpenError &error) {
        return OfFileFailure(error, error.SystemCode(), " ao ler ");
    } catch (...) {
        // Not a file the system refused: told by its own message below.
    }
    return HandlerGuard::MessageOf(failure);
}

}  // namespace SystemErrorWords

}  // namespace Catraca
