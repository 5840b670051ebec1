/*
 * Parses and formats what the socket tasks need: the "MessageEnd" terminator text, the error kinds
 * as names and as task error codes, the port range, the low-delay option and peer address text.
 * Numeric texts are checked by isIntegerText before TryStrToInt sees them, so only a sign with
 * decimal digits or "$" with hexadecimal digits count. Addresses are written as "address:port",
 * with IPv4-mapped IPv6 addresses turned into plain IPv4 first.
 */
#include "engine/interfaces/VTSocketLib.h"

#include "base/OrvLib.h"

#include <QHostAddress>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// An optional sign and decimal digits, or "$" and hexadecimal digits; nothing else (no
// blanks, no "0x" or "x" prefix).
bool isIntegerText(const QByteArray &S)
{
    qsizetype I = 0;
    const bool Hex = S.startsWith('$');
    if (Hex || S.startsWith('+') || S.startsWith('-'))
        I = 1;
    if (I >= S.size())
        return false;
    for (; I < S.size(); ++I) {
        const char C = S.at(I);
        const bool Digit = C >= '0' && C <= '9';
        if (!Digit && !(Hex && ((C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'))))
            return false;
    }
    return true;
}

// An integer text of the program (decimal, or hexadecimal after "$"); -1 when it is none.
qint32 integerOrMinusOne(const QByteArray &S)
{
    qint32 Value = -1;
    // Callers test for a result of 0 or more, so a valid negative text such as "-5" counts as
    // none, the same as -1.
    if (!isIntegerText(S) || !TryStrToInt(QString::fromLatin1(S), Value))
        return -1;
    return Value;
}

QString AddressText(QHostAddress AAddress, quint16 APort)
{
    if (AAddress.isNull())
        return QString();
    bool IsV4 = false;
    const quint32 V4 = AAddress.toIPv4Address(&IsV4);
    if (IsV4)
        AAddress = QHostAddress(V4);
    return AAddress.toString() + QLatin1Char(':') + QString::number(APort);
}

} // namespace

QByteArray DecodeMessageEnd(const QByteArray &Value)
{
    QByteArray S = Value;
    QByteArray Result;
    qint32 N = -1;
    // "#300" gives N=300, and then the single byte 300 & 0xFF = 44; "$0D" keeps its "$" because
    // integerOrMinusOne reads the hexadecimal form with it.
    if (S.startsWith('#'))
        N = integerOrMinusOne(S.mid(1));
    else if (S.startsWith('$'))
        N = integerOrMinusOne(S);
    if (N >= 0)
        S = QByteArray(1, char(N & 0xFF));
    while (!S.isEmpty()) {
        const qsizetype Start = S.indexOf("&#");
        if (Start < 0) {
            Result += S;
            break;
        }
        Result += S.left(Start);
        // The text before "&#" is already copied, so S now starts at the sequence.
        S.remove(0, Start);
        const qsizetype End = S.indexOf(';');
        // An "&#" with no ";" after it is kept as written, together with all that follows it.
        if (End < 0) {
            Result += S;
            break;
        }
        // "&#13;" gives the byte 13; "&#x;" fails the check, stays literal, and scanning goes on
        // after its ";".
        const qint32 V = integerOrMinusOne(S.mid(2, End - 2));
        if (V >= 0)
            Result += char(V & 0xFF);
        else
            Result += S.left(End + 1);
        S.remove(0, End + 1);
    }
    return Result;
}

QString SocketErrorEventToStr(int AErrorEvent)
{
    switch (AErrorEvent) {
    case eeGeneral:
        return QStringLiteral("general");
    case eeSend:
        return QStringLiteral("send");
    case eeReceive:
        return QStringLiteral("receive");
    case eeConnect:
        return QStringLiteral("connect");
    case eeDisconnect:
        return QStringLiteral("disconnect");
    case eeAccept:
        return QStringLiteral("accept");
    case eeLookup:
        return QStringLiteral("lookup");
    default:
        return QStringLiteral("unknown");
    }
}

TVTErrorCode ErrorEventToErrorCode(int AErrorEvent)
{
    switch (AErrorEvent) {
    case eeSend:
        return ecSend;
    case eeReceive:
        return ecReceive;
    case eeConnect:
        return ecConnect;
    case eeDisconnect:
        return ecDisconnect;
    case eeAccept:
        return ecAccept;
    default:
        return ecGeneral;
    }
}

TErrorEvent SocketErrorToErrorEvent(QAbstractSocket::SocketError AError, bool AConnecting)
{
    // Only an unknown host gets a kind of its own; every other failure depends on the connecting
    // state.
    if (AError == QAbstractSocket::HostNotFoundError)
        return eeLookup;
    return AConnecting ? eeConnect : eeGeneral;
}

bool IsValidPort(int APort)
{
    return APort >= 0 && APort <= 65535;
}

void SetLowDelay(QAbstractSocket &ASocket)
{
    ASocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QString PeerAddressText(const QAbstractSocket &ASocket)
{
    return AddressText(ASocket.peerAddress(), ASocket.peerPort());
}

QString PeerAddressText(const sockaddr *AAddress)
{
    // Address families other than IPv4 and IPv6 keep port 0.
    quint16 Port = 0;
    if (AAddress->sa_family == AF_INET)
        Port = ntohs(reinterpret_cast<const sockaddr_in *>(AAddress)->sin_port);
    else if (AAddress->sa_family == AF_INET6)
        Port = ntohs(reinterpret_cast<const sockaddr_in6 *>(AAddress)->sin6_port);
    return AddressText(QHostAddress(AAddress), Port);
}
