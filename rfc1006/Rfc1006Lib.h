#pragma once

/*
 * RFC 1006 transport (ISO 8073 class 0 over TCP with TPKT framing), shared library
 * "librfc1006lib.so" with a plain C interface.
 *
 * The library holds up to 256 connection numbers (0 to 255) for the whole process; a number
 * stays taken until Rfc1006Close gives it back. Every result is final when the call returns;
 * no call raises. Byte buffers (TSAPs, data) are counted, addresses are zero-terminated.
 * The library's one I/O thread starts at the first call, never when the library is loaded,
 * and stops at process exit; once loaded, the library is never unloaded.
 *
 * Result codes:
 *    0  OK                          -10  a listener already runs on that port
 *   -1  time-out                    -11  unable to start the listener
 *   -2  all 256 numbers are taken   -14  send queue full
 *   -3  connection closed           -21  connection already established
 *   -5  general error (bad argument, wrong kind of connection, no resources)
 *   -7  socket error (refused, unreachable, name not found)
 *  -99  not a valid, open connection number
 */

#include <stdint.h>

#if defined(__GNUC__)
#define RFC1006_API __attribute__((visibility("default")))
#else
#define RFC1006_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Takes a number for a calling connection to host:port; nothing is sent yet.
 * host: IP address or name. TSAPs: 0 to 64 bytes each. connectTimeoutMs <= 0 means 5000.
 * Returns the number (0..255), -2 when all numbers are taken, -5 on a bad argument. */
RFC1006_API int32_t Rfc1006Open(const char *host, const char *localTsap, int32_t localTsapLength,
                                const char *remoteTsap, int32_t remoteTsapLength, int32_t port,
                                int32_t connectTimeoutMs);

/* TCP keep-alive for the connection: first probe after idleMs without traffic, then one
 * every intervalMs (both rounded up to whole seconds), five probes. idleMs <= 0 switches it
 * off. Applies now and to every later TCP connection of the number.
 * Returns 0, or -99 for an invalid number. */
RFC1006_API int32_t Rfc1006SetKeepAlive(int32_t connection, int32_t intervalMs, int32_t idleMs);

/* Connects a number from Rfc1006Open: TCP, then CR and the partner's CC, all within the
 * number's connect time-out. Returns 1 when connected; -1 time-out, -7 socket error or
 * refused by TCP, -3 the partner refused (DR or ER) or closed, -21 already connected,
 * -5 not a calling connection, -99 invalid number. */
RFC1006_API int32_t Rfc1006Connect(int32_t connection);

/* Takes a number for a passive connection: a partner that reaches a listener started after
 * this call and sends a CR whose called TSAP equals localTsap, and whose calling TSAP equals
 * remoteTsap (an empty remoteTsap accepts any), is joined to it (status 1). When the partner
 * leaves, the number waits for the next one (status 0). address is not used: partners are
 * accepted from wherever the listener's bind address lets them in.
 * Returns the number (0..255), -2 when all numbers are taken, -5 on a bad argument. */
RFC1006_API int32_t Rfc1006OpenServer(const char *address, const char *localTsap, int32_t localTsapLength,
                                      const char *remoteTsap, int32_t remoteTsapLength);

/* Starts a listener on bindAddress:port (an empty address listens on every interface) that
 * serves the passive numbers opened since the last Rfc1006StartServer, with at most
 * maxConnections partners at a time (<= 0 means 16, at most 256; a partner counts from its
 * TCP connect on and must send its CR within 10 s). Each port has its own listener, which
 * runs until the process ends. Returns 0 when started; -10 when this port already listens
 * (the new passive numbers join that listener); -11 when it cannot listen; -5 bad argument. */
RFC1006_API int32_t Rfc1006StartServer(int32_t port, const char *bindAddress, int32_t maxConnections);

/* Returns 1 connected, 0 not connected, -99 for an invalid number. */
RFC1006_API int32_t Rfc1006GetStatus(int32_t connection);

/* Sends data as one TSDU (split into DT TPDUs of the negotiated size).
 * timeoutMs: 0 queues and returns at once; > 0 waits at most that long; -1 (or any other
 * negative value) waits until sent, at most 5000 ms.
 * Returns length when all was handed to TCP, 0 when queued without waiting (time-out 0);
 * -1 time-out (nothing of it was sent, or the connection was dropped because a partial TSDU
 * could not be completed), -3 not connected or lost, -14 send queue full, -5 bad argument,
 * -99 invalid number. */
RFC1006_API int32_t Rfc1006Tx(int32_t connection, const char *data, int32_t length, int32_t timeoutMs);

/* Closes the connection (closing TCP releases it) and gives the number back; whatever is still
 * queued is discarded. Returns 0, or -99 for an invalid number. */
RFC1006_API int32_t Rfc1006Close(int32_t connection);

/* Accounting of sends by TSDU. Every TSDU that Rfc1006Tx takes into the queue (whatever its
 * result: -1 and -3 may come after it was taken) gets the next number, from 1, counted over the
 * connection number's whole life, across partners.
 *
 * Rfc1006TxProgress: *lastTaken, the number of the last TSDU taken; *lastWritten, the last whose
 * every byte was handed to TCP; *lastAcked, the last whose every byte the partner's TCP has
 * acknowledged (it has arrived there, whatever happens to the connection later); *queuedBytes,
 * the bytes waiting in the queue. Returns 0, -5 for a missing pointer, or -99. */
RFC1006_API int32_t Rfc1006TxProgress(int32_t connection, uint64_t *lastTaken, uint64_t *lastWritten,
                                      uint64_t *lastAcked, uint64_t *queuedBytes);

/* A lost connection takes the TSDUs its partner's TCP had not acknowledged. This hands out the
 * oldest range of them (*first to *last) not handed out before, each range once. Returns 1 with
 * a range that never arrives (the queue still held it); 2 with a range that may have arrived:
 * TCP had it and either sent it with the acknowledgement still due, or sends it before TCP's
 * close; 0 when there is none; -5 for a missing pointer; -99 for an invalid number. */
RFC1006_API int32_t Rfc1006TxLost(int32_t connection, uint64_t *first, uint64_t *last);

/* Takes TSDU `tsdu` back out of the queue when none of its bytes went out; the TSDUs after it
 * keep their place and numbers. Returns 0 when taken back, 1 when it had been wholly handed to
 * TCP, -1 when it was partly sent (the connection is dropped: anything sent later would be joined
 * to it, and the TSDUs not acknowledged are lost), -3 when it is not queued, -99 invalid number. */
RFC1006_API int32_t Rfc1006TxWithdraw(int32_t connection, uint64_t tsdu);

/* Ends the connection's TCP link as a lost one: TCP closes after what it holds, the queue is
 * discarded, the TSDUs not acknowledged are handed out by Rfc1006TxLost, and the number stays (a calling one may connect again, a passive
 * one waits for its next partner). Lets a user name exactly what a close discards. Returns 0,
 * or -99 for an invalid number. */
RFC1006_API int32_t Rfc1006Disconnect(int32_t connection);

/* Waits at most timeoutMs (<= 0: not at all) until every TSDU taken has been acknowledged or
 * lost. Returns 1 when none waits any more, 0 when some still wait, -99 for an invalid number. */
RFC1006_API int32_t Rfc1006Drain(int32_t connection, int32_t timeoutMs);

#ifdef __cplusplus
}
#endif
