/*
 * Keeps an in-memory table of rows decoded from a held packet, and lets data sources browse, edit,
 * insert and delete its current row. Open decodes the held bytes or packet and binds declared
 * fields to columns by name and type, or builds fields from the visible columns, then moves the
 * rows into column storage. Close moves the rows back into a held packet, so a later Open restores
 * them. Edits go to a pending row, copied from the current row or placed beside it; Post checks
 * required columns, numbers auto-increment cells and writes the row back, keeping the search index
 * in step and telling a row-change listener what changed. Navigation and cell reads use a current
 * row index with Bof and Eof flags, and changes reach attached data sources through notifications
 * that are held back while controls are disabled.
 */
#include "cache/table/ClientDataSet.h"

#include "cache/base/AnsiText.h"
#include "cache/table/DataSource.h"
#include "cache/base/Exceptions.h"
#include "cache/table/FieldKinds.h"
#include "cache/packet/PacketCodec.h"
#include "cache/base/Platform.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace Catraca {

namespace {

const char *const kClosedDataset = "Cannot perform this operation on a closed dataset";
const char *const kEmptyDataset = "Cannot perform this operation on an empty dataset";
const char *const kNotEditing = "Dataset not in edit or insert mode";
const char *const kMissingPacket = "Missing data provider or data packet";

// A cell counts as null only when it holds the empty alternative, so an empty string or a zero is
// a value.
bool IsBlank(const Cell &cell)
{
    return std::holds_alternative<std::monostate>(cell);
}

// Names match exactly or after upper-casing both, so 'Name' finds 'NAME'; the exact test first
// spares the two conversions in the common case.
bool SameName(const QString &left, const QString &right)
{
    return left == right || left.toUpper() == right.toUpper();
}

// Values read from a packet take the stored form an assigned value takes: a
// fixed-width column arrives with its values padded by blanks, and "AB   "
// would never again match the "AB" that a command or the operator gives.
void FitStringCells(std::vector<PacketRow> &rows, const QList<PacketColumn> &columns)
{
    for (qsizetype column = 0; column < columns.size(); ++column) {
        const PacketColumn &description = columns[column];
        // Only non-array AnsiString columns are fitted; blank cells and other alternatives in them
        // stay as they are.
        if (description.kind != ColumnKind::AnsiString || description.isArray)
            continue;
        for (PacketRow &row : rows) {
            // A row with fewer cells than there are columns keeps its missing cells missing.
            if (std::size_t(column) >= row.cells.size())
                continue;
            if (auto *bytes = std::get_if<QByteArray>(&row.cells[std::size_t(column)]))
                AnsiText::FitToWidth(*bytes, description.size);
        }
    }
}

}  // namespace

// --- life --------------------------------------------------------------------

TClientDataSet::TClientDataSet(QString name) : name_(std::move(name)) {}

TClientDataSet::~TClientDataSet()
{
    // Iterates a copy, so a source that detaches itself while being cleared cannot disturb the
    // loop.
    const QList<TDataSource *> sources = dataSources_;
    for (TDataSource *source : sources)
        source->SetDataSet(nullptr);
}

void TClientDataSet::AddDeclaredField(std::unique_ptr<TField> field)
{
    // On an open table the new field is bound at once by looking its name up among the current
    // columns; a miss gives a negative index, which the cell accessors treat as unbound.
    if (Active())
        field->columnIndex_ = Packet{columns_, {}, {}, {}}.columnIndex(field->FieldName());
    declaredFields_.push_back(std::move(field));
    // The cached key-field lookup is dropped because the field set changed.
    lastKeyFields_.clear();
    lastKeyFieldList_.clear();
}

EDatabaseError TClientDataSet::TableError(const QString &text) const
{
    if (name_.isEmpty())
        return EDatabaseError(text);
    // For a table named 'Orders' the message becomes 'Orders: ' followed by the text.
    return EDatabaseError(name_ + QStringLiteral(": ") + text);
}

void TClientDataSet::RaiseClosed() const
{
    throw TableError(QLatin1String(kClosedDataset));
}

void TClientDataSet::CheckActive() const
{
    if (!Active())
        RaiseClosed();
}

// --- held packet, open and close ---------------------------------------------

