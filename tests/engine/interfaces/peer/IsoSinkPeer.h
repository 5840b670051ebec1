#pragma once

// An RFC 1006 partner written from the protocol (TPKT, ISO 8073 class 0), served by a thread:
// it confirms each connection request (or, calling a port, requests the connection itself) and
// keeps every TSDU that arrives, reassembled from its DT TPDUs.

#include "engine/interfaces/peer/ProtocolPeer.h"

#include <QByteArrayView>
#include <QList>
#include <QScopeGuard>

#include <utility>

namespace PeerTest {

// Received(): every whole TSDU.
class TIsoSinkPeer : public TRecordingPeer<QByteArray>
{
public:
    TIsoSinkPeer() { Start(); }
    // Calls ACallPort with the calling TSAP "CL" and the called TSAP "VT".
    explicit TIsoSinkPeer(int ACallPort)
        : TRecordingPeer<QByteArray>(ACallPort)
    {
        Start();
    }
    ~TIsoSinkPeer() override { Stop(); }

protected:
    void Begin(int AFd) override
    {
        FCurrent.clear();
        // A connection request with 1024-byte TPDUs, calling "CL", called "VT".
        if (Calling())
            SendAll(AFd, QByteArray::fromHex("0300001611e00000000100c0010ac102434cc2025654"));
    }

    bool Feed(int AFd, QByteArray &ABuffer) override
    {
        qsizetype Pos = 0;
        const auto Consumed = qScopeGuard([&] { ABuffer.remove(0, Pos); });
        while (ABuffer.size() - Pos >= 4) {
            const char *Packet = ABuffer.constData() + Pos;
            if (quint8(Packet[0]) != 3)
                return false;
            const int Length = quint8(Packet[2]) << 8 | quint8(Packet[3]);
            if (Length < 7)
                return false;
            if (ABuffer.size() - Pos < Length)
                return true;
            const QByteArrayView Tpdu(Packet + 4, Length - 4);
            Pos += Length;
            const int HeaderLength = quint8(Tpdu.at(0)) + 1;
            switch (quint8(Tpdu.at(1)) & 0xF0) {
            case 0xE0: { // CR: confirmed with 1024-byte TPDUs, the request's reference echoed
                const QByteArray Confirm = QByteArray::fromHex("0300000e09d0") + Tpdu.sliced(4, 2).toByteArray()
                                           + QByteArray::fromHex("424200c0010a");
                if (!SendAll(AFd, Confirm))
                    return false;
                FGreeted = true;
                break;
            }
            case 0xF0: // DT
                FCurrent += Tpdu.sliced(HeaderLength);
                if (quint8(Tpdu.at(2)) & 0x80)
                    Record(std::exchange(FCurrent, {}));
                break;
            case 0xD0: // CC: the connection the peer called is set up
                FGreeted = true;
                break;
            default: // DR, ER or anything else ends the connection
                return false;
            }
        }
        return true;
    }

private:
    QByteArray FCurrent;
};

} // namespace PeerTest
