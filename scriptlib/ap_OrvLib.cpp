/*
 * Binds routines of the base library to the "OrvLib" script library. init registers the
 * TProductVersion record and the EVariantOverflowError and TEncoding classes when they are
 * missing. It then defines each Routines entry as a routine wrapped by ScriptLib::wrap that calls
 * the matching __ member, and adds the colour constants. Each __ member reads its arguments from
 * CallContext, calls the base routine and either sets the result or writes a by-reference argument
 * back through writeBack. Product versions travel as record values through TProductVersionWrapper,
 * and RegisterOrvLibLibrary makes the library known by its name.
 */
#include "scriptlib/ap_OrvLib.h"

#include "scriptlib/ScriptLibSupport.h"

#include "script/CallContext.h"
#include "script/HostTypes.h"
#include "script/Scripter.h"
#include "script/Value.h"
#include "script/libs/LibrarySupport.h"
#include "script/libs/RtlLibraries.h"

using scr::CallContext;
using scr::Kind;
using scr::Value;

namespace {

// The same name defines the record in init, looks it up in versionType and is checked in
// FromValue, so these three places stay in step.
const QString VersionRecordName = QStringLiteral("TProductVersion");

// Format settings or the auto-detect switch as the last argument of StrToDouble; a number
// there may also be the declared Decimals.
enum class TStrToDoubleLast { AutoDetect, Settings, Number };

// A Boolean selects auto-detection. A value that formatSettingsFromValue accepts fills Settings.
// Anything else resets Settings to empty fields and, if it is a number, is treated as Decimals.
TStrToDoubleLast strToDoubleLast(const Value &Last, TFormatSettings &Settings)
{
    if (Last.kind() == Kind::Boolean)
        return TStrToDoubleLast::AutoDetect;
    if (rtl::formatSettingsFromValue(Last, Settings))
        return TStrToDoubleLast::Settings;
    // Anything else (nil, a text, another object) stands for settings with every field empty.
    Settings = TFormatSettings();
    // For example, 2 or 2.0 gives Number, while 'x' or nil gives Settings with empty fields.
    switch (Last.kind()) {
    case Kind::Integer:
    case Kind::Double:
    case Kind::Currency: return TStrToDoubleLast::Number;
    default: return TStrToDoubleLast::Settings;
    }
}

// A Variant argument as the base routines read it: its kind decides, not its text.
QVariant toVariant(const Value &V)
{
    // The kind decides: Integer 5 becomes qlonglong 5, text "5" stays a QString, and a date
    // becomes an empty QVariant.
    switch (V.kind()) {
    case Kind::Integer: return QVariant(qlonglong(V.asInt()));
    case Kind::Boolean: return QVariant(V.asBool());
    case Kind::Double:
    // Currency is read through asDouble, like Double.
    case Kind::Currency: return QVariant(V.asDouble());
    case Kind::Char:
    case Kind::String:
    case Kind::AnsiString: return QVariant(V.toString());
    default: return QVariant();   // empty, null, date, object, array, record: no number
    }
}

const scr::RecordType &versionType(const CallContext &C)
{
    // init defines the record; the lookup fails only when it is missing, with an error that names
    // the type.
    const scr::RecordType *Type = C.scripter().findRecord(VersionRecordName);
    if (!Type)
        throw scr::ScriptException(QStringLiteral("Unknown record type %1").arg(VersionRecordName));
    return *Type;
}

void returnVersion(CallContext &C, const TProductVersion &Version)
{
    // Builds a new record value of the script's TProductVersion type from the four numbers.
    C.setResult(TProductVersionWrapper(Version).ToValue(versionType(C)));
}

using TWrapper = void (TatOrvLibLibrary::*)(CallContext &);

// One routine description: ArgCount counts all arguments, Optional the trailing ones that may be
// left out, DeclText is the declaration shown to scripts, and Wrapper is the member that runs it.
struct TRoutine
{
    const char *Name;
    int ArgCount;
    int Optional;
    const char *ResultType;
    const char *DeclText;
    TWrapper Wrapper;
    // At most one by-reference argument per routine; init turns the index into a one-element list.
    int ByRef;   // -1: none
};

// The routines in the order scripts and the editor list them.
const TRoutine Routines[] = {
    {"AddDistinctStringListItem", 2, 0, "Integer", "List: TStringList; Value: string",
     &TatOrvLibLibrary::__AddDistinctStringListItem, -1},
    {"Capitalize", 1, 0, "string", "S: string", &TatOrvLibLibrary::__Capitalize, -1},
    {"GetFirstPlaceholder", 3, 0, "string", "Text: string; StartChar: Char; EndChar: Char",
     &TatOrvLibLibrary::__GetFirstPlaceholder, -1},
    {"GetNextToken", 3, 1, "string", "S: string; Separators: string; Stop: string = ''",
     &TatOrvLibLibrary::__GetNextToken, 0},
    {"IsEmptyString", 1, 0, "Boolean", "S: string", &TatOrvLibLibrary::__IsEmptyString, -1},
    {"PadLeft", 3, 1, "string", "S: string; TotalWidth: Integer; PaddingChar: Char = ' '",
     &TatOrvLibLibrary::__PadLeft, -1},
    {"PadRight", 3, 1, "string", "S: string; TotalWidth: Integer; PaddingChar: Char = ' '",
     &TatOrvLibLibrary::__PadRight, -1},
    {"ReadCfgBool", 3, 0, "Boolean", "Strings: TStringList; AName: string; ADefault: Boolean",
     &TatOrvLibLibrary::__ReadCfgBool, -1},
    {"ReadCfgInteger", 3, 0, "Integer", "Strings: TStringList; AName: string; ADefault: Integer",
     &TatOrvLibLibrary::__ReadCfgInteger, -1},
    {"ReadCfgString", 3, 0, "string", "Strings: TStringList; AName: string; ADefault: string",
     &TatOrvLibLibrary::__ReadCfgString, -1},
    {"RemoveEmptyStrings", 2, 0, "", "Strings: TStringList; TrimLines: Boolean",
     &TatOrvLibLibrary::__RemoveEmptyStrings, -1},
    {"SeparatorStrToArray", 3, 0, "", "S: string; Separator: Char; Values: TStringDynArray",
     &TatOrvLibLibrary::__SeparatorStrToArray, 2},
    {"SubString", 3, 0, "string", "S: string; Index: Integer; Separator: Char", &TatOrvLibLibrary::__SubString,
     -1},
    {"TitleCase", 1, 0, "string", "S: string", &TatOrvLibLibrary::__TitleCase, -1},
    {"WriteCfgBool", 3, 0, "", "Strings: TStringList; Name: string; Value: Boolean",
     &TatOrvLibLibrary::__WriteCfgBool, -1},
    {"WriteCfgInteger", 3, 0, "", "Strings: TStringList; Name: string; Value: Integer",
     &TatOrvLibLibrary::__WriteCfgInteger, -1},
    {"WriteCfgString", 4, 1, "", "Strings: TStringList; Name: string; Value: string; Obj: TObject = nil",
     &TatOrvLibLibrary::__WriteCfgString, -1},
    {"AnsiCharToBytes", 1, 0, "TBytes", "", &TatOrvLibLibrary::__AnsiCharToBytes, -1},
    {"AnsiStringToBytes", 1, 0, "TBytes", "", &TatOrvLibLibrary::__AnsiStringToBytes, -1},
    {"BoolToInt", 1, 0, "Integer", "Value: Boolean", &TatOrvLibLibrary::__BoolToInt, -1},
    {"BoolToParamStr", 1, 0, "string", "Value: Boolean", &TatOrvLibLibrary::__BoolToParamStr, -1},
    {"ByteStrToInt", 2, 0, "Integer", "S: AnsiString; Len: Integer", &TatOrvLibLibrary::__ByteStrToInt, -1},
    {"ByteToAnsiChar", 1, 0, "AnsiString", "Value: Byte", &TatOrvLibLibrary::__ByteToAnsiChar, -1},
    {"DateTimeToCaption", 1, 0, "string", "DateTime: TDateTime", &TatOrvLibLibrary::__DateTimeToCaption, -1},
    {"DoubleToStr", 3, 1, "string", "X: Double; Decimals: Integer; Separator: Char = #0",
     &TatOrvLibLibrary::__DoubleToStr, -1},
    {"IntToBytes", 2, 0, "", "Value: Integer; B: array of Byte", &TatOrvLibLibrary::__IntToBytes, 1},
    {"IntToByteStr", 1, 0, "AnsiString", "Value: Integer", &TatOrvLibLibrary::__IntToByteStr, -1},
    {"IntToSet", 3, 0, "", "Value: Integer; ASet; Size: Integer", &TatOrvLibLibrary::__IntToSet, 1},
    {"IntToSignedStr", 1, 0, "string", "Value: Integer", &TatOrvLibLibrary::__IntToSignedStr, -1},
    {"IsDoubleOK", 1, 0, "Boolean", "X: Double", &TatOrvLibLibrary::__IsDoubleOK, -1},
    {"IsInteger", 1, 0, "Boolean", "Value: string", &TatOrvLibLibrary::__IsInteger, -1},
    {"IsNumeric", 1, 0, "Boolean", "Value: string", &TatOrvLibLibrary::__IsNumeric, -1},
    {"OptionEnabled", 2, 0, "Boolean", "Option: Cardinal; Options: Cardinal", &TatOrvLibLibrary::__OptionEnabled,
     -1},
    {"ParamStrToBool", 1, 0, "Boolean", "Value: string", &TatOrvLibLibrary::__ParamStrToBool, -1},
    {"Rnd", 2, 0, "Double", "Value: Double; Decimals: Integer", &TatOrvLibLibrary::__Rnd, -1},
    {"SetToInt", 2, 0, "Integer", "ASet; Size: Integer", &TatOrvLibLibrary::__SetToInt, -1},
    {"SmallIntToByteStr", 1, 0, "AnsiString", "Value: SmallInt", &TatOrvLibLibrary::__SmallIntToByteStr, -1},
    {"StreamToStr", 1, 0, "string", "Stream: TStream", &TatOrvLibLibrary::__StreamToStr, -1},
    {"StrToDouble", 3, 1, "Double", "S: string; Decimals: Integer; AutoDetectSeparator: Boolean = False",
     &TatOrvLibLibrary::__StrToDouble, -1},
    {"StrToSysFloat", 2, 1, "Double", "Value: string; Default: Double = 0", &TatOrvLibLibrary::__StrToSysFloat,
     -1},
    {"SysFloatToStr", 1, 0, "string", "Value: Extended", &TatOrvLibLibrary::__SysFloatToStr, -1},
    {"VarToInt", 1, 0, "Integer", "Value: Variant", &TatOrvLibLibrary::__VarToInt, -1},
    {"VarToDouble", 1, 0, "Double", "Value: Variant", &TatOrvLibLibrary::__VarToDouble, -1},
    {"AddBackSlash", 1, 0, "string", "AFileName: string", &TatOrvLibLibrary::__AddBackSlash, -1},
    {"AddSlash", 1, 0, "string", "AFileName: string", &TatOrvLibLibrary::__AddSlash, -1},
    {"CheckDir", 1, 0, "Boolean", "ADir: string", &TatOrvLibLibrary::__CheckDir, -1},
    {"GetDocumentsDir", 0, 0, "string", "", &TatOrvLibLibrary::__GetDocumentsDir, -1},
    {"GetEncodingByName", 1, 0, "TEncoding", "AEncodingName: string", &TatOrvLibLibrary::__GetEncodingByName,
     -1},
    {"GetFileDate", 1, 0, "TDateTime", "AFileName: string", &TatOrvLibLibrary::__GetFileDate, -1},
    {"GetFiles", 1, 0, "string", "AFilter: string", &TatOrvLibLibrary::__GetFiles, -1},
    {"GetPublicDir", 0, 0, "string", "", &TatOrvLibLibrary::__GetPublicDir, -1},
    {"GetRelativeFileName", 2, 0, "string", "RootDir: string; FileName: string",
     &TatOrvLibLibrary::__GetRelativeFileName, -1},
    {"GetUserTempDir", 0, 0, "string", "", &TatOrvLibLibrary::__GetUserTempDir, -1},
    {"IsNetworkFile", 1, 0, "Boolean", "AFileName: string", &TatOrvLibLibrary::__IsNetworkFile, -1},
    {"ParentDir", 1, 0, "string", "AFileName: string", &TatOrvLibLibrary::__ParentDir, -1},
    {"PathExists", 1, 0, "Boolean", "Name: string", &TatOrvLibLibrary::__PathExists, -1},
    {"PathIsRelative", 1, 0, "Boolean", "APath: string", &TatOrvLibLibrary::__PathIsRelative, -1},
    {"StrToFileName", 1, 0, "string", "S: string", &TatOrvLibLibrary::__StrToFileName, -1},
    {"IsDirectoryWriteable", 1, 0, "Boolean", "ADir: string", &TatOrvLibLibrary::__IsDirectoryWriteable, -1},
    {"IsInternetConnected", 0, 0, "Boolean", "", &TatOrvLibLibrary::__IsInternetConnected, -1},
    {"EncodeProdVersion", 4, 0, "TProductVersion",
     "Major: Cardinal; Minor: Cardinal; Release: Cardinal; Build: Cardinal", &TatOrvLibLibrary::__EncodeProdVersion,
     -1},
    {"GetAppVersion", 1, 0, "TProductVersion", "ExeName: string", &TatOrvLibLibrary::__GetAppVersion, -1},
    {"ProdVersionToStr", 2, 1, "string", "Version: TProductVersion; IncludeBuild: Boolean = False",
     &TatOrvLibLibrary::__ProdVersionToStr, -1},
    {"StrToProdVersion", 1, 0, "TProductVersion", "S: string", &TatOrvLibLibrary::__StrToProdVersion, -1},
    {"BackgroundToTextColor", 1, 0, "TColor", "BackgroundColor: TColor", &TatOrvLibLibrary::__BackgroundToTextColor,
     -1},
    {"ColorToAlphaColor", 1, 0, "Integer", "Value: TColor", &TatOrvLibLibrary::__ColorToAlphaColor, -1},
    {"RGBBrightness", 1, 0, "Double", "AColor: TColor", &TatOrvLibLibrary::__RGBBrightness, -1},
    {"IncreaseBrightness", 2, 0, "TColor", "AColor: TColor; Delta: Single", &TatOrvLibLibrary::__IncreaseBrightness,
     -1},
    {"SetBrightness", 2, 0, "TColor", "AColor: TColor; Brightness: Single", &TatOrvLibLibrary::__SetBrightness, -1},
    {"WordToByteStr", 1, 0, "AnsiString", "Value: Word", &TatOrvLibLibrary::__WordToByteStr, -1},
};

// Pairs the name a script uses with the colour value behind it.
struct TColorConstant
{
    const char *Name;
    TColor Value;
};

// init adds each entry as an Int64 constant.
const TColorConstant ColorConstants[] = {
    {"clOK", clOK},
    {"clCLViolated", clCLViolated},
    {"clSLViolated", clSLViolated},
    {"clRLViolated", clRLViolated},
    {"clOrvCtrlBackground", clOrvCtrlBackground},
    {"clOrvSelected", clOrvSelected},
    {"clOrvCorpRed", clOrvCorpRed},
    {"clOrvOrange", clOrvOrange},
};

} // namespace

