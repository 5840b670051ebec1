#pragma once

#include "base/Exceptions.h"
#include "engine/VTLib.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

struct sockaddr;

// The kinds of socket error notification, 0 to 6.
enum TErrorEvent : quint8 { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

// A socket that cannot be opened (create, bind, listen).
class ESocketError : public Exception
{
public:
    using Exception::Exception;
};

// The frame terminator from the parameter "MessageEnd" as 8-bit text: "#n" or "$hh" (the
// whole value) give the byte n modulo 256; every "&#n;" gives the byte n modulo 256; anything
// else, and a sequence whose number is no integer or negative, stays as it is.
QByteArray DecodeMessageEnd(const QByteArray &S);
// "general", "send", "receive", "connect", "disconnect", "accept", "lookup"; else "unknown".
QString SocketErrorEventToStr(int AErrorEvent);
// The task's last error for an error kind: general, lookup and unknown kinds give ecGeneral.
TVTErrorCode ErrorEventToErrorCode(int AErrorEvent);
// The kind of a Qt socket error: a failure while connecting is a connect error (lookup when
// the host is unknown); a failure of an open connection is general.
TErrorEvent SocketErrorToErrorEvent(QAbstractSocket::SocketError AError, bool AConnecting);
// The parameter "Port" as a TCP port; false outside 0..65535.
bool IsValidPort(int APort);
// Enables LowDelayOption: relayed messages are small and must not wait for Nagle's delay.
void SetLowDelay(QAbstractSocket &ASocket);
// "address:port" of the peer, IPv4-mapped addresses in dotted form; empty when unknown.
QString PeerAddressText(const QAbstractSocket &ASocket);
// The same of an address as accept returns it: unlike the socket's, known even after the
// peer has reset the connection.
QString PeerAddressText(const sockaddr *AAddress);
