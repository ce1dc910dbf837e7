// fake-content-server [--line-port N] [--http-port N] [--sign-key FILE] [--tls CERT KEY]
//                     [--wire-log FILE] <script>
// Serves the script's content on 127.0.0.1 until interrupted; prints both ports.
// With --sign-key, every served version list is signed with that private key. With --tls
// both ports speak TLS with that certificate; --wire-log writes every byte received on the
// line port, as it travelled, to FILE when the server stops.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fakeserver/FakeContentServer.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    int linePort = 0, httpPort = 0;
    std::string script, signKey, cert, key, wireLog;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--line-port" || arg == "--http-port") && i + 1 < argc)
            (arg == "--line-port" ? linePort : httpPort) = std::atoi(argv[++i]);
        else if (arg == "--sign-key" && i + 1 < argc)
            signKey = argv[++i];
        else if (arg == "--tls" && i + 2 < argc) {
            cert = argv[++i];
            key = argv[++i];
        } else if (arg == "--wire-log" && i + 1 < argc)
            wireLog = argv[++i];
        else if (script.empty() && arg[0] != '-')
            script = arg;
        else {
            std::fprintf(stderr,
                         "usage: fake-content-server [--line-port N] [--http-port N] [--sign-key FILE] "
                         "[--tls CERT KEY] [--wire-log FILE] <script>\n");
            return 2;
        }
    }
    dova::fakeserver::FakeContentServer server;
    if (!cert.empty() && !server.useTls(cert, key)) {
        std::fprintf(stderr, "fake-content-server: cannot read %s or %s\n", cert.c_str(), key.c_str());
        return 1;
    }
    if (!server.start(linePort, httpPort)) {
        std::fprintf(stderr, "fake-content-server: cannot listen on the ports asked for\n");
        return 1;
    }
    std::string error;
    if (!script.empty() && !server.loadScript(script, error)) {
        std::fprintf(stderr, "fake-content-server: %s\n", error.c_str());
        return 1;
    }
    if (!signKey.empty()) {
        std::ifstream in(signKey, std::ios::binary);
        std::ostringstream pem;
        pem << in.rdbuf();
        if (!in || !server.signVersionLists(pem.str())) {
            std::fprintf(stderr, "fake-content-server: cannot sign the version lists with %s\n",
                         signKey.c_str());
            return 1;
        }
    }
    std::printf("line-port %d\nhttp-port %d\n", server.linePort(), server.httpPort());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop) pause();
    server.stop();
    if (!wireLog.empty()) {
        const std::string wire = server.lineWire();
        std::FILE* f = std::fopen(wireLog.c_str(), "wb");
        if (f) {
            std::fwrite(wire.data(), 1, wire.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