// ---- TProductVersionWrapper ----

TProductVersionWrapper::TProductVersionWrapper(const TProductVersion &Version)
    : FMajor(Version.Major), FMinor(Version.Minor), FRelease(Version.Release), FBuild(Version.Build)
{
}

// Copies the four fields back into a plain TProductVersion.
TProductVersion TProductVersionWrapper::ObjToRec() const
{
    return TProductVersion{FMajor, FMinor, FRelease, FBuild};
}

Value TProductVersionWrapper::ToValue(const scr::RecordType &Type) const
{
    // The field names match the ones init gives the record type, so setField finds each of them.
    Value V = Value::record(&Type);
    V.setField(QStringLiteral("Major"), Value(FMajor));
    V.setField(QStringLiteral("Minor"), Value(FMinor));
    V.setField(QStringLiteral("Release"), Value(FRelease));
    V.setField(QStringLiteral("Build"), Value(FBuild));
    return V;
}

TProductVersionWrapper TProductVersionWrapper::FromValue(const Value &V, int Index)
{
    // Accepts only a record whose type name equals TProductVersion, ignoring case; anything else
    // is an argument error for Index.
    if (V.kind() != Kind::Record || V.asRecord()->type->name().compare(VersionRecordName, Qt::CaseInsensitive) != 0)
        ScriptLib::argumentError(Index, VersionRecordName, V);
    // Each field is read as Int64 and cut to 32 bits unsigned: -1 becomes 4294967295.
    auto field = [&V](const char *Name) { return quint32(V.field(QString::fromLatin1(Name)).toInt64()); };
    return TProductVersionWrapper(TProductVersion{field("Major"), field("Minor"), field("Release"), field("Build")});
}

