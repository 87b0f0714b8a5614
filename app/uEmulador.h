#pragma once

#include "app/MemoLines.h"
#include "app/StatusNotice.h"
#include "app/journal/GateJournal.h"
#include "app/journal/HandEdits.h"
#include "app/journal/NightReportKeeper.h"
#include "cache/table/DataSource.h"
#include "cache/ReleaseCache.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <memory>

namespace Ui {
class T_FrmEmulador;
}

namespace Catraca {

class ProcessoXML;
class TSobre;


// The operator's console of the gate: barcode check, lamp, output memo, the
// log of command files and the release cache. Building it opens the cache on
// its empty content and runs FormCreate, which loads data.cds and starts the
// collector; showing it runs FormShow.
class T_FrmEmulador : public QWidget {
    Q_OBJECT
public:
    explicit T_FrmEmulador(QWidget *parent = nullptr);
    ~T_FrmEmulador() override;

private:
    // Declared first: the members below refer into it.
    ReleaseCache FoReleaseCache;

public:
    TClientDataSet &cdsEmulador;
    TAutoIncField *const cdsEmuladorID;
    TStringField *const cdsEmuladorCOD_BARRA;
    TStringField *const cdsEmuladorEVENTO;
    TDataSource dsEmulador;
    TSobre *SobreAutor;

    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    void _editCodigoBarraKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
    void _btnSobreClick(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);

    // Read-only views for the tests: the cache file's full name and the
    // collector (null when start-up could not load the cache).
    const QString &Path() const { return path; }
    ProcessoXML *Collector() const { return EmuladorFoXML.get(); }
    GateJournal &Journal() { return FoJournal; }
    // Shown only while the journal cannot be written.
    StatusNotice *JournalStatus() const { return journalStatus_; }
    // Shown while the collector's ticks fail, and for a minute after they
    // work again.
    StatusNotice *IntakeStatus() const { return intakeStatus_; }
    StatusNotice *NightReportStatus() const { return nightReportStatus_; }
    StatusNotice *CacheFileStatus() const { return cacheFileStatus_; }

private:
    void ConfigureAuthor();
    void ConfigureCachePage();
    void JournalHandEdits();
    void WireHandlers();
    void PlaceAtDesktopCentre();
    void AddCheckLines(const QString &messageLine);
    StatusNotice *AddNotice(const QString &name);
    void ShowJournalState(const std::exception_ptr &error);
    void ShowNightReportState(const std::exception_ptr &error);
    void ShowIntakeState(const std::exception_ptr &failure);
    void TellCacheFileSetAside(const QString &keptAs);

    // The components the layout file builds; only this window's source sees
    // their types, so including this header does not need the generated code.
    std::unique_ptr<Ui::T_FrmEmulador> ui;
    MemoLogLines FoMemoLog;
    // Declared before the journal, whose writer tells it of every line.
    NightReportKeeper nightReport_;
    GateJournal FoJournal;
    HandEdits handEdits_;
    StatusNotice *journalStatus_ = nullptr;
    StatusNotice *nightReportStatus_ = nullptr;
    StatusNotice *intakeStatus_ = nullptr;
    StatusNotice *cacheFileStatus_ = nullptr;
    QString path;
    // Declared last so that it goes first: no tick may reach the cache or the
    // log memo once they are gone.
    std::unique_ptr<ProcessoXML> EmuladorFoXML;
};

}  // namespace Catraca
