#pragma once

#include "cache/CacheFileGuard.h"
#include "cache/table/ClientDataSet.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace Catraca {

// The release cache: the client table cdsEmulador with its declared columns,
// opened on its empty design-time content.
class ReleaseCache {
public:
    ReleaseCache();

    TClientDataSet &Table() { return cdsEmulador; }

    // The 137-byte binary packet of the empty cache with its three columns.
    static QByteArray DesignTimePacket();
    // The program's folder followed by "data.cds".
    static QString FilePath();

    // What applying a command changed, so that it can be taken back.
    struct CommandChange {
        int row = 0;  // 1-based position of the row the command posted
        bool inserted = false;
        QString barcode;  // the row's values before, when it was edited
        QString event;
    };
    // The one upsert of a command: the row whose COD_BARRA begins with the
    // barcode, whatever the case, is edited, or a new one inserted before the
    // current row, and both columns set.
    static CommandChange ApplyCommand(TClientDataSet &table, const QString &barcode, const QString &event);
    // Takes back changes of ApplyCommand, the newest last in the list, while
    // nothing else changed the table since.
    static void TakeBack(TClientDataSet &table, const std::vector<CommandChange> &changes);
    // The barcode as the column keeps it, cut to its width: a command applied
    // again by it finds the row its first application left.
    static QString StoredBarcode(const TClientDataSet &table, const QString &barcode);

    // Declared before the table, which refers to it.
    CacheFileGuard FileGuard;
    TClientDataSet cdsEmulador{QStringLiteral("cdsEmulador")};
    TAutoIncField *cdsEmuladorID;
    TStringField *cdsEmuladorCOD_BARRA;
    TStringField *cdsEmuladorEVENTO;
};

}  // namespace Catraca
