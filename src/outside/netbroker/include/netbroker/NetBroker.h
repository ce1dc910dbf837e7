// Client of the content server and its HTTP download channels.
//
// CProtocolSocket speaks the line protocol of docs/netbroker-protocol.md over one
// TLS connection (plain TCP only when asked for); a reader thread of the library parses every answer line and
// calls the listener (never on the sender's thread). CProtocolHTTP channels fetch one address at a time into
// a file with libcurl on a thread of their own and report through the listener of their CProtocolArray.
// CPageCacheUtil stores page sources.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_st;

// A transport or server error as OnError receives it.
struct _ERROR_CODE {
    wchar_t message[2048];
    int code;
};

namespace netbroker {
// Codes of transport errors (OnError).
constexpr int kConnectionLost = 9001;
constexpr int kMalformedLine = 9002;
constexpr int kSendFailed = 9003;
// HTTP results of OnHTTPFinished.
constexpr int kHttpSucceeded = 0;
constexpr int kHttpFailed = 1;
// Largest download a channel stores when the server announces no length: the most an
// archive may unpack to.
constexpr unsigned long long kDefaultDownloadLimit = 1ull << 30;
}  // namespace netbroker

class CProtocolListener {
public:
    // result: 0 success, 1 failure (HTTP status >= 400, transfer cut, stalled, aborted, file not writable).
    virtual void OnHTTPFinished(int channel, int requestId, const std::wstring& url, const std::wstring& path,
                                int result, const std::wstring& message) = 0;
    // total: the announced size in bytes (0 when the server announced none).
    virtual void OnHTTPInitialize(int channel, int requestId, unsigned long done, unsigned long total,
                                  int status) = 0;
    virtual void OnHTTPProgress(int channel, int requestId, unsigned long done) = 0;
    virtual void OnLogin(int status, const std::wstring& sessionId) = 0;
    virtual void OnLogout(int status) = 0;
    virtual void OnCatalogSync(int status, const std::wstring& sessionId, const std::wstring& catalogXml) = 0;
    virtual void OnPurchase(int status, const std::wstring& a, const std::wstring& b, const std::wstring& url,
                            const std::wstring& c) = 0;
    virtual void OnTransactionAcknowledge(int status, const std::wstring& a,
                                          const std::wstring& transactionId, const std::wstring& b) = 0;
    virtual void OnDownload(const std::wstring& a, const std::wstring& b, const std::wstring& c,
                            const std::wstring& fileUrl) = 0;
    virtual void OnDownloadCompleted() = 0;
    virtual void OnActivity() = 0;
    virtual void OnBeat() = 0;
    virtual void OnError(_ERROR_CODE error) = 0;
    virtual ~CProtocolListener() = default;
};

class CProtocol {
public:
    virtual ~CProtocol() = default;
    void SetServerName(const std::wstring& name) { m_serverName = name; }
    void SetServerPort(int port) { m_serverPort = port; }

protected:
    std::wstring m_serverName;
    int m_serverPort = 0;
};

class CProtocolSocket : public CProtocol {
public:
    explicit CProtocolSocket(CProtocolListener* listener);
    ~CProtocolSocket() override;
    CProtocolSocket(const CProtocolSocket&) = delete;
    CProtocolSocket& operator=(const CProtocolSocket&) = delete;

    // How the next Connect secures the line: TLS, with the server's certificate checked
    // against `caFile` (empty: the system's store) and against the server name; or, with
    // `plainTcp`, plain TCP for a server that cannot do TLS (the password then travels in
    // clear). TLS is the default.
    void SetTransportSecurity(bool plainTcp, const std::wstring& caFile);
    bool IsPlainTcp() const { return m_plainTcp; }
    // Drops a previous connection (its reader thread is joined), then connects.
    // Non-zero when connected. Must not be called from a callback.
    int Connect();
    // Why the last Connect failed (empty after a success).
    std::string LastConnectError() const;
    // Ends the connection without an OnError.
    void Disconnect();
    // Ends a Connect in progress on another thread at once (it fails), and every later one:
    // the program is closing. Safe from any thread.
    void AbortConnect();
    bool IsConnected() const { return m_fd.load() >= 0; }

    // Each returns non-zero when the request line was written whole.
    int DoLogin(const std::wstring& application, const std::wstring& user, const std::wstring& password);
    int DoBeat();
    int DoDownload(const std::wstring& sessionId, const std::wstring& packageId, const std::wstring& fileId);
    int DoDownloadAcknowledge(int code, const std::wstring& sessionId, const std::wstring& packageId,
                              const std::wstring& extra);
    int DoCatalogSync(const std::wstring& sessionId, const std::wstring& catalogXml);

