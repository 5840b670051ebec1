#pragma once

// The file module: the polling task that takes messages from the files of a folder, and the
// export task that saves messages as files.
#include "engine/interfaces/VTFileExportInterface.h"
#include "engine/interfaces/VTFilePollingInterface.h"
