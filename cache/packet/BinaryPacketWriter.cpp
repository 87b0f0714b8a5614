/*
 * Serialises a Packet into the binary packet layout: a fixed header, a description of each column
 * with its flags and attributes, the table attributes, and then one record per row. Encode reads
 * the cells row by row from the Packet itself. EncodeColumns reads them column by column through a
 * list of row slots. Both go through EncodeCells, which handles either view through the same
 * RowCount, Width and At calls. Type words are computed for every column before anything is
 * written, because a string column sizes its length prefix from the longest value stored in any
 * row. A value the layout cannot hold is refused through PacketCodec::Refuse or RefuseValue rather
 * than cut short.
 */
#include "cache/packet/BinaryPacket.h"

#include "cache/base/AnsiText.h"
#include "cache/packet/BcdValue.h"
#include "cache/packet/ByteWriter.h"
#include "cache/packet/PacketAttributeValue.h"
#include "cache/packet/PacketCodec.h"
#include "cache/packet/BinaryPacketFormat.h"
#include "cache/packet/Utf16Bytes.h"
#include "cache/packet/PacketTypeWord.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>

namespace Catraca {

namespace BinaryPacket {

namespace {

using namespace PacketTypeWord;
using namespace Format;

using PacketCodec::RefuseValue;

// A name is a one-byte length followed by its bytes, so 255 bytes is the longest it can be, and a
// longer name is refused before any of it is written.
void WriteName(ByteWriter &writer, const QByteArray &name, const QString &what)
{
    if (name.size() > 255)
        PacketCodec::Refuse(QStringLiteral("the name of %1 is longer than 255 bytes").arg(what), PacketCodec::kCannotEncode);
    writer.U8(quint8(name.size()));
    writer.Bytes(name);
}

// Byte values count their bytes, and text counts two bytes per UTF-16 unit, the way wide strings
// are stored. A QString of 130 units counts 260. Any other alternative, a blank cell included,
// counts 0, so it never widens the prefix.
qint64 StoredLength(const Cell &cell)
{
    if (const auto *bytes = std::get_if<QByteArray>(&cell))
        return bytes->size();
    if (const auto *text = std::get_if<QString>(&cell))
        return qint64(text->size()) * 2;
    return 0;
}

// Picks the narrowest length prefix that can hold the longest value: up to 255 takes 1 byte, up to
// 65535 takes 2, and anything longer takes 4. A longest of 260 gives 2.
int PrefixSizeFor(qint64 longest)
{
    if (longest <= 0xFF)
        return 1;
    return longest <= 0xFFFF ? 2 : 4;
}

// Cells as a Packet keeps them, row by row.
struct RowMajorCells {
    const std::vector<PacketRow> &rows;
    std::size_t RowCount() const { return rows.size(); }
    // Rows may differ in width in this view; WriteRow refuses any row whose width is not the
    // column count.
    std::size_t Width(std::size_t row) const { return rows[row].cells.size(); }
    const Cell &At(std::size_t row, std::size_t column) const { return rows[row].cells[column]; }
};

// Cells as a table keeps them, column by column, each row in a slot of its own.
struct ColumnMajorCells {
    const std::vector<std::vector<Cell>> &columns;
    // rowSlots[i] is the index, inside every column's vector, of row i's value. The output's row
    // count and order come from this span, not from the lengths of the column vectors.
    std::span<const int> rowSlots;
    std::size_t RowCount() const { return rowSlots.size(); }
    // Every row here is as wide as the column vector count, which EncodeColumns has already
    // matched to the shape's columns.
    std::size_t Width(std::size_t) const { return columns.size(); }
    const Cell &At(std::size_t row, std::size_t column) const { return columns[column][std::size_t(rowSlots[row])]; }
};

// Builds the 32-bit type word that describes a column and is used again for every one of its
// cells. It combines a type code, a size, a varying flag and the column's array flag.
template <typename Cells>
quint32 TypeWordFor(const PacketColumn &column, std::size_t columnIndex, const Cells &cells)
{
    const bool array = column.isArray;
    const auto integer = [&](quint32 code) {
        if (!IsIntegerSize(column.size))
            RefuseValue(column, QStringLiteral("has an integer size of %1 bytes").arg(column.size));
        return Make(code, quint32(column.size), false, array);
    };
    // For string kinds the size is the width of the length prefix. The declared size is the
    // starting point and every stored value can raise it, so a column declared 100 wide that holds
    // a 300-byte value gets a 2-byte prefix.
    const auto varying = [&](quint32 code, qint64 declared) {
        qint64 longest = declared;
        for (std::size_t row = 0; row < cells.RowCount(); ++row) {
            // Rows too short to reach this column are passed over here; WriteRow refuses them
            // later.
            if (columnIndex < cells.Width(row))
                longest = std::max(longest, StoredLength(cells.At(row, columnIndex)));
        }
        return Make(code, quint32(PrefixSizeFor(longest)), true, array);
    };
    switch (column.kind) {
    case ColumnKind::SignedInt: return integer(kSignedInt);
    case ColumnKind::UnsignedInt: return integer(kUnsignedInt);
    case ColumnKind::Boolean:
        // A boolean keeps a declared size of 1 or 4; any other size is written as 2.
        return Make(kBoolean, (column.size == 1 || column.size == 4) ? quint32(column.size) : 2, false, array);
    case ColumnKind::Float: return Make(kFloat, 8, false, array);
    case ColumnKind::Bcd: return Make(kBcd, BcdValue::kStoredSize, false, array);
    case ColumnKind::Date: return Make(kDate, 4, false, array);
    case ColumnKind::Time: return Make(kTime, 4, false, array);
    case ColumnKind::Timestamp: return Make(kTimestamp, 8, false, array);
    case ColumnKind::AnsiString: return varying(kAnsiString, column.size);
    case ColumnKind::WideString: return varying(kWideString, column.size);
    // Blob and nested values always take a 4-byte length prefix, whatever their length.
    case ColumnKind::Blob: return Make(kBlob, 4, true, array);
    case ColumnKind::Nested: return Make(kNested, 4, true, array);
    }
    RefuseValue(column, QStringLiteral("has an unknown kind"));
}

// Each property that is set turns on its own bit of the 16-bit flags word; a column with none set
// writes 0.
quint16 FlagsOf(const PacketColumn &column)
{
    return quint16((column.hidden ? kHiddenFlag : 0) | (column.readOnly ? kReadOnlyFlag : 0)
                   | (column.required ? kRequiredFlag : 0));
}

// Collects the attributes written after a column's flags. WIDTH goes to string and BCD columns,
// and to blob or nested columns with a positive size. BCD columns also get DECIMALS, and a set
// subtype adds SUBTYPE. The column's extra attributes follow unchanged and in their order.
QList<PacketAttribute> AttributesOf(const PacketColumn &column)
{
    QList<PacketAttribute> attributes;
    const bool hasWidth = column.kind == ColumnKind::AnsiString || column.kind == ColumnKind::WideString
        || column.kind == ColumnKind::Bcd || ((column.kind == ColumnKind::Blob || column.kind == ColumnKind::Nested) && column.size > 0);
    // This range check runs for every column, even one that writes neither value, because both
    // would be stored as 2-byte unsigned integers.
    if (column.size < 0 || column.size > 0xFFFF || column.decimals < 0 || column.decimals > 0xFFFF)
        RefuseValue(column, QStringLiteral("has a width or decimals the packet cannot hold"));
    if (hasWidth)
        attributes.append(PacketAttributeValue::MakeInteger("WIDTH", kUnsignedInt, 2, column.size));
    if (column.kind == ColumnKind::Bcd)
        attributes.append(PacketAttributeValue::MakeInteger("DECIMALS", kUnsignedInt, 2, column.decimals));
    if (!column.subtype.isEmpty())
        attributes.append(PacketAttributeValue::MakeText("SUBTYPE", column.subtype));
    for (const PacketAttribute &extra : column.extraAttributes)
        attributes.append(extra);
    return attributes;
}

// An attribute is written as its name, its 32-bit type word and its raw value bytes. A value that
// does not match its type word is refused first, so the bytes that follow a type word always agree
// with it.
void WriteAttribute(ByteWriter &writer, const PacketAttribute &attribute)
{
    const QString name = QString::fromLatin1(attribute.name);
    if (!PacketAttributeValue::IsWellFormed(attribute.value, attribute.typeWord))
        PacketCodec::Refuse(QStringLiteral("the attribute %1 does not match its type").arg(name), PacketCodec::kCannotEncode);
    WriteName(writer, attribute.name, QStringLiteral("attribute %1").arg(name));
    writer.U32(attribute.typeWord);
    writer.Bytes(attribute.value);
}

// Names are 8-bit text here. A name the code page cannot hold would be
// written with "?" in its place, and the column never found by it again.
QByteArray ColumnNameBytes(const PacketColumn &column)
{
    QByteArray bytes = AnsiText::Encode(column.name);
    // Converting the encoded bytes back to Unicode and comparing them is how a lossy encoding is
    // caught.
    if (AnsiText::ToUnicode(bytes) != column.name)
        RefuseValue(column, QStringLiteral("has a name that the 8-bit code page cannot hold"));
    return bytes;
}

// A column description is its name, the type word TypeWordFor gave it, the flags, and a 16-bit
// attribute count followed by the attributes.
void WriteColumn(ByteWriter &writer, const PacketColumn &column, quint32 typeWord)
{
    WriteName(writer, ColumnNameBytes(column), QStringLiteral("column %1").arg(column.name));
    writer.U32(typeWord);
    writer.U16(FlagsOf(column));
    const QList<PacketAttribute> attributes = AttributesOf(column);
    if (attributes.size() > 0xFFFF)
        RefuseValue(column, QStringLiteral("has too many attributes"));
    writer.U16(quint16(attributes.size()));
    for (const PacketAttribute &attribute : attributes)
        WriteAttribute(writer, attribute);
}

void WriteTableAttributes(ByteWriter &writer, const Packet &packet)
{
    QList<PacketAttribute> attributes;
    for (const PacketAttribute &attribute : packet.tableAttributes) {
        // The counter and the change log are the packet's own; stale copies are not kept.
        if (attribute.name != "AUTOINCVALUE" && attribute.name != "CHANGE_LOG")
            attributes.append(attribute);
    }
    // When the packet has a counter, it is added after the other attributes as a 4-byte signed
    // AUTOINCVALUE. A CHANGE_LOG attribute is never written here.
    if (packet.autoIncValue)
        attributes.append(PacketAttributeValue::MakeInteger("AUTOINCVALUE", kSignedInt, 4, *packet.autoIncValue));
    if (attributes.size() > 0xFFFF)
        PacketCodec::Refuse(QStringLiteral("the table has too many attributes"), PacketCodec::kCannotEncode);
    writer.U16(quint16(attributes.size()));
    for (const PacketAttribute &attribute : attributes)
        WriteAttribute(writer, attribute);
}

// Returns the cell's value as the alternative the column kind calls for, and refuses any other
// alternative, such as a qint64 in a Float column.
template <typename Value>
const Value &ValueOf(const Cell &cell, const PacketColumn &column)
{
    const Value *value = std::get_if<Value>(&cell);
    if (value == nullptr)
        RefuseValue(column, QStringLiteral("holds a value of the wrong type"));
    return *value;
}

void WriteLengthAndBytes(ByteWriter &writer, const QByteArray &bytes, quint32 typeWord, const PacketColumn &column)
{
    const int prefix = Size(typeWord);
    // With a 1-byte prefix the longest value allowed is 255 bytes, so a 256-byte value is refused.
    // The prefix < 8 test keeps the shift inside 64 bits.
    if (prefix < 8 && quint64(bytes.size()) >= (quint64(1) << (8 * prefix)))
        RefuseValue(column, QStringLiteral("holds a value longer than its length prefix allows"));
    writer.Unsigned(quint64(bytes.size()), prefix);
    writer.Bytes(bytes);
}

void WriteInteger(ByteWriter &writer, qint64 value, quint32 typeWord, const PacketColumn &column)
{
    const int size = Size(typeWord);
    // The signedness and byte size come from the type word. A value that does not fit is refused
    // instead of having its high bytes dropped by Unsigned.
    if (!PacketCodec::IntegerFits(value, Code(typeWord) == kSignedInt, size))
        RefuseValue(column, QStringLiteral("holds %1, which does not fit in %2 bytes").arg(value).arg(size));
    writer.Unsigned(quint64(value), size);
}

// Writes one non-blank cell in the form its type word calls for.
void WriteCell(ByteWriter &writer, const Cell &cell, const PacketColumn &column, quint32 typeWord)
{
    // An array column keeps its cell already packed as bytes. The bytes are checked against the
    // type word and copied as they are.
    if (column.isArray) {
        const QByteArray &stored = ValueOf<QByteArray>(cell, column);
        if (!PacketAttributeValue::IsWellFormed(stored, typeWord))
            RefuseValue(column, QStringLiteral("holds an array that does not match its type"));
        writer.Bytes(stored);
        return;
    }
    switch (column.kind) {
    case ColumnKind::SignedInt:
    case ColumnKind::UnsignedInt:
        WriteInteger(writer, ValueOf<qint64>(cell, column), typeWord, column);
        return;
    case ColumnKind::Boolean:
        // Any non-zero value is written as 1, in the boolean's 1, 2 or 4 bytes.
        writer.Unsigned(ValueOf<qint64>(cell, column) != 0 ? 1 : 0, Size(typeWord));
        return;
    case ColumnKind::Float:
    case ColumnKind::Timestamp:
        // The double's raw bits are written as 8 bytes, least significant first.
        writer.Unsigned(std::bit_cast<quint64>(ValueOf<double>(cell, column)), 8);
        return;
    case ColumnKind::Bcd: {
        const QString &text = ValueOf<QString>(cell, column);
        const std::optional<QByteArray> stored = BcdValue::FromText(text);
        if (!stored)
            RefuseValue(column, QStringLiteral("holds \"%1\", which is not a decimal of at most %2 digits").arg(text).arg(BcdValue::kMaxDigits));
        writer.Bytes(*stored);
        return;
    }
    case ColumnKind::Date:
    case ColumnKind::Time:
        // Dates and times are checked and written as 4-byte signed integers, not through the
        // column's own type word.
        WriteInteger(writer, ValueOf<qint64>(cell, column), Make(kSignedInt, 4), column);
        return;
    case ColumnKind::AnsiString:
    case ColumnKind::Blob:
    case ColumnKind::Nested:
        WriteLengthAndBytes(writer, ValueOf<QByteArray>(cell, column), typeWord, column);
        return;
    case ColumnKind::WideString:
        // Wide text becomes UTF-16 little-endian bytes first, so its prefix counts bytes, two per
        // unit, just as StoredLength measured it.
        WriteLengthAndBytes(writer, Utf16LittleEndianBytes(ValueOf<QString>(cell, column)), typeWord, column);
        return;
    }
}

// A row is a zero byte, then a field of 2 bits per column, then the values of the non-blank cells
// in column order. A blank cell writes only its bits.
template <typename Cells>
void WriteRow(ByteWriter &writer, const Cells &cells, std::size_t row, const Packet &shape, const std::vector<quint32> &typeWords)
{
    const auto columnCount = std::size_t(shape.columns.size());
    if (cells.Width(row) != columnCount)
        PacketCodec::Refuse(QStringLiteral("a row holds %1 values for %2 columns").arg(cells.Width(row)).arg(columnCount),
                            PacketCodec::kCannotEncode);
    writer.U8(0);
    // Rounds 2 bits per column up to whole bytes: 5 columns need 10 bits, so (10 + 7) / 8 gives 2
    // bytes.
    char *flags = writer.Zeros(qsizetype(2 * columnCount + 7) / 8);
    for (std::size_t index = 0; index < columnCount; ++index) {
        // Column index goes to byte index / 4 at bit 2 * (index % 4), so column 5 uses bits 2 and
        // 3 of byte 1. The flags pointer stays valid only until the next append, so every bit is
        // set before any value is written.
        if (std::holds_alternative<std::monostate>(cells.At(row, index)))
            flags[index / 4] = char(static_cast<unsigned char>(flags[index / 4]) | (kBlank << (2 * (index % 4))));
    }
    for (std::size_t index = 0; index < columnCount; ++index) {
        const Cell &cell = cells.At(row, index);
        if (!std::holds_alternative<std::monostate>(cell))
            WriteCell(writer, cell, shape.columns[qsizetype(index)], typeWords[index]);
    }
}

// `shape` gives the columns and the table attributes; the rows come from `cells`.
template <typename Cells>
QByteArray EncodeCells(const Packet &shape, const Cells &cells)
{
    if (shape.columns.size() > 0xFFFF)
        PacketCodec::Refuse(QStringLiteral("the table has too many columns"), PacketCodec::kCannotEncode);
    if (cells.RowCount() > std::numeric_limits<quint32>::max())
        PacketCodec::Refuse(QStringLiteral("the table has too many rows"), PacketCodec::kCannotEncode);
    // Computing the type words up front lets a column's description and all of its cells use the
    // same prefix width.
    std::vector<quint32> typeWords;
    for (qsizetype index = 0; index < shape.columns.size(); ++index)
        typeWords.push_back(TypeWordFor(shape.columns[index], std::size_t(index), cells));

    ByteWriter writer;
    writer.U32(kMagic);
    writer.U32(kHeaderFieldAt4);
    writer.U32(kHeaderSize);
    writer.U16(quint16(shape.columns.size()));
    writer.U32(quint32(cells.RowCount()));
    writer.U32(kHeaderFieldAt18);
    // The data offset is not known until the column and table descriptions are written, so a zero
    // is written in its place and patched afterwards.
    const qsizetype dataOffsetPosition = writer.Size();
    writer.U16(0);
    for (qsizetype index = 0; index < shape.columns.size(); ++index)
        WriteColumn(writer, shape.columns[index], typeWords[size_t(index)]);
    WriteTableAttributes(writer, shape);
    // The offset field is 2 bytes, so everything before the first row must end within 65535 bytes.
    if (writer.Size() > 0xFFFF)
        PacketCodec::Refuse(QStringLiteral("the column descriptions are longer than 65535 bytes"), PacketCodec::kCannotEncode);
    writer.PatchUnsigned(dataOffsetPosition, quint64(writer.Size()), 2);
    for (std::size_t row = 0; row < cells.RowCount(); ++row)
        WriteRow(writer, cells, row, shape, typeWords);
    return writer.Result();
}

}  // namespace

// Encodes a Packet from its own rows.
QByteArray Encode(const Packet &packet)
{
    return EncodeCells(packet, RowMajorCells{packet.rows});
}

// Encodes shape's columns from values kept column by column. rowSlots gives, in output order, the
// slot of each column that forms each row, so a slot may be skipped or used more than once.
QByteArray EncodeColumns(const Packet &shape, const std::vector<std::vector<Cell>> &cellsByColumn,
                         std::span<const int> rowSlots)
{
    if (cellsByColumn.size() != std::size_t(shape.columns.size()))
        PacketCodec::Refuse(QStringLiteral("the table holds %1 columns of values for %2 columns").arg(cellsByColumn.size()).arg(shape.columns.size()),
                            PacketCodec::kCannotEncode);
    // Every column must hold a value in every slot up to the highest one used.
    std::size_t slotsUsed = 0;
    for (const int slot : rowSlots) {
        if (slot < 0)
            PacketCodec::Refuse(QStringLiteral("a row has the slot %1").arg(slot), PacketCodec::kCannotEncode);
        // slotsUsed ends as the highest slot plus one: the slots {0, 4, 2} need at least 5 values
        // in each column.
        slotsUsed = std::max(slotsUsed, std::size_t(slot) + 1);
    }
    for (const auto &column : cellsByColumn) {
        if (column.size() < slotsUsed)
            PacketCodec::Refuse(QStringLiteral("a column holds %1 values for %2 rows").arg(column.size()).arg(slotsUsed),
                                PacketCodec::kCannotEncode);
    }
    return EncodeCells(shape, ColumnMajorCells{cellsByColumn, rowSlots});
}

}  // namespace BinaryPacket

}  // namespace Catraca