// ---- TatOrvLibLibrary ----

QString TatOrvLibLibrary::libraryName() const
{
    return QStringLiteral("OrvLib");
}

void TatOrvLibLibrary::init(scr::Scripter &S)
{
    // The checks keep a second init, or a library that defined these first, from defining them
    // again.
    if (!S.findRecord(VersionRecordName)) {
        scr::RecordType &Version = S.defineRecord(VersionRecordName);
        for (const char *Field : {"Major", "Minor", "Release", "Build"})
            Version.field(QString::fromLatin1(Field), QStringLiteral("Cardinal"));
    }
    if (!S.findClass(QStringLiteral("EVariantOverflowError")))
        S.defineExceptionClass(QStringLiteral("EVariantOverflowError"));
    if (!S.findClass(QStringLiteral("TEncoding")))
        S.defineClass(QStringLiteral("TEncoding"), S.findClass(QStringLiteral("TObject"))).sharedByHost();

    for (const TRoutine &R : Routines) {
        // The member pointer is copied into the lambda and this is captured, so each routine calls
        // the member on this library object.
        const TWrapper Wrapper = R.Wrapper;
        S.defineRoutine(QString::fromLatin1(R.Name), R.ArgCount, R.Optional, QString::fromLatin1(R.ResultType),
                        ScriptLib::wrap([this, Wrapper](CallContext &C) { (this->*Wrapper)(C); }),
                        QString::fromLatin1(R.DeclText), R.ByRef < 0 ? QList<int>() : QList<int>{R.ByRef});
    }
    for (const TColorConstant &K : ColorConstants)
        S.addConstant(QString::fromLatin1(K.Name), Value(qint64(K.Value)));
}

