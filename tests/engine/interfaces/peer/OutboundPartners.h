#pragma once

// The partners of the outbound tasks as the tests drive them, one kind per protocol: the task's
// parameters, the partner's thread (stop reading, read, reset, go away) and what arrived there.

#include "engine/LossLineSupport.h"
#include "engine/VTLib.h"
#include "engine/interfaces/peer/AklanPeer.h"
#include "engine/interfaces/peer/IsoSinkPeer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <utility>

namespace OutboundTest {

class TOutboundPartner
{
public:
    virtual ~TOutboundPartner() = default;

    virtual const char *Name() const = 0;
    virtual TVTInterfaceType TaskType() const = 0;
    // The task's parameters; AFolder takes the files it needs.
    virtual QString Params(const QString &AFolder) const = 0;
    virtual PeerTest::TProtocolPeer &Peer() = 0;
    // The texts of the messages that arrived whole since the last call, in order, and how many
    // arrived in all.
    virtual QList<QByteArray> TakeArrived() = 0;
    virtual qsizetype Count() const = 0;
    // The last message the task's events (AInfos, in order) say had got through before its
    // connection was lost: acknowledged by the partner's TCP, or confirmed by the partner's
    // reply; 0 for none. A partner that resets may lose what it had got but not yet read: the
    // ones up to it that neither arrived nor were named are in doubt, not lost unseen.
    virtual int LastThroughBeforeLoss(const QStringList &AInfos) const = 0;
    // The task's own rule on its error lines AErrors, having reported its connection lost
    // ALostLinks times: empty when kept, else what broke.
    virtual QString CheckLossLines(const QStringList &AErrors, qsizetype ALostLinks) const
    {
        Q_UNUSED(AErrors);
        Q_UNUSED(ALostLinks);
        return QString();
    }

protected:
    static int LastMatch(const QStringList &AInfos, const QRegularExpression &AThrough, const QString &ALoss)
    {
        int Last = 0, BeforeLoss = 0;
        for (const QString &Info : AInfos) {
            const QRegularExpressionMatch Match = AThrough.match(Info);
            if (Match.hasMatch())
                Last = Match.captured(1).toInt();
            if (Info.contains(ALoss))
                BeforeLoss = Last;
        }
        return BeforeLoss;
    }
};

class TIsoPartner : public TOutboundPartner
{
public:
    // AMessageTimeout: the task's "MessageTimeout" (0: a message counts as sent once queued).
    explicit TIsoPartner(int AMessageTimeout = 0)
        : FMessageTimeout(AMessageTimeout)
    {
    }

    const char *Name() const override { return "RFC 1006 client"; }
    TVTInterfaceType TaskType() const override { return vitIsoOverTcpClient; }
    QString Params(const QString &) const override
    {
        return QStringLiteral("Address=127.0.0.1\r\nPort=%1\r\nSourceTSAP=CL\r\nDestTSAP=VT\r\nHeartbeatInterval=20\r\n"
                              "ConnectTimeout=20000\r\nMessageTimeout=%2\r\n")
            .arg(FPeer.Port())
            .arg(FMessageTimeout);
    }
    PeerTest::TProtocolPeer &Peer() override { return FPeer; }
    QList<QByteArray> TakeArrived() override { return FPeer.TakeNew(); }
    qsizetype Count() const override { return FPeer.Count(); }
    int LastThroughBeforeLoss(const QStringList &AInfos) const override
    {
        static const QRegularExpression Through(
            QStringLiteral("last message acknowledged by the partner's TCP: (\\d+)$"));
        return LastMatch(AInfos, Through, QStringLiteral("last message acknowledged"));
    }
    // A lost link names what it took; the flow holds back what it had not handed over yet
    // until the link is back, so only the message in hand when the loss was found may be named
    // for want of the link.
    QString CheckLossLines(const QStringList &AErrors, qsizetype ALostLinks) const override
    {
        qsizetype Wanting = 0;
        for (const LossTest::TLossReport &Report : LossTest::ReadLossLines(AErrors))
            if (Report.Head.startsWith(QLatin1String("not connected, "))
                || Report.Head.endsWith(QLatin1String(": connection closed, ")))
                Wanting += Report.Ids.size();
        if (Wanting <= ALostLinks)
            return QString();
        return QStringLiteral("%1 messages named for want of a link, which was lost %2 times: the input held back "
                              "was let go")
            .arg(Wanting)
            .arg(ALostLinks);
    }

private:
    PeerTest::TIsoSinkPeer FPeer;
    int FMessageTimeout;
};

class TAklanPartner : public TOutboundPartner
{
public:
    // ATimeOut: the task's "TimeOut" in seconds; AAnswers: which messages the partner answers.
    explicit TAklanPartner(int ATimeOut = 10, PeerTest::TAklanPeer::TAnswerRule AAnswers = {})
        : FPeer(std::move(AAnswers))
        , FTimeOut(ATimeOut)
    {
    }

    const char *Name() const override { return "AK LAN client"; }
    TVTInterfaceType TaskType() const override { return vitAklanClient; }
    QString Params(const QString &AFolder) const override
    {
        const QString Ini = QDir(AFolder).filePath(QStringLiteral("partner%1.ini").arg(FPeer.Port()));
        QFile File(Ini);
        if (File.open(QIODevice::WriteOnly))
            File.write(
                QStringLiteral("[Out]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(FPeer.Port()).toUtf8());
        return QStringLiteral("Channel=CH\r\nConnectionName=Out\r\nIniFile=%1\r\nServerType=AKLANS\r\nSpoolFlag=0\r\n"
                              "TimeOut=%2\r\nVCodeIn=DT\r\nVCodeOut=DT\r\n")
            .arg(Ini)
            .arg(FTimeOut);
    }
    PeerTest::TProtocolPeer &Peer() override { return FPeer; }
    QList<QByteArray> TakeArrived() override
    {
        QList<QByteArray> Texts;
        for (const PeerTest::TAklanPeer::TTelegram &T : FPeer.TakeNew())
            Texts.append(T.Data.toUtf8());
        return Texts;
    }
    qsizetype Count() const override { return FPeer.Count(); }
    int LastThroughBeforeLoss(const QStringList &AInfos) const override
    {
        static const QRegularExpression Through(QStringLiteral("^MessageReplyReceived \\(.*, Id (\\d+)\\)$"));
        return LastMatch(AInfos, Through, QStringLiteral("not confirmed"));
    }

private:
    PeerTest::TAklanPeer FPeer;
    int FTimeOut;
};

} // namespace OutboundTest
