#pragma once

#include "aklan/AklanSCom.h"
#include "aklan/AklanTelegram.h"

#include <QByteArrayList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The settings of one AK LAN connection, as the finder reads them from the ini file.
struct TAklanConnectionSettings
{
    QString Name;
    QString IniFile;
    bool Server = false;
    QString Host; // client: partner to connect to; server: address to listen on (empty: all)
    quint16 Port = 0; // server: 0 lets the system choose
    qint32 SpoolLimit = 1000;
    qint32 MaxTelegramSize = TAklanTelegram::DefaultMaxSize;
    qint32 HandshakeTimeoutMS = 10000; // from the TCP connect to the partner's Hello
};

// The connection object over TCP. A server listens and takes one partner at a time (a
// further partner is refused while one is connected; one that has not said Hello yet is
// replaced by the next); a client connects to its partner at each Open. Neither reconnects
// by itself: a lost connection is reported and the next Open tries again. A partner that
// has not said Hello within the handshake time-out is dropped (for a client: a failed
// connection), so a silent peer never keeps a connection half open.
//
// A partner that breaks the protocol (malformed or oversized telegram, data before Hello)
// is disconnected and the loss reported, and so is a partner that leaves more than
// WriteBufferLimit bytes unread when a telegram is to be written (whatever MaxTelegramSize:
// a connection holds at most that and one telegram). Free it with Release, never with delete.
//
// Sends spooled while not connected outlive the object, as they outlive a client of the
// component's server: the next object for the same connection (ini file and name) takes them
// over unless DeleteSpool discarded them.
class TAklanConnection : public IAklanSCom
{
    Q_OBJECT

public:
    static constexpr qint64 WriteBufferLimit = 16 * 1024 * 1024;
    // The most a connection takes from the system at once, and holds while paused.
    static constexpr qint64 ReadBufferSize = 256 * 1024;

    explicit TAklanConnection(const TAklanConnectionSettings &ASettings);
    ~TAklanConnection() override;

    // Detaches every event receiver, closes and frees the object (later when it is inside
    // one of its own socket notifications).
    static void Release(TAklanConnection *AConnection);

    void Open() override;
    void Close() override;
    void SendDataRequest(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                         qint32 SpoolFlag, qint32 TimeOutSec) override;
    void SendMessage(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                     qint32 SpoolFlag, qint32 TimeOutSec) override;
    void SendDataReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId) override;
    void SendMessageReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId) override;
    void DeleteSpool(qint32 EntryCount) override;
    void PauseReading(bool APaused) override;
    int DrainDescriptor() const override;
    bool DrainWriting() const override;
    void DrainStep(const std::function<void(int AKind, qint16 AId)> &AReceived) override;

    QString connectionName() const override { return FSettings.Name; }
    QString iniFile() const override { return FSettings.IniFile; }
    QString connectionStateString() const override;
    qint32 connectionState() const override { return FState; }
    qint32 spoolCount() const override { return qint32(FSpool.size()); }

    // The port a server listens on (the chosen one for port 0); 0 when not listening.
    quint16 ListenPort() const;

private:
    // Counts the socket notifications being handled, so that a Release from inside one of
    // them frees the object only after it returned.
    class TDispatch
    {
    public:
        explicit TDispatch(TAklanConnection *C) : FConnection(C) { ++FConnection->FDispatching; }
        ~TDispatch() { --FConnection->FDispatching; }

    private:
        TAklanConnection *FConnection;
    };
    // Counts the calls being served: what happens during one of them (a write that fails)
    // is reported from the event loop afterwards.
    class TCall
    {
    public:
        explicit TCall(TAklanConnection *C) : FConnection(C) { ++FConnection->FInCall; }
        ~TCall() { --FConnection->FInCall; }

    private:
        TAklanConnection *FConnection;
    };

    void Send(TAklanTelegram::TKind Kind, const QString &Channel, const QString &VCode, const QString &Data,
              qint16 Id);
    // False when the frame was not handed to the socket (the partner is dropped).
    bool Write(const QByteArray &Frame);
    void FlushSpool();
    void NewConnection();
    void SocketConnected();
    void SocketRead(QTcpSocket *Socket);
    void SocketLost(QTcpSocket *Socket, const QString &Reason);
    void HandshakeTimedOut();
    // Handles one telegram; false when it broke the protocol (Error says how).
    bool Dispatch(const TAklanTelegram &Telegram, QString &Error);
    void Connected();
    // Drops the partner's socket and reports why, leaving the listener or the client ready.
    void DropPartner(const QString &Reason);
    QTcpSocket *NewSocket(QTcpSocket *Socket);
    static void SetSocketOptions(QTcpSocket *Socket);
    static void DiscardSocket(QTcpSocket *Socket);
    // Events that arise inside a call are posted, those of socket notifications emitted at once.
    void ReportStatus(const QString &Text);
    void ReportExtStatus(const QString &Text);
    // The configured partner (client) or listen address (server) as "host:port".
    QString PartnerText() const;

    TAklanConnectionSettings FSettings;
    qint32 FState = csClosed;
    QByteArrayList FSpool;
    QTcpServer *FListener = nullptr;
    QPointer<QTcpSocket> FSocket;
    QString FPartner; // address:port of the connected partner
    TAklanTelegramReader FReader;
    QTimer FHandshakeTimer;
    int FDispatching = 0;
    int FInCall = 0;
    bool FPaused = false;
};
