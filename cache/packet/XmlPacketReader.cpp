/*
 * Parses an XML data packet into a Packet: a DATAPACKET root whose METADATA gives the columns and
 * table attributes and whose ROWDATA gives the rows. A single Reader walks the document once with
 * a stream reader. METADATA must come before ROWDATA, because each row's values are matched to
 * columns by the attrnames collected while the fields were read. Rows are gathered as stored
 * records with their RowState, and only after the whole document is read does
 * ChangeLog::VisibleRows turn them into visible rows, using the CHANGE_LOG table attribute. The
 * text goes through controls_.Protect before parsing, and attribute values and captured nested XML
 * go back through Restore or RestoreAsReferences.
 */
#include "cache/packet/XmlPacket.h"

#include "cache/base/AnsiText.h"
#include "cache/packet/ChangeLog.h"
#include "cache/packet/PacketAttributeValue.h"
#include "cache/packet/PacketCodec.h"
#include "cache/packet/PacketValueText.h"
#include "cache/packet/Utf16Bytes.h"
#include "cache/packet/XmlPacketFormat.h"
#include "cache/packet/XmlText.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <limits>

namespace Catraca {

namespace XmlPacket {

namespace {

using namespace Format;

// Ignores case and surrounding blanks, so " TRUE " is true. Anything else, including an empty
// value, is false.
bool IsTrue(const QString &text)
{
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

class Reader {
public:
    // controls_ is declared before xml_, so it is constructed first and can be used in xml_'s
    // initialiser.
    explicit Reader(const QByteArray &bytes) : xml_(controls_.Protect(XmlText::Decode(bytes)))
    {
        // With namespace processing off, prefixed names stay as written, which is the form
        // attributes are matched against through qualifiedName.
        xml_.setNamespaceProcessing(false);
    }

    Packet Read()
    {
        if (!xml_.readNextStartElement() || xml_.name() != QLatin1String("DATAPACKET"))
            Fail(QStringLiteral("the XML text is not a DATAPACKET"));
        bool sawMetadata = false;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("METADATA")) {
                ReadMetadata();
                sawMetadata = true;
            } else if (xml_.name() == QLatin1String("ROWDATA")) {
                if (!sawMetadata)
                    Fail(QStringLiteral("ROWDATA comes before METADATA"));
                ReadRowData();
            } else {
                xml_.skipCurrentElement();
            }
        }
        // Reading to the end lets CheckWellFormed catch errors that come after the last child,
        // such as an unclosed root.
        while (!xml_.atEnd())
            xml_.readNext();
        CheckWellFormed();
        if (!sawMetadata)
            Fail(QStringLiteral("the packet has no METADATA"));
        // records_ and changeLog_ are moved out here, so a Reader is read only once.
        packet_.rows = ChangeLog::VisibleRows(std::move(records_), changeLog_);
        return std::move(packet_);
    }

private:
    // A parse error, if there is one, is reported in place of the given reason, so a reason caused
    // by parsing stopping early gives way to the real error and its position.
    [[noreturn]] void Fail(const QString &reason)
    {
        CheckWellFormed();
        PacketCodec::Refuse(reason);
    }

    void CheckWellFormed()
    {
        if (xml_.hasError())
            PacketCodec::Refuse(QStringLiteral("%1 (line %2, column %3)")
                                    .arg(xml_.errorString())
                                    .arg(xml_.lineNumber())
                                    .arg(xml_.columnNumber()));
    }

    QString Value(const QXmlStreamAttribute &attribute) const
    {
        return controls_.Restore(attribute.value().toString());
    }

    // Returns an empty string both for a missing attribute and for an empty one; ReadField uses
    // hasAttribute where the two must differ.
    QString AttributeText(const QString &name) const
    {
        for (const QXmlStreamAttribute &attribute : xml_.attributes()) {
            if (attribute.qualifiedName() == name)
                return Value(attribute);
        }
        return {};
    }

    // ------------------------------------------------------------ metadata

