#pragma once

#include "engine/VTCustomInterface.h"

#include <QByteArray>

#include <functional>

class TSocketWriter;

// The base of the TCP tasks: the frame terminator, the limit of a receive buffer and the two
// 8-bit script hooks "AfterReceiveAnsiMessage" and "BeforeSendAnsiMessage".
//
// Parameters (after the interface base's): "MessageEnd" (the terminator, see
// DecodeMessageEnd; missing or empty: no message is ever complete, reported at Start) and
// "MaxBufferSize" (bytes a connection may hold without a terminator before they are dropped
// and the connection closed; 16 MiB when missing or not above 0).
//
// What the tasks write is coalesced per event-loop pass and bounded (TSocketWriter): a peer
// that does not read makes the flow stop reading its input.
//
// Every socket notification is an event-loop entry point: its exceptions (a script hook's
// run-time error, a socket that cannot be opened) go to VTExceptionHook, never into Qt.
class TCustomSocketInterface : public TCustomInterface
{
    Q_OBJECT

public:
    QByteArray MessageEnd() const { return FMessageEnd; }
    void SetMessageEnd(const QByteArray &Value) { FMessageEnd = Value; }
    qsizetype MaxBufferSize() const { return FMaxBufferSize; }

    void SetParamText(const QString &AText) override;
    // Resets LastError and the closing mark and reports an empty terminator; the classes then
    // open their socket.
    void Start() override;
    // Stops the reconnect timer and sets the closing mark; the classes then close their socket.
    void Stop() override;

protected:
    TCustomSocketInterface();

    virtual void DoAfterReceiveAnsiMessage(TVTAnsiMessage &Msg, bool &Valid);
    virtual void DoBeforeSendAnsiMessage(TVTAnsiMessage &Msg, bool &Skip);

    // Sets LastError from the error kind and logs etError with AText.
    void ReportSocketError(int AErrorEvent, const QString &AText);
    // Logs the dropped buffer of a peer that sent more than MaxBufferSize bytes unframed.
    void ReportOverflow(const QString &APeerText, qsizetype ASize);
    // Wires a connection's writer to the task: etSent with the peer text once a write that
    // had to wait is done; the flow learns when the writer saturates, and reads its input
    // again once it has drained.
    void AttachWriter(TSocketWriter &AWriter, std::function<QString()> APeerText);
    // A connection that ends: reports (etError, LastError ecSend) the messages its writer
    // handed to the system that may not have arrived, as "<peer> <how it ended>, N messages
    // not confirmed: ...", then those it had not sent, as "..., N messages not sent: ...", and
    // forgets them.
    void ReportUnsent(TSocketWriter &AWriter, const QString &APeerText, const QString &AEnd = Disconnected);

    static const QString Disconnected;

    bool FClosing = false;
    QByteArray FMessageEnd;
    qsizetype FMaxBufferSize;
};
