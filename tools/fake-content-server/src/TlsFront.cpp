/*
 * Accepts TLS on a loopback port and passes the decrypted bytes to a plain server on another local
 * port, and its answers back encrypted. start() sets up the certificate and listener, acceptLoop
 * gives each client a thread, and relay moves the data both ways. Received bytes are kept
 * undecrypted in one buffer shared by all connections. The loops poll with a short timeout, so
 * stop() just clears a flag and joins them.
 */
#include "TlsFront.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace dova::fakeserver {

namespace {

constexpr int kPollMs = 100;  // how often a connection looks whether the server stops

int connectLocal(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// send may take just part of the data, so it repeats until all is out. An interrupted call is
// tried again; other errors give false.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends what TLS produced (handshake messages, records) to the client.
bool flush(BIO* out, int client) {
    char buffer[16384];
    int n;
    // An empty memory buffer makes BIO_read return no positive count, which ends the loop
    // normally; false means that the client could not be reached.
    while ((n = BIO_read(out, buffer, sizeof buffer)) > 0)
        if (!sendAll(client, buffer, static_cast<size_t>(n))) return false;
    return true;
}

}  // namespace

TlsFront::~TlsFront() {
    stop();
}

bool TlsFront::start(const std::string& certFile, const std::string& keyFile, int port, int backendPort,
                     std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the certificate " + certFile + " with the key " + keyFile;
        // Also reached when no context was created; SSL_CTX_free accepts null.
        SSL_CTX_free(ctx);
        return false;
    }
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = "cannot listen on port " + std::to_string(port);
        close(m_listen);
        m_listen = -1;
        SSL_CTX_free(ctx);
        return false;
    }
    // The members are set after every step that can fail, so a failed start leaves no context
    // behind.
    m_ctx = ctx;
    m_port = ntohs(a.sin_port);
    m_backendPort = backendPort;
    // Has to be true before the thread starts, or acceptLoop would end at once.
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TlsFront::stop() {
    if (!m_running.exchange(false)) return;
    // With the accept thread gone, no connection can be added after the list is taken below.
    m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& t : connections) t.join();
    close(m_listen);
    m_listen = -1;
    // Freed last, since a connection thread may still be about to create its session from it.
    SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
    m_ctx = nullptr;
}

std::string TlsFront::wire() const {
    std::lock_guard<std::mutex> lock(m_wireMutex);
    return m_wire;
}

void TlsFront::acceptLoop() {
    while (m_running) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, fd] { relay(fd); });
    }
}

// TLS through memory buffers: the raw bytes pass here, where they are kept, on their way
// into TLS; the backend is reached only after a completed handshake.
void TlsFront::relay(int client) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_ctx));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // The session now owns both buffers, and SSL_free releases them with it.
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    int backend = -1;
    char buffer[16384];
    bool open = true;
    while (open && m_running) {
        pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        // Until the handshake is done there is no backend, so just the client is polled. The
        // timeout brings the loop back to m_running.
        const int rc = poll(p, backend >= 0 ? 2 : 1, kPollMs);
        if (rc < 0 && errno != EINTR) break;
        if (rc <= 0) continue;
        if (p[0].revents) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            {
                std::lock_guard<std::mutex> lock(m_wireMutex);
                m_wire.append(buffer, static_cast<size_t>(n));
            }
            BIO_write(in, buffer, static_cast<int>(n));
            if (!SSL_is_init_finished(ssl)) {
                const int hs = SSL_do_handshake(ssl);
                // WANT_READ means that the handshake needs more bytes from the client. Other
                // errors count as failed, while a client that hangs up halfway leaves at the recv
                // above and is not counted.
                if (hs != 1 && SSL_get_error(ssl, hs) != SSL_ERROR_WANT_READ) {
                    ++m_failed;
                    flush(out, client);  // the alert, when there is one
                    break;
                }
                if (hs == 1 && (backend = connectLocal(m_backendPort)) < 0) break;
            }
            if (SSL_is_init_finished(ssl)) {
                int got;
                // Reads until nothing is left, because poll sees the socket and not data already
                // inside TLS. The last handshake message and the first request may also arrive in
                // one recv, which is why this follows the handshake directly.
                while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                    if (!sendAll(backend, buffer, static_cast<size_t>(got))) open = false;
                // The client has closed its TLS side in the regular way.
                if (got <= 0 && SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN) open = false;
            }
            // Sends handshake replies and whatever else TLS produced while reading; without it the
            // client would wait for them.
            if (!flush(out, client)) break;
        }
        if (backend >= 0 && p[1].revents) {
            const ssize_t n = recv(backend, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (SSL_write(ssl, buffer, static_cast<int>(n)) <= 0 || !flush(out, client)) break;
        }
    }
    // A close notice makes sense just after a finished handshake; it tells the client that the
    // data ended on purpose.
    if (SSL_is_init_finished(ssl)) {
        SSL_shutdown(ssl);
        flush(out, client);
    }
    SSL_free(ssl);
    if (backend >= 0) close(backend);
    shutdown(client, SHUT_RDWR);
    close(client);
}

}  // namespace dova::fakeserver