// ---- Strings and name=value lists ----

void TatOrvLibLibrary::__AddDistinctStringListItem(CallContext &C)
{
    // Argument 0 must be a TStringList (or TStrings) object; the returned Integer is passed
    // through as it is.
    C.setResult(AddDistinctStringListItem(ScriptLib::stringListArg(C, 0), C.string(1)));
}

void TatOrvLibLibrary::__Capitalize(CallContext &C)
{
    C.setResult(Capitalize(C.string(0)));
}

void TatOrvLibLibrary::__GetFirstPlaceholder(CallContext &C)
{
    // Both delimiters are read as single characters.
    C.setResult(GetFirstPlaceholder(C.string(0), C.character(1), C.character(2)));
}

void TatOrvLibLibrary::__GetNextToken(CallContext &C)
{
    QString S = C.string(0);
    // Stop is optional; when it is left out, an empty string is passed.
    C.setResult(GetNextToken(S, C.string(1), C.inputArgCount() > 2 ? C.string(2) : QString()));
    // S as GetNextToken left it goes back into argument 0, which the table marks as by reference.
    ScriptLib::writeBack(C, 0, Value(S));
}

void TatOrvLibLibrary::__IsEmptyString(CallContext &C)
{
    C.setResult(IsEmptyString(C.string(0)));
}

