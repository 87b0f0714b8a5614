#pragma once

#include "cache/table/ClientDataSet.h"
#include "intake/EntrySightings.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace Catraca {

// One command: a tab's barcode and its event code.
struct TGrava_XML {
    QString Field01;  // barcode (ID_COMANDA)
    QString Field02;  // event code (EVENTO)
};
using PGravaXML = TGrava_XML *;

// The reader's settings and names as an interface; nothing calls through it.
class IXML {
public:
    virtual ~IXML() = default;
    virtual QString GetLocal() const = 0;
    virtual void SetrFieldName01(const QString &value) = 0;
    virtual void SetrFieldName02(const QString &value) = 0;
    virtual void SetIdentif(const QString &value) = 0;
    virtual void SetNome_XML(const QString &value) = 0;
    virtual void SetSection(const QString &value) = 0;
    virtual void SetTipoArquivo(const QString &value) = 0;
    virtual QString rFieldName01() const = 0;
    virtual QString rFieldName02() const = 0;
    virtual QString Nome_XML() const = 0;
    virtual QString Section() const = 0;
    virtual QString Identif() const = 0;
    virtual QString TipoArquivo() const = 0;
};

// The command file reader. A pass lists the command files of the folder XML
// and reads them one at a time, where they lie, into command records; it
// takes nothing away: whoever applies a file's commands removes the file.
// Read failures become the log text.
class TXML : public IXML {
public:
    // Larger command files are refused unread: a command file holds a handful
    // of rows, and anything this big is not one.
    static constexpr qint64 kMaxCommandFileBytes = 16 * 1024 * 1024;

    // One entry of the folder as a pass read it.
    struct CommandFile {
        enum class Kind {
            Commands,    // a packet: its records are [first, first + count) of the list
            NotAPacket,  // read whole, no packet; the log text says why
            Unreadable,  // can never be read as it is (no rights, too large); `failure` says why
        };
        Kind kind = Kind::Commands;
        QString name;  // as the folder lists it
        QString path;
        QByteArray content;
        qint64 modifiedMs = 0;
        QByteArray identity;  // see IntakeLog::IdentityOf
        int first = 0;
        int count = 0;
        QString failure;
    };

    TXML();
    ~TXML() override;
    TXML(const TXML &) = delete;
    TXML &operator=(const TXML &) = delete;

    // One whole pass: reads every command file waiting into the record
    // list; true when it read at least one.
    bool Executa_Carga();
    // The next command file of the pass under way, one that can be taken
    // now; a pass starts (the list emptied, the folder listed) when none is
    // under way. Nothing when the pass has no file left: the next call starts
    // another. A file still being written, and what is no file at all, is
    // left where it is, with one notice.
    std::optional<CommandFile> TakeNext();
    bool PassUnderWay() const { return passUnderWay_; }
    // Ends the pass under way: the next call lists the folder again, from
    // its first name, and so reads again what the pass read but nobody took.
    void AbandonPass()
    {
        names_.clear();
        passUnderWay_ = false;
    }
    // Reads one file by its path, outside any pass (the work file an older
    // version left); nothing when it is missing or cannot be read.
    std::optional<CommandFile> ReadFile(const QString &path, const QString &name);

    int CountLista() const;
    virtual PGravaXML GetItemLista(int index) const;
    virtual void SetItemLista(int index, PGravaXML record);
    // Frees every record and empties the list.
    void LimpaLista();
    virtual QString GetLog() const;

    // IXML
    QString GetLocal() const override { return Local(); }
    void SetrFieldName01(const QString &value) override { ForFieldName01 = value; }
    void SetrFieldName02(const QString &value) override { ForFieldName02 = value; }
    void SetIdentif(const QString &value) override { FoIdentif = value; }
    void SetNome_XML(const QString &value) override { FoNome_XML = value; }
    void SetSection(const QString &value) override { FoSection = value; }
    void SetTipoArquivo(const QString &value) override { FoTipoArquivo = value; }
    QString rFieldName01() const override { return ForFieldName01; }
    QString rFieldName02() const override { return ForFieldName02; }
    QString Nome_XML() const override { return FoNome_XML; }
    QString Section() const override { return FoSection; }
    QString Identif() const override { return FoIdentif; }
    QString TipoArquivo() const override { return FoTipoArquivo; }

    virtual QString Local() const { return FoLocal; }
    static QString CommandFolder();
    // The work file an older version claimed command files into, beside the
    // command folder.
    QString WorkFilePath() const;
    virtual TClientDataSet *XML_Client() const { return FoXML_Client.get(); }

    // Lines about entries left in the folder since the last call, each told
    // once; the log text stays the last file's.
    QStringList TakeNotices() { return std::exchange(notices_, {}); }
    void Notice(const QString &name, const QString &text);

protected:
    // Parses the file being read into records after the list's end; the log
    // text says why when it is no packet.
    virtual void Le_Arquivo();
    // One whole pass.
    virtual bool Coleta_Arquivos();

private:
    void StartPass();
    // What an entry is, read where it lies; nothing when it is to be left.
    std::optional<CommandFile> ReadEntry(const QString &path, const QString &name, bool settled);
    void TruncateList(int count);
    void ReadRows();
    void AppendRecordOfCurrentRow(TField *first, TField *second);
    TField *ColumnNamed(const QString &columnName) const;
    QString ScanFailureText(const QString &message) const;

    std::unique_ptr<TClientDataSet> FoXML_Client;
    QList<PGravaXML> FoLista_XML;
    QString FoControleLog;
    PGravaXML FoPGravaXML = nullptr;
    QString ForFieldName02;
    QString ForFieldName01;
    QString FoLocal;
    QString FoIdentif;
    QString FoNome_XML;
    QString FoSection;
    QString FoTipoArquivo;

    EntrySightings sightings_;
    QStringList names_;  // the pass's names not read yet
    bool passUnderWay_ = false;
    bool listStale_ = false;  // the list holds the last pass's records until this one reads a file
    CommandFile *reading_ = nullptr;  // the file Le_Arquivo reads
    QStringList notices_;
};

}  // namespace Catraca