void TClientDataSet::SetHeldPacket(const QByteArray &packet)
{
    // Empty bytes mean nothing is held, so Open then fails with the missing-packet error instead
    // of decoding zero bytes.
    if (packet.isEmpty())
        heldPacket_ = std::monostate{};
    else
        heldPacket_ = packet;
}

bool TClientDataSet::HasHeldPacket() const
{
    return !std::holds_alternative<std::monostate>(heldPacket_);
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    if (!HasHeldPacket())
        throw TableError(QLatin1String(kMissingPacket));
    // Binding comes before the rows are taken, so a missing or mistyped column throws while the
    // held packet and the closed state are still intact.
    Packet packet = DecodeHeldPacket();
    BindDeclaredFields(packet);
    MakePacketFields(packet);
    TakeRows(packet);
    // The held packet is dropped only after its rows are taken; Close rebuilds it.
    heldPacket_ = std::monostate{};
    state_ = dsBrowse;
    modified_ = false;
    // The cursor starts on the first row; an empty table starts at -1 with both Bof and Eof set.
    current_ = rows_.RowCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = rows_.RowCount() == 0;
    NotifyActiveChanged();
}

Packet TClientDataSet::DecodeHeldPacket() const
{
    // The held form is either raw bytes from a file, decoded here, or a packet given to
    // LoadFromPacket; Open calls this only after HasHeldPacket.
    if (const auto *bytes = std::get_if<QByteArray>(&heldPacket_))
        return PacketCodec::Decode(*bytes);
    return std::get<Packet>(heldPacket_);
}

// Checks every declared column before binding any, so that a refused packet
// leaves the columns as they were.
void TClientDataSet::BindDeclaredFields(const Packet &packet)
{
    std::vector<int> columnOfField;
    columnOfField.reserve(declaredFields_.size());
    for (const auto &field : declaredFields_) {
        const int column = packet.columnIndex(field->FieldName());
        if (column < 0)
            throw TableError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
        // The column's type is derived from its description and must equal the field's declared
        // type exactly.
        const TFieldType packetType = FieldKinds::TypeOfColumn(packet.columns[column]);
        if (packetType != field->DataType()) {
            throw TableError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                 .arg(field->FieldName(), FieldTypeName(field->DataType()),
                                      FieldTypeName(packetType)));
        }
        columnOfField.push_back(column);
    }
    for (std::size_t index = 0; index < declaredFields_.size(); ++index)
        declaredFields_[index]->columnIndex_ = columnOfField[index];
}

void TClientDataSet::MakePacketFields(const Packet &packet)
{
    packetFields_.clear();
    // When any field is declared, no packet fields are built, and columns without a declared field
    // get no field at all.
    if (!declaredFields_.empty())
        return;
    for (int column = 0; column < packet.columns.size(); ++column) {
        // Hidden columns keep their data and are saved, but get no field.
        if (packet.columns[column].hidden)
            continue;
        std::unique_ptr<TField> field = FieldKinds::MakeField(this, packet.columns[column]);
        field->columnIndex_ = column;
        packetFields_.push_back(std::move(field));
    }
}

void TClientDataSet::TakeRows(Packet &packet)
{
    // The stored descriptions are fitted against, and any search index built on the old rows is
    // dropped.
    columns_ = packet.columns;
    FitStringCells(packet.rows, columns_);
    rows_.Assign(packet.rows, std::size_t(columns_.size()));
    searchIndex_.Drop();
    autoIncValue_ = packet.autoIncValue;
    tableAttributes_ = packet.tableAttributes;
}

Packet TClientDataSet::ShapePacket() const
{
    // Holds the columns, counter and attributes without rows; the binary save and SnapshotPacket
    // both start from it.
    Packet packet;
    packet.columns = columns_;
    packet.autoIncValue = autoIncValue_;
    packet.tableAttributes = tableAttributes_;
    return packet;
}

Packet TClientDataSet::SnapshotPacket() const
{
    Packet packet = ShapePacket();
    // Rows are copied by position, cell by cell, from column storage into row form.
    packet.rows.resize(static_cast<std::size_t>(rows_.RowCount()));
    for (int row = 0; row < rows_.RowCount(); ++row) {
        auto &cells = packet.rows[row].cells;
        cells.reserve(rows_.ColumnCount());
        for (std::size_t column = 0; column < rows_.ColumnCount(); ++column)
            cells.push_back(rows_.At(column, row));
    }
    return packet;
}

