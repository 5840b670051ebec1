#pragma once

#include <QString>

#include <cstdint>

// The task enumerations of a flow and their display and log texts.

// Role of a task in its flow (column TASKCATEGORY of the flow file).
enum TVTTaskCategory : std::uint8_t {
    vtcUndefined,
    vtcInboundInterface,
    vtcInlineInterface,
    vtcOutboundInterface,
    vtcMsgParser,
    vtcFlowOptions // marks the flow-options row of a flow file; never a task
};

// Kind of a task (column TASKTYPE of the flow file).
enum TVTInterfaceType : std::uint8_t {
    vitUndefined,
    vitFilePolling,
    vitSocketServer,
    vitSocketClient,
    vitAklanServer,
    vitAklanClient,
    vitPascalScript,
    vitOPCClient,
    vitFileExport,
    vitIsoOverTcpServer,
    vitIsoOverTcpClient
};

enum TVTTaskEventType : std::uint8_t {
    etGeneral,
    etStarted,
    etStopped,
    etConnected,
    etDisconnected,
    etClientConnected,
    etAccepted,
    etClientDisconnected,
    etSent,
    etReceived,
    etError,
    etMessageProcessed,
    etInvalidMessage,
    etNewFile,
    etFileNotProcessed,
    etScriptMethod
};

// Ordered so that a higher value is worse: a flow's state is the highest of its tasks.
enum TVTTaskState : std::uint8_t { tsUndefined, tsActive, tsMessageError, tsConnectError };

// Ordinals outside an enumeration's range give "Unknown" for the type, the empty text otherwise.
QString InterfaceTypeToStr(int AType);
QString TaskCategoryToStr(int ACategory);
QString TaskEventTypeToStr(int AEventType);
QString TaskStateToStr(int AState);
