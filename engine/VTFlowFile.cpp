/*
 * Converts a flow table to and from an XML data packet, and a packet to and from a file. Writing
 * builds the text directly: each column becomes a FIELD element and each record a ROW with one
 * attribute per non-null value, with every character at or above 0x80 written as a numeric
 * reference. Reading is a hand-written pull parser over the raw bytes: NextTag yields one tag at a
 * time, ReadChildren walks the children of one element through a handler per level, and METADATA
 * must build the columns before ROWDATA fills records. LoadFlowTable caps the file size and
 * prefixes errors with the file name.
 */
#include "VTFlowFile.h"

#include "base/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// Limits that keep a damaged or hostile file from exhausting memory or the stack.
constexpr int MaxDepth = 64;
// Checked per tag, the XML declaration included, before each further attribute is read.
constexpr int MaxAttributes = 1024;
// Counts kept rows only; rows dropped by RowState are not counted.
constexpr int MaxRecords = 65536;
// FIELD elements of unknown columns count too, since the count is raised before the known-column
// test.
constexpr int MaxFields = 64; // FIELD elements, read or not

// RowState flags of rows that are not part of the table: the earlier version of a changed
// record, a deleted record, an empty slot.
constexpr int RowStateDropped = 1 | 2 | 32;

// ---- writing

void AppendText(QByteArray &AOut, const QString &AText)
{
    // Works per UTF-16 code unit, so a character beyond the Basic Multilingual Plane becomes two
    // references, one per surrogate; for example 'é' is written as "&#233;".
    for (const QChar Ch : AText) {
        const char16_t U = Ch.unicode();
        if (U >= 0x80) {
            AOut += "&#";
            AOut += QByteArray::number(U);
            AOut += ';';
            continue;
        }
        switch (U) {
        case u'<': AOut += "&lt;"; break;
        case u'>': AOut += "&gt;"; break;
        case u'&': AOut += "&amp;"; break;
        case u'\'': AOut += "&apos;"; break;
        case u'"': AOut += "&quot;"; break;
        // CR, LF and tab are written as references because a conforming XML reader normalises
        // literal whitespace in attribute values to spaces.
        case u'\r': AOut += "&#013;"; break;
        case u'\n': AOut += "&#010;"; break;
        case u'\t': AOut += "&#009;"; break;
        case u'\\': AOut += "&#092;"; break;
        // U is below 0x80 here, so the cast keeps the character unchanged.
        default: AOut += char(U);
        }
    }
}

void AppendFieldDef(QByteArray &AOut, const TVTFieldDef &ADef)
{
    AOut += "<FIELD attrname=\"";
    AOut += ADef.Name.toLatin1();
    AOut += '"';
    switch (ADef.DataType) {
    case TVTFieldType::ftInteger: AOut += " fieldtype=\"i4\""; break;
    case TVTFieldType::ftWideString: AOut += " fieldtype=\"string.uni\""; break;
    // "bin.hex" alone is not enough for the reader; the SUBTYPE written below is what marks a memo
    // column.
    case TVTFieldType::ftWideMemo: AOut += " fieldtype=\"bin.hex\""; break;
    }
    if (ADef.Required)
        AOut += " required=\"true\"";
    if (ADef.DataType == TVTFieldType::ftWideMemo)
        AOut += " SUBTYPE=\"WideText\"";
    // WIDTH is twice Size and the reader halves it again: Size 50 is written as WIDTH="100".
    // Integer columns never carry a width.
    if (ADef.DataType != TVTFieldType::ftInteger && ADef.Size > 0)
        AOut += " WIDTH=\"" + QByteArray::number(qint64(ADef.Size) * 2) + '"';
    AOut += "/>";
}

// ---- reading

struct TAttribute
{
    // Name and RawValue are views into the packet buffer, valid only while that buffer lives; Pos
    // is the byte offset used in error messages.
    QByteArrayView Name;
    QByteArrayView RawValue;
    qsizetype Pos = 0;
};

