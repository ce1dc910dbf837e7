#include "fakeserver/FakeContentServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "TlsFront.h"
#include "netbroker/LineProtocol.h"

namespace fs = std::filesystem;

namespace dova::fakeserver {

namespace {

// Opens in binary mode so that no byte is changed. An empty file counts as success with empty
// bytes; a file that cannot be opened leaves the caller's string as it was.
bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

bool isTextFile(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    // The extension is compared in lower case, so PAGE.HTM counts as text. The cast matters
    // because tolower is undefined for negative char values.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xml" || ext == ".html" || ext == ".htm" || ext == ".txt";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contains the
    // pattern is not expanded again. The pattern must not be empty, since an empty one matches at
    // every position and the loop would not end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The id of the first <Package> element of a catalogue document, or -1.
int packageIdOf(const std::string& xml) {
    const size_t package = xml.find("<Package");
    if (package == std::string::npos) return -1;
    const size_t end = xml.find('>', package);
    const size_t id = xml.find(" id=\"", package);
    // An id found behind the closing bracket belongs to a later element and does not count.
    if (id == std::string::npos || id > end) return -1;
    int value = -1;
    // The 5 skips the space, id, the equals sign and the opening quote. In <Package id="12"> the
    // match is at 8, the value starts at 13, the closing quote is at 15, and the two characters
    // between give 12.
    const size_t close = xml.find('"', id + 5);
    if (close == std::string::npos || !netbroker::parseInt(xml.substr(id + 5, close - id - 5), value))
        return -1;
    return value;
}

}  // namespace

// Builds the archive in a temporary file, reads it back and removes the file. The result is empty
// when the file cannot be created or the archive cannot be opened or written; a single entry that
// cannot be added is just left out.
std::string makeZip(const std::vector<ZipEntry>& entries) {
    char name[] = "/tmp/fakeserver-zip-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    // Just the unique name is needed from here on, as libzip opens the file by its path.
    close(fd);
    int error = 0;
    // The file already exists with no content, so the truncate flag tells libzip to start a new
    // archive instead of reading one.
    zip_t* archive = zip_open(name, ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string bytes;
    if (archive) {
        for (const ZipEntry& e : entries) {
            zip_int64_t index;
            // A name that ends in a slash becomes a folder, and its bytes are ignored.
            if (!e.name.empty() && e.name.back() == '/') {
                index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                // The last argument 0 leaves the buffer with the caller and libzip does not copy
                // it. The data is read as late as zip_close, so the entries have to stay unchanged
                // until then.
                zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
                index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
                // A successful add hands the source to the archive; after a failed one it still
                // belongs to this code.
                if (index < 0) zip_source_free(source);
            }
            // Unix file modes sit in the upper 16 bits of the attributes: S_IFLNK with 0777 is
            // 0xA1FF, stored as 0xA1FF0000. The entry's bytes then act as the link target.
            if (index >= 0 && e.symlink)
                zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
        // The archive is written at this point, so the file can be read only after a successful
        // close. A failed close leaves the handle open, and zip_discard has to free it.
        if (zip_close(archive) == 0)
            readWhole(name, bytes);
        else
            zip_discard(archive);
    }
    unlink(name);
    return bytes;
}

// Turns the regular files below a folder into zip entries under the folder's own name: /data/pack
// with x/y.txt gives pack/x/y.txt. Folders get no entries of their own, so empty ones vanish. On
// false, entries may already hold some of the files.
bool folderEntries(const std::string& folder, std::vector<ZipEntry>& entries) {
    std::error_code ec;
    const fs::path root(folder);
    if (!fs::is_directory(root, ec)) return false;
    // A path with a trailing slash has an empty filename, so /data/pack/ takes the name from its
    // parent path, which is /data/pack.
    const std::string top =
        root.filename().empty() ? root.parent_path().filename().string() : root.filename().string();
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    // Directory iteration has no fixed order; sorting gives the archive the same entry order on
    // each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        ZipEntry e;
        e.name = top + "/" + fs::relative(f, root).generic_string();
        if (!readWhole(f.string(), e.bytes)) return false;
        entries.push_back(std::move(e));
    }
    // An error while walking ends the loop early and shows up here, so a partial listing is not
    // reported as success.
    return !ec;
}

// Holds the state behind the public class. Two locks divide it: mutex covers the configured
// answers and the recordings, connMutex covers the open line connections and their threads.
struct FakeContentServer::Impl {
    struct User {
        std::string password;
        int status;
        // When empty, the login answer makes up an id from the user name.
        std::string sessionId;
    };
    struct Catalog {
        int status;
        std::string xml;
    };
    struct Fault {
        // Holds a LineFault or an HttpFault as a number, depending on the map it is stored in; the
        // reader casts it back.
        int kind;
        int delayMs;
    };

    // Taken by HTTP handlers, line connections and the caller's own thread. It is not recursive,
    // so a method that holds it must not call another one that locks it.
    mutable std::mutex mutex;
    std::map<std::string, User> users;
    // Session ids handed out by logins; a catalogue request has to name one of them.
    std::vector<std::string> sessions;
    std::map<int, Catalog> catalogs;
    // Keyed by package id and file id, in that order.
    std::map<std::pair<int, int>, std::string> fileUrls;
    // Replies waiting per command, first in, first out; each is used for one request.
    std::map<std::string, std::deque<std::vector<std::string>>> queued;
    std::map<std::string, Fault> lineFaults;
    std::map<std::string, std::string> files;
    // Paths without a telling name (e.g. "/catalog") served from a page file answer as a page.
    std::map<std::string, std::string> fileTypes;
    std::map<std::string, Fault> httpFaults;
    // Counts each GET by path, including those answered by a redirect, a fault or 404.
    std::map<std::string, int> httpCounts;
    std::vector<std::vector<std::string>> requests;
    std::vector<Acknowledgement> acks;
    // Source of the running transaction ids: the first acknowledgement gets T1, the next T2.
    int transactions = 0;

    httplib::Server http;
    std::thread httpThread;
    int httpPort = 0;

    int listenFd = -1;
    int linePort = 0;
    // The accept loop polls the read end; a byte written by stop() wakes it.
    int stopPipe[2] = {-1, -1};
    std::thread acceptThread;
    std::mutex connMutex;
    // Descriptors of connections still being served. Each is closed and taken off the list under
    // connMutex, so stop() cannot shut down a number that the system has already given to
    // something else.
    std::vector<int> connections;
    std::vector<std::thread> connThreads;
    // Besides guarding start() and stop(), this flag ends stalled HTTP transfers, which look at it
    // while they wait.
    std::atomic<bool> running{false};

    // TLS on both ports (useTls): the fronts own the public ports, the plain listeners
    // above sit behind them on ports of their own.
    std::string certFile, keyFile;
    TlsFront lineFront, httpFront;
    std::string lineWire;  // plain line port: the bytes received (TLS: the front keeps them)
    std::map<std::string, std::string> redirects;

    bool tls() const { return !certFile.empty(); }
    int publicLinePort() const { return tls() ? lineFront.port() : linePort; }
    int publicHttpPort() const { return tls() ? httpFront.port() : httpPort; }
    // Uses the public port, so with TLS clients are sent to the front and not to the listener
    // behind it. Before start() a port chosen by the system is not known yet.
    std::string base() const {
        return (tls() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(publicHttpPort());
    }
    // Takes neither mutex itself, which is why callers may use it while they hold one.
    std::string expand(const std::string& text) const { return replaceAll(text, "@HTTP@", base()); }

    // Answers one GET. A redirect wins over faults and files, then 404 and 500 faults win over a
    // served file. Faults that alter the body need a file; without one the answer is a plain 404.
    void handleGet(const httplib::Request& req, httplib::Response& res) {
        std::string body;
        Fault fault{0, 0};
        bool found;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++httpCounts[req.path];
            auto r = redirects.find(req.path);
            if (r != redirects.end()) {
                res.status = 302;
                res.set_header("Location", expand(r->second));
                return;
            }
            auto f = files.find(req.path);
            found = f != files.end();
            // The body is copied so that delays and slow transfers below run without the lock and
            // do not hold up other requests.
            if (found) body = f->second;
            auto h = httpFaults.find(req.path);
            if (h != httpFaults.end()) fault = h->second;
        }
        switch (static_cast<HttpFault>(fault.kind)) {
            case HttpFault::NotFound:
                res.status = 404;
                return;
            case HttpFault::ServerError:
                res.status = 500;
                return;
            case HttpFault::Delay:
                std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
                break;
            case HttpFault::ShortBody:
                if (found) {
                    // The full length is announced, one byte less is sent, then the connection ends.
                    auto shared = std::make_shared<std::string>(body);
                    res.set_content_provider(shared->size(), "application/octet-stream",
                                             [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                                 // With 10 bytes, the first call sends 9 and the
                                                 // second comes with offset 9, where 9 + 1 reaches 10
                                                 // and false breaks off the transfer. The shared
                                                 // pointer keeps the body alive, since the provider
                                                 // runs after handleGet has returned.
                                                 if (offset + 1 >= shared->size()) return false;
                                                 sink.write(shared->data() + offset,
                                                            shared->size() - 1 - offset);
                                                 return true;
                                             });
                    return;
                }
                break;
            case HttpFault::Stall:
                if (found) {
                    auto shared = std::make_shared<std::string>(body);
                    res.set_content_provider(shared->size(), "application/octet-stream",
                                             [shared, this](size_t offset, size_t, httplib::DataSink& sink) {
                                                 // Sends the first half, for example 5 of 10 bytes,
                                                 // and then no more. Each later call waits 100 ms and
                                                 // returns true until stop() clears running, so the
                                                 // client hangs but the shutdown does not.
                                                 const size_t half = shared->size() / 2;
                                                 if (offset < half) {
                                                     sink.write(shared->data() + offset, half - offset);
                                                     return true;
                                                 }
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                 return running.load();
                                             });
                    return;
                }
                break;
            case HttpFault::Unannounced:
                if (found) {
                    // Chunked: the length is not announced.
                    auto shared = std::make_shared<std::string>(body);
                    res.set_chunked_content_provider(
                        "application/octet-stream", [shared](size_t offset, httplib::DataSink& sink) {
                            // The end has to be signalled with done(), because without an
                            // announced length the client learns it from the last chunk.
                            if (offset >= shared->size()) {
                                sink.done();
                                return true;
                            }
                            sink.write(shared->data() + offset,
                                       std::min<size_t>(65536, shared->size() - offset));
                            return true;
                        });
                    return;
                }
                break;
            case HttpFault::None:
                break;
        }
        if (!found) {
            res.status = 404;
            return;
        }
        std::string type = isTextFile(req.path)
                               ? (req.path.find(".xml") != std::string::npos ? "text/xml" : "text/html")
                               : "application/octet-stream";
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto t = fileTypes.find(req.path);
            // The stored type counts just for paths whose own extension says nothing: /catalog
            // filled from page.html answers as a page, while /a.xml keeps the type chosen above.
            if (!isTextFile(req.path) && t != fileTypes.end()) type = t->second;
        }
        res.set_content(body, type);
    }

    // The answer line of one request, empty for none.
    std::string answer(const std::vector<std::string>& f, bool& drop) {
        std::string command = f.empty() ? "" : f[0];
        Fault fault{0, 0};
        std::vector<std::string> reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before any fault applies, so requests that get no answer are still counted.
            requests.push_back(f);
            auto lf = lineFaults.find(command);
            if (lf != lineFaults.end()) fault = lf->second;
            auto q = queued.find(command);
            // NoAnswer and Drop send nothing, so they leave the queue alone and the waiting reply
            // is kept for a later request.
            if (q != queued.end() && !q->second.empty() && fault.kind != int(LineFault::NoAnswer) &&
                fault.kind != int(LineFault::Drop)) {
                reply = q->second.front();
                q->second.pop_front();
                // Expanded when sent, not when queued, so answers may be queued before the port is
                // known.
                for (auto& field : reply) field = expand(field);
            }
        }
        // The lock is released by now: a delay must not block other clients, and standardAnswer
        // locks the same mutex again.
        switch (static_cast<LineFault>(fault.kind)) {
            case LineFault::NoAnswer:
                return {};
            case LineFault::Drop:
                drop = true;
                return {};
            case LineFault::Malformed:
                return "OnLogin\tnot-a-status\t%zz\n";
            case LineFault::Delay:
                std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
                break;
            case LineFault::None:
                break;
        }
        // A queued answer without fields also ends up here and gets the standard reply.
        if (reply.empty()) reply = standardAnswer(f);
        return netbroker::composeLine(reply);
    }

