#pragma once

// The TCP socket module: the frame terminator and error routines, the receive buffer, and
// the server and client tasks.
#include "engine/interfaces/VTClientSocketInterface.h"
#include "engine/interfaces/VTCustomSocketInterface.h"
#include "engine/interfaces/VTMessageFramer.h"
#include "engine/interfaces/VTServerSocketInterface.h"
#include "engine/interfaces/VTSocketLib.h"