// The rows leave the table: the close that calls it drops them anyway.
Packet TClientDataSet::TakeSnapshotPacket()
{
    Packet packet;
    // The columns and attributes are moved out and stay unspecified until DropRows clears them.
    packet.columns = std::move(columns_);
    packet.autoIncValue = autoIncValue_;
    packet.tableAttributes = std::move(tableAttributes_);
    packet.rows.resize(static_cast<std::size_t>(rows_.RowCount()));
    for (int row = 0; row < rows_.RowCount(); ++row) {
        auto &cells = packet.rows[row].cells;
        cells.reserve(rows_.ColumnCount());
        for (std::size_t column = 0; column < rows_.ColumnCount(); ++column)
            cells.push_back(std::move(rows_.At(column, row)));
    }
    return packet;
}

void TClientDataSet::DropRows()
{
    // Resets all row state and unbinds declared fields to -1, so a closed table's fields read
    // nothing; packet fields are destroyed and rebuilt by the next Open.
    columns_.clear();
    rows_.Clear();
    searchIndex_.Drop();
    current_ = -1;
    pending_.clear();
    autoIncValue_.reset();
    tableAttributes_.clear();
    for (auto &field : declaredFields_)
        field->columnIndex_ = -1;
    packetFields_.clear();
    lastKeyFields_.clear();
    lastKeyFieldList_.clear();
}

void TClientDataSet::Close()
{
    if (!Active())
        return;
    // Taken before the state is reset: the pending row is dropped unposted, and the listener then
    // gets an empty change.
    const bool pending = state_ == dsEdit || state_ == dsInsert;
    // The snapshot must come before DropRows, which clears the very columns and rows it moves out.
    heldPacket_ = TakeSnapshotPacket();
    DropRows();
    state_ = dsInactive;
    modified_ = false;
    bof_ = false;
    eof_ = false;
    NotifyActiveChanged();
    if (pending)
        TellRowChange({});
}

// --- load and save -----------------------------------------------------------

void TClientDataSet::LoadFromFile(const QString &fileName)
{
    // Closing turns open rows into the held packet; an empty file leaves that packet in place, so
    // Open reopens the previous rows.
    Close();
    QByteArray content = Platform::ReadWholeFile(fileName);
    // The guard is told of every read, even one that returned no bytes.
    if (fileGuard_)
        fileGuard_->Loaded(fileName);
    if (!content.isEmpty())
        heldPacket_ = std::move(content);
    Open();
}

void TClientDataSet::LoadFromPacket(Packet packet)
{
    Close();
    heldPacket_ = std::move(packet);
    Open();
}

