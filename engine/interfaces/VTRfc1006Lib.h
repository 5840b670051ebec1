#pragma once

#include <QByteArray>
#include <QFunctionPointer>
#include <QString>

// Rfc1006Lib, the RFC 1006 transport library: a shared library of its own beside the program,
// loaded by full path at the first call and never unloaded (it keeps threads of its own).
// The engine does not link it. Each call returns the library's result code; while the
// library cannot be loaded, every call answers -5 (general error), Status, Close and the
// accounting calls -99. The eight operations from Open to Close are all a library must offer;
// one without the accounting calls (AccountsSends false) answers them -5.
// Byte arrays are handed over as counted bytes, addresses zero-terminated.
class TRfc1006Lib
{
public:
    TRfc1006Lib() = delete;

    // "librfc1006lib.so".
    static QString FileName();
    // The folder the library is loaded from: the program's folder unless SetFolder chose one
    // (an empty folder restores the program's folder). Only a library not yet bound is affected.
    static QString Folder();
    static void SetFolder(const QString &AFolder);
    // Folder() and FileName() joined.
    static QString FilePath();
    // Loads the library file and releases it again at once; true when it could be loaded.
    static bool LibraryExists(const QString &AFilePath);
    // True when the bound library offers the accounting calls (binding it first).
    static bool AccountsSends();
    // Any symbol of the bound library (binding it first); nullptr when it has none.
    static QFunctionPointer Resolve(const char *ASymbol);

    static qint32 Open(const QByteArray &AHost, const QByteArray &ALocalTsap, const QByteArray &ARemoteTsap,
                       qint32 APort, qint32 AConnectTimeoutMs);
    static qint32 SetKeepAlive(qint32 AConnection, qint32 AIntervalMs, qint32 AIdleMs);
    static qint32 Connect(qint32 AConnection);
    static qint32 OpenServer(const QByteArray &AAddress, const QByteArray &ALocalTsap, const QByteArray &ARemoteTsap);
    static qint32 StartServer(qint32 APort, const QByteArray &ABindAddress, qint32 AMaxConnections);
    static qint32 Status(qint32 AConnection);
    static qint32 Tx(qint32 AConnection, const QByteArray &AData, qint32 ATimeoutMs);
    static qint32 Close(qint32 AConnection);

    // Accounting of sends by the numbers the library gives each TSDU it takes (see
    // Rfc1006TxProgress and the calls after it).
    struct TTxProgress
    {
        quint64 LastTaken = 0;
        quint64 LastWritten = 0;
        quint64 LastAcked = 0;
        quint64 QueuedBytes = 0;
    };
    static qint32 TxProgress(qint32 AConnection, TTxProgress &AProgress);
    // 1 with the next range of TSDUs a lost link took, 2 with one that may have arrived, 0 when
    // there is none.
    static qint32 TxLost(qint32 AConnection, quint64 &AFirst, quint64 &ALast);
    static qint32 TxWithdraw(qint32 AConnection, quint64 ATsdu);
    static qint32 Disconnect(qint32 AConnection);
    static qint32 Drain(qint32 AConnection, qint32 ATimeoutMs);
};
