#include "intake/uTXML.h"

#include "cache/base/Exceptions.h"
#include "cache/table/Field.h"
#include "cache/base/Platform.h"
#include "cache/base/RegionalFormat.h"
#include "intake/IntakeLog.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace Catraca {

namespace {

const QString kReadFailurePrefix = QStringLiteral("Falha ao Tentar ler Arquivo XML formato incorreto Erro:");
const QString kScanFailurePrefix = QStringLiteral("Erro na Coletada o arquivo XML erro:");

// A search pattern such as <folder>/*.xml split into the folder to list and
// the rule a name must follow.
struct SearchPattern {
    QString folder;
    QString suffix;             // what every matching name ends with
    QRegularExpression name;    // the whole name rule, wildcards included
};

int LastSeparatorIn(const QString &pattern)
{
    return std::max(pattern.lastIndexOf(Platform::PathSeparator()), pattern.lastIndexOf(QLatin1Char('/')));
}

SearchPattern SplitSearchPattern(const QString &pattern)
{
    const int separator = LastSeparatorIn(pattern);
    const QString namePattern = pattern.mid(separator + 1);
    const int lastWildcard = std::max(namePattern.lastIndexOf(QLatin1Char('*')), namePattern.lastIndexOf(QLatin1Char('?')));
    SearchPattern split;
    split.folder = pattern.left(std::max(separator, 0));
    split.suffix = namePattern.mid(lastWildcard + 1);
    split.name = QRegularExpression(QRegularExpression::wildcardToRegularExpression(namePattern),
                                    QRegularExpression::CaseInsensitiveOption);
    return split;
}

// A name whose bytes were not valid text keeps them as lone surrogates, which
// no pattern matches; it is matched as the replacement characters it shows.
QString MatchableName(const QString &name)
{
    return name.isValidUtf16() ? name : QString::fromUtf8(name.toUtf8());
}

}  // namespace

TXML::TXML()
    : FoXML_Client(std::make_unique<TClientDataSet>())
{
}

TXML::~TXML()
{
    LimpaLista();
}

int TXML::CountLista() const
{
    return static_cast<int>(FoLista_XML.size());
}

PGravaXML TXML::GetItemLista(int index) const
{
    if (index < 0)
        throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
    if (index >= CountLista())
        return nullptr;
    return FoLista_XML.at(index);
}

// The record that was at the index is not freed: whoever replaces it owns it.
void TXML::SetItemLista(int index, PGravaXML record)
{
    if (index < 0)
        throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
    if (index >= CountLista())
        return;
    FoLista_XML[index] = record;
    if (index == CountLista() - 1)
        FoPGravaXML = record;
}

void TXML::LimpaLista()
{
    qDeleteAll(FoLista_XML);
    FoLista_XML.clear();
    FoPGravaXML = nullptr;
}

QString TXML::GetLog() const
{
    return FoControleLog;
}

QString TXML::CommandFolder()
{
    return Platform::ProgramFolder() + QStringLiteral("XML");
}

QString TXML::WorkFilePath() const
{
    return CommandFolder() + FoNome_XML;
}

bool TXML::Executa_Carga()
{
    return Coleta_Arquivos();
}

bool TXML::Coleta_Arquivos()
{
    AbandonPass();
    bool read = false;
    while (TakeNext())
        read = true;
    return read;
}

// The list holds what the pass under way read, so the records of one file
// stay where its CommandFile says until the next pass reads a file.
void TXML::StartPass()
{
    listStale_ = true;
    FoLocal = CommandFolder();
    const SearchPattern pattern = SplitSearchPattern(FoLocal + FoTipoArquivo);
    names_.clear();
    const QStringList listed = Platform::FilesWithSuffix(pattern.folder, pattern.suffix);
    for (const QString &name : listed) {
        if (pattern.name.match(MatchableName(name)).hasMatch())
            names_.append(name);
    }
    sightings_.KeepOnly(listed);
    passUnderWay_ = true;
}

// A failure of the scan itself ends the pass with its text; the names not
// read yet wait for the next pass.
std::optional<TXML::CommandFile> TXML::TakeNext()
{
    try {
        if (!passUnderWay_)
            StartPass();
        while (!names_.isEmpty()) {
            const QString name = names_.takeFirst();
            if (std::optional<CommandFile> file = ReadEntry(FoLocal + Platform::PathSeparator() + name, name, false))
                return file;
        }
    } catch (const Exception &error) {
        FoControleLog = ScanFailureText(error.Message());
        names_.clear();
    }
    passUnderWay_ = false;
    return std::nullopt;
}