void TClientDataSet::SaveToFile(const QString &fileName, TDataPacketFormat format)
{
    // Saving a closed table writes nothing.
    if (!Active())
        return;
    // A binary request becomes XML when the name ends in .xml in any case, as in 'cache.XML'; an
    // explicit XML format is kept.
    if (format == dfBinary && fileName.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        format = dfXML;
    WriteToFile(fileName, SaveToBytes(format));
}

void TClientDataSet::WriteToFile(const QString &fileName, const QByteArray &packet, Platform::FolderSync folderSync)
{
    // With a guard set, the write goes through it; otherwise it goes straight to a durable
    // platform write.
    if (fileGuard_)
        fileGuard_->Write(fileName, packet, folderSync);
    else
        Platform::WriteFileDurably(fileName, packet, folderSync);
}

QByteArray TClientDataSet::SaveToBytes(TDataPacketFormat format)
{
    // The binary form is written straight from the columns: every save of the
    // release cache takes this path, and copying each cell into a row first
    // was a fifth of its work.
    if (format == dfBinary) {
        // Posts or cancels a pending edit first, so the encoded columns hold no half-edited row.
        CheckBrowseMode();
        return PacketCodec::EncodeBinaryColumns(ShapePacket(), rows_.ColumnsBySlot(), rows_.Order());
    }
    // XML goes through a row-form snapshot, and only dfXMLUTF8 asks the encoder for UTF-8.
    return PacketCodec::EncodeXml(SaveToPacket(), format == dfXMLUTF8);
}

Packet TClientDataSet::SaveToPacket()
{
    CheckBrowseMode();
    return SnapshotPacket();
}

// --- navigation --------------------------------------------------------------

void TClientDataSet::MoveTo(int row, bool bof, bool eof)
{
    // Scrolling is announced only when the row or a flag differs, so repeated First calls stay
    // silent.
    const bool changed = row != current_ || bof != bof_ || eof != eof_;
    current_ = row;
    bof_ = bof;
    eof_ = eof;
    if (changed)
        NotifyScrolled();
}

void TClientDataSet::First()
{
    CheckBrowseMode();
    // An empty table ends at -1 with both flags set.
    MoveTo(rows_.RowCount() > 0 ? 0 : -1, true, rows_.RowCount() == 0);
}

void TClientDataSet::Last()
{
    CheckBrowseMode();
    // RowCount minus one gives -1 on an empty table, where Bof is set too; otherwise Bof clears,
    // even on a one-row table.
    MoveTo(rows_.RowCount() - 1, rows_.RowCount() == 0, true);
}

void TClientDataSet::Next()
{
    MoveBy(1);
}

void TClientDataSet::Prior()
{
    MoveBy(-1);
}

// A move towards an end the table already stands at does nothing, so an
// empty table keeps both flags.
int TClientDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_))
        return 0;
    if (rows_.RowCount() == 0) {
        // With no rows, a move sets only the flag in its direction and clears the other.
        MoveTo(-1, distance < 0, distance > 0);
        return 0;
    }
    // Computed in 64 bits so that a distance near the int limit cannot overflow before clamping;
    // with 5 rows at row 3, MoveBy(10) wants 13, stops at 4, sets Eof and returns 1.
    const qint64 wanted = qint64(current_) + distance;
    const int target = int(std::clamp<qint64>(wanted, 0, rows_.RowCount() - 1));
    const bool stoppedShort = target != wanted;
    const int moved = target - current_;
    MoveTo(target, stoppedShort && distance < 0, stoppedShort && distance > 0);
    return moved;
}

bool TClientDataSet::IsEmpty() const
{
    if (!Active())
        return true;
    // A pending insert counts as a row, so a table with no stored rows is not empty during it.
    return state_ != dsInsert && rows_.RowCount() == 0;
}

// --- pending rows ------------------------------------------------------------

void TClientDataSet::SetState(TDataSetState state)
{
    state_ = state;
    // Each state change clears modified_, so an edit starts unmodified.
    modified_ = false;
}

void TClientDataSet::StartPending(bool copyCurrent)
{
    // One blank cell per column; an edit then copies the current row, which Edit ensures exists.
    pending_.assign(rows_.ColumnCount(), Cell{});
    if (!copyCurrent)
        return;
    for (std::size_t column = 0; column < rows_.ColumnCount(); ++column)
        pending_[column] = rows_.At(column, current_);
}

void TClientDataSet::CheckBrowseMode()
{
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    // Sources first push their control text into the pending row; a modified row is then posted,
    // which may throw, and an unmodified one is dropped.
    NotifyUpdateData();
    if (modified_)
        Post();
    else
        Cancel();
}

void TClientDataSet::Edit()
{
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    // Editing an empty table becomes an insert.
    if (rows_.RowCount() == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    StartPending(true);
    SetState(dsEdit);
    NotifyEditingChanged();
}

void TClientDataSet::Insert()
{
    // A pending edit is posted or cancelled first, so Insert during an edit starts from browse
    // mode.
    CheckBrowseMode();
    // Bof and Eof stay: a new row is no move, and the navigator keeps the
    // buttons towards an end the table stands at disabled.
    StartPending(false);
    SetState(dsInsert);
    NotifyDataSetChanged();
    NotifyEditingChanged();
}

void TClientDataSet::Post()
{
    if (state_ != dsEdit && state_ != dsInsert)
        throw TableError(QLatin1String(kNotEditing));
    NotifyUpdateData();
    // Checked again because the update call runs source code that may have left edit mode.
    if (state_ != dsEdit && state_ != dsInsert)
        throw TableError(QLatin1String(kNotEditing));
    // Required columns are checked before numbering, so a refused row uses up no counter value.
    CheckRequiredColumns();
    if (state_ == dsInsert)
        NumberNewRow();
    StorePendingRow();
}

void TClientDataSet::CheckRequiredColumns() const
{
    for (int column = 0; column < columns_.size(); ++column) {
        const PacketColumn &description = columns_[column];
        if (!description.required || !IsBlank(pending_[column]))
            continue;
        // A blank required auto-increment column passes only on insert; an edit refuses it like
        // any other.
        if (state_ == dsInsert && FieldKinds::IsAutoIncrement(description))
            continue;  // numbered below
        throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(description.name));
    }
}

