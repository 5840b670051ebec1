#pragma once

// The RFC 1006 module: the loader of the transport library, the common base and the client and
// server tasks.
#include "engine/interfaces/VTISOOverTCPClientInterface.h"
#include "engine/interfaces/VTISOOverTCPInterface.h"
#include "engine/interfaces/VTISOOverTCPServerInterface.h"
#include "engine/interfaces/VTRfc1006Lib.h"
