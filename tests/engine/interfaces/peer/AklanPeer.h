#pragma once

// An AK LAN partner written from the frame format (aklan/AklanTelegram.h), served by a thread:
// it answers the client's Hello, keeps every message and data request that arrives, and
// answers each at once with its reply (a message reply without data, a data reply with the
// request's data), or only those that a rule lets it answer.

#include "engine/interfaces/peer/ProtocolPeer.h"

#include <QList>
#include <QScopeGuard>
#include <QStringList>
#include <QtEndian>

#include <functional>
#include <utility>

namespace PeerTest {

struct TAklanTelegramSeen
{
    quint8 Kind = 0;
    qint16 Id = 0;
    QString Channel;
    QString VCode;
    QString Data;
};

// Received(): every message and data request.
class TAklanPeer : public TRecordingPeer<TAklanTelegramSeen>
{
public:
    enum TKind : quint8 { Hello = 0, DataRequest = 1, Message = 2, DataReply = 3, MessageReply = 4 };

    using TTelegram = TAklanTelegramSeen;

    // AAnswers: whether the telegram numbered AId, the AIndex-th received (from 1), is answered;
    // asked on the peer's thread. Empty: every one is.
    using TAnswerRule = std::function<bool(qint16 AId, qsizetype AIndex)>;

    explicit TAklanPeer(TAnswerRule AAnswers = {})
        : FAnswers(std::move(AAnswers))
    {
        Start();
    }
    ~TAklanPeer() override { Stop(); }

    static QByteArray Frame(quint8 AKind, qint16 AId, const QString &AChannel, const QString &AVCode,
                            const QString &AData)
    {
        QByteArray Payload(3, '\0');
        Payload[0] = char(AKind);
        qToBigEndian(AId, Payload.data() + 1);
        for (const QString &Text : {AChannel, AVCode, AData}) {
            const QByteArray Utf8 = Text.toUtf8();
            char Size[4];
            qToBigEndian(quint32(Utf8.size()), Size);
            Payload += QByteArray(Size, 4) + Utf8;
        }
        char Size[4];
        qToBigEndian(quint32(Payload.size()), Size);
        return QByteArray(Size, 4) + Payload;
    }

protected:
    bool Feed(int AFd, QByteArray &ABuffer) override
    {
        qsizetype Pos = 0;
        const auto Consumed = qScopeGuard([&] { ABuffer.remove(0, Pos); });
        QByteArray Answers;
        const auto Answer = qScopeGuard([&] { SendAll(AFd, Answers); });
        while (ABuffer.size() - Pos >= 4) {
            const quint32 Size = qFromBigEndian<quint32>(ABuffer.constData() + Pos);
            if (ABuffer.size() - Pos - 4 < qsizetype(Size))
                return true;
            TTelegram T;
            if (!Decode(ABuffer.mid(Pos + 4, Size), T))
                return false;
            Pos += 4 + qsizetype(Size);
            if (!FGreeted) {
                if (T.Kind != Hello || T.Id != 1 || T.Channel != QLatin1String("AKLAN"))
                    return false;
                Answers += Frame(Hello, 1, QStringLiteral("AKLAN"), QString(), QString());
                FGreeted = true;
                continue;
            }
            if (T.Kind != Message && T.Kind != DataRequest)
                continue;
            Record(T);
            if (FAnswers && !FAnswers(T.Id, Count()))
                continue;
            Answers += T.Kind == Message ? Frame(MessageReply, T.Id, T.Channel, T.VCode, QString())
                                         : Frame(DataReply, T.Id, T.Channel, T.VCode, T.Data);
        }
        return true;
    }

private:
    const TAnswerRule FAnswers;

    static bool Decode(const QByteArray &APayload, TTelegram &AT)
    {
        if (APayload.size() < 3)
            return false;
        AT.Kind = quint8(APayload.at(0));
        AT.Id = qFromBigEndian<qint16>(APayload.constData() + 1);
        qsizetype Pos = 3;
        for (QString *Text : {&AT.Channel, &AT.VCode, &AT.Data}) {
            if (APayload.size() - Pos < 4)
                return false;
            const quint32 Size = qFromBigEndian<quint32>(APayload.constData() + Pos);
            Pos += 4;
            if (APayload.size() - Pos < qsizetype(Size))
                return false;
            *Text = QString::fromUtf8(APayload.constData() + Pos, qsizetype(Size));
            Pos += qsizetype(Size);
        }
        return Pos == APayload.size();
    }
};

} // namespace PeerTest