// Blank auto-increment columns of a new row take the table's counter. A
// packet that brought no counter continues after the highest number present.
void TClientDataSet::NumberNewRow()
{
    std::vector<int> blankCounters;
    for (int column = 0; column < columns_.size(); ++column) {
        if (FieldKinds::IsAutoIncrement(columns_[column]) && IsBlank(pending_[column]))
            blankCounters.push_back(column);
    }
    if (blankCounters.empty())
        return;
    // Without a counter, the highest integer among the blank-counter columns is found; stored ids
    // 3, 7 and 5 give a counter of 8.
    if (!autoIncValue_) {
        qint64 highest = 0;
        for (int column : blankCounters) {
            for (const Cell &cell : rows_.ColumnBySlot(std::size_t(column))) {  // free slots are blank
                if (const auto *number = std::get_if<qint64>(&cell))
                    highest = std::max(highest, *number);
            }
        }
        // Capped at the qint32 maximum, so the check below refuses it instead of wrapping.
        autoIncValue_ = qint32(std::min<qint64>(highest + 1, std::numeric_limits<qint32>::max()));
    }
    if (*autoIncValue_ == std::numeric_limits<qint32>::max())
        throw TableError(QStringLiteral("Auto-increment value out of range"));
    // All blank auto-increment columns of the row get the same number, and the counter then moves
    // on by one.
    for (int column : blankCounters)
        pending_[column] = qint64(*autoIncValue_);
    autoIncValue_ = *autoIncValue_ + 1;
}

void TClientDataSet::StorePendingRow()
{
    TRowChange change;
    // The rows are copied only when a listener will receive them.
    if (rowChangeListener_) {
        change.kind = state_ == dsEdit ? TRowChange::Edited : TRowChange::Inserted;
        if (state_ == dsEdit)
            change.before = StoredRow(current_);
        change.after = pending_;
    }
    if (state_ == dsEdit) {
        ReplaceStoredRow();
    } else {
        // A new row goes in at the current position, pushing that row down, or at 0 when no row is
        // current; with row 2 current, the new row becomes row 2 and stays current.
        const int position = std::max(current_, 0);
        InsertStoredRow(position);
        current_ = position;
    }
    pending_.clear();
    // After a post the cursor stands on a stored row, so neither end flag holds.
    bof_ = false;
    eof_ = false;
    SetState(dsBrowse);
    NotifyDataSetChanged();
    NotifyEditingChanged();
    // The listener hears last, once the table and its sources are back in browse mode.
    TellRowChange(change);
}

// The search index follows every stored change of its column.
void TClientDataSet::ReplaceStoredRow()
{
    // The index is updated while the old value is still readable from the stored row, before the
    // cells are overwritten.
    if (searchIndex_.Built()) {
        const auto column = std::size_t(searchIndex_.Column());
        searchIndex_.Replace(rows_.SlotAt(current_), rows_.At(column, current_), pending_[column]);
    }
    for (std::size_t column = 0; column < rows_.ColumnCount(); ++column)
        rows_.At(column, current_) = std::move(pending_[column]);
}

void TClientDataSet::InsertStoredRow(int position)
{
    // Storage returns the slot the row got, and the index keys on that slot rather than on the
    // position.
    const int slot = rows_.Insert(position, pending_);
    if (searchIndex_.Built())
        searchIndex_.Add(slot, rows_.At(std::size_t(searchIndex_.Column()), position));
}

void TClientDataSet::RemoveStoredRow(int position)
{
    // The entry is removed first, while the position still maps to the row's slot and value.
    if (searchIndex_.Built())
        searchIndex_.Remove(rows_.SlotAt(position), rows_.At(std::size_t(searchIndex_.Column()), position));
    rows_.Remove(position);
}

std::vector<Cell> TClientDataSet::StoredRow(int position) const
{
    std::vector<Cell> cells;
    cells.reserve(rows_.ColumnCount());
    for (std::size_t column = 0; column < rows_.ColumnCount(); ++column)
        cells.push_back(rows_.At(column, position));
    return cells;
}