    // Connect's limit for the TCP handshake, in milliseconds (default 5000).
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

private:
    int send(const std::vector<std::string>& fields);
    void readLoop(int fd);
    void dispatch(const std::string& line);
    void reportError(int code, const std::string& message);
    void closeConnection();

    static constexpr int kSendLimitMs = 10000;  // a peer that stops reading must not hang a sender

    CProtocolListener* m_listener;
    std::atomic<int> m_fd{-1};
    ssl_st* m_ssl = nullptr;  // the TLS connection; null for plain TCP
    std::mutex m_sslMutex;    // every call on m_ssl
    std::atomic<bool> m_plainTcp{false};
    std::string m_caFile;
    std::string m_connectError;
    std::atomic<bool> m_sendFailed{false};
    std::atomic<bool> m_closing{false};
    std::mutex m_sendMutex;
    mutable std::mutex m_connectMutex;
    std::thread m_reader;
    int m_connectTimeoutMs = 5000;
    const int m_abortFd;  // eventfd: readable once AbortConnect was called
    std::atomic<bool> m_connectAborted{false};
};

class CProtocolArray;

// One HTTP download channel. Busy from GetRequestDownload until Close.
class CProtocolHTTP {
public:
    CProtocolHTTP(CProtocolArray* owner, int channel) : m_owner(owner), m_channel(channel) {}
    ~CProtocolHTTP();
    CProtocolHTTP(const CProtocolHTTP&) = delete;
    CProtocolHTTP& operator=(const CProtocolHTTP&) = delete;

    // Starts fetching `url` into `path` (the file is replaced). Non-zero when started;
    // 0 while busy or for an address that is not http:// or https://. A transfer that
    // starts on https follows redirects to https only; the body may not be longer than
    // the announced length, nor than the array's download limit.
    int GetRequestDownload(const std::wstring& url, const std::wstring& path);
    int IsBusy() const { return m_busy.load() ? 1 : 0; }
    // Stops a running transfer; it ends with OnHTTPFinished result 1.
    void AbortProcess(int how);
    // Waits for the transfer (and a callback in progress) to end, then frees the channel.
    // Called from the channel's own callback it only marks the channel free.
    void Close();

    // A transfer slower than `bytesPerSecond` for `seconds` is a stall (default 1 byte/s for 30 s).
    void setStallLimit(long bytesPerSecond, long seconds) {
        m_lowSpeedBytes = bytesPerSecond;
        m_lowSpeedSeconds = seconds;
    }

private:
    void run(std::string url, std::string path, std::wstring wideUrl, std::wstring widePath, int requestId);

    CProtocolArray* m_owner;
    int m_channel;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_abort{false};
    std::mutex m_threadMutex;
    std::thread m_thread;
    int m_nextRequest = 0;
    long m_lowSpeedBytes = 1;
    long m_lowSpeedSeconds = 30;
};

class CProtocolArray {
public:
    explicit CProtocolArray(int channels);
    virtual ~CProtocolArray();
    CProtocolArray(const CProtocolArray&) = delete;
    CProtocolArray& operator=(const CProtocolArray&) = delete;

    // Channel events go to this listener from now on.
    void Init(CProtocolListener* listener) { m_listener.store(listener); }
    CProtocolHTTP* at(int index);
    int size() const { return static_cast<int>(m_channels.size()); }
    CProtocolListener* listener() const { return m_listener.load(); }

    // Certificates of https servers are checked against this CA file (empty: the system's
    // store). Applies to transfers started afterwards.
    void SetCaFile(const std::wstring& caFile);
    std::string caFile() const;
    // The most bytes a download may bring (default kDefaultDownloadLimit); larger ones fail.
    void SetDownloadLimit(unsigned long long bytes) { m_downloadLimit = bytes; }
    unsigned long long downloadLimit() const { return m_downloadLimit.load(); }

private:
    std::vector<std::unique_ptr<CProtocolHTTP>> m_channels;
    std::atomic<CProtocolListener*> m_listener{nullptr};
    mutable std::mutex m_settingsMutex;
    std::string m_caFile;
    std::atomic<unsigned long long> m_downloadLimit{netbroker::kDefaultDownloadLimit};
};

// Local copies of shown pages.
class CPageCacheUtil {
public:
    virtual ~CPageCacheUtil() = default;
    // Writes `pageSource` to "<cacheFolder>/html/<fileName>" (creating "html"); 0 on success.
    // The page may hold the user's data: the file is readable by the user only (0600, the
    // folder 0700).
    // A file name that is not one plain component (empty, "/", "\", "..", ".") is refused.
    int HTMLContentsCache(const std::string& pageSource, const std::wstring& cacheFolder,
                          const std::wstring& fileName);
};
