/*
 * Binds the RFC 1006 transport library at run time and forwards each static call of TRfc1006Lib to
 * it. calls() loads the file at FilePath() on first use and resolves the eight required entry
 * points into one static TCalls. Only then does it record the QLibrary as bound; until that
 * succeeds, every call tries the load again. The five accounting entry points form an optional
 * group. Each wrapper passes Qt byte arrays as pointer and length pairs and answers a fixed code
 * while nothing is bound.
 */
#include "engine/interfaces/VTRfc1006Lib.h"

#include "rfc1006/Rfc1006Lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

#include <dlfcn.h>

namespace {

// Answered by most wrappers while unbound, and by accounting calls of a bound library without
// them.
constexpr qint32 GeneralError = -5;
// Answered by Status, Close and the accounting calls while nothing is bound.
constexpr qint32 InvalidConnection = -99;

// The library's own declarations give the types; nothing of it is linked.
struct TCalls
{
    // The first eight are required; a library missing any of them is not bound.
    decltype(&Rfc1006Open) Open = nullptr;
    decltype(&Rfc1006SetKeepAlive) SetKeepAlive = nullptr;
    decltype(&Rfc1006Connect) Connect = nullptr;
    decltype(&Rfc1006OpenServer) OpenServer = nullptr;
    decltype(&Rfc1006StartServer) StartServer = nullptr;
    decltype(&Rfc1006GetStatus) GetStatus = nullptr;
    decltype(&Rfc1006Tx) Tx = nullptr;
    decltype(&Rfc1006Close) Close = nullptr;
    // The accounting calls: all or none.
    decltype(&Rfc1006TxProgress) TxProgress = nullptr;
    decltype(&Rfc1006TxLost) TxLost = nullptr;
    decltype(&Rfc1006TxWithdraw) TxWithdraw = nullptr;
    decltype(&Rfc1006Disconnect) Disconnect = nullptr;
    decltype(&Rfc1006Drain) Drain = nullptr;
};

QString &folderChoice()
{
    // Empty means the program's folder; see Folder().
    static QString Folder;
    return Folder;
}

// The loaded library; deliberately never freed, so it is never unloaded.
QLibrary *&boundLibrary()
{
    // Non-null only after a complete bind, and from then on calls() returns the filled Calls
    // without loading again.
    static QLibrary *Library = nullptr;
    return Library;
}

template <class T>
bool resolveInto(QLibrary &ALibrary, const char *ASymbol, T &ACall)
{
    // Casts the untyped symbol address to the exact type taken from the library's declaration;
    // nullptr when the symbol is absent.
    ACall = reinterpret_cast<T>(ALibrary.resolve(ASymbol));
    return ACall != nullptr;
}

// The bound calls; nullptr while the library cannot be loaded (tried again at the next call).
const TCalls *calls()
{
    static TCalls Calls;
    if (boundLibrary())
        return &Calls;
    // Built anew for each unbound attempt from the current FilePath(), so a SetFolder before the
    // first successful bind takes effect.
    auto *Library = new QLibrary(TRfc1006Lib::FilePath());
    TCalls Bound;
    // The && chain stops at the first symbol that is missing, leaving the rest of Bound null.
    const bool Complete = Library->load() && resolveInto(*Library, "Rfc1006Open", Bound.Open)
                          && resolveInto(*Library, "Rfc1006SetKeepAlive", Bound.SetKeepAlive)
                          && resolveInto(*Library, "Rfc1006Connect", Bound.Connect)
                          && resolveInto(*Library, "Rfc1006OpenServer", Bound.OpenServer)
                          && resolveInto(*Library, "Rfc1006StartServer", Bound.StartServer)
                          && resolveInto(*Library, "Rfc1006GetStatus", Bound.GetStatus)
                          && resolveInto(*Library, "Rfc1006Tx", Bound.Tx)
                          && resolveInto(*Library, "Rfc1006Close", Bound.Close);
    if (!Complete) {
        if (Library->isLoaded())
            Library->unload();
        // Nothing of a failed attempt is kept; the next call starts over.
        delete Library;
        return nullptr;
    }
    const bool Accounts = resolveInto(*Library, "Rfc1006TxProgress", Bound.TxProgress)
                          && resolveInto(*Library, "Rfc1006TxLost", Bound.TxLost)
                          && resolveInto(*Library, "Rfc1006TxWithdraw", Bound.TxWithdraw)
                          && resolveInto(*Library, "Rfc1006Disconnect", Bound.Disconnect)
                          && resolveInto(*Library, "Rfc1006Drain", Bound.Drain);
    // Only TxProgress is cleared: it is the one flag that accounting and AccountsSends test, so no
    // other accounting pointer is called when it is null.
    if (!Accounts)
        Bound.TxProgress = nullptr;
    // Calls is filled before the pointer is published, so a bound library always has complete
    // calls.
    Calls = Bound;
    boundLibrary() = Library;
    return &Calls;
}

// An accounting call: -99 while no library is bound, -5 when the bound one lacks them.
template <class TCall>
qint32 accounting(TCall ACall)
{
    const TCalls *C = calls();
    // The lambda receives the bound calls and returns the library's own result code.
    return !C ? InvalidConnection : !C->TxProgress ? GeneralError : ACall(*C);
}

} // namespace

QString TRfc1006Lib::FileName()
{
    return QStringLiteral("librfc1006lib.so");
}