void TClientDataSet::TellRowChange(const TRowChange &change) const
{
    if (rowChangeListener_)
        rowChangeListener_(change);
}

void TClientDataSet::AbandonPending()
{
    const bool wasInsert = state_ == dsInsert;
    // Only an abandoned insert changes the visible row count, so only then is a data-set change
    // sent.
    pending_.clear();
    SetState(dsBrowse);
    if (wasInsert)
        NotifyDataSetChanged();
    NotifyEditingChanged();
    TellRowChange({});
}

void TClientDataSet::Cancel()
{
    if (state_ == dsEdit || state_ == dsInsert)
        AbandonPending();
}

void TClientDataSet::Delete()
{
    CheckActive();
    // During an insert, Delete only drops the new row; nothing stored is removed.
    if (state_ == dsInsert) {
        AbandonPending();
        return;
    }
    if (rows_.RowCount() == 0)
        throw TableError(QLatin1String(kEmptyDataset));
    // A pending edit is discarded, not posted, and the current stored row is removed.
    const bool wasEditing = state_ == dsEdit;
    TRowChange change;
    change.kind = TRowChange::Deleted;
    if (rowChangeListener_)
        change.before = StoredRow(current_);
    RemoveStoredRow(current_);
    pending_.clear();
    if (rows_.RowCount() == 0) {
        current_ = -1;
        bof_ = eof_ = true;
    } else {
        // The cursor keeps its position, now on the following row, or moves to the new last row;
        // deleting row 4 of rows 0 to 4 leaves row 3 current.
        current_ = std::min(current_, rows_.RowCount() - 1);
        bof_ = eof_ = false;
    }
    SetState(dsBrowse);
    NotifyDataSetChanged();
    if (wasEditing)
        NotifyEditingChanged();
    TellRowChange(change);
}

// --- columns -----------------------------------------------------------------

TField *TClientDataSet::FindField(const QString &fieldName) const
{
    // Declared fields are searched first, so a declared name wins over a packet field of the same
    // name.
    for (const auto &field : declaredFields_) {
        if (SameName(field->FieldName(), fieldName))
            return field.get();
    }
    for (const auto &field : packetFields_) {
        if (SameName(field->FieldName(), fieldName))
            return field.get();
    }
    return nullptr;
}

TField *TClientDataSet::FieldByName(const QString &fieldName) const
{
    TField *field = FindField(fieldName);
    if (!field)
        throw TableError(QStringLiteral("Field '%1' not found").arg(fieldName));
    return field;
}

int TClientDataSet::FieldCount() const
{
    // Counts the same list that Fields indexes: declared fields if any exist, otherwise packet
    // fields.
    return int(declaredFields_.empty() ? packetFields_.size() : declaredFields_.size());
}

TField *TClientDataSet::Fields(int index) const
{
    const auto &fields = declaredFields_.empty() ? packetFields_ : declaredFields_;
    if (index < 0 || index >= int(fields.size()))
        throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
    return fields[index].get();
}

int TClientDataSet::RecordCount() const
{
    return rows_.RowCount();
}

int TClientDataSet::RecNo() const
{
    // One-based; during an insert it is the new row's position plus one, and on an empty browsed
    // table it is 0.
    if (state_ == dsInsert)
        return std::max(current_, 0) + 1;
    return current_ + 1;
}

// --- cells -------------------------------------------------------------------

const Cell *TClientDataSet::ActiveCell(int columnIndex) const
{
    // A closed table, a column out of range or no current row gives null; edit and insert read the
    // pending row.
    if (!Active() || columnIndex < 0 || columnIndex >= columns_.size())
        return nullptr;
    if (state_ == dsEdit || state_ == dsInsert)
        return &pending_[columnIndex];
    if (current_ < 0)
        return nullptr;
    return &rows_.At(std::size_t(columnIndex), current_);
}

QString TClientDataSet::CellText(int columnIndex) const
{
    const Cell *cell = ActiveCell(columnIndex);
    // The text follows the column's type rather than the field's, and a missing cell gives an
    // empty string.
    return cell ? FieldCellText(*cell, FieldKinds::TypeOfColumn(columns_[columnIndex])) : QString();
}

bool TClientDataSet::CellIsNull(int columnIndex) const
{
    const Cell *cell = ActiveCell(columnIndex);
    return !cell || IsBlank(*cell);
}

