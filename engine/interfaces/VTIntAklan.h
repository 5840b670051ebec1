#pragma once

// The AK LAN module: the connection wrapper, the log helper, the common base and the client
// and server tasks.
#include "engine/interfaces/VTAklanClientInterface.h"
#include "engine/interfaces/VTAklanCustomInterface.h"
#include "engine/interfaces/VTAklanLib.h"
#include "engine/interfaces/VTAklanSCom.h"
#include "engine/interfaces/VTAklanServerInterface.h"
