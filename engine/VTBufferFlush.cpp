#include "engine/VTBufferFlush.h"

TVTBufferFlush &TVTBufferFlush::Instance()
{
    static TVTBufferFlush Flush;
    return Flush;
}