void TClientDataSet::AssignCellText(TField *field, const QString &text)
{
    if (state_ != dsEdit && state_ != dsInsert)
        throw TableError(QLatin1String(kNotEditing));
    if (field->ReadOnly())
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->FieldName()));
    const int column = field->ColumnIndex();
    // The field must belong to this table and be bound to a column of the pending row.
    if (field->DataSet() != this || column < 0 || column >= int(pending_.size()))
        throw TableError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
    pending_[column] = field->CellFrom(text);
    // Marks the row, so CheckBrowseMode posts it instead of cancelling.
    modified_ = true;
    // Record-change notices bypass the Notify helpers, so the disabled count is checked here.
    if (controlsDisabled_ == 0)
        NotifySources([field](TDataSource *source) { source->NotifyRecordChanged(field); });
}

// --- views -------------------------------------------------------------------

int TClientDataSet::ViewRowCount() const
{
    // A pending insert shows as one extra view row.
    return rows_.RowCount() + (state_ == dsInsert ? 1 : 0);
}

int TClientDataSet::ViewCurrentRow() const
{
    if (state_ == dsInsert)
        return std::max(current_, 0);
    return current_;
}

QString TClientDataSet::ViewText(int viewRow, const TField *field) const
{
    if (!field || field->DataSet() != this || viewRow < 0 || viewRow >= ViewRowCount())
        return {};
    const int column = field->ColumnIndex();
    if (column < 0 || column >= columns_.size())
        return {};
    int storedRow = viewRow;
    // During an insert the pending row sits at the insert position and stored rows below it shift
    // down by one; with row 2 current, view row 2 is the new row and view row 3 shows stored row
    // 2.
    if (state_ == dsInsert) {
        const int pendingRow = std::max(current_, 0);
        if (viewRow == pendingRow)
            return field->TextOf(pending_[column]);
        if (viewRow > pendingRow)
            storedRow = viewRow - 1;
    } else if (state_ == dsEdit && viewRow == current_) {
        return field->TextOf(pending_[column]);
    }
    return field->TextOf(rows_.At(std::size_t(column), storedRow));
}

void TClientDataSet::AttachDataSource(TDataSource *source)
{
    // Null and duplicates are ignored, so each source hears each notice once.
    if (source && !dataSources_.contains(source))
        dataSources_.append(source);
}

void TClientDataSet::DetachDataSource(TDataSource *source)
{
    dataSources_.removeAll(source);
}

template <class Call>
void TClientDataSet::NotifySources(Call call) const
{
    // Works on a copy and rechecks membership, so a source detached by an earlier callback is
    // skipped, and one attached during the round waits for the next.
    const QList<TDataSource *> sources = dataSources_;
    for (TDataSource *source : sources) {
        if (dataSources_.contains(source))
            call(source);
    }
}

void TClientDataSet::EnableControls()
{
    // Only the call that brings the count back to zero sends one data-set change, which covers
    // everything held back; extra calls at zero do nothing.
    if (controlsDisabled_ > 0 && --controlsDisabled_ == 0)
        NotifyDataSetChanged();
}

void TClientDataSet::NotifyActiveChanged() const
{
    // Held back while controls are disabled; EnableControls later sends a single data-set change
    // instead.
    if (controlsDisabled_ > 0)
        return;
    NotifySources([](TDataSource *source) { source->NotifyActiveChanged(); });
}

void TClientDataSet::NotifyDataSetChanged() const
{
    if (controlsDisabled_ > 0)
        return;
    NotifySources([](TDataSource *source) { source->NotifyDataSetChanged(); });
}

void TClientDataSet::NotifyScrolled() const
{
    if (controlsDisabled_ > 0)
        return;
    NotifySources([](TDataSource *source) { source->NotifyDataSetScrolled(); });
}

void TClientDataSet::NotifyEditingChanged() const
{
    if (controlsDisabled_ > 0)
        return;
    NotifySources([](TDataSource *source) { source->NotifyEditingChanged(); });
}

void TClientDataSet::NotifyUpdateData() const
{
    // Not held back by disabled controls, so CheckBrowseMode and Post still collect values from
    // the controls.
    NotifySources([](TDataSource *source) { source->NotifyUpdateData(); });
}

}  // namespace Catraca
