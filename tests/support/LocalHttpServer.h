// An HTTP server on 127.0.0.1 with a port the system picks, for tests of code that
// downloads. Routes are added to http() before start(); the destructor stops and
// joins the server's thread. Link cpp-httplib where this is used.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace dova::test {

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer() {
        if (!m_thread.joinable()) return;
        m_server.stop();
        m_thread.join();
    }

    httplib::Server& http() { return m_server; }

    void start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is ignored until the accept loop runs.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::wstring wurl(const std::string& path) const {
        std::string narrow = url(path);
        return std::wstring(narrow.begin(), narrow.end());
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace dova::test
