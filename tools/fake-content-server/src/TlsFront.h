// TLS in front of one of the fake server's plain listeners: accepts TLS connections on
// 127.0.0.1 with a certificate and key from files, and relays each one's plain bytes to
// the listener behind it. It keeps every byte the clients sent as it travelled (the TLS
// records), so a test can look at the wire.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dova::fakeserver {

class TlsFront {
public:
    TlsFront() = default;
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // Listens on `port` (0: a free one) and relays to 127.0.0.1:`backendPort`. False with
    // `error` when the certificate or key cannot be used or the port not bound.
    bool start(const std::string& certFile, const std::string& keyFile, int port, int backendPort,
               std::string& error);
    void stop();
    int port() const { return m_port; }
    // Every byte received from clients, in order of arrival.
    std::string wire() const;
    // Handshakes that failed (e.g. a client that refused the certificate or spoke plain text).
    int failedHandshakes() const { return m_failed.load(); }

private:
    void acceptLoop();
    void relay(int client);

    void* m_ctx = nullptr;  // SSL_CTX
    int m_listen = -1;
    int m_port = 0;
    int m_backendPort = 0;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_failed{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    mutable std::mutex m_wireMutex;
    std::string m_wire;
};

}  // namespace dova::fakeserver
