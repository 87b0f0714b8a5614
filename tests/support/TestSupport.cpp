#include "tests/support/TestSupport.h"

#include "cache/base/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Catraca {

ProgramFolderFixture::ProgramFolderFixture()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    Platform::SetProgramFolderForTests(path());
}

ProgramFolderFixture::~ProgramFolderFixture()
{
    Platform::SetProgramFolderForTests(QString());
}

QString ProgramFolderFixture::path() const
{
    return QDir::toNativeSeparators(dir_.path()) + Platform::PathSeparator();
}

QString ProgramFolderFixture::file(const QString &name) const
{
    return path() + name;
}

void ProgramFolderFixture::write(const QString &name, const QByteArray &bytes) const
{
    QFile out(file(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray ProgramFolderFixture::read(const QString &name) const
{
    QFile in(file(name));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

bool RunsUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

QString WhyNoSymbolicLinks()
{
#ifdef Q_OS_WIN
    if (RunsUnderWine())
        return QStringLiteral("Wine makes no symbolic link (CreateSymbolicLinkW succeeds and leaves nothing), "
                              "and shows a link made outside it as the file it leads to");
    QTemporaryDir folder;
    if (!folder.isValid() || !MakeSymbolicLink(QStringLiteral("target"), folder.filePath(QStringLiteral("link"))))
        return QStringLiteral("this user may not make symbolic links (developer mode or administrator rights needed)");
#endif
    return QString();
}

bool MakeSymbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // The flag lets a user without the right make one in developer mode.
    const DWORD allowUnprivileged = 0x2;
    const QString nativeTarget = QDir::toNativeSeparators(target);
    const QFileInfo resolved(QFileInfo(link).dir(), target);
    const DWORD kind = resolved.isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                               reinterpret_cast<const wchar_t *>(nativeTarget.utf16()), kind | allowUnprivileged)
        != 0;
#else
    return QFile::link(target, link);
#endif
}

}  // namespace Catraca