// Start is "<x ...>", Empty is "<x .../>" (no children, no end tag), End is "</x>".
enum class TTagKind { Start, Empty, End };

struct TTag
{
    TTagKind Kind = TTagKind::Start;
    QByteArrayView Name;
    QList<TAttribute> Attributes;
    qsizetype Pos = 0;
};

bool IsBlank(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// -1 when C is no digit of ARadix (10 or 16).
int DigitValue(char C, int ARadix)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (ARadix == 16 && C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (ARadix == 16 && C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Tag and attribute names are compared without regard to case, so "datapacket" is accepted as
// DATAPACKET.
bool SameName(QByteArrayView A, QByteArrayView B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Reads a packet into a table. The structure is walked by recursive calls bounded by MaxDepth;
// every loop consumes input, so the work is linear in the size of the packet.
class TPacketReader
{
public:
    // Keeps a reference to AData, which must outlive the reader; values are copied into the table
    // as they are decoded.
    explicit TPacketReader(const QByteArray &AData) : FData(AData) {}

    // Moves the table out, so each reader is read once.
    TVTFlowTable Read();

private:
    using TChildHandler = std::function<void(const TTag &, int)>;

    [[noreturn]] void Fail(const QString &AReason, qsizetype APos) const;
    bool LookingAt(QByteArrayView AText) const
    {
        return QByteArrayView(FData).sliced(FPos).startsWith(AText);
    }
    void SkipBlanks();
    void SkipPast(QByteArrayView ATerminator, const char *AWhat);
    void SkipMisc();
    QByteArrayView ReadName();
    QList<TAttribute> ReadAttributes();
    void ReadDeclaration();
    TTag NextTag();
    void ReadChildren(const TTag &AParent, int ADepth, const TChildHandler &AOnChild);
    void SkipElement(const TTag &ATag, int ADepth);
    void ReadDataPacket(const TTag &ATag);
    void ReadMetadata(const TTag &ATag, int ADepth);
    void ReadField(const TTag &ATag);
    void ReadRowData(const TTag &ATag, int ADepth);
    void ReadRow(const TTag &ATag);
    const TAttribute *FindAttribute(const TTag &ATag, QByteArrayView AName) const;
    qsizetype DecodeReference(QByteArrayView ARef, qsizetype APos, QString &AText) const;
    QString DecodeText(const TAttribute &AAttr) const;
    int DecodeInteger(const TAttribute &AAttr) const;

    const QByteArray &FData;
    qsizetype FPos = 0;
    // Set by a byte order mark or a UTF-8 encoding declaration; otherwise each byte at or above
    // 0x80 is taken as the character of the same code.
    bool FUtf8 = false;
    // Guards against a second METADATA and rejects ROWDATA that comes before the columns.
    bool FHaveMetadata = false;
    int FFieldElements = 0;
    TVTFlowTable FTable;
    QHash<QByteArray, int> FFieldByName; // upper-case column name -> column
};

// Every parse error becomes an EVTFlowFileError naming the byte offset, for example "Name expected
// at byte 17".
void TPacketReader::Fail(const QString &AReason, qsizetype APos) const
{
    throw EVTFlowFileError(QStringLiteral("%1 at byte %2").arg(AReason).arg(APos));
}

void TPacketReader::SkipBlanks()
{
    while (FPos < FData.size() && IsBlank(FData.at(FPos)))
        ++FPos;
}

void TPacketReader::SkipPast(QByteArrayView ATerminator, const char *AWhat)
{
    // The first terminator after FPos ends the construct; nothing inside it is parsed.
    const qsizetype End = FData.indexOf(ATerminator, FPos);
    if (End < 0)
        Fail(QStringLiteral("Unterminated %1").arg(QLatin1StringView(AWhat)), FPos);
    FPos = End + ATerminator.size();
}

// Blanks, comments, processing instructions and document type declarations between elements.
void TPacketReader::SkipMisc()
{
    // Loops so that any run of blanks, comments, instructions and declarations is skipped; "<!--"
    // and "<![CDATA[" are tested before "<!" because the latter is a prefix of both.
    for (;;) {
        SkipBlanks();
        if (LookingAt("<!--"))
            SkipPast("-->", "comment");
        else if (LookingAt("<![CDATA["))
            Fail(QStringLiteral("Unexpected character data"), FPos);
        else if (LookingAt("<?"))
            SkipPast("?>", "processing instruction");
        else if (LookingAt("<!"))
            SkipPast(">", "declaration");
        else
            return;
    }
}

QByteArrayView TPacketReader::ReadName()
{
    const qsizetype Start = FPos;
    while (FPos < FData.size()) {
        const char C = FData.at(FPos);
        // A name ends at the first byte that may follow a name in a tag; any other byte, non-ASCII
        // included, becomes part of it.
        if (IsBlank(C) || C == '=' || C == '/' || C == '>' || C == '?' || C == '<' || C == '"'
            || C == '\'')
            break;
        ++FPos;
    }
    if (FPos == Start)
        Fail(FPos < FData.size() ? QStringLiteral("Name expected")
                                 : QStringLiteral("Unexpected end of file"),
             FPos);
    return QByteArrayView(FData).sliced(Start, FPos - Start);
}

// Name="value" pairs up to the closing "/>", ">" or "?>", which is left unread.
QList<TAttribute> TPacketReader::ReadAttributes()
{
    QList<TAttribute> Attributes;
    for (;;) {
        SkipBlanks();
        if (FPos >= FData.size())
            Fail(QStringLiteral("Unexpected end of file"), FPos);
        const char C = FData.at(FPos);
        // The terminator is left for the caller; '?' ends the attributes of the XML declaration.
        if (C == '/' || C == '>' || C == '?')
            return Attributes;
        if (Attributes.size() >= MaxAttributes)
            Fail(QStringLiteral("Too many attributes"), FPos);
        TAttribute Attr;
        Attr.Pos = FPos;
        Attr.Name = ReadName();
        const QString Name = QString::fromLatin1(Attr.Name);
        SkipBlanks();
        if (FPos >= FData.size() || FData.at(FPos) != '=')
            Fail(QStringLiteral("\"=\" expected after attribute %1").arg(Name), FPos);
        ++FPos;
        SkipBlanks();
        if (FPos >= FData.size() || (FData.at(FPos) != '"' && FData.at(FPos) != '\''))
            Fail(QStringLiteral("Quoted value expected for attribute %1").arg(Name), FPos);
        const char Quote = FData.at(FPos++);
        // The value ends at the next quote of the same kind, so the other kind may appear inside
        // it; references stay raw until DecodeText.
        const qsizetype End = FData.indexOf(Quote, FPos);
        if (End < 0)
            Fail(QStringLiteral("Unterminated value of attribute %1").arg(Name), Attr.Pos);
        Attr.RawValue = QByteArrayView(FData).sliced(FPos, End - FPos);
        FPos = End + 1;
        Attributes.append(Attr);
    }
}

void TPacketReader::ReadDeclaration()
{
    const qsizetype Start = FPos;
    // Read has already checked that a blank or '?' follows these five bytes.
    FPos += 5; // "<?xml"
    TTag Declaration;
    Declaration.Attributes = ReadAttributes();
    if (!LookingAt("?>"))
        Fail(QStringLiteral("Malformed XML declaration"), Start);
    FPos += 2;
    if (const TAttribute *Encoding = FindAttribute(Declaration, "encoding"))
        FUtf8 = FUtf8 || SameName(Encoding->RawValue, "UTF-8");
}

TTag TPacketReader::NextTag()
{
    // Comments and similar constructs may come between tags, but any other text there is an error.
    SkipMisc();
    if (FPos >= FData.size())
        Fail(QStringLiteral("Unexpected end of file"), FPos);
    if (FData.at(FPos) != '<')
        Fail(QStringLiteral("Unexpected text"), FPos);
    TTag Tag;
    Tag.Pos = FPos++;
    // End tags take no attributes: "</", a name, blanks, ">".
    if (FPos < FData.size() && FData.at(FPos) == '/') {
        ++FPos;
        Tag.Kind = TTagKind::End;
        Tag.Name = ReadName();
        SkipBlanks();
        if (FPos >= FData.size() || FData.at(FPos) != '>')
            Fail(QStringLiteral("\">\" expected"), FPos);
        ++FPos;
        return Tag;
    }
    Tag.Name = ReadName();
    Tag.Attributes = ReadAttributes();
    if (LookingAt("/>")) {
        Tag.Kind = TTagKind::Empty;
        FPos += 2;
    } else if (LookingAt(">")) {
        Tag.Kind = TTagKind::Start;
        ++FPos;
    } else {
        Fail(QStringLiteral("\">\" expected"), FPos);
    }
    return Tag;
}

// Hands every child element of AParent to AOnChild, which must consume the child's content,
// and reads AParent's end tag. ADepth is AParent's depth.
void TPacketReader::ReadChildren(const TTag &AParent, int ADepth, const TChildHandler &AOnChild)
{
    // An empty element has neither children nor an end tag.
    if (AParent.Kind == TTagKind::Empty)
        return;
    for (;;) {
        const TTag Tag = NextTag();
        if (Tag.Kind == TTagKind::End) {
            // Each child handler consumes its own end tag, so the next end tag seen here must
            // belong to AParent.
            if (!SameName(Tag.Name, AParent.Name))
                Fail(QStringLiteral("End tag %1 does not match %2")
                         .arg(QString::fromLatin1(Tag.Name), QString::fromLatin1(AParent.Name)),
                     Tag.Pos);
            return;
        }
        // The root is depth 1, so a child that would be at depth 65 fails; this bounds the
        // recursion of SkipElement and the handlers.
        if (ADepth + 1 > MaxDepth)
            Fail(QStringLiteral("Elements nested too deeply"), Tag.Pos);
        AOnChild(Tag, ADepth + 1);
    }
}

void TPacketReader::SkipElement(const TTag &ATag, int ADepth)
{
    // Discards a whole subtree while still checking that end tags match and that depth stays
    // within the limit.
    ReadChildren(ATag, ADepth, [this](const TTag &Child, int Depth) { SkipElement(Child, Depth); });
}

const TAttribute *TPacketReader::FindAttribute(const TTag &ATag, QByteArrayView AName) const
{
    // The first attribute of the name wins if a tag repeats it; the pointer is valid while ATag
    // lives.
    for (const TAttribute &Attr : ATag.Attributes)
        if (SameName(Attr.Name, AName))
            return &Attr;
    return nullptr;
}

// Decodes the reference at the start of ARef (just after its "&") and appends it to AText;
// returns the number of bytes it took after the "&". APos is its place in the packet.
qsizetype TPacketReader::DecodeReference(QByteArrayView ARef, qsizetype APos, QString &AText) const
{
    static const struct
    {
        const char *Name;
        char Ch;
    } Named[] = {{"amp;", '&'}, {"apos;", '\''}, {"gt;", '>'}, {"lt;", '<'}, {"quot;", '"'}};
    if (!ARef.startsWith("#")) {
        for (const auto &N : Named) {
            if (ARef.startsWith(N.Name)) {
                AText += QLatin1Char(N.Ch);
                return qstrlen(N.Name);
            }
        }
        Fail(QStringLiteral("Unknown entity reference"), APos);
    }
    // J starts after the '#'; an 'x' or 'X' after it switches to hexadecimal.
    qsizetype J = 1;
    int Radix = 10;
    if (J < ARef.size() && (ARef.at(J) == 'x' || ARef.at(J) == 'X')) {
        Radix = 16;
        ++J;
    }
    const qsizetype DigitsStart = J;
    char32_t Code = 0;
    for (; J < ARef.size(); ++J) {
        const int Digit = DigitValue(ARef.at(J), Radix);
        if (Digit < 0)
            break;
        Code = Code * Radix + char32_t(Digit);
        // Checking inside the loop keeps Code within 32 bits however many digits follow:
        // "&#1114112;" fails here at 0x110000.
        if (Code > 0x10FFFF)
            Fail(QStringLiteral("Character reference out of range"), APos);
    }
    // At least one digit and a closing ';' are required, so "&#;" and "&#65" both fail.
    if (J == DigitsStart || J >= ARef.size() || ARef.at(J) != ';')
        Fail(QStringLiteral("Malformed character reference"), APos);
    // One code unit per reference (surrogates included); a code point beyond the Basic
    // Multilingual Plane becomes its surrogate pair.
    if (Code > 0xFFFF) {
        const char32_t Ucs4[] = {Code};
        // fromUcs4 yields the surrogate pair, two code units.
        AText += QString::fromUcs4(Ucs4, 1);
    } else {
        AText += QChar(char16_t(Code));
    }
    // Counts the digits and the ';': for "&#65;" it returns 4, and DecodeText then advances 5
    // bytes, the '&' included.
    return J + 1;
}

QString TPacketReader::DecodeText(const TAttribute &AAttr) const
{
    const QByteArrayView Raw = AAttr.RawValue;
    // Offset of the value in the packet, so errors inside a value report their position in the
    // file.
    const qsizetype Base = Raw.data() - FData.constData();
    QString Text;
    Text.reserve(Raw.size());
    qsizetype I = 0;
    while (I < Raw.size()) {
        const uchar B = uchar(Raw.at(I));
        if (B == '&') {
            I += 1 + DecodeReference(Raw.sliced(I + 1), Base + I, Text);
        } else if (B < 0x80 || !FUtf8) {
            Text += QChar(char16_t(B));
            ++I;
        } else {
            // A whole run of bytes at or above 0x80 is decoded at once; as every byte of a
            // multi-byte UTF-8 sequence is in that range, a valid sequence is never split.
            qsizetype End = I;
            while (End < Raw.size() && uchar(Raw.at(End)) >= 0x80)
                ++End;
            // Stateless makes a truncated sequence at the end of the run an error, and
            // ConvertInitialBom keeps a U+FEFF at the start of a run in the text instead of
            // dropping it.
            QStringDecoder Decoder(QStringConverter::Utf8,
                                   QStringConverter::Flag::Stateless
                                       | QStringConverter::Flag::ConvertInitialBom);
            const QString Part = Decoder(Raw.sliced(I, End - I));
            if (Decoder.hasError())
                Fail(QStringLiteral("Invalid UTF-8 sequence"), Base + I);
            Text += Part;
            I = End;
        }
    }
    return Text;
}

int TPacketReader::DecodeInteger(const TAttribute &AAttr) const
{
    // References are decoded first, so "&#52;2" reads as 42.
    const QString Text = DecodeText(AAttr);
    qsizetype I = 0;
    const bool Negative = Text.startsWith(u'-');
    if (Negative || Text.startsWith(u'+'))
        I = 1;
    qint64 Value = 0;
    const qsizetype DigitsStart = I;
    for (; I < Text.size(); ++I) {
        const char16_t C = Text.at(I).unicode();
        if (C < u'0' || C > u'9')
            break;
        Value = Value * 10 + (C - u'0');
        // Stops accumulating once past INT_MAX + 1, so Value never overflows; INT_MAX + 1 itself
        // is let through so that "-2147483648" parses.
        if (Value > qint64(INT_MAX) + 1)
            break;
    }
    if (Negative)
        Value = -Value;
    // Fails on an empty value, a lone sign, trailing or leading characters such as "12a" or " 12",
    // and values out of int range such as "2147483648".
    if (I == DigitsStart || I != Text.size() || Value < INT_MIN || Value > INT_MAX)
        Fail(QStringLiteral("Invalid integer \"%1\" in attribute %2")
                 .arg(Text, QString::fromLatin1(AAttr.Name)),
             AAttr.Pos);
    return int(Value);
}

TVTFlowTable TPacketReader::Read()
{
    // A UTF-8 byte order mark implies UTF-8 and is skipped.
    if (FData.startsWith("\xEF\xBB\xBF")) {
        FUtf8 = true;
        FPos = 3;
    }
    SkipBlanks();
    if (!LookingAt("<"))
        Fail(QStringLiteral("Not an XML data packet"), FPos);
    // The byte after "<?xml" must be a blank or '?', so an instruction such as "<?xml-stylesheet"
    // is skipped by SkipMisc instead of being read as the declaration.
    if (LookingAt("<?xml") && FPos + 5 < FData.size()
        && (IsBlank(FData.at(FPos + 5)) || FData.at(FPos + 5) == '?'))
        ReadDeclaration();

    const TTag Root = NextTag();
    // An empty "<DATAPACKET/>" passes here and then fails for lack of METADATA.
    if (Root.Kind == TTagKind::End || !SameName(Root.Name, "DATAPACKET"))
        Fail(QStringLiteral("DATAPACKET expected"), Root.Pos);
    ReadDataPacket(Root);
    // Only blanks and comment-like constructs may follow the root element.
    SkipMisc();
    if (FPos < FData.size())
        Fail(QStringLiteral("Unexpected text after the data packet"), FPos);

    if (!FHaveMetadata)
        Fail(QStringLiteral("The data packet has no METADATA"), Root.Pos);
    const int TaskId = FTable.FieldIndex(FieldTaskId);
    if (TaskId < 0 || FTable.Field(TaskId).DataType != TVTFieldType::ftInteger)
        Fail(QStringLiteral("The data packet has no integer column TASKID"), Root.Pos);
    // Built after all rows are read, once TASKID is known to be an integer column.
    FTable.AddIndex(IndexTaskId, FieldTaskId);
    return std::move(FTable);
}

void TPacketReader::ReadDataPacket(const TTag &ATag)
{
    // The root is depth 1; children other than METADATA and ROWDATA are skipped but still checked.
    ReadChildren(ATag, 1, [this](const TTag &Child, int Depth) {
        if (SameName(Child.Name, "METADATA"))
            ReadMetadata(Child, Depth);
        else if (SameName(Child.Name, "ROWDATA"))
            ReadRowData(Child, Depth);
        else
            SkipElement(Child, Depth);
    });
}

void TPacketReader::ReadMetadata(const TTag &ATag, int ADepth)
{
    if (FHaveMetadata)
        Fail(QStringLiteral("Second METADATA"), ATag.Pos);
    FHaveMetadata = true;
    ReadChildren(ATag, ADepth, [this](const TTag &Child, int Depth) {
        if (!SameName(Child.Name, "FIELDS")) {
            SkipElement(Child, Depth); // PARAMS: table parameters are not used
            return;
        }
        ReadChildren(Child, Depth, [this](const TTag &Field, int FieldDepth) {
            // ReadField reads only the tag's attributes; SkipElement then consumes the element's
            // content and end tag, whether or not it is a FIELD.
            if (SameName(Field.Name, "FIELD"))
                ReadField(Field);
            SkipElement(Field, FieldDepth);
        });
    });
}

void TPacketReader::ReadField(const TTag &ATag)
{
    const TAttribute *AttrName = FindAttribute(ATag, "attrname");
    const TAttribute *FieldType = FindAttribute(ATag, "fieldtype");
    // attrname is required even for columns that are not read, while fieldtype is checked only for
    // known columns.
    if (!AttrName)
        Fail(QStringLiteral("FIELD without attrname or fieldtype"), ATag.Pos);
    if (++FFieldElements > MaxFields)
        Fail(QStringLiteral("Too many columns"), ATag.Pos);
    TVTFieldDef Def;
    Def.Name = DecodeText(*AttrName);
    // Other tools may add columns of their own; their values are not read.
    static const TVTFlowTable KnownColumns = TVTFlowTable::CreateStandard();
    if (!KnownColumns.HasField(Def.Name))
        return;
    if (!FieldType)
        Fail(QStringLiteral("FIELD without attrname or fieldtype"), ATag.Pos);
    const QString Type = DecodeText(*FieldType);
    const TAttribute *SubType = FindAttribute(ATag, "SUBTYPE");
    if (Type.compare(u"i4", Qt::CaseInsensitive) == 0)
        Def.DataType = TVTFieldType::ftInteger;
    else if (Type.compare(u"string.uni", Qt::CaseInsensitive) == 0)
        Def.DataType = TVTFieldType::ftWideString;
    else if (Type.compare(u"bin.hex", Qt::CaseInsensitive) == 0 && SubType
             && DecodeText(*SubType).compare(u"WideText", Qt::CaseInsensitive) == 0)
        Def.DataType = TVTFieldType::ftWideMemo;
    else
        Fail(QStringLiteral("Column %1 has the unknown type \"%2\"").arg(Def.Name, Type), ATag.Pos);
    if (Def.DataType != TVTFieldType::ftInteger)
        if (const TAttribute *Width = FindAttribute(ATag, "WIDTH"))
            Def.Size = std::max(0, DecodeInteger(*Width) / 2); // a negative width: no size, as 0
    if (const TAttribute *Required = FindAttribute(ATag, "required"))
        Def.Required = DecodeText(*Required).compare(u"true", Qt::CaseInsensitive) == 0;

    try {
        FTable.AddField(Def);
    } catch (const EVTFlowTableError &E) {
        // An error from the table is reported as a packet error at the FIELD's position.
        Fail(E.Message(), ATag.Pos);
    }
    // The upper-case Latin-1 key makes the lookup in ReadRow case-insensitive; FieldCount() - 1 is
    // the column just added.
    FFieldByName.insert(Def.Name.toLatin1().toUpper(), FTable.FieldCount() - 1);
}

void TPacketReader::ReadRowData(const TTag &ATag, int ADepth)
{
    if (!FHaveMetadata)
        Fail(QStringLiteral("ROWDATA before METADATA"), ATag.Pos);
    ReadChildren(ATag, ADepth, [this](const TTag &Child, int Depth) {
        if (SameName(Child.Name, "ROW"))
            ReadRow(Child);
        SkipElement(Child, Depth);
    });
}

void TPacketReader::ReadRow(const TTag &ATag)
{
    // For example RowState="2" drops the row and RowState="4" keeps it; a RowState that is not an
    // integer fails the load.
    if (const TAttribute *RowState = FindAttribute(ATag, "RowState"))
        if (DecodeInteger(*RowState) & RowStateDropped)
            return;
    if (FTable.RecordCount() >= MaxRecords)
        Fail(QStringLiteral("Too many rows"), ATag.Pos);

    // The record is created before its values, so a row with no known values still becomes an
    // empty record.
    const int Record = FTable.AppendRecord();
    // Flags, per column, a value already read in this row, so a repeated attribute fails instead
    // of overwriting.
    QList<bool> Seen(FTable.FieldCount(), false);
    for (const TAttribute &Attr : ATag.Attributes) {
        // Upper-casing matches the keys stored by ReadField.
        const int Field = FFieldByName.value(Attr.Name.toByteArray().toUpper(), -1);
        if (Field < 0)
            continue; // RowState, or a value of a column the packet does not declare
        if (Seen.at(Field))
            Fail(QStringLiteral("Second value of column %1").arg(FTable.Field(Field).Name), Attr.Pos);
        Seen[Field] = true;
        const QString Name = FTable.Field(Field).Name;
        // An integer column whose value is not an integer fails the whole load.
        if (FTable.Field(Field).DataType == TVTFieldType::ftInteger)
            FTable.SetInteger(Record, Name, DecodeInteger(Attr));
        else
            FTable.SetString(Record, Name, DecodeText(Attr));
    }
    // A value the row does not carry stays null, a required column's included.
}

} // namespace

// Writes the columns in table order and the records in their order, leaving out null values; a
// null in a required column throws, so no packet is returned.
QByteArray FlowTableToPacket(const TVTFlowTable &ATable)
{
    QByteArray Out;
    Out += "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (int Field = 0; Field < ATable.FieldCount(); ++Field)
        AppendFieldDef(Out, ATable.Field(Field));
    Out += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (int Record = 0; Record < ATable.RecordCount(); ++Record) {
        Out += "<ROW";
        for (int Field = 0; Field < ATable.FieldCount(); ++Field) {
            const TVTFieldDef &Def = ATable.Field(Field);
            const QVariant Value = ATable.Value(Record, Field);
            // An invalid QVariant is a null value.
            if (!Value.isValid()) {
                if (Def.Required)
                    throw EVTFlowFileError(QStringLiteral("Record %1 has no value of the required column %2")
                                               .arg(Record)
                                               .arg(Def.Name));
                continue;
            }
            Out += ' ';
            Out += Def.Name.toLatin1();
            Out += "=\"";
            if (Def.DataType == TVTFieldType::ftInteger)
                Out += QByteArray::number(Value.toInt());
            else
                AppendText(Out, Value.toString());
            Out += '"';
        }
        Out += "/>";
    }
    Out += "</ROWDATA></DATAPACKET>";
    return Out;
}

TVTFlowTable FlowTableFromPacket(const QByteArray &APacket)
{
    return TPacketReader(APacket).Read();
}

void SaveFlowTable(const TVTFlowTable &ATable, const QString &AFileName)
{
    // The packet is built before the file is touched, so a missing required value throws with the
    // file unchanged.
    const QByteArray Packet = FlowTableToPacket(ATable);
    QString Error;
    if (!ReplaceFileContent(AFileName, Packet, Error))
        throw EFCreateError(QStringLiteral("Cannot write the flow file '%1': %2").arg(AFileName, Error));
}

TVTFlowTable LoadFlowTable(const QString &AFileName)
{
    // Only regular files: opening a pipe or device could block or never end.
    if (!QFileInfo(AFileName).isFile())
        throw EFOpenError(QStringLiteral("Cannot open the flow file '%1': no such file").arg(AFileName));
    QFile File(AFileName);
    if (!File.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open the flow file '%1': %2")
                              .arg(AFileName, File.errorString()));
    // Reading one byte beyond the limit tells a file that is too large from one exactly at the
    // limit without reading all of it.
    const QByteArray Data = File.read(MaxFlowFileSize + 1);
    if (File.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Cannot read the flow file '%1': %2")
                              .arg(AFileName, File.errorString()));
    // Only packet errors get the file name added here; the open and read errors above already name
    // the file.
    try {
        if (Data.size() > MaxFlowFileSize)
            throw EVTFlowFileError(QStringLiteral("File larger than %1 bytes").arg(MaxFlowFileSize));
        return FlowTableFromPacket(Data);
    } catch (const EVTFlowFileError &E) {
        throw EVTFlowFileError(QStringLiteral("The flow file '%1' is not readable: %2")
                                   .arg(AFileName, E.Message()));
    }
}
