/*
 * Downloads one address per channel into a file with libcurl, and stores page sources on disk.
 * GetRequestDownload starts a thread in run(), which owns the file and the curl handle for the
 * whole transfer; libcurl calls writeBody and progress on that same thread. An abort is a shared
 * flag that these two callbacks poll. The listener hears of the size, the progress and the end
 * from the channel's thread, and the channel stays busy after the end until Close is called.
 */
#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Path.h"
#include "netbroker/LineProtocol.h"
#include "netbroker/NetBroker.h"

namespace {

// Lives on the stack of run() and is handed to libcurl by address, which works because
// curl_easy_perform returns only when the transfer is over.
struct Transfer {
    CProtocolHTTP* channel;
    CProtocolArray* owner;
    int channelIndex;
    int requestId;
    std::FILE* file = nullptr;
    CURL* curl = nullptr;
    const std::atomic<bool>* abort = nullptr;
    bool initialized = false;
    unsigned long done = 0;
    unsigned long long limit = 0;  // bytes the body may bring
    bool tooLarge = false;
    int writeError = 0;  // errno of a failed write of the file (ENOSPC: the disk is full)
};

// Reports status and size once per transfer, whichever comes first: the first body bytes or the
// successful end. libcurl gives -1 for an unknown length, which is passed on as 0.
void announce(Transfer& t) {
    if (t.initialized) return;
    t.initialized = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (CProtocolListener* l = t.owner->listener())
        l->OnHTTPInitialize(t.channelIndex, t.requestId, 0,
                            length > 0 ? static_cast<unsigned long>(length) : 0, static_cast<int>(status));
}

// Returning fewer bytes than offered makes libcurl end the transfer with an error. The flags set
// before each refusal tell run() which cause to report.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (t.abort->load()) return 0;
    announce(t);
    // No more than announced (a server may not append), and never above the limit.
    curl_off_t announced = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const unsigned long long cap = announced >= 0 && static_cast<unsigned long long>(announced) < t.limit
                                       ? static_cast<unsigned long long>(announced)
                                       : t.limit;
    // Checked before writing, so the file never grows past the cap: with 1000 bytes announced and
    // 900 stored, a block of 200 is refused whole.
    if (t.done + static_cast<unsigned long long>(bytes) > cap) {
        t.tooLarge = true;
        return 0;
    }
    errno = 0;
    if (std::fwrite(data, 1, bytes, t.file) != bytes) {
        // fwrite need not set errno; EIO stands in so that writeError is non-zero after every
        // failed write.
        t.writeError = errno ? errno : EIO;
        return 0;
    }
    t.done += static_cast<unsigned long>(bytes);
    if (CProtocolListener* l = t.owner->listener()) l->OnHTTPProgress(t.channelIndex, t.requestId, t.done);
    return bytes;
}

// libcurl also calls this while no data arrives, so an abort works during connecting or a stall. A
// non-zero result ends the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->abort->load() ? 1 : 0;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool isHttpAddress(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

}  // namespace

CProtocolArray::CProtocolArray(int channels) {
    // A static local runs the global setup once per process, before a channel of this array can
    // start a thread.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)curlReady;
    for (int i = 0; i < channels; ++i) m_channels.push_back(std::make_unique<CProtocolHTTP>(this, i));
}

// Aborting first keeps Close from waiting out a whole download. The threads must be joined here,
// while the listener and settings that run() reads through its owner still exist.
CProtocolArray::~CProtocolArray() {
    for (auto& c : m_channels) {
        c->AbortProcess(1);
        c->Close();
    }
}

void CProtocolArray::SetCaFile(const std::wstring& caFile) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_caFile = netbroker::toUtf8(caFile);
}

std::string CProtocolArray::caFile() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_caFile;
}

CProtocolHTTP* CProtocolArray::at(int index) {
    if (index < 0 || index >= size()) return nullptr;
    return m_channels[static_cast<size_t>(index)].get();
}

CProtocolHTTP::~CProtocolHTTP() {
    AbortProcess(1);
    Close();
}

int CProtocolHTTP::GetRequestDownload(const std::wstring& url, const std::wstring& path) {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    const std::string narrowUrl = netbroker::toUtf8(url);
    if (m_busy || !isHttpAddress(narrowUrl)) return 0;
    // Close called from a callback leaves the thread joinable, and assigning over a joinable
    // std::thread would terminate the program.
    if (m_thread.joinable()) m_thread.join();  // an earlier transfer that was never closed
    m_busy = true;
    // Cleared before the thread starts, so an abort of the previous transfer cannot stop this one.
    m_abort = false;
    const int requestId = ++m_nextRequest;
    m_thread =
        std::thread(&CProtocolHTTP::run, this, narrowUrl, dova::resolvePath(path), url, path, requestId);
    return 1;
}