    // Answers from the configured users, catalogues and addresses. A command must have the exact
    // number of fields, the command itself included; otherwise it falls through to OnError.
    std::vector<std::string> standardAnswer(const std::vector<std::string>& f) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string& command = f[0];
        if (command == "LOGIN" && f.size() == 4) {
            auto u = users.find(f[2]);
            if (u == users.end()) return {"OnLogin", "1001", ""};
            if (u->second.password != f[3]) return {"OnLogin", "1002", ""};
            // A user bob without a configured session id gets S-bob. The id is remembered whatever
            // status the user was given.
            const std::string id = u->second.sessionId.empty() ? "S-" + f[2] : u->second.sessionId;
            sessions.push_back(id);
            return {"OnLogin", std::to_string(u->second.status), id};
        }
        if (command == "BEAT" && f.size() == 1) return {"OnBeat"};
        if (command == "DOWNLOAD" && f.size() == 4) {
            int package = 0, file = 0;
            std::string url;
            if (netbroker::parseInt(f[2], package) && netbroker::parseInt(f[3], file)) {
                auto it = fileUrls.find({package, file});
                if (it != fileUrls.end()) url = expand(it->second);
            }
            // A file that is unknown, or whose ids are not numbers, still gets an answer, with an
            // empty address.
            return {"OnDownload", f[1], f[2], f[3], url};
        }
        if (command == "DOWNLOAD_ACK" && f.size() == 5) {
            Acknowledgement a;
            netbroker::parseInt(f[1], a.code);
            a.sessionId = f[2];
            a.packageId = f[3];
            acks.push_back(a);
            return {"OnTransactionAcknowledge", "7000", f[2], "T" + std::to_string(++transactions), f[3]};
        }
        if (command == "CATALOG_SYNC" && f.size() == 3) {
            // The session is checked before the catalogue: an unknown one gives status 2, a known
            // one without a matching catalogue gives 4000.
            if (std::find(sessions.begin(), sessions.end(), f[1]) == sessions.end())
                return {"OnCatalogSync", "2", f[1], "<PCatalog/>"};
            auto it = catalogs.find(packageIdOf(f[2]));
            if (it == catalogs.end()) return {"OnCatalogSync", "4000", f[1], "<PCatalog/>"};
            return {"OnCatalogSync", std::to_string(it->second.status), f[1], expand(it->second.xml)};
        }
        return {"OnError", "400", "Unknown or malformed request"};
    }

