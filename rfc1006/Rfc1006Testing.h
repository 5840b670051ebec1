#pragma once

// Test access to the library's receive side, which has no public receive call: received data is
// reassembled and discarded, and only these counts are kept. Not part of the public interface.

#include "Rfc1006Lib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Since the partner joined: DT TPDUs received, complete TSDUs, the size and the 64-bit FNV-1a
 * hash of the last complete TSDU. Returns 0, or -99 for an invalid number. */
RFC1006_API int32_t Rfc1006TestReceiveStats(int32_t connection, uint64_t *dataTpdus, uint64_t *tsdus,
                                            uint64_t *lastTsduSize, uint64_t *lastTsduHash);

#ifdef __cplusplus
}
#endif