// Only raises the flag and takes no lock, so it can cut short a transfer that another thread is
// waiting for in Close. The argument is not used.
void CProtocolHTTP::AbortProcess(int) {
    m_abort = true;
}

void CProtocolHTTP::Close() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable()) {
        // A thread cannot join itself, so the handle is left for the next GetRequestDownload or
        // Close to join.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_busy = false;  // the transfer's own callback: it ends right after
            return;
        }
        m_thread.join();
    }
    m_busy = false;
}

void CProtocolHTTP::run(std::string url, std::string path, std::wstring wideUrl, std::wstring widePath,
                        int requestId) {
    Transfer t{this, m_owner, m_channel, requestId};
    t.abort = &m_abort;
    // The limit and the CA file are read once here; later changes do not affect a running
    // transfer.
    t.limit = m_owner->downloadLimit();
    const std::string caFile = m_owner->caFile();
    std::string message;
    int result = netbroker::kHttpFailed;
    // Opening empties an existing file before the server is contacted, and a failed transfer
    // deletes it, so the previous content is lost either way.
    t.file = dova::openFile(path, "wb");
    t.curl = curl_easy_init();
    if (!t.file) {
        message = "Cannot write " + path;
    } else if (!t.curl) {
        message = "No HTTP session";
    } else {
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A transfer that starts on https stays on https.
        curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR,
                         startsWithNoCase(url, "https://") ? "https" : "http,https");
        if (!caFile.empty()) curl_easy_setopt(t.curl, CURLOPT_CAINFO, caFile.c_str());
        // Lets libcurl refuse by the announced length; writeBody counts the bytes itself for
        // servers that announce none.
        curl_easy_setopt(t.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.limit));
        curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 5L);
        // Statuses from 400 up become errors, so a server's error page is not stored as the
        // download.
        curl_easy_setopt(t.curl, CURLOPT_FAILONERROR, 1L);
        // Keeps libcurl from using signals, which do not mix with transfers on several threads.
        curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, m_lowSpeedBytes);
        curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, m_lowSpeedSeconds);
        curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
        // libcurl calls the progress function only when this is 0.
        curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, error);
        const CURLcode rc = curl_easy_perform(t.curl);
        // The order of the tests matters: an abort, an oversized body and a failed write all reach
        // libcurl as a callback that stopped the transfer, so the flags are asked before its own
        // text is used.
        if (rc == CURLE_OK) {
            announce(t);  // an empty body still announces its size
            result = netbroker::kHttpSucceeded;
        } else if (m_abort) {
            message = "Aborted";
        } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            message = "Refused: the download is larger than announced or than the limit of " +
                      std::to_string(t.limit) + " bytes";
        } else if (t.writeError) {
            // The reason names the cause the user is told (a full disk above all).
            message = "Cannot write " + path + ": " + std::strerror(t.writeError);
        } else if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
            message = "Refused: a redirect leaves https";
        } else {
            message = error[0] ? error : curl_easy_strerror(rc);
        }
    }
    errno = 0;
    // fclose writes out what is still buffered, so a full disk may show only here and turns a
    // success into a failure.
    if (t.file && std::fclose(t.file) != 0 && result == netbroker::kHttpSucceeded) {
        result = netbroker::kHttpFailed;
        message = "Cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    }
    if (t.curl) curl_easy_cleanup(t.curl);
    // A partial file is removed once closed; when opening failed, whatever is at the path is left
    // alone.
    if (result != netbroker::kHttpSucceeded && t.file) dova::deleteFile(path);
    // Comes last, so the listener finds the file closed and complete, or already deleted.
    if (CProtocolListener* l = m_owner->listener())
        l->OnHTTPFinished(m_channel, requestId, wideUrl, widePath, result, netbroker::fromUtf8(message));
}

// Returns 1 for a refused name, 2 when the folder cannot be created and 3 when writing fails.
int CPageCacheUtil::HTMLContentsCache(const std::string& pageSource, const std::wstring& cacheFolder,
                                      const std::wstring& fileName) {
    const std::string name = netbroker::toUtf8(fileName);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return 1;
    const std::string folder = dova::joinPath(dova::resolvePath(cacheFolder), "html");
    if (!dova::createDirectories(folder)) return 2;
    ::chmod(folder.c_str(), 0700);
    const std::string file = dova::joinPath(folder, name);
    // The rewrite keeps the mode of the file it replaces: make that 0600 first.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor served only to create the file with its mode; the content is written by
    // writeFileAtomic.
    if (fd >= 0) ::close(fd);
    ::chmod(file.c_str(), 0600);
    return dova::writeFileAtomic(file, pageSource) ? 0 : 3;
}
