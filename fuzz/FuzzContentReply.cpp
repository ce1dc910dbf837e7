// What the content server sends back to the program's client: a loopback server answers the
// protocol manager's connection with the input as its byte stream (then closes it), while the
// manager logs in, synchronises a package's catalogue entry (the answer's document is read into the
// catalogue), asks for a file's address, acknowledges and beats, as the program does. The manager's
// reply record, session and last error are read after each command. Plain TCP: the transport's own
// layer is not what is fuzzed here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "FuzzInput.h"
#include "base/Path.h"
#include "markup/PXML.h"
#include "online/TessiClientProtocolManager.h"

namespace {

struct World {
    int listener = -1;
    int port = 0;
    std::string root;

    World() {
        root = fuzz::scratchPath(".root");
        std::filesystem::create_directories(root);
        dova::setAppRoot(root);
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            __builtin_trap();
        port = ntohs(a.sin_port);
    }
    ~World() {
        ::close(listener);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Serves one connection: the whole stream, then the end of it; what the client sends is read and
// dropped until it closes (bounded).
void serve(int listener, const uint8_t* data, std::size_t size) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 200; ++i) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 20) == 1 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(fd);
}

void readReply(const CTessiClientProtocolManager& manager) {
    const _PROTOCOL_REPLY reply = manager.getReply();
    std::size_t chars = 0;
    for (const std::wstring& s : reply.s) chars += s.size();
    chars += manager.getSessionID().size();
    const _ERROR_CODE error = manager.getLastError();
    if (std::char_traits<wchar_t>::length(error.message) >= sizeof error.message / sizeof error.message[0])
        __builtin_trap();  // the message is always terminated
    (void)chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static World world;
    std::thread server(serve, world.listener, data, size);
    {
        CTessiClientProtocolManager manager;
        manager.setTransportSecurity(L"", true);
        manager.setServerName(L"127.0.0.1");
        manager.setServerPort(world.port);
        manager.setProgramVersion(L"2.2.6", L"build 36");
        manager.setAnswerLimitMs(100);
        if (manager.initialize()) {
            std::wstring session;
            manager.sendLoginCmd(L"1000", L"demo", L"demo1234", &session);
            readReply(manager);
            PCatalog::PPackage package;
            package.setID(7);
            package.setName("Beach");
            PCatalog catalog;
            if (manager.sendCatalogSyncCmd(session, &package, &catalog)) {
                CStringA text;
                PXML::composeCatalogXMLToString(&catalog, text);
            }
            readReply(manager);
            manager.sendDownloadCmd(session, L"7", L"1");
            readReply(manager);
            manager.sendDownloadAcknowledgeCmd(1, session, L"7");
            readReply(manager);
            manager.sendBeatCmd();
            readReply(manager);
        }
    }
    server.join();
    return 0;
}
