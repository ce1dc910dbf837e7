/*
 * Puts a TLS client on an already connected socket, using OpenSSL with its own small BIO for the
 * socket calls. tlsConnect sets up the checks and drives the handshake; tlsRead and tlsWriteAll
 * then move data on the SSL object it returned. The socket is non-blocking, so the three functions
 * share one pattern: try the SSL call, ask what it is waiting for, poll, and try again. Reading
 * and writing hold the mutex for the SSL call but not for the poll, so an idle reader does not
 * hold up a sender.
 */
#include "Tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace netbroker {

namespace {

using Clock = std::chrono::steady_clock;

// A socket BIO that never raises SIGPIPE (send with MSG_NOSIGNAL): a server that hangs up
// must not end the program.
int bioWrite(BIO* bio, const char* data, int size) {
    // The retry flag tells OpenSSL that the call only has to be repeated, and SSL_get_error then
    // answers SSL_ERROR_WANT_WRITE. Without the flag a full send buffer would look like a broken
    // connection. bioRead does the same for reads.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(BIO_get_fd(bio, nullptr), data, static_cast<size_t>(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioCtrl(BIO* bio, int cmd, long num, void* ptr) {
    switch (cmd) {
        case BIO_C_SET_FD:
            // The descriptor number itself is kept in the BIO's data pointer, so there is nothing
            // to allocate or free. OpenSSL refuses to read or write through a BIO that is not
            // marked as initialised.
            BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(ptr))));
            BIO_set_init(bio, 1);
            return 1;
        case BIO_C_GET_FD: {
            const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
            if (ptr) *static_cast<int*>(ptr) = fd;
            return fd;
        }
        // OpenSSL flushes during the handshake and takes 0 as a failure. Nothing is buffered here,
        // so there is nothing to do but report success.
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            (void)num;
            return 0;
    }
}

const BIO_METHOD* socketMethod() {
    // Built once, on first use, and shared by all connections; C++ makes the initialisation of a
    // local static thread-safe.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "dova socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        return m;
    }();
    return method;
}

// Waits for the socket as the last SSL call asked; false on time-out (limitMs < 0: none) or
// when `abortFd` (-1: none) became readable.
bool waitFor(int fd, int sslError, int limitMs, int abortFd = -1) {
    pollfd p[2] = {{fd, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0},
                   {abortFd, POLLIN, 0}};
    int rc;
    do rc = ::poll(p, abortFd >= 0 ? 2 : 1, limitMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (abortFd < 0 || p[1].revents == 0);
}

// Never negative, because poll takes a negative limit as "wait for ever". With 2.9 ms left it
// gives 2, and after the deadline 0, which makes poll look once and return.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string lastSslError() {
    const unsigned long e = ERR_peek_last_error();
    if (!e) return "connection closed";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

bool isIpAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

SSL* tlsConnect(int fd, const std::string& host, const std::string& caFile, int timeoutMs, std::string& error,
                int abortFd) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = "no TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const bool trusted = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                        : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        error = caFile.empty() ? "the system's certificate store cannot be read"
                               : "the CA file " + caFile + " cannot be read";
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the connection holds its own reference
    BIO* bio = ssl ? BIO_new(socketMethod()) : nullptr;
    if (!bio) {
        SSL_free(ssl);
        error = "no TLS connection object";
        return nullptr;
    }
    int bioFd = fd;
    BIO_ctrl(bio, BIO_C_SET_FD, 0, &bioFd);
    // The SSL object now owns the BIO, and SSL_free releases both. The BIO method has no destroy
    // callback, so the descriptor stays open and remains the caller's to close.
    SSL_set_bio(ssl, bio, bio);
    // With partial writes SSL_write may return after one record of a long text, so tlsWriteAll has
    // to count what went out and gives up the mutex between the pieces.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A certificate lists IP addresses apart from host names, so each kind needs its own check.
    // The server name extension is sent for names only, as it does not allow addresses.
    if (isIpAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // One deadline for the whole handshake, so each further round trip has only the time that is
    // left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const int rc = SSL_connect(ssl);
        if (rc == 1) return ssl;
        const int e = SSL_get_error(ssl, rc);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
            waitFor(fd, e, remainingMs(deadline), abortFd))
            continue;
        // Read before SSL_free, which destroys it. If OpenSSL still wanted the socket, the wait
        // ended the loop: before the deadline that is taken as an abort, after it as a time-out.
        // Otherwise a failed certificate check is named ahead of the general error.
        const long verify = SSL_get_verify_result(ssl);
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && Clock::now() < deadline)
            error = "the connection was given up";
        else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            error = "the TLS handshake timed out";
        else if (verify != X509_V_OK)
            error =
                std::string("the server's certificate is refused: ") + X509_verify_cert_error_string(verify);
        else
            error = "the server did not complete a TLS handshake: " + lastSslError();
        SSL_free(ssl);
        return nullptr;
    }
}

long tlsRead(SSL* ssl, std::mutex& sslMutex, int fd, char* buffer, size_t size) {
    while (true) {
        int rc, e;
        {
            // SSL_get_error depends on the state the last call left in the SSL object, so both
            // calls stay under one lock. The error queue is cleared first, because an old entry
            // would distort the result.
            std::lock_guard<std::mutex> lock(sslMutex);
            ERR_clear_error();
            rc = SSL_read(ssl, buffer, static_cast<int>(size));
            e = rc > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, rc);
        }
        if (rc > 0) return rc;
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
        pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

bool tlsWriteAll(SSL* ssl, std::mutex& sslMutex, int fd, const std::string& data, int limitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    size_t sent = 0;
    while (sent < data.size()) {
        int rc, e;
        {
            std::lock_guard<std::mutex> lock(sslMutex);
            ERR_clear_error();
            // After a WANT result OpenSSL expects the same data again. `sent` moves only on
            // success, so the repeated call passes the same bytes.
            rc = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
            e = rc > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, rc);
        }
        if (rc > 0) {
            sent += static_cast<size_t>(rc);
            continue;
        }
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        if (!waitFor(fd, e, remainingMs(deadline))) return false;
    }
    return true;
}

}  // namespace netbroker
