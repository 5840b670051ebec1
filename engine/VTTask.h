#pragma once

// The task module: enumerations and their names, the task base, the interface base, the
// message parser and the task factory.
#include "engine/VTCustomInterface.h"
#include "engine/VTCustomTask.h"
#include "engine/VTMessageParser.h"
#include "engine/VTTaskFactory.h"
#include "engine/VTTaskNames.h"