QString TRfc1006Lib::Folder()
{
    // An empty choice, including one set by SetFolder(""), falls back to the program's folder.
    return folderChoice().isEmpty() ? QCoreApplication::applicationDirPath() : folderChoice();
}

void TRfc1006Lib::SetFolder(const QString &AFolder)
{
    folderChoice() = AFolder;
}

QString TRfc1006Lib::FilePath()
{
    // For example, folder "/opt/vt" gives "/opt/vt/librfc1006lib.so".
    return QDir(Folder()).filePath(FileName());
}

// Through the dynamic loader itself, which counts each load: QLibrary keeps one handle per file
// name, and releasing it here would unload the bound library as well.
bool TRfc1006Lib::LibraryExists(const QString &AFilePath)
{
    // RTLD_LOCAL keeps the file's symbols out of the global namespace during this short check.
    void *Handle = dlopen(QFile::encodeName(AFilePath).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!Handle)
        return false;
    dlclose(Handle);
    return true;
}

bool TRfc1006Lib::AccountsSends()
{
    // Binds the library as a side effect when it is not bound yet.
    const TCalls *C = calls();
    return C && C->TxProgress;
}

QFunctionPointer TRfc1006Lib::Resolve(const char *ASymbol)
{
    // Bound through calls() first, then looked up by name in the same QLibrary; nullptr also when
    // that symbol is missing.
    return calls() ? boundLibrary()->resolve(ASymbol) : nullptr;
}

qint32 TRfc1006Lib::Open(const QByteArray &AHost, const QByteArray &ALocalTsap, const QByteArray &ARemoteTsap,
                         qint32 APort, qint32 AConnectTimeoutMs)
{
    const TCalls *C = calls();
    // Host is handed over zero-terminated; both TSAPs are counted, so they may hold zero bytes.
    return C ? C->Open(AHost.constData(), ALocalTsap.constData(), int32_t(ALocalTsap.size()),
                       ARemoteTsap.constData(), int32_t(ARemoteTsap.size()), APort, AConnectTimeoutMs)
             : GeneralError;
}

qint32 TRfc1006Lib::SetKeepAlive(qint32 AConnection, qint32 AIntervalMs, qint32 AIdleMs)
{
    const TCalls *C = calls();
    return C ? C->SetKeepAlive(AConnection, AIntervalMs, AIdleMs) : GeneralError;
}

qint32 TRfc1006Lib::Connect(qint32 AConnection)
{
    const TCalls *C = calls();
    return C ? C->Connect(AConnection) : GeneralError;
}

qint32 TRfc1006Lib::OpenServer(const QByteArray &AAddress, const QByteArray &ALocalTsap,
                               const QByteArray &ARemoteTsap)
{
    const TCalls *C = calls();
    // Same argument form as Open, without a port or timeout.
    return C ? C->OpenServer(AAddress.constData(), ALocalTsap.constData(), int32_t(ALocalTsap.size()),
                             ARemoteTsap.constData(), int32_t(ARemoteTsap.size()))
             : GeneralError;
}

qint32 TRfc1006Lib::StartServer(qint32 APort, const QByteArray &ABindAddress, qint32 AMaxConnections)
{
    const TCalls *C = calls();
    // The bind address is handed over zero-terminated.
    return C ? C->StartServer(APort, ABindAddress.constData(), AMaxConnections) : GeneralError;
}

qint32 TRfc1006Lib::Status(qint32 AConnection)
{
    const TCalls *C = calls();
    return C ? C->GetStatus(AConnection) : InvalidConnection;
}

qint32 TRfc1006Lib::Tx(qint32 AConnection, const QByteArray &AData, qint32 ATimeoutMs)
{
    const TCalls *C = calls();
    return C ? C->Tx(AConnection, AData.constData(), int32_t(AData.size()), ATimeoutMs) : GeneralError;
}

qint32 TRfc1006Lib::Close(qint32 AConnection)
{
    const TCalls *C = calls();
    return C ? C->Close(AConnection) : InvalidConnection;
}

qint32 TRfc1006Lib::TxProgress(qint32 AConnection, TTxProgress &AProgress)
{
    // Zero-initialised, so AProgress is all zero when the call is not made (unbound or no
    // accounting).
    uint64_t Taken = 0, Written = 0, Acked = 0, Queued = 0;
    const qint32 Result =
        accounting([&](const TCalls &C) { return C.TxProgress(AConnection, &Taken, &Written, &Acked, &Queued); });
    AProgress = {Taken, Written, Acked, Queued};
    return Result;
}

qint32 TRfc1006Lib::TxLost(qint32 AConnection, quint64 &AFirst, quint64 &ALast)
{
    // Zero-initialised; AFirst and ALast stay 0 when the call is not made.
    uint64_t First = 0, Last = 0;
    const qint32 Result = accounting([&](const TCalls &C) { return C.TxLost(AConnection, &First, &Last); });
    AFirst = First;
    ALast = Last;
    return Result;
}

qint32 TRfc1006Lib::TxWithdraw(qint32 AConnection, quint64 ATsdu)
{
    return accounting([&](const TCalls &C) { return C.TxWithdraw(AConnection, ATsdu); });
}

qint32 TRfc1006Lib::Disconnect(qint32 AConnection)
{
    return accounting([&](const TCalls &C) { return C.Disconnect(AConnection); });
}

qint32 TRfc1006Lib::Drain(qint32 AConnection, qint32 ATimeoutMs)
{
    return accounting([&](const TCalls &C) { return C.Drain(AConnection, ATimeoutMs); });
}
