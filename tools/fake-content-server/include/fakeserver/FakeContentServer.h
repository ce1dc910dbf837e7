// A content server for tests and `make run`: the line protocol of
// docs/netbroker-protocol.md and an HTTP server (pages, version list, update files,
// package zips) on 127.0.0.1. Scripted from C++ or from a script file (format in
// docs/DESIGN-NOTES.md, "Fake content server"), with fault switches. Every setter
// may be called while the server runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dova::fakeserver {

// What a request of one command gets instead of its answer.
enum class LineFault { None, NoAnswer, Drop, Malformed, Delay };
// What a GET of one path gets instead of its body.
// Unannounced: the body is sent chunked, without a length.
// Stall: the full length is announced, half the body sent, then nothing more while the server
// runs (a download that stops mid-file without the connection ending).
enum class HttpFault { None, NotFound, ServerError, ShortBody, Delay, Unannounced, Stall };

struct ZipEntry {
    std::string name;   // as stored, e.g. "Winter/Scene.xml"; a trailing "/" makes a folder
    std::string bytes;  // file content, or the link target of a symbolic link
    bool symlink = false;
};

struct Acknowledgement {
    int code = 0;
    std::string sessionId, packageId;
};

// Zip archive bytes holding the entries (stored as given, no checks).
std::string makeZip(const std::vector<ZipEntry>& entries);
// The entries of a folder: every file below it, named "<folder name>/<relative path>".
bool folderEntries(const std::string& folder, std::vector<ZipEntry>& entries);

class FakeContentServer {
public:
    FakeContentServer();
    ~FakeContentServer();
    FakeContentServer(const FakeContentServer&) = delete;
    FakeContentServer& operator=(const FakeContentServer&) = delete;

    // Serve both ports over TLS with this certificate (chain) and key, files in PEM; called
    // before start. False when a file cannot be read.
    bool useTls(const std::string& certFile, const std::string& keyFile);
    // useTls with the build's test certificate ("localhost", 127.0.0.1), which the test CA
    // (testCaFile) signed.
    bool useTestTls();
    static std::string testCaFile();
    // Binds both servers on 127.0.0.1 (0: a free port) and starts serving.
    bool start(int linePort = 0, int httpPort = 0);
    void stop();
    int linePort() const;
    int httpPort() const;
    // "http://127.0.0.1:<http port>" ("https://" with TLS); "@HTTP@" in scripted texts becomes this.
    std::string httpBase() const;
    std::string url(const std::string& path) const { return httpBase() + path; }
    std::string expand(const std::string& text) const;

    // LOGIN: an unknown user gets 1001, a wrong password 1002, else `status` with the
    // session id ("S-<name>" when empty). Sessions of answered logins are valid.
    void addUser(const std::string& name, const std::string& password, int status = 1000,
                 const std::string& sessionId = "");
    // CATALOG_SYNC of package `packageId`: `status` and the document (texts expanded).
    // Unscripted packages get 4000 and an empty catalogue; an unknown session gets 2 and an
    // empty catalogue.
    void setCatalog(int packageId, int status, const std::string& catalogXml);
    // DOWNLOAD of (package, file): the address (expanded); unscripted ones get an empty one.
    void setFileUrl(int packageId, int fileId, const std::string& url);
    // The next request of `command` gets this answer line (fields, expanded) instead, once.
    void queueAnswer(const std::string& command, const std::vector<std::string>& fields);
    void setLineFault(const std::string& command, LineFault fault, int delayMs = 0);

    // HTTP GET `path` returns `bytes`.
    void serve(const std::string& path, const std::string& bytes);
    // The file's bytes; .xml, .html, .htm and .txt files are expanded.
    bool serveFile(const std::string& path, const std::string& file);
    // Every file below `folder` at `prefix` + its relative path.
    bool serveTree(const std::string& prefix, const std::string& folder);
    // A zip of the folder (its own name as the top-level folder of the archive).
    bool serveFolderAsZip(const std::string& path, const std::string& folder);
    void serveZip(const std::string& path, const std::vector<ZipEntry>& entries);
    void setHttpFault(const std::string& path, HttpFault fault, int delayMs = 0);
    // What GET `path` serves (false when nothing), and every served path.
    bool served(const std::string& path, std::string& bytes) const;
    std::vector<std::string> servedPaths() const;
    // HTTP GET `path` answers 302 to `url` (expanded).
    void redirect(const std::string& path, const std::string& url);

    // Signed updates (UpdateSigning.cpp): serves `path` + ".sig", the publisher's
    // signature of what `path` serves now, made with the PEM private key; and the
    // same for every served path ending in "VersionList.xml". False when nothing is
    // served there or the key is unusable.
    bool signServed(const std::string& path, const std::string& privateKeyPem);
    bool signVersionLists(const std::string& privateKeyPem);

    // Runs a script file ("sign <path> <private key file>" signs what a path serves);
    // false with `error` naming the line that failed.
    bool loadScript(const std::string& path, std::string& error);

    // Every request line received, as decoded fields.
    std::vector<std::vector<std::string>> requests() const;
    int requestCount(const std::string& command) const;
    std::vector<Acknowledgement> acknowledgements() const;
    int httpRequestCount(const std::string& path) const;
    // Every byte received on the line port as it travelled (with TLS: the TLS records).
    std::string lineWire() const;
    // TLS handshakes that clients did not complete (a refused certificate, plain text).
    int failedHandshakes() const;

private:
    bool startTls(int linePort, int httpPort);
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace dova::fakeserver