// A width that may make a text: at most the longest text a script may make.
static qint32 textWidth(CallContext &C, int I)
{
    // The width is checked against the text limit before PadLeft or PadRight builds any text.
    const qint32 Width = C.integer(I);
    scr::checkLength(Width, scr::MaxTextLength);
    return Width;
}

void TatOrvLibLibrary::__PadLeft(CallContext &C)
{
    // PaddingChar defaults to a space when it is left out.
    C.setResult(PadLeft(C.string(0), textWidth(C, 1), C.inputArgCount() > 2 ? C.character(2) : QLatin1Char(' ')));
}

void TatOrvLibLibrary::__PadRight(CallContext &C)
{
    C.setResult(PadRight(C.string(0), textWidth(C, 1), C.inputArgCount() > 2 ? C.character(2) : QLatin1Char(' ')));
}

void TatOrvLibLibrary::__ReadCfgBool(CallContext &C)
{
    // ADefault is read as a Boolean and returned when the list does not give a value.
    C.setResult(ReadCfgBool(ScriptLib::stringListArg(C, 0), C.string(1), C.boolean(2)));
}

void TatOrvLibLibrary::__ReadCfgInteger(CallContext &C)
{
    C.setResult(ReadCfgInteger(ScriptLib::stringListArg(C, 0), C.string(1), C.integer(2)));
}

void TatOrvLibLibrary::__ReadCfgString(CallContext &C)
{
    C.setResult(ReadCfgString(ScriptLib::stringListArg(C, 0), C.string(1), C.string(2)));
}

void TatOrvLibLibrary::__RemoveEmptyStrings(CallContext &C)
{
    // The list is changed in place; no result is set.
    RemoveEmptyStrings(ScriptLib::stringListArg(C, 0), C.boolean(1));
}

void TatOrvLibLibrary::__SeparatorStrToArray(CallContext &C)
{
    QStringList Values;
    // Values starts empty and is filled by the split, which also gets rtl::ScriptTextLimit.
    SeparatorStrToArray(C.string(0), C.character(1), Values, rtl::ScriptTextLimit);
    // The filled array goes back into argument 2, converted to the kind of that variable.
    ScriptLib::writeBack(C, 2, Value::fromStringArray(Values));
}

void TatOrvLibLibrary::__SubString(CallContext &C)
{
    C.setResult(SubString(C.string(0), C.integer(1), C.character(2)));
}

