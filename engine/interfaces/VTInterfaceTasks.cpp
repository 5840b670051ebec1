/*
 * Registers each interface task class with the task factory under its task type; the engine
 * includes only this function and never names the classes themselves.
 */
#include "engine/interfaces/VTInterfaceTasks.h"

#include "engine/VTTaskFactory.h"
#include "engine/interfaces/VTIntAklan.h"
#include "engine/interfaces/VTIntFiles.h"
#include "engine/interfaces/VTIntISOOverTCP.h"
#include "engine/interfaces/VTIntSocket.h"

void RegisterInterfaceTaskClasses()
{
    // Eight task types, each paired with the class the factory builds for it. The class's TaskType
    // returns the same key, as TISOOverTCPServerInterface does with vitIsoOverTcpServer.
    RegisterTaskClass(vitSocketServer, TaskClassOf<TServerSocketInterface>());
    RegisterTaskClass(vitSocketClient, TaskClassOf<TClientSocketInterface>());
    RegisterTaskClass(vitAklanServer, TaskClassOf<TAklanServerInterface>());
    RegisterTaskClass(vitAklanClient, TaskClassOf<TAklanClientInterface>());
    RegisterTaskClass(vitFilePolling, TaskClassOf<TFilePollingInterface>());
    RegisterTaskClass(vitFileExport, TaskClassOf<TFileExportInterface>());
    RegisterTaskClass(vitIsoOverTcpServer, TaskClassOf<TISOOverTCPServerInterface>());
    RegisterTaskClass(vitIsoOverTcpClient, TaskClassOf<TISOOverTCPClientInterface>());
}