    // Serves one client on its own thread until it disconnects, a fault drops it or a line grows
    // too long.
    void serveConnection(int fd) {
        std::string pending;
        char buffer[65536];
        ssize_t n;
        bool drop = false;
        while (!drop && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            // With TLS the front records the encrypted bytes, so the decrypted ones arriving here
            // are not kept.
            if (!tls()) {
                std::lock_guard<std::mutex> lock(mutex);
                lineWire.append(buffer, static_cast<size_t>(n));
            }
            pending.append(buffer, static_cast<size_t>(n));
            // One read may hold several lines or part of one. From "BEAT" with its newline
            // followed by "LOG", the first line is answered and "LOG" waits for the next read.
            // After a drop the remaining lines are not handled.
            for (size_t nl; !drop && (nl = pending.find('\n')) != std::string::npos;) {
                std::vector<std::string> fields;
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                std::string reply;
                if (!netbroker::parseLine(line, fields) || fields.empty() || fields[0].empty())
                    reply = netbroker::composeLine({"OnError", "400", "Malformed request"});
                else
                    reply = answer(fields, drop);
                // MSG_NOSIGNAL turns writing to a closed connection into an error instead of a
                // signal that would end the process.
                if (!reply.empty()) ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            // What is left here has no newline, so the limit applies to a single unfinished line
            // and not to many short ones in one read.
            if (pending.size() > netbroker::kMaxLineBytes) break;
        }
        // Removing and closing happen under one lock, matching the shutdown of listed descriptors
        // in stop().
        std::lock_guard<std::mutex> lock(connMutex);
        auto it = std::find(connections.begin(), connections.end(), fd);
        if (it != connections.end()) {
            connections.erase(it);
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }

    void acceptLoop() {
        while (true) {
            // Waits without a timeout, so the pipe is what ends this loop on stop().
            pollfd p[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the listener, so a stop wins over a client that connects at the same
            // moment.
            if (p[1].revents) return;
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The descriptor is listed before its thread starts, so the thread finds it when it
            // finishes and closes it.
            std::lock_guard<std::mutex> lock(connMutex);
            connections.push_back(fd);
            connThreads.emplace_back([this, fd] { serveConnection(fd); });
        }
    }
};

FakeContentServer::FakeContentServer() : m(std::make_unique<Impl>()) {
    // One pattern catches every path, so handleGet decides about unknown ones too.
    m->http.Get(R"(/.*)",
                [this](const httplib::Request& req, httplib::Response& res) { m->handleGet(req, res); });
}

FakeContentServer::~FakeContentServer() {
    // The threads have to be joined before Impl goes away, as destroying a joinable std::thread
    // ends the program.
    stop();
}

// Port 0 lets the system choose. A server that already runs returns true and ignores the ports
// given. Both listeners accept connections from this machine only.
bool FakeContentServer::start(int linePort, int httpPort) {
    if (m->running) return true;
    m->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With TLS the requested ports belong to the fronts, so the plain listeners take free ones.
    a.sin_port = htons(static_cast<uint16_t>(m->tls() ? 0 : linePort));
    socklen_t len = sizeof a;
    if (bind(m->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m->listenFd, 16) != 0 ||
        getsockname(m->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe(m->stopPipe) != 0) {
        close(m->listenFd);
        m->listenFd = -1;
        return false;
    }
    // getsockname has filled in the real port, which differs from the request when that was 0.
    m->linePort = ntohs(a.sin_port);
    m->httpPort = httpPort > 0 && !m->tls() ? (m->http.bind_to_port("127.0.0.1", httpPort) ? httpPort : -1)
                                            : m->http.bind_to_any_port("127.0.0.1");
    if (m->httpPort <= 0) {
        close(m->listenFd);
        m->listenFd = -1;
        return false;
    }
    m->httpThread = std::thread([this] { m->http.listen_after_bind(); });
    // Waits up to 5000 times 1 ms, about five seconds, for the HTTP thread to begin listening.
    for (int i = 0; i < 5000 && !m->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m->acceptThread = std::thread([this] { m->acceptLoop(); });
    // Set before startTls, because stop() does nothing unless running is true and would then leave
    // the threads alive after a failed TLS start.
    m->running = true;
    if (m->tls() && !startTls(linePort, httpPort)) {
        stop();
        return false;
    }
    return true;
}

// The exchange lets one caller do the work, and further calls return at once. The fronts go first
// because they feed the plain listeners, and descriptors are closed after the threads using them
// have ended.
void FakeContentServer::stop() {
    if (!m->running.exchange(false)) return;
    m->lineFront.stop();
    m->httpFront.stop();
    const char wake = 1;
    if (write(m->stopPipe[1], &wake, 1) != 1) {
    }
    // Once this thread is gone no connection can be added, so the lists below are complete.
    m->acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m->connMutex);
        // Shutting down makes a blocked recv return, so each thread leaves its loop and closes its
        // own descriptor.
        for (int fd : m->connections) shutdown(fd, SHUT_RDWR);
        threads.swap(m->connThreads);
    }
    // Joined outside the lock, since each connection takes connMutex on its way out and would
    // otherwise wait forever.
    for (auto& t : threads) t.join();
    m->http.stop();
    m->httpThread.join();
    close(m->listenFd);
    close(m->stopPipe[0]);
    close(m->stopPipe[1]);
}

int FakeContentServer::linePort() const {
    return m->publicLinePort();
}
int FakeContentServer::httpPort() const {
    return m->publicHttpPort();
}
std::string FakeContentServer::httpBase() const {
    return m->base();
}
std::string FakeContentServer::expand(const std::string& text) const {
    return m->expand(text);
}

// The status is what a login with the right password reports. Adding the same name again replaces
// the user.
void FakeContentServer::addUser(const std::string& name, const std::string& password, int status,
                                const std::string& sessionId) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->users[name] = {password, status, sessionId};
}

void FakeContentServer::setCatalog(int packageId, int status, const std::string& catalogXml) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->catalogs[packageId] = {status, catalogXml};
}

void FakeContentServer::setFileUrl(int packageId, int fileId, const std::string& url) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->fileUrls[{packageId, fileId}] = url;
}