void TatOrvLibLibrary::__TitleCase(CallContext &C)
{
    C.setResult(TitleCase(C.string(0)));
}

void TatOrvLibLibrary::__WriteCfgBool(CallContext &C)
{
    WriteCfgBool(ScriptLib::stringListArg(C, 0), C.string(1), C.boolean(2));
}

void TatOrvLibLibrary::__WriteCfgInteger(CallContext &C)
{
    WriteCfgInteger(ScriptLib::stringListArg(C, 0), C.string(1), C.integer(2));
}

void TatOrvLibLibrary::__WriteCfgString(CallContext &C)
{
    // The line's object is kept as the script value, as TStringList.AddObject keeps it.
    const Value Obj = C.inputArgCount() > 3 ? ScriptLib::objectArg(C, 3) : Value::nil();
    // An absent or nil Obj is stored as an empty QVariant instead of a wrapped nil.
    WriteCfgString(ScriptLib::stringListArg(C, 0), C.string(1), C.string(2),
                   Obj.isNil() ? QVariant() : QVariant::fromValue(Obj));
}

// ---- Numbers, byte strings and conversions ----

void TatOrvLibLibrary::__AnsiCharToBytes(CallContext &C)
{
    // left(1) keeps the first byte only; an empty text gives no bytes.
    C.setResult(Value::fromBytes(C.ansi(0).left(1)));
}

void TatOrvLibLibrary::__AnsiStringToBytes(CallContext &C)
{
    C.setResult(Value::fromBytes(C.ansi(0)));
}

void TatOrvLibLibrary::__BoolToInt(CallContext &C)
{
    C.setResult(BoolToInt(C.boolean(0)));
}

void TatOrvLibLibrary::__BoolToParamStr(CallContext &C)
{
    C.setResult(BoolToParamStr(C.boolean(0)));
}

void TatOrvLibLibrary::__ByteStrToInt(CallContext &C)
{
    // Len is passed through as it is.
    C.setResult(ByteStrToInt(C.ansi(0), C.integer(1)));
}

void TatOrvLibLibrary::__ByteToAnsiChar(CallContext &C)
{
    // The Int64 is cut to 8 bits: 257 becomes 1.
    C.setResult(Value::ansi(QByteArray(1, ByteToAnsiChar(quint8(C.int64(0))))));
}

void TatOrvLibLibrary::__DateTimeToCaption(CallContext &C)
{
    C.setResult(DateTimeToCaption(C.number(0)));
}

void TatOrvLibLibrary::__DoubleToStr(CallContext &C)
{
    // The separator defaults to #0 when it is left out.
    C.setResult(DoubleToStr(C.number(0), C.integer(1), C.inputArgCount() > 2 ? C.character(2) : QChar(0)));
}

void TatOrvLibLibrary::__IntToBytes(CallContext &C)
{
    // The variable's bytes are read first, so IntToBytes works on its current contents; the result
    // takes the variable's shape again.
    QByteArray B = C.arg(1).toBytes();
    IntToBytes(C.integer(0), B);
    ScriptLib::writeBack(C, 1, ScriptLib::bytesLike(C.arg(1), B));
}

void TatOrvLibLibrary::__IntToByteStr(CallContext &C)
{
    C.setResult(Value::ansi(IntToByteStr(C.integer(0))));
}

void TatOrvLibLibrary::__IntToSet(CallContext &C)
{
    // A set travels as a 32-bit mask (read back as a signed 32-bit value, so an Integer
    // variable keeps its range); Size above 4 cannot reach beyond it. The set takes the new
    // value whole: the bytes above Size are cleared, not kept.
    const qint32 Size = C.integer(2);
    // With Size at most 0 the set keeps the passed value; otherwise it starts from 0.
    quint32 Set = Size > 0 ? 0 : quint32(C.int64(1));
    // Size is capped at 4 bytes, so Size 8 works as 4.
    IntToSet(C.integer(0), &Set, qMin(Size, 4));
    ScriptLib::writeBack(C, 1, Value(qint32(Set)));
}

void TatOrvLibLibrary::__IntToSignedStr(CallContext &C)
{
    C.setResult(IntToSignedStr(C.integer(0)));
}

void TatOrvLibLibrary::__IsDoubleOK(CallContext &C)
{
    C.setResult(IsDoubleOK(C.number(0)));
}

void TatOrvLibLibrary::__IsInteger(CallContext &C)
{
    C.setResult(IsInteger(C.string(0)));
}

void TatOrvLibLibrary::__IsNumeric(CallContext &C)
{
    C.setResult(IsNumeric(C.string(0)));
}