    void ReadMetadata()
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("FIELDS"))
                ReadFields();
            else if (xml_.name() == QLatin1String("PARAMS"))
                ReadParams();
            else
                xml_.skipCurrentElement();
        }
    }

    void ReadFields()
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("FIELD"))
                ReadField();
            else
                xml_.skipCurrentElement();
        }
    }

    // Looks the fieldtype up in kFieldTypes, ignoring case, and takes its kind, size and subtype
    // as starting values that the field's own attributes may change. An unknown or missing
    // fieldtype is refused with kUnsupportedType.
    static PacketColumn ColumnOfType(const QString &fieldType, const QString &columnName)
    {
        for (const FieldType &type : kFieldTypes) {
            if (fieldType.compare(QLatin1String(type.name), Qt::CaseInsensitive) == 0) {
                PacketColumn column;
                column.kind = type.kind;
                column.size = type.size;
                column.subtype = QLatin1String(type.subtype);
                return column;
            }
        }
        PacketCodec::Refuse(QStringLiteral("column %1 has the type \"%2\", which cannot be read").arg(columnName, fieldType),
                            PacketCodec::kUnsupportedType);
    }

    // Accepts only integers from 0 up to the largest int.
    int NumberAttribute(const QString &text, const QString &what, const QString &columnName)
    {
        const std::optional<qint64> number = PacketValueText::ParseInteger(text);
        if (!number || *number < 0 || *number > std::numeric_limits<int>::max())
            Fail(QStringLiteral("column %1 has an invalid %2 \"%3\"").arg(columnName, what, text));
        return int(*number);
    }

    void ReadField()
    {
        const QString attrName = AttributeText(QStringLiteral("attrname"));
        const QString fieldName = AttributeText(QStringLiteral("fieldname"));
        if (attrName.isEmpty())
            Fail(QStringLiteral("a FIELD has no attrname"));
        // attrname is the key that ROW attributes and elements use, so it must be unique;
        // fieldname is not checked for repeats.
        if (attrNames_.contains(attrName))
            Fail(QStringLiteral("two columns are named %1").arg(attrName));
        // A fieldname that is there but empty names a column without a name.
        const QString columnName = xml_.attributes().hasAttribute(QStringLiteral("fieldname")) ? fieldName : attrName;
        PacketColumn column = ColumnOfType(AttributeText(QStringLiteral("fieldtype")), columnName);
        column.name = columnName;
        // Every attribute is offered here, including the three already read, which
        // ApplyFieldAttribute passes over.
        for (const QXmlStreamAttribute &attribute : xml_.attributes())
            ApplyFieldAttribute(column, attribute.qualifiedName().toString(), Value(attribute));
        ReadFieldChildren(column);
        // columns and attrNames_ grow together, so an index into one names the same column in the
        // other.
        packet_.columns.append(column);
        attrNames_.append(attrName);
    }

    void ApplyFieldAttribute(PacketColumn &column, const QString &name, const QString &value)
    {
        static const QStringList kHandled = {QStringLiteral("attrname"), QStringLiteral("fieldname"),
                                             QStringLiteral("fieldtype")};
        if (kHandled.contains(name))
            return;
        // WIDTH sets the size only when the type gave none, so a fixed-size type keeps its own
        // size. The value is still parsed, and refused when invalid.
        if (name == QLatin1String("WIDTH")) {
            const int width = NumberAttribute(value, name, column.name);
            if (column.size == 0)
                column.size = width;
        } else if (name == QLatin1String("DECIMALS")) {
            column.decimals = NumberAttribute(value, name, column.name);
        } else if (name == QLatin1String("SUBTYPE")) {
            // Without a zero character indexOf gives -1, and left(-1) keeps the whole text.
            column.subtype = value.left(value.indexOf(QChar(0)));  // as a zero-terminated attribute keeps it
        } else if (name == QLatin1String("readonly")) {
            column.readOnly = IsTrue(value);
        } else if (name == QLatin1String("required")) {
            column.required = IsTrue(value);
        } else if (name == QLatin1String("hidden")) {
            column.hidden = IsTrue(value);
        } else {
            // Any other attribute is kept as a text attribute under its 8-bit encoded name.
            column.extraAttributes.append(PacketAttributeValue::MakeText(AnsiText::Encode(name), value));
        }
    }

    // PARAM children become extra attributes. In a nested column every other child element is
    // captured as XML text, and all of them are joined into one kNestedMetadata attribute of type
    // string.uni.
    void ReadFieldChildren(PacketColumn &column)
    {
        QString nestedMetadata;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("PARAM"))
                column.extraAttributes.append(ReadParam());
            else if (column.kind == ColumnKind::Nested)
                nestedMetadata += CaptureElement();
            else
                xml_.skipCurrentElement();
        }
        if (!nestedMetadata.isEmpty())
            column.extraAttributes.append(PacketAttributeValue::FromXml(kNestedMetadata, nestedMetadata,
                                                                        QStringLiteral("string.uni"), false));
    }

    // A PARAM element: Name, Value and optionally Type.
    PacketAttribute ReadParam()
    {
        const QString name = AttributeText(QStringLiteral("Name"));
        const QString value = AttributeText(QStringLiteral("Value"));
        const QString type = AttributeText(QStringLiteral("Type"));
        // Skipping moves the reader off this element, so its attributes are read first.
        xml_.skipCurrentElement();
        if (name.isEmpty())
            Fail(QStringLiteral("a PARAM has no Name"));
        // Lists are numbers separated by blanks; an empty number is an empty list.
        const bool isList = !type.isEmpty() && !type.startsWith(QLatin1String("string"))
            && (value.trimmed().isEmpty() || value.trimmed().contains(QLatin1Char(' ')));
        return PacketAttributeValue::FromXml(AnsiText::Encode(name), value, type, isList);
    }

    void ReadParams()
    {
        // Attributes on PARAMS itself are table attributes and are handled before its PARAM
        // children.
        for (const QXmlStreamAttribute &attribute : xml_.attributes())
            ApplyTableAttribute(AnsiText::Encode(attribute.qualifiedName().toString()), Value(attribute));
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("PARAM"))
                packet_.tableAttributes.append(ReadParam());
            else
                xml_.skipCurrentElement();
        }
    }

    void ApplyTableAttribute(const QByteArray &name, const QString &value)
    {
        const std::optional<PacketAttributeValue::XmlValue> known = PacketAttributeValue::KnownTableAttributeType(name);
        const PacketAttribute attribute = known ? PacketAttributeValue::FromXml(name, value, known->typeName, known->isList)
                                                : PacketAttributeValue::MakeText(name, value);
        // AUTOINCVALUE is narrowed to the packet's 32-bit counter and CHANGE_LOG becomes the
        // change log used by Read, so neither stays among the table attributes. The binary writer
        // leaves them out of its list as well.
        if (name == "AUTOINCVALUE")
            packet_.autoIncValue = qint32(*PacketAttributeValue::Integer(attribute));
        else if (name == "CHANGE_LOG")
            changeLog_ = *PacketAttributeValue::IntegerList(attribute);
        else
            packet_.tableAttributes.append(attribute);
    }

    // ------------------------------------------------------------ rows

    int ColumnOfAttribute(QStringView name) const
    {
        return int(attrNames_.indexOf(name));
    }

    void ReadRowData()
    {
        // When a column is itself named kRowState, a row attribute of that name is the column's
        // value, not the row's state.
        rowStateIsColumn_ = attrNames_.contains(kRowState);
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("ROW"))
                records_.push_back(ReadRow());
            else
                xml_.skipCurrentElement();
        }
    }

    // Each cell starts blank. Attributes fill columns by attrname and values of unknown names are
    // dropped. In a nested column, a child element named by the column's attrname gives the nested
    // XML content.
    ChangeLog::StoredRecord ReadRow()
    {
        const qsizetype columnCount = packet_.columns.size();
        ChangeLog::StoredRecord record;
        record.cells.resize(size_t(columnCount));
        std::vector<bool> present(size_t(columnCount), false);
        for (const QXmlStreamAttribute &attribute : xml_.attributes()) {
            const QStringView name = attribute.qualifiedName();
            if (name == kRowState && !rowStateIsColumn_) {
                record.status = RowState(Value(attribute));
                continue;
            }
            const int column = ColumnOfAttribute(name);
            if (column < 0)
                continue;  // a value of no column has nowhere to go
            record.cells[size_t(column)] = CellOf(packet_.columns[column], Value(attribute));
            present[size_t(column)] = true;
        }
        while (xml_.readNextStartElement()) {
            const int column = ColumnOfAttribute(xml_.name());
            if (column >= 0 && packet_.columns[column].kind == ColumnKind::Nested) {
                record.cells[size_t(column)] = CaptureContent().toUtf8();
                present[size_t(column)] = true;
            } else {
                xml_.skipCurrentElement();
            }
        }
        // A modified row lists only what changed; the rest is its base row's.
        record.notChanged.resize(size_t(columnCount), false);
        // A modified row that gives only column 2 marks every other column as not changed.
        if (record.status & ChangeLog::kModified) {
            for (qsizetype index = 0; index < columnCount; ++index)
                record.notChanged[size_t(index)] = !present[size_t(index)];
        }
        return record;
    }

    // A RowState must be an integer from 0 to 255.
    int RowState(const QString &text)
    {
        const std::optional<qint64> state = PacketValueText::ParseInteger(text);
        if (!state || *state < 0 || *state > 0xFF)
            Fail(QStringLiteral("a ROW has the invalid RowState \"%1\"").arg(text));
        return int(*state);
    }

    [[noreturn]] void FailValue(const PacketColumn &column, const QString &text)
    {
        Fail(QStringLiteral("the value \"%1\" of column %2 is not valid").arg(text, column.name));
    }

    template <typename Value>
    Value Required(const std::optional<Value> &value, const PacketColumn &column, const QString &text)
    {
        if (!value)
            FailValue(column, text);
        return *value;
    }

    // String, blob and nested columns keep empty text as an empty value; only the other kinds turn
    // blank text into a null cell.
    Cell CellOf(const PacketColumn &column, const QString &text)
    {
        switch (column.kind) {
        case ColumnKind::AnsiString: return AnsiText::Encode(text);
        case ColumnKind::WideString: return text;
        case ColumnKind::Blob: return BlobOf(column, text);
        case ColumnKind::Nested: {  // given as an attribute, the value is plain text content
            QString escaped;
            // Escaping makes the attribute's text read back as XML character content, the same
            // form CaptureContent gives for an element.
            XmlText::AppendEscaped(escaped, text, false);
            return escaped.toUtf8();
        }
        default: break;
        }
        if (text.trimmed().isEmpty())
            return std::monostate {};
        switch (column.kind) {
        case ColumnKind::SignedInt:
        case ColumnKind::UnsignedInt: {
            const qint64 value = Required(PacketValueText::ParseInteger(text), column, text);
            // The value is checked against the declared size, so 300 in a 1-byte unsigned column
            // is refused.
            if (!PacketCodec::IntegerFits(value, column.kind == ColumnKind::SignedInt, column.size))
                FailValue(column, text);
            return value;
        }
        case ColumnKind::Boolean:
            // Only true or false are accepted, ignoring case and blanks, so "1" is refused.
            if (IsTrue(text))
                return qint64(1);
            if (text.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return qint64(0);
            FailValue(column, text);
        case ColumnKind::Float: return Required(PacketValueText::ParseFloat(text), column, text);
        case ColumnKind::Bcd: return Required(PacketValueText::NormalizeDecimal(text), column, text);
        case ColumnKind::Date: return Required(PacketValueText::ParseDate(text), column, text);
        case ColumnKind::Time: return Required(PacketValueText::ParseTime(text), column, text);
        case ColumnKind::Timestamp: return Required(PacketValueText::ParseTimestamp(text), column, text);
        default: break;
        }
        FailValue(column, text);
    }

    // Memo blobs hold text, stored as 8-bit bytes or as UTF-16 little-endian bytes. Any other blob
    // is base64 with spaces allowed anywhere.
    Cell BlobOf(const PacketColumn &column, const QString &text)
    {
        if (IsPlainTextMemo(column))
            return AnsiText::Encode(text);
        if (IsWideTextMemo(column))
            return Utf16LittleEndianBytes(text);
        QByteArray compact = text.toLatin1();
        compact.replace(' ', QByteArray());
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        // The printable-ASCII test runs on the original text, since toLatin1 may have replaced
        // characters. The error shows at most the first 40 characters.
        if (!decoded || text.contains(QRegularExpression(QStringLiteral("[^\\x20-\\x7E]"))))
            FailValue(column, text.left(40));
        return decoded.decoded;
    }

    // ------------------------------------------------------------ nested tables

    // The current element, start and end tags included, as XML text.
    QString CaptureElement()
    {
        QString captured;
        QXmlStreamWriter writer(&captured);
        writer.writeCurrentToken(xml_);
        CopyUntilEndOfElement(writer);
        // After the copy the reader stands on the matching end tag, which is written here to close
        // the element.
        writer.writeCurrentToken(xml_);
        return controls_.RestoreAsReferences(captured);
    }

    // What lies between the current element's start and end tags, as XML text.
    QString CaptureContent()
    {
        QString captured;
        QXmlStreamWriter writer(&captured);
        CopyUntilEndOfElement(writer);
        return controls_.RestoreAsReferences(captured);
    }

    // Depth counts from the current start element: each start adds one and each end takes one
    // away. The loop stops on the matching end tag without writing it, leaving the reader there
    // for the caller's next readNextStartElement. On a parse error it stops early, and the reader
    // keeps the error for CheckWellFormed.
    void CopyUntilEndOfElement(QXmlStreamWriter &writer)
    {
        int depth = 1;
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement())
                ++depth;
            if (xml_.isEndElement() && --depth == 0)
                return;
            if (xml_.hasError())
                return;
            writer.writeCurrentToken(xml_);
        }
    }

    XmlText::ControlCharacters controls_;
    QXmlStreamReader xml_;
    Packet packet_;
    // The attrname of each column, in column order.
    QStringList attrNames_;
    bool rowStateIsColumn_ = false;
    // Rows as stored, with their RowState, before the change log is applied.
    std::vector<ChangeLog::StoredRecord> records_;
    QList<qint64> changeLog_;
};

}  // namespace

Packet Decode(const QByteArray &bytes)
{
    return Reader(bytes).Read();
}

}  // namespace XmlPacket

}  // namespace Catraca