// Queued replies go before the standard one, each for one request; when the queue is empty the
// standard answer returns.
void FakeContentServer::queueAnswer(const std::string& command, const std::vector<std::string>& fields) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->queued[command].push_back(fields);
}

// Stays in force until it is replaced; LineFault::None switches it off. The delay matters for
// LineFault::Delay alone.
void FakeContentServer::setLineFault(const std::string& command, LineFault fault, int delayMs) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->lineFaults[command] = {static_cast<int>(fault), delayMs};
}

void FakeContentServer::serve(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->files[path] = bytes;
    // Forgets the page type of an earlier file at this path. serveFile therefore sets the type
    // after it has called serve.
    m->fileTypes.erase(path);
}

// Reads the stored bytes directly, so redirects, faults and request counts play no part. If the
// path is unknown, bytes stays as it was.
bool FakeContentServer::served(const std::string& path, std::string& bytes) const {
    std::lock_guard<std::mutex> lock(m->mutex);
    auto it = m->files.find(path);
    if (it == m->files.end()) return false;
    bytes = it->second;
    return true;
}

std::vector<std::string> FakeContentServer::servedPaths() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    std::vector<std::string> paths;
    for (const auto& entry : m->files) paths.push_back(entry.first);
    return paths;
}

// The @HTTP@ text in text files is replaced now and not per request, so such files have to be
// loaded after start(). Other files are stored byte for byte.
bool FakeContentServer::serveFile(const std::string& path, const std::string& file) {
    std::string bytes;
    if (!readWhole(file, bytes)) return false;
    serve(path, isTextFile(file) ? expand(bytes) : bytes);
    std::string ext = fs::path(file).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".html" || ext == ".htm") {
        // Locked just here, because serve has locked and released the same mutex above.
        std::lock_guard<std::mutex> lock(m->mutex);
        m->fileTypes[path] = "text/html; charset=utf-8";
    }
    return true;
}

