#include "cache/CacheFileGuard.h"

#include "cache/base/Exceptions.h"

#include <QDateTime>

namespace Catraca {

void CacheFileGuard::Loaded(const QString &fileName)
{
    known_.insert(fileName, Platform::IdentityOf(fileName));
}

// A file this run has neither loaded nor written is new to it, and nothing
// is known to set aside; one that is gone since is simply written again.
void CacheFileGuard::Write(const QString &fileName, const QByteArray &packet, Platform::FolderSync folderSync)
{
    const auto known = known_.constFind(fileName);
    const Platform::FileIdentity now = Platform::IdentityOf(fileName);
    if (known != known_.cend() && now.present && now != *known) {
        const QString keptAs = SetAside(fileName);
        // Known to be ours from here on, even if the save below fails.
        known_.remove(fileName);
        if (setAside_)
            setAside_(keptAs);
    }
    Platform::WriteFileDurably(fileName, packet, folderSync);
    known_.insert(fileName, Platform::IdentityOf(fileName));
}

// Beside the file, the moment of setting aside added to its name; a counter
// tells apart two in the same second. Failing that, the save does not go on
// over the other file.
QString CacheFileGuard::SetAside(const QString &fileName) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString target = fileName + QLatin1Char('.') + stamp;
    Platform::Error error = Platform::RenameNoReplace(fileName, target);
    for (int counter = 2; error != 0 && Platform::FileExists(target) && counter < 100; ++counter) {
        target = fileName + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(counter);
        error = Platform::RenameNoReplace(fileName, target);
    }
    if (error != 0)
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, Platform::SystemErrorText(error)),
                            error);
    return target;
}

}  // namespace Catraca
