#pragma once

#include "cache/base/Platform.h"
#include "cache/table/ClientDataSet.h"

#include <QHash>
#include <QString>
#include <functional>

namespace Catraca {

// Keeps a save from overwriting a cache file that another program put in
// place of the one this program last loaded or wrote (a backup copied over
// it, a link planted in its place): that file is set aside whole under a
// dated name beside it, the operator is told, and only then is the save
// written.
class CacheFileGuard final : public TableFileGuard {
public:
    // Told the path the other file was set aside as.
    using SetAsideHandler = std::function<void(const QString &setAsideAs)>;
    void SetSetAsideHandler(SetAsideHandler handler) { setAside_ = std::move(handler); }

    void Loaded(const QString &fileName) override;
    void Write(const QString &fileName, const QByteArray &packet, Platform::FolderSync folderSync) override;

private:
    QString SetAside(const QString &fileName) const;

    QHash<QString, Platform::FileIdentity> known_;  // by the file's name
    SetAsideHandler setAside_;
};

}  // namespace Catraca