// Serves each regular file under the prefix and its relative path: /web with img/a.png gives
// /web/img/a.png. The first file that cannot be read ends the walk, and those before it stay
// served.
bool FakeContentServer::serveTree(const std::string& prefix, const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    std::string base = prefix;
    if (base.empty() || base.back() != '/') base += '/';
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() &&
            !serveFile(base + fs::relative(it->path(), folder).generic_string(), it->path().string()))
            return false;
    return !ec;
}

bool FakeContentServer::serveFolderAsZip(const std::string& path, const std::string& folder) {
    std::vector<ZipEntry> entries;
    if (!folderEntries(folder, entries)) return false;
    const std::string bytes = makeZip(entries);
    // An empty result means that no archive was made, so the path is left as it was.
    if (bytes.empty()) return false;
    serve(path, bytes);
    return true;
}

void FakeContentServer::serveZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    serve(path, makeZip(entries));
}

void FakeContentServer::setHttpFault(const std::string& path, HttpFault fault, int delayMs) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->httpFaults[path] = {static_cast<int>(fault), delayMs};
}

// Returns a copy, so the caller can go through it while new requests come in. Lines that could not
// be parsed are not in it.
std::vector<std::vector<std::string>> FakeContentServer::requests() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->requests;
}

int FakeContentServer::requestCount(const std::string& command) const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return static_cast<int>(std::count_if(m->requests.begin(), m->requests.end(),
                                          [&](const auto& r) { return !r.empty() && r[0] == command; }));
}

