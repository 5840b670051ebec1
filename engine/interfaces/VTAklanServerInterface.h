#pragma once

#include "engine/interfaces/VTAklanCustomInterface.h"

// The AK LAN server task ("Aklan server"), an inbound task: it answers each data request of
// the partner at once with a data reply (the request's first 164 characters followed by
// "00") and hands the request's data to the flow as a new message numbered by the request.
// A request whose VCode differs from "VCodeIn" or whose channel differs from "Channel" is
// reported, sets LastError to ecReceive and gets no reply.
//
// Parameters (after the common ones): "ClearSpoolAfterStop" (legacy "Spool_Delete"; on for a
// new task). Script hook "AfterDataRequestReceived" (var MsgId, var Msg, var Valid) runs
// after the reply went out; the script also sees the task as "AklanTask".
//
// While the flow is saturated the task holds its receipt: requests and messages wait here
// unanswered, in order, and are answered and handed on once the flow can take them
// (ResumeInput). Meanwhile the connection reads nothing more from the partner, so what the
// task holds stays within what the connection had read (TAklanConnection::ReadBufferSize)
// and TCP holds the partner back. Stop names those still held as not answered.
class TAklanServerInterface : public TAklanCustomInterface
{
    Q_OBJECT

public:
    TAklanServerInterface();

    TVTInterfaceType TaskType() const override { return vitAklanServer; }
    static QString EmptyParams();
    static QString EmptyScript();
    void SetParamText(const QString &AText) override;
    void Start() override;
    void Stop() override;
    void ResumeInput() override;

    void AklanDataReplyReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                const QString &AData, qint16 MyId) override;
    void AklanDataRequestReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                  const QString &AData, qint16 MyId, qint16 ReplyId);
    void AklanMessageReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                              const QString &AData, qint16 MyId, qint16 ReplyId) override;

protected:
    virtual void DoAfterDataRequestReceived(TVTMessage &Msg, bool &Valid);

private:
    struct TRequest
    {
        QString Channel;
        QString VCode;
        QString Data;
        qint16 MyId;
        qint16 ReplyId;
        bool Message; // a message, else a data request
    };
    // Holds ARequest while the flow is saturated or others are held; false when it may go on.
    bool Hold(const TRequest &ARequest);
    // Answers one request and hands its data on.
    void HandleDataRequest(const TRequest &ARequest);

    // Requests and messages taken while the flow was saturated, oldest first.
    QList<TRequest> FHeldRequests;
};
