#pragma once

#include "base/Exceptions.h"

// A call into the AK LAN component failed: unknown connection, no listener, spool full,
// telegram too long, no connection object behind a wrapper.
class EAklanError : public Exception
{
public:
    using Exception::Exception;
};