// Filled by the standard answer alone: an acknowledgement that met a queued reply or a fault
// without an answer shows up in requests() but not here.
std::vector<Acknowledgement> FakeContentServer::acknowledgements() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->acks;
}

int FakeContentServer::httpRequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m->mutex);
    auto it = m->httpCounts.find(path);
    // Looks the path up with find, so asking about an unknown one adds no entry.
    return it == m->httpCounts.end() ? 0 : it->second;
}

// Carries out one directive per line, in order. The first bad line stops it with the script path,
// line number and reason in error; the directives before it stay in effect.
bool FakeContentServer::loadScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const fs::path folder = fs::path(path).parent_path();
    // Relative file names count from the script's folder, not from the working directory.
    const auto local = [&](const std::string& p) {
        return fs::path(p).is_absolute() ? p : (folder / p).string();
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            // A comment starts at a word that begins with #, so a#b stays one word. Words split at
            // white space, which means no value can contain a space.
            if (word[0] == '#') break;
            w.push_back(word);
        }
        if (w.empty()) continue;
        const auto fail = [&](const std::string& why) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        const auto number_at = [&](size_t i, int& v) { return i < w.size() && netbroker::parseInt(w[i], v); };
        const std::string& d = w[0];
        int a = 0, b = 0;
        if (d == "user" && w.size() >= 3 && w.size() <= 5) {
            // The line "user bob pw" gives status 1000 and no session id, so bob's login later
            // returns S-bob. A session id can be given only after a status.
            int status = 1000;
            if (w.size() >= 4 && !number_at(3, status)) return fail("bad status");
            addUser(w[1], w[2], status, w.size() == 5 ? w[4] : "");
        } else if (d == "catalog" && w.size() == 4 && number_at(1, a) && number_at(2, b)) {
            std::string xml;
            if (!readWhole(local(w[3]), xml)) return fail("cannot read " + w[3]);
            setCatalog(a, b, xml);
        } else if (d == "file-url" && w.size() == 4 && number_at(1, a) && number_at(2, b)) {
            setFileUrl(a, b, w[3]);
        } else if (d == "serve" && w.size() == 3) {
            if (!serveFile(w[1], local(w[2]))) return fail("cannot read " + w[2]);
        } else if (d == "tree" && w.size() == 3) {
            if (!serveTree(w[1], local(w[2]))) return fail("cannot read folder " + w[2]);
        } else if (d == "zip" && w.size() == 3) {
            if (!serveFolderAsZip(w[1], local(w[2]))) return fail("cannot zip folder " + w[2]);
        } else if (d == "sign" && w.size() == 3) {
            std::string pem;
            if (!readWhole(local(w[2]), pem) || !signServed(w[1], pem)) return fail("cannot sign " + w[1]);
        } else if (d == "redirect" && w.size() == 3) {
            redirect(w[1], w[2]);
        } else if (d == "answer" && w.size() >= 3) {
            // The words after the command become the reply's fields, the reply name first.
            queueAnswer(w[1], std::vector<std::string>(w.begin() + 2, w.end()));
        } else if (d == "fault" && w.size() >= 3) {
            static const std::map<std::string, LineFault> kinds = {{"none", LineFault::None},
                                                                   {"noanswer", LineFault::NoAnswer},
                                                                   {"drop", LineFault::Drop},
                                                                   {"malformed", LineFault::Malformed},
                                                                   {"delay", LineFault::Delay}};
            auto k = kinds.find(w[2]);
            int delay = 0;
            // A delay needs its milliseconds as a fourth word, as in "fault LOGIN delay 500"; the
            // other kinds pass on 0.
            if (k == kinds.end() || (k->second == LineFault::Delay && !number_at(3, delay)))
                return fail("bad fault");
            setLineFault(w[1], k->second, delay);
        } else if (d == "http-fault" && w.size() >= 3) {
            static const std::map<std::string, HttpFault> kinds = {{"none", HttpFault::None},
                                                                   {"404", HttpFault::NotFound},
                                                                   {"500", HttpFault::ServerError},
                                                                   {"short", HttpFault::ShortBody},
                                                                   {"unannounced", HttpFault::Unannounced},
                                                                   {"stall", HttpFault::Stall},
                                                                   {"delay", HttpFault::Delay}};
            auto k = kinds.find(w[2]);
            int delay = 0;
            if (k == kinds.end() || (k->second == HttpFault::Delay && !number_at(3, delay)))
                return fail("bad http fault");
            setHttpFault(w[1], k->second, delay);
        } else {
            return fail("unknown or incomplete directive \"" + d + "\"");
        }
    }
    return true;
}

