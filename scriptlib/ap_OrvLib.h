#pragma once

// The script library "OrvLib": the base library's plain routines (paths, strings, name=value
// lists, numbers, byte strings, versions, colours), the record TProductVersion and eight colour
// constants, for scripters that load it by name.

#include "base/OrvLib.h"

#include "script/Library.h"

namespace scr {
class CallContext;
class RecordType;
class Value;
} // namespace scr

// A TProductVersion on its way between a script and the base routines. Scripts hold a version
// as a record value of the type "TProductVersion" (fields Major, Minor, Release, Build), so
// every result is a value of its own and nothing is left for anyone to free.
class TProductVersionWrapper
{
public:
    explicit TProductVersionWrapper(const TProductVersion &Version);

    TProductVersion ObjToRec() const;
    // A record value of Type, which must be the scripter's "TProductVersion".
    scr::Value ToValue(const scr::RecordType &Type) const;
    // Reads the four fields of a TProductVersion record by name; any other value (nil, a number,
    // another record or object) is a script error naming argument Index.
    static TProductVersionWrapper FromValue(const scr::Value &Value, int Index);

private:
    quint32 FMajor;
    quint32 FMinor;
    quint32 FRelease;
    quint32 FBuild;
};

// One wrapper per routine, named after it with two leading underscores. Wrappers read the
// arguments by position, convert them, call the base routine and hand back the result, then the
// by-reference argument (in the kind of the variable the script passed). Errors of conversion,
// of object arguments (nil, freed or of another class) and of the base routines end the call
// as script run-time errors.
class TatOrvLibLibrary : public scr::Library
{
public:
    void init(scr::Scripter &Scripter) override;
    QString libraryName() const override;

    // Strings and name=value lists.
    void __AddDistinctStringListItem(scr::CallContext &C);
    void __Capitalize(scr::CallContext &C);
    void __GetFirstPlaceholder(scr::CallContext &C);
    void __GetNextToken(scr::CallContext &C);
    void __IsEmptyString(scr::CallContext &C);
    void __PadLeft(scr::CallContext &C);
    void __PadRight(scr::CallContext &C);
    void __ReadCfgBool(scr::CallContext &C);
    void __ReadCfgInteger(scr::CallContext &C);
    void __ReadCfgString(scr::CallContext &C);
    void __RemoveEmptyStrings(scr::CallContext &C);
    void __SeparatorStrToArray(scr::CallContext &C);
    void __SubString(scr::CallContext &C);
    void __TitleCase(scr::CallContext &C);
    void __WriteCfgBool(scr::CallContext &C);
    void __WriteCfgInteger(scr::CallContext &C);
    void __WriteCfgString(scr::CallContext &C);
    // Numbers, byte strings and conversions.
    void __AnsiCharToBytes(scr::CallContext &C);
    void __AnsiStringToBytes(scr::CallContext &C);
    void __BoolToInt(scr::CallContext &C);
    void __BoolToParamStr(scr::CallContext &C);
    void __ByteStrToInt(scr::CallContext &C);
    void __ByteToAnsiChar(scr::CallContext &C);
    void __DateTimeToCaption(scr::CallContext &C);
    void __DoubleToStr(scr::CallContext &C);
    void __IntToBytes(scr::CallContext &C);
    void __IntToByteStr(scr::CallContext &C);
    void __IntToSet(scr::CallContext &C);
    void __IntToSignedStr(scr::CallContext &C);
    void __IsDoubleOK(scr::CallContext &C);
    void __IsInteger(scr::CallContext &C);
    void __IsNumeric(scr::CallContext &C);
    void __OptionEnabled(scr::CallContext &C);
    void __ParamStrToBool(scr::CallContext &C);
    void __Rnd(scr::CallContext &C);
    void __SetToInt(scr::CallContext &C);
    void __SmallIntToByteStr(scr::CallContext &C);
    void __StreamToStr(scr::CallContext &C);
    void __StrToDouble(scr::CallContext &C);
    void __StrToSysFloat(scr::CallContext &C);
    void __SysFloatToStr(scr::CallContext &C);
    void __VarToInt(scr::CallContext &C);
    void __VarToDouble(scr::CallContext &C);
    // Paths, folders and files.
    void __AddBackSlash(scr::CallContext &C);
    void __AddSlash(scr::CallContext &C);
    void __CheckDir(scr::CallContext &C);
    void __GetDocumentsDir(scr::CallContext &C);
    void __GetEncodingByName(scr::CallContext &C);
    void __GetFileDate(scr::CallContext &C);
    void __GetFiles(scr::CallContext &C);
    void __GetPublicDir(scr::CallContext &C);
    void __GetRelativeFileName(scr::CallContext &C);
    void __GetUserTempDir(scr::CallContext &C);
    void __IsNetworkFile(scr::CallContext &C);
    void __ParentDir(scr::CallContext &C);
    void __PathExists(scr::CallContext &C);
    void __PathIsRelative(scr::CallContext &C);
    void __StrToFileName(scr::CallContext &C);
    void __IsDirectoryWriteable(scr::CallContext &C);
    void __IsInternetConnected(scr::CallContext &C);
    // Product versions and colours.
    void __EncodeProdVersion(scr::CallContext &C);
    void __GetAppVersion(scr::CallContext &C);
    void __ProdVersionToStr(scr::CallContext &C);
    void __StrToProdVersion(scr::CallContext &C);
    void __BackgroundToTextColor(scr::CallContext &C);
    void __ColorToAlphaColor(scr::CallContext &C);
    void __RGBBrightness(scr::CallContext &C);
    void __IncreaseBrightness(scr::CallContext &C);
    void __SetBrightness(scr::CallContext &C);
    void __WordToByteStr(scr::CallContext &C);
};

// Adds "OrvLib" to the engine's list of libraries (explicit load). Program start and tests call
// it before creating scripters; calling it again does no harm.
void RegisterOrvLibLibrary();
