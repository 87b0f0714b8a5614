/*
 * Gives each test a temporary program folder that the platform layer uses while the fixture lives,
 * with helpers to name, write and read files there, and tells whether the tests run under Wine.
 */
#include "tests/support/TestSupport.h"

#include "cache/base/Platform.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Catraca {

ProgramFolderFixture::ProgramFolderFixture()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // There is one such setting, so the fixture made last wins and the first one destroyed clears
    // it back to the application's folder.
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
    // A missing or unreadable file reads as empty, the same as an empty file.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

bool RunsUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows' own does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace Catraca