// Must come before start(), which reads the setting to divide the ports. Here the files are just
// checked for being readable; a certificate that does not fit its key shows up when the fronts
// start.
bool FakeContentServer::useTls(const std::string& certFile, const std::string& keyFile) {
    if (m->running || ::access(certFile.c_str(), R_OK) != 0 || ::access(keyFile.c_str(), R_OK) != 0)
        return false;
    m->certFile = certFile;
    m->keyFile = keyFile;
    return true;
}

bool FakeContentServer::useTestTls() {
    return useTls(std::string(DOVA_TEST_TLS_DIR) + "/server.pem",
                  std::string(DOVA_TEST_TLS_DIR) + "/server.key");
}

std::string FakeContentServer::testCaFile() {
    return std::string(DOVA_TEST_TLS_DIR) + "/ca.pem";
}

// Each front takes a public port and passes on to the plain listener's port. If the second one
// fails the first is still running, and start() cleans up through stop().
bool FakeContentServer::startTls(int linePort, int httpPort) {
    std::string error;
    if (m->lineFront.start(m->certFile, m->keyFile, linePort, m->linePort, error) &&
        m->httpFront.start(m->certFile, m->keyFile, httpPort, m->httpPort, error))
        return true;
    std::fprintf(stderr, "fake-content-server: %s\n", error.c_str());
    return false;
}

// With TLS these are the raw bytes as the client sent them, handshake included; without it, the
// plain request lines.
std::string FakeContentServer::lineWire() const {
    if (m->tls()) return m->lineFront.wire();
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->lineWire;
}

int FakeContentServer::failedHandshakes() const {
    return m->lineFront.failedHandshakes() + m->httpFront.failedHandshakes();
}

// The address is expanded at each request, so it may contain @HTTP@ even before start().
void FakeContentServer::redirect(const std::string& path, const std::string& url) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->redirects[path] = url;
}

}  // namespace dova::fakeserver
