/*
 * Runs the client end of a line-based protocol over TCP, with TLS unless plain TCP was chosen.
 * Connect opens the socket and starts one reader thread, which cuts the incoming bytes into lines
 * and turns them into listener callbacks. Requests go out on the caller's thread through send, and
 * their answers arrive later through the listener. Once started, the reader alone closes the
 * descriptor and frees the SSL object; other threads only shut the socket down to make it stop.
 * m_sendMutex guards that hand-over, and m_connectMutex keeps Connect and Disconnect apart.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "netbroker/LineProtocol.h"
#include "netbroker/NetBroker.h"
#include "Tls.h"

using netbroker::fromUtf8;
using netbroker::parseInt;
using netbroker::toUtf8;

namespace {

// `abortFd` (an eventfd, -1: none) ends the wait when it becomes readable.
int connectWithin(const std::string& host, int port, int timeoutMs, int abortFd) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port <= 0 || port > 65535 || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return -1;
    int result = -1;
    // Takes the first address that connects. `timeoutMs` counts for each address on its own: with
    // 3000 and two silent addresses the wait can come to about 6000 ms.
    for (addrinfo* a = found; a && result < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
            int ready;
            do ready = poll(p, abortFd >= 0 ? 2 : 1, timeoutMs);
            while (ready < 0 && errno == EINTR);
            // An event on the socket, even an error, means the attempt has ended, and SO_ERROR
            // says how. If `abortFd` is readable too, the abort wins and rc keeps its failure
            // value. The eventfd is not read here, so it also cuts short the waits for the
            // remaining addresses.
            if (ready > 0 && p[0].revents != 0 && (abortFd < 0 || p[1].revents == 0)) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
            }
        }
        if (rc == 0) {
            // The plain path relies on recv and send that wait, and SO_SNDTIMEO works only on a
            // blocking socket. tlsConnect makes the socket non-blocking again for TLS.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            timeval sendLimit{10, 0};  // a peer that stops reading must not hang a sender
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    return result;
}

// send may take only part of the line, so the loop goes on from `sent`. When the send limit set in
// connectWithin runs out, send fails with EAGAIN, which counts as a failure here.
bool writeAllPlain(int fd, const std::string& line) {
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

_ERROR_CODE makeError(int code, const std::string& message) {
    _ERROR_CODE e{};
    e.code = code;
    const std::wstring wide = fromUtf8(message);
    // wcsncpy writes no terminator when the text fills the count, so longer messages are cut to
    // 2047 characters and the last element is set by hand.
    std::wcsncpy(e.message, wide.c_str(), 2047);
    e.message[2047] = L'\0';
    return e;
}

}  // namespace

CProtocolSocket::CProtocolSocket(CProtocolListener* listener)
    : m_listener(listener), m_abortFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CProtocolSocket::~CProtocolSocket() {
    Disconnect();
    if (m_abortFd >= 0) close(m_abortFd);
}

// Takes no lock, because Connect holds m_connectMutex during the whole attempt. The flag is set
// before the eventfd is written, so a Connect woken by the write finds it set and reports a
// given-up connection, not an unreachable server.
void CProtocolSocket::AbortConnect() {
    m_connectAborted = true;
    const std::uint64_t one = 1;
    if (m_abortFd >= 0) {
        const ssize_t written = ::write(m_abortFd, &one, sizeof one);
        (void)written;
    }
}

void CProtocolSocket::SetTransportSecurity(bool plainTcp, const std::wstring& caFile) {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    m_plainTcp = plainTcp;
    m_caFile = toUtf8(caFile);
}

std::string CProtocolSocket::LastConnectError() const {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    return m_connectError;
}

int CProtocolSocket::Connect() {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    closeConnection();
    m_connectError.clear();
    const std::string host = toUtf8(m_serverName);
    if (m_connectAborted) {
        m_connectError = "the connection was given up";
        return 0;
    }
    const int fd = connectWithin(host, m_serverPort, m_connectTimeoutMs, m_abortFd);
    if (fd < 0) {
        m_connectError = m_connectAborted ? "the connection was given up"
                                          : "cannot reach " + host + ":" + std::to_string(m_serverPort);
        return 0;
    }
    SSL* ssl = nullptr;
    if (!m_plainTcp) {
        ssl = netbroker::tlsConnect(fd, host, m_caFile, m_connectTimeoutMs, m_connectError, m_abortFd);
        if (!ssl) {
            close(fd);
            return 0;
        }
    }
    // All of this is set before the thread starts, because readLoop chooses between TLS and plain
    // reads by m_ssl from its first pass.
    m_closing = false;
    m_sendFailed = false;
    m_ssl = ssl;
    m_fd = fd;
    m_reader = std::thread([this, fd] { readLoop(fd); });
    return 1;
}

void CProtocolSocket::Disconnect() {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    closeConnection();
}

// The caller holds m_connectMutex. m_closing is set before the shutdown, so that the reader it
// wakes leaves without reporting an error. m_sendMutex keeps the reader from closing the
// descriptor between the load and the shutdown, when its number could already belong to something
// else. It is released before the join, since the reader needs it to finish.
void CProtocolSocket::closeConnection() {
    m_closing = true;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const int fd = m_fd.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    if (m_reader.joinable()) {
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();  // called from a callback: the loop ends on its own
        else
            m_reader.join();
    }
}

int CProtocolSocket::send(const std::vector<std::string>& fields) {
    const std::string line = netbroker::composeLine(fields);
    std::lock_guard<std::mutex> lock(m_sendMutex);
    const int fd = m_fd.load();
    if (fd < 0) return 0;
    const bool ok =
        m_ssl ? netbroker::tlsWriteAll(m_ssl, m_sslMutex, fd, line, kSendLimitMs) : writeAllPlain(fd, line);
    if (!ok) {
        // The reader reports it once the connection is down.
        m_sendFailed = true;
        // Only a shutdown: the reader still uses the descriptor, wakes up on this and does the
        // closing. Part of the line may already be out, so no further request could follow it
        // cleanly.
        shutdown(fd, SHUT_RDWR);
        return 0;
    }
    return 1;
}

int CProtocolSocket::DoLogin(const std::wstring& application, const std::wstring& user,
                             const std::wstring& password) {
    return send({"LOGIN", toUtf8(application), toUtf8(user), toUtf8(password)});
}

int CProtocolSocket::DoBeat() {
    return send({"BEAT"});
}

int CProtocolSocket::DoDownload(const std::wstring& sessionId, const std::wstring& packageId,
                                const std::wstring& fileId) {
    return send({"DOWNLOAD", toUtf8(sessionId), toUtf8(packageId), toUtf8(fileId)});
}

int CProtocolSocket::DoDownloadAcknowledge(int code, const std::wstring& sessionId,
                                           const std::wstring& packageId, const std::wstring& extra) {
    return send({"DOWNLOAD_ACK", std::to_string(code), toUtf8(sessionId), toUtf8(packageId), toUtf8(extra)});
}

int CProtocolSocket::DoCatalogSync(const std::wstring& sessionId, const std::wstring& catalogXml) {
    return send({"CATALOG_SYNC", toUtf8(sessionId), toUtf8(catalogXml)});
}

void CProtocolSocket::reportError(int code, const std::string& message) {
    if (m_listener) m_listener->OnError(makeError(code, message));
}

void CProtocolSocket::readLoop(int fd) {
    std::string pending;
    char buffer[65536];
    bool malformedEnd = false;
    while (true) {
        ssize_t n;
        if (m_ssl) {
            n = netbroker::tlsRead(m_ssl, m_sslMutex, fd, buffer, sizeof buffer);
        } else {
            n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
        }
        if (n <= 0) break;
        // Bytes arrive in arbitrary pieces. If `pending` holds "OnBeat\nOnAct", "OnBeat" is
        // dispatched and "OnAct" waits for the next read.
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            dispatch(pending.substr(start, nl - start));
        pending.erase(0, start);
        // The complete lines are already gone, so this measures only the unfinished one. Without
        // it a server that sends no newline would make `pending` grow without end.
        if (pending.size() > netbroker::kMaxLineBytes) {
            malformedEnd = true;
            break;
        }
    }
    {
        // The order is the one a TLS send uses, m_sendMutex and then m_sslMutex, so the two cannot
        // deadlock. m_fd becomes -1 before the close, so a later send returns 0 instead of writing
        // to a reused descriptor number.
        std::lock_guard<std::mutex> lock(m_sendMutex);
        std::lock_guard<std::mutex> sslLock(m_sslMutex);
        m_fd = -1;
        if (m_ssl) {
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
        close(fd);
    }
    if (m_closing) return;
    if (malformedEnd)
        reportError(netbroker::kMalformedLine, "Answer line too long; connection closed.");
    else if (m_sendFailed)
        reportError(netbroker::kSendFailed, "Send failed; connection closed.");
    else
        reportError(netbroker::kConnectionLost, "Connection to the server lost.");
}

void CProtocolSocket::dispatch(const std::string& line) {
    std::vector<std::string> f;
    const auto malformed = [&] {
        reportError(netbroker::kMalformedLine, "Malformed answer: " + line.substr(0, 200));
    };
    if (!netbroker::parseLine(line, f) || f.empty() || !m_listener) return malformed();
    const std::string& name = f[0];
    int status = 0;
    // The count is checked first, so f[1] exists when it is read. parseInt leaves the number in
    // `status` for the callback: "OnLogin\t1000\tS-1" has three fields and becomes OnLogin(1000,
    // "S-1").
    const auto hasStatus = [&](size_t fields) { return f.size() == fields && parseInt(f[1], status); };
    const auto w = [&](size_t i) { return fromUtf8(f[i]); };
    if (name == "OnLogin" && hasStatus(3)) {
        m_listener->OnLogin(status, w(2));
    } else if (name == "OnLogout" && hasStatus(2)) {
        m_listener->OnLogout(status);
    } else if (name == "OnCatalogSync" && hasStatus(4)) {
        m_listener->OnCatalogSync(status, w(2), w(3));
    } else if (name == "OnPurchase" && hasStatus(6)) {
        m_listener->OnPurchase(status, w(2), w(3), w(4), w(5));
    } else if (name == "OnTransactionAcknowledge" && hasStatus(5)) {
        m_listener->OnTransactionAcknowledge(status, w(2), w(3), w(4));
    } else if (name == "OnDownload" && f.size() == 5) {
        m_listener->OnDownload(w(1), w(2), w(3), w(4));
    } else if (name == "OnDownloadCompleted" && f.size() == 1) {
        m_listener->OnDownloadCompleted();
    } else if (name == "OnActivity" && f.size() == 1) {
        m_listener->OnActivity();
    } else if (name == "OnBeat" && f.size() == 1) {
        m_listener->OnBeat();
    } else if (name == "OnError" && hasStatus(3)) {
        m_listener->OnError(makeError(status, f[2]));
    } else {
        malformed();
    }
}
