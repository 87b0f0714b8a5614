#include "app/OneCopyPerFolder.h"

#include "app/ErrorBox.h"
#include "app/SystemErrorWords.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>

#include <cstdio>

namespace Catraca {

namespace OneCopyPerFolder {

namespace {

QString RefusalText(const QString &folder, Platform::Error error)
{
    if (Platform::FileLock::IsHeldElsewhere(error))
        return QStringLiteral("Outro Emulador já está em execução nesta pasta:\n%1\n\n"
                              "Feche-o antes de abrir outro.")
            .arg(folder);
    // Without the lock nothing keeps a second copy out: none is started.
    return QStringLiteral("O Emulador não pode garantir que é o único em execução nesta pasta:\n%1\n\n"
                          "O arquivo %2 não pôde ser usado: %3.")
        .arg(folder, LockFileName, SystemErrorWords::Of(error));
}

// Written out rather than logged: Qt logs a windowed program's warnings to
// the debugger on Windows, where whoever started the copy never reads them.
void Tell(const QString &text, bool inABox)
{
    QTextStream(stderr) << text << Qt::endl;
    if (!inABox)
        return;
    QMessageBox box(QMessageBox::Warning, ErrorBox::ApplicationTitle(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

bool BoxesCanBeAnswered()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

std::unique_ptr<Platform::FileLock> Take(const QString &folder, bool inABox)
{
    Platform::Error error = 0;
    auto lock = Platform::FileLock::Take(folder + LockFileName, error);
    if (!lock)
        Tell(RefusalText(folder, error), inABox);
    return lock;
}

}  // namespace OneCopyPerFolder

}  // namespace Catraca