void TatOrvLibLibrary::__OptionEnabled(CallContext &C)
{
    // Both Cardinals are cut to 32 bits.
    C.setResult(OptionEnabled(quint32(C.int64(0)), quint32(C.int64(1))));
}

void TatOrvLibLibrary::__ParamStrToBool(CallContext &C)
{
    C.setResult(ParamStrToBool(C.string(0)));
}

void TatOrvLibLibrary::__Rnd(CallContext &C)
{
    C.setResult(Rnd(C.number(0), C.integer(1)));
}

void TatOrvLibLibrary::__SetToInt(CallContext &C)
{
    const quint32 Set = quint32(C.int64(0));
    // Size is capped at 4 bytes, as in IntToSet.
    C.setResult(SetToInt(&Set, qMin(C.integer(1), 4)));
}

void TatOrvLibLibrary::__SmallIntToByteStr(CallContext &C)
{
    // The value is cut to 16 bits signed: 40000 becomes -25536.
    C.setResult(Value::ansi(SmallIntToByteStr(qint16(C.int64(0)))));
}

void TatOrvLibLibrary::__StreamToStr(CallContext &C)
{
    // Argument 0 must be a TStream object.
    C.setResult(StreamToStr(ScriptLib::streamArg(C, 0)));
}

void TatOrvLibLibrary::__StrToDouble(CallContext &C)
{
    // The last argument picks the form: a Boolean the auto-detecting one, anything else the one
    // with settings, except a number as second argument, which is Decimals as declared.
    const QString S = C.string(0);
    // The index of the last argument given: 1 for two arguments, 2 for three.
    const int Last = C.inputArgCount() - 1;
    TFormatSettings Settings;
    const TStrToDoubleLast Form = strToDoubleLast(C.arg(Last), Settings);
    double Result = 0;
    // With two arguments: StrToDouble(S, True) auto-detects, StrToDouble(S, Settings) uses the
    // settings, and StrToDouble(S, 2) takes 2 as Decimals with auto-detection off.
    if (Last == 1) {
        switch (Form) {
        case TStrToDoubleLast::AutoDetect: Result = StrToDouble(S, C.boolean(1)); break;
        case TStrToDoubleLast::Settings: Result = StrToDouble(S, Settings); break;
        case TStrToDoubleLast::Number: Result = StrToDouble(S, C.integer(1), false); break;
        }
    } else {
        // With three arguments, Decimals is argument 1. A third argument that is a Boolean
        // auto-detects; any other value, a number included, goes through the settings form, which
        // strToDoubleLast has reset to empty for a non-settings value.
        const qint32 Decimals = C.integer(1);
        Result = Form == TStrToDoubleLast::AutoDetect ? StrToDouble(S, Decimals, C.boolean(2))
                                                      : StrToDouble(S, Decimals, Settings);
    }
    C.setResult(Result);
}

void TatOrvLibLibrary::__StrToSysFloat(CallContext &C)
{
    // The default is 0 when it is left out.
    C.setResult(StrToSysFloat(C.string(0), C.inputArgCount() > 1 ? C.number(1) : 0.0));
}

void TatOrvLibLibrary::__SysFloatToStr(CallContext &C)
{
    C.setResult(SysFloatToStr(C.number(0)));
}

void TatOrvLibLibrary::__VarToInt(CallContext &C)
{
    // toVariant keeps the argument's kind, so VarToInt sees a number or a text as given.
    C.setResult(VarToInt(toVariant(C.arg(0))));
}

void TatOrvLibLibrary::__VarToDouble(CallContext &C)
{
    C.setResult(VarToDouble(toVariant(C.arg(0))));
}

// ---- Paths, folders and files ----

void TatOrvLibLibrary::__AddBackSlash(CallContext &C)
{
    C.setResult(AddBackSlash(C.string(0)));
}

void TatOrvLibLibrary::__AddSlash(CallContext &C)
{
    C.setResult(AddSlash(C.string(0)));
}

void TatOrvLibLibrary::__CheckDir(CallContext &C)
{
    C.setResult(CheckDir(C.string(0)));
}

void TatOrvLibLibrary::__GetDocumentsDir(CallContext &C)
{
    C.setResult(GetDocumentsDir());
}

void TatOrvLibLibrary::__GetEncodingByName(CallContext &C)
{
    // Encodings are shared and live until the program ends: the script never owns one.
    C.setResult(Value::object(C.scripter().findClass(QStringLiteral("TEncoding")),
                              static_cast<void *>(GetEncodingByName(C.string(0)))));
}