std::optional<TXML::CommandFile> TXML::ReadFile(const QString &path, const QString &name)
{
    return ReadEntry(path, name, true);
}

QString TXML::ScanFailureText(const QString &message) const
{
    const QDateTime now = QDateTime::currentDateTime();
    return kScanFailurePrefix + message + QStringLiteral(", Date") + RegionalFormat::ShortDate(now.date())
        + QStringLiteral(" ,") + RegionalFormat::LongTime(now.time());
}

// The file is read once, where it lies: what is decided is what was opened,
// a link or a pipe is never followed or waited on, and a file that does not
// parse yet is left to its writer until it has stood unchanged for a while
// (unless it is `settled` already).
std::optional<TXML::CommandFile> TXML::ReadEntry(const QString &path, const QString &name, bool settled)
{
    using Kind = Platform::FolderEntry::Kind;
    const Platform::FolderEntry entry = Platform::ReadFolderEntry(path, kMaxCommandFileBytes);
    CommandFile file;
    file.name = name;
    file.path = path;
    switch (entry.kind) {
    case Kind::Read:
        break;
    case Kind::Missing:
    case Kind::OpenElsewhere:
        return std::nullopt;
    case Kind::Link:
    case Kind::NotRegular:
        Notice(name, QStringLiteral("Arquivo XML ignorado, não é um arquivo comum: ") + name);
        return std::nullopt;
    case Kind::Unreadable:
        Notice(name, QStringLiteral("Arquivo XML não pôde ser lido, fica na pasta: ") + entry.failure);
        return std::nullopt;
    case Kind::Forbidden:
    case Kind::TooLarge:
        file.kind = CommandFile::Kind::Unreadable;
        file.failure = entry.failure;
        sightings_.Forget(name);
        return file;
    }
    if (std::exchange(listStale_, false))
        LimpaLista();
    file.content = entry.content;
    file.modifiedMs = entry.modifiedMs;
    file.identity = IntakeLog::IdentityOf(entry.content, entry.modifiedMs);
    file.first = CountLista();
    reading_ = &file;
    const QString logBefore = FoControleLog;
    try {
        Le_Arquivo();
    } catch (...) {
        reading_ = nullptr;
        throw;
    }
    reading_ = nullptr;
    if (file.kind == CommandFile::Kind::NotAPacket && !settled
        && sightings_.ChangedLately(name, entry.content.size(), entry.modifiedMs)) {
        FoControleLog = logBefore;
        return std::nullopt;
    }
    file.count = CountLista() - file.first;
    sightings_.Forget(name);
    return file;
}

void TXML::Notice(const QString &name, const QString &text)
{
    if (sightings_.FirstReport(name, text))
        notices_.append(text);
}

// An empty file would make the table reopen the previous command file's rows:
// it is no packet.
void TXML::Le_Arquivo()
{
    CommandFile &file = *reading_;
    FoControleLog.clear();
    try {
        FoXML_Client->Close();
        if (file.content.isEmpty())
            throw EDatabaseError(QStringLiteral("Missing data provider or data packet"));
        FoXML_Client->SetHeldPacket(file.content);
        FoXML_Client->Open();
        ReadRows();
    } catch (const Exception &error) {
        FoControleLog = kReadFailurePrefix + error.Message();
        FoXML_Client->Close();
        TruncateList(file.first);
        file.kind = CommandFile::Kind::NotAPacket;
        file.failure = error.Message();
    }
}

void TXML::TruncateList(int count)
{
    while (CountLista() > count)
        delete FoLista_XML.takeLast();
    FoPGravaXML = FoLista_XML.isEmpty() ? nullptr : FoLista_XML.last();
}

// The columns are looked up once for all the rows of the file.
void TXML::ReadRows()
{
    FoXML_Client->First();
    if (FoXML_Client->IsEmpty())
        return;
    TField *const first = ColumnNamed(ForFieldName01);
    TField *const second = ColumnNamed(ForFieldName02);
    while (!FoXML_Client->Eof()) {
        AppendRecordOfCurrentRow(first, second);
        FoXML_Client->Next();
    }
}

// The record joins the list only when both columns were read; a record of a
// row that failed is freed here.
void TXML::AppendRecordOfCurrentRow(TField *first, TField *second)
{
    auto record = std::make_unique<TGrava_XML>();
    if (first)
        record->Field01 = first->AsString();
    if (second)
        record->Field02 = second->AsString();
    FoLista_XML.append(record.release());
    FoPGravaXML = FoLista_XML.last();
}

// None for a name not given.
TField *TXML::ColumnNamed(const QString &columnName) const
{
    return columnName.isEmpty() ? nullptr : FoXML_Client->FieldByName(columnName);
}

}  // namespace Catraca
