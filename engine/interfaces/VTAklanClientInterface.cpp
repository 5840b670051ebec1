/*
 * Implements an Aklan client task. An outbound task sends each message as an Aklan message; a task
 * of any other category sends it as a data request. Replies to those requests are matched against
 * the pending messages by id, then checked for age and VCode before being handed on as processed.
 */
#include "engine/interfaces/VTAklanClientInterface.h"

#include "base/OrvDateTime.h"

QString TAklanClientInterface::EmptyParams()
{
    // The client's defaults follow the base defaults.
    return TAklanCustomInterface::EmptyParams() + QStringLiteral("MaxPendingTimeSec=10\r\nStatusAsReply=No\r\n");
}

void TAklanClientInterface::SetParamText(const QString &AText)
{
    TAklanCustomInterface::SetParamText(AText);
    // This is read once whenever the parameters are set, and it defaults to false.
    FStatusAsReply = ReadParamBool(QStringLiteral("StatusAsReply"), false);
}

void TAklanClientInterface::DoSendMessage(TVTMessage Msg)
{
    TAklanCustomInterface::DoSendMessage(Msg);
    if (!AklanConnected()) {
        FLastError = ecSend;
        ReportLoss(QStringLiteral("not connected, "), {Msg.ID}, QStringLiteral(" not sent"));
        return;
    }
    if (FChannel.isEmpty()) {
        ReportEvent(etError, QStringLiteral("no channel specified"));
        return;
    }
    // A data request expects a reply, which arrives later through AklanDataReplyReceived.
    if (TaskCategory() == vtcOutboundInterface)
        SendAklanMessage(FChannel, FVCode, Msg.Text, Msg.ID, int(FSpoolFlag), FTimeOut);
    else
        SendAklanDataRequest(FChannel, FVCode, Msg.Text, Msg.ID, int(FSpoolFlag), FTimeOut);
}

void TAklanClientInterface::AklanDataReplyReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                                   const QString &AData, qint16 MyId)
{
    Q_UNUSED(Sender);
    TUseGuard Guard(this);
    const QString Id = QString::number(MyId);
    ReportEvent(etReceived, QStringLiteral("DataReplyReceived (Channel ") + AChannel + QStringLiteral(", VCode ")
                                + AVCode + QStringLiteral(", Id ") + Id + QStringLiteral(", Msg: ") + AData.left(14)
                                + QLatin1Char(')'));

    int Index = -1;
    for (int I = 0; I < FPendingMessages.size() && Index < 0; ++I)
        if (qint16(FPendingMessages.at(I).ID) == MyId)
            Index = I;
    if (Index < 0) {
        // No pending message has the number: the oldest one is the reply that is due (-1: none).
        const int Expected = FPendingMessages.isEmpty() ? -1 : FPendingMessages.first().ID;
        ReportEvent(etError, QStringLiteral("OnMessageProcessed: invalid Id ") + Id + QStringLiteral(", expected: ")
                                 + QString::number(Expected));
        return;
    }
    TVTMessage Msg = FPendingMessages.at(Index);
    // The message is removed before the age and VCode checks, so a late or mismatched reply still
    // clears it.
    DeletePendingMessage(Index);

    const TDateTime Received = Now();
    // MaxPendingTimeSec is read again on each reply, with a default of 10. A reply that comes too
    // long after Msg.LastIn is logged as a general event and dropped.
    if (SecondsDiff(Msg.LastIn, Received) > ReadParamInteger(QStringLiteral("MaxPendingTimeSec"), 10)) {
        const QString TimeFormat = QStringLiteral("hh:nn:ss.zzz");
        ReportEvent(etGeneral, QStringLiteral("OnMessageProcessed: ID ") + Id + QStringLiteral(", Timeout: sent ")
                                   + FormatDateTime(TimeFormat, Msg.LastIn) + QStringLiteral(", received ")
                                   + FormatDateTime(TimeFormat, Received));
        return;
    }
    const QString VCodeIn = ReadParamString(QStringLiteral("VCodeIn"), QString());
    if (AVCode != VCodeIn && AVCode != QLatin1String("??") && !VCodeIn.isEmpty()) {
        ReportEvent(etError, QStringLiteral("OnMessageProcessed: invalid VCode ") + AVCode
                                 + QStringLiteral(", expected: ") + VCodeIn);
        return;
    }
    Msg.Text = AData;
    // The lambda holds its own copies of the message and texts, so it does not depend on this
    // call's locals.
    AfterHooks([this, Msg, AVCode, AChannel, Id] {
        DoMessageProcessed(Msg);
        ReportEvent(etSent, QStringLiteral("OnMessageProcessed: VCode ") + AVCode + QStringLiteral(", Ch ") + AChannel
                                + QStringLiteral(", Id ") + Id + QStringLiteral(": ") + Msg.Text);
    });
}
