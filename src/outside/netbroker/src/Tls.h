// TLS for the line protocol: the client's handshake with certificate and host name
// checks, and reads and writes on a non-blocking socket shared by a reader thread and
// senders (every call on the SSL object is made under one mutex, never while waiting).
#pragma once

#include <openssl/ssl.h>

#include <mutex>
#include <string>

namespace netbroker {

// Runs the client handshake on the connected socket `fd` (left non-blocking), checking
// the server's certificate against `caFile` (empty: the system's store) and `host`
// (a name or an IP address). Null with `error` saying why on failure. `abortFd` (-1: none)
// ends the handshake as soon as it becomes readable.
SSL* tlsConnect(int fd, const std::string& host, const std::string& caFile, int timeoutMs, std::string& error,
                int abortFd = -1);
// Bytes read (> 0); 0 at the end of the connection, -1 when it broke. Waits without a limit
// (a shutdown of the socket ends the wait).
long tlsRead(SSL* ssl, std::mutex& sslMutex, int fd, char* buffer, size_t size);
// Writes all of `data` within `limitMs`; false when the connection broke or stalled.
bool tlsWriteAll(SSL* ssl, std::mutex& sslMutex, int fd, const std::string& data, int limitMs);

}  // namespace netbroker