void TatOrvLibLibrary::__GetFileDate(CallContext &C)
{
    // Returned as a DateTime value, so the script sees a TDateTime instead of a Double.
    C.setResult(Value::dateTime(GetFileDate(C.string(0))));
}

void TatOrvLibLibrary::__GetFiles(CallContext &C)
{
    // Returns a single string, as the table declares.
    C.setResult(GetFiles(C.string(0)));
}

void TatOrvLibLibrary::__GetPublicDir(CallContext &C)
{
    C.setResult(GetPublicDir());
}

void TatOrvLibLibrary::__GetRelativeFileName(CallContext &C)
{
    C.setResult(GetRelativeFileName(C.string(0), C.string(1)));
}

void TatOrvLibLibrary::__GetUserTempDir(CallContext &C)
{
    C.setResult(GetUserTempDir());
}

void TatOrvLibLibrary::__IsNetworkFile(CallContext &C)
{
    C.setResult(IsNetworkFile(C.string(0)));
}

void TatOrvLibLibrary::__ParentDir(CallContext &C)
{
    C.setResult(ParentDir(C.string(0)));
}

void TatOrvLibLibrary::__PathExists(CallContext &C)
{
    C.setResult(PathExists(C.string(0)));
}

void TatOrvLibLibrary::__PathIsRelative(CallContext &C)
{
    C.setResult(PathIsRelative(C.string(0)));
}

void TatOrvLibLibrary::__StrToFileName(CallContext &C)
{
    C.setResult(StrToFileName(C.string(0)));
}

void TatOrvLibLibrary::__IsDirectoryWriteable(CallContext &C)
{
    C.setResult(IsDirectoryWriteable(C.string(0)));
}

void TatOrvLibLibrary::__IsInternetConnected(CallContext &C)
{
    C.setResult(IsInternetConnected());
}

// ---- Product versions and colours ----

void TatOrvLibLibrary::__EncodeProdVersion(CallContext &C)
{
    // Each Cardinal is cut to 32 bits before it is encoded.
    returnVersion(C, EncodeProdVersion(quint32(C.int64(0)), quint32(C.int64(1)), quint32(C.int64(2)),
                                       quint32(C.int64(3))));
}

void TatOrvLibLibrary::__GetAppVersion(CallContext &C)
{
    returnVersion(C, GetAppVersion(C.string(0)));
}

void TatOrvLibLibrary::__ProdVersionToStr(CallContext &C)
{
    // Argument 0 must be a TProductVersion record, and the error names argument 0.
    const TProductVersion Version = TProductVersionWrapper::FromValue(C.arg(0), 0).ObjToRec();
    // IncludeBuild defaults to false; the && keeps argument 1 from being read when it is absent.
    C.setResult(ProdVersionToStr(Version, C.inputArgCount() > 1 && C.boolean(1)));
}

void TatOrvLibLibrary::__StrToProdVersion(CallContext &C)
{
    returnVersion(C, StrToProdVersion(C.string(0)));
}

void TatOrvLibLibrary::__BackgroundToTextColor(CallContext &C)
{
    // The TColor result is returned as a signed 32-bit Integer.
    C.setResult(qint32(BackgroundToTextColor(TColor(C.int64(0)))));
}

void TatOrvLibLibrary::__ColorToAlphaColor(CallContext &C)
{
    C.setResult(qint32(ColorToAlphaColor(TColor(C.int64(0)))));
}

void TatOrvLibLibrary::__RGBBrightness(CallContext &C)
{
    // The brightness is widened to double for the script's Double result.
    C.setResult(double(RGBBrightness(TColor(C.int64(0)))));
}

void TatOrvLibLibrary::__IncreaseBrightness(CallContext &C)
{
    // Delta is narrowed to float, the declared Single.
    C.setResult(qint32(IncreaseBrightness(TColor(C.int64(0)), float(C.number(1)))));
}

void TatOrvLibLibrary::__SetBrightness(CallContext &C)
{
    C.setResult(qint32(SetBrightness(TColor(C.int64(0)), float(C.number(1)))));
}

void TatOrvLibLibrary::__WordToByteStr(CallContext &C)
{
    // The value is cut to 16 bits unsigned: 70000 becomes 4464.
    C.setResult(Value::ansi(WordToByteStr(quint16(C.int64(0)))));
}

void RegisterOrvLibLibrary()
{
    // The factory makes a new library object each time it is called.
    scr::registerLibrary(QStringLiteral("OrvLib"), [] { return std::make_unique<TatOrvLibLibrary>(); });
}
