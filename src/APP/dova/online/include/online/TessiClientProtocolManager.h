// The main program's one client of the content server: blocking requests over the
// asynchronous server library, the last answer as a reply record, and three HTTP
// download channels whose events go to download listeners by channel.
//
// Requests are serialised by one sender mutex (the login too), each waits for an
// answer for at most answerLimitMs() (default 30 s, in steps of 60 s, 600 ms for the
// catalogue sync) and returns the answer's status, or 0 when nothing was sent or nothing
// came (lastRequestTimedOut() tells the second).
// Callbacks come on the library's threads: the reply record is written and copied
// under a lock, and the listener array is replaced, never changed in place, so the
// HTTP callbacks read it without holding a lock while they call listeners.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Event.h"
#include "base/Win32Types.h"
#include "markup/PCatalog.h"
#include "netbroker/NetBroker.h"

// The last server answer: a status and 15 texts (see the table in the .cpp).
struct _PROTOCOL_REPLY {
    int status = 0;
    std::wstring s[15];
};

class CDownloadListener {
public:
    virtual void OnHTTPFinished(int channel, int requestId, const std::wstring& url, const std::wstring& path,
                                int result, const std::wstring& message) = 0;
    // `fileName`: the last component of the address of the download; `total`: its size in bytes.
    virtual void OnHTTPInitialize(int channel, int requestId, const std::wstring& fileName,
                                  unsigned long done, unsigned long total, int status) = 0;
    virtual void OnHTTPProgress(int channel, int requestId, unsigned long done) = 0;
    virtual ~CDownloadListener() = default;

    int m_nChannel = -1;  // the channel listened on
};

// A secret (the session id) as log lines show it: its first 4 characters, then "..."
// (of a short one at most half); an empty one stays empty.
std::string maskSecret(const std::wstring& secret);

class CTessiClientProtocolManager : public CProtocolListener {
public:
    static constexpr int kChannels = 3;
    // A server that takes the request and never answers is given up after this long.
    static constexpr DWORD kDefaultAnswerLimitMs = 30000;

    // Creates the socket and the folders "SceneGallery\Default\Tmp", "Scenes", "Smileys" and
    // "Avatars" below the application root.
    CTessiClientProtocolManager();
    ~CTessiClientProtocolManager() override;
    CTessiClientProtocolManager(const CTessiClientProtocolManager&) = delete;
    CTessiClientProtocolManager& operator=(const CTessiClientProtocolManager&) = delete;

    void setServerName(const std::wstring& name) { m_sServerName = name; }
    void setServerPort(int port) { m_nServerPort = port; }
    // How the server is reached (from the settings; used by the next initialize): TLS with
    // the server's certificate checked against `caFile` (relative to the application root;
    // empty: the system's store) and its name, or plain TCP when `plainTcp`. The CA file
    // also checks the https servers of the download channels.
    void setTransportSecurity(const std::wstring& caFile, bool plainTcp);
    // The most bytes one download may bring when the server announces no length.
    void setDownloadLimit(unsigned long long bytes);
    // What the user should know about the connection ("" when nothing): plain TCP in use, or
    // a server refused for its certificate or for not speaking TLS.
    std::wstring securityNotice() const;
    // Overall limit of one request's wait (default 30 s).
    void setAnswerLimitMs(DWORD ms) { m_answerLimitMs = ms; }
    DWORD answerLimitMs() const { return m_answerLimitMs; }
    // Ends the requests waiting now with 0 (a closed window, a cancelled login); with `forGood`
    // every later request ends at once too, and a connection being made is given up (the
    // program is closing).
    void cancelWaits(bool forGood);
    // Whether the last request that was sent ended because no answer came within the limit.
    bool lastRequestTimedOut() const { return m_bLastTimedOut; }
    // "%d.%d.%d" and "build %4d" of the login's application text (default: the application's).
    void setProgramVersion(const std::wstring& version, const std::wstring& build);

    // Connects (again); true when connected. While a connection started by
    // initializeInBackground is being made, waits for it first (and connects again only when
    // it failed).
    bool initialize();
    // Connects on a worker of the manager: the caller's thread (the UI) never waits for a
    // server that is slow to accept or to finish its handshake.
    void initializeInBackground();
    bool isConnecting() const;
    void uninitialize();
    bool isConnected() const { return m_bConnected; }

    int sendLoginCmd(const std::wstring& applicationId, const std::wstring& userName,
                     const std::wstring& password, std::wstring* sessionId = nullptr);
    int sendBeatCmd();
    // The answer's file address is in s[8] of getReply().
    int sendDownloadCmd(const std::wstring& sessionId, const std::wstring& packageId,
                        const std::wstring& fileId);
    int sendDownloadAcknowledgeCmd(int code, const std::wstring& sessionId, const std::wstring& packageId);
    // Sends one package's entry and parses the answer into `catalog`: the status, or 0 when
    // nothing came or the answer's document is empty or does not parse.
    int sendCatalogSyncCmd(const std::wstring& sessionId, PCatalog::PPackage* package, PCatalog* catalog);

    // Channel 1 or 2 as given, any other value 0. The channel used, or -1 when it is busy
    // (the listener is then not added).
    int downloadFile(const std::wstring& url, const std::wstring& destination, int channel,
                     CDownloadListener* listener);
    void abortDownload(int channel);
    void closeDownload(CDownloadListener* listener);
    void removeDownloadListener(CDownloadListener* listener);
    void removeAllDownloadListener();

    _PROTOCOL_REPLY getReply() const;
    std::wstring getSessionID() const;
    _ERROR_CODE getLastError() const;

    // CProtocolListener
    void OnHTTPFinished(int channel, int requestId, const std::wstring& url, const std::wstring& path,
                        int result, const std::wstring& message) override;
    void OnHTTPInitialize(int channel, int requestId, unsigned long done, unsigned long total,
                          int status) override;
    void OnHTTPProgress(int channel, int requestId, unsigned long done) override;
    void OnLogin(int status, const std::wstring& sessionId) override;
    void OnLogout(int status) override;
    void OnCatalogSync(int status, const std::wstring& sessionId, const std::wstring& catalogXml) override;
    void OnPurchase(int status, const std::wstring& a, const std::wstring& b, const std::wstring& url,
                    const std::wstring& c) override;
    void OnTransactionAcknowledge(int status, const std::wstring& a, const std::wstring& transactionId,
                                  const std::wstring& b) override;
    void OnDownload(const std::wstring& a, const std::wstring& b, const std::wstring& c,
                    const std::wstring& fileUrl) override;
    void OnDownloadCompleted() override;
    void OnActivity() override;
    void OnBeat() override;
    void OnError(_ERROR_CODE error) override;

private:
    using ListenerList = std::vector<CDownloadListener*>;
    // Waits for the reply event in steps of `stepMs` up to the answer limit; the status, or 0.
    int waitForAnswer(DWORD stepMs);
    void setReply(int status, std::initializer_list<std::pair<int, std::wstring>> texts);
    std::shared_ptr<const ListenerList> listeners() const;
    CProtocolHTTP* channel(int index) const;

    _PROTOCOL_REPLY m_reply;
    _ERROR_CODE m_lastError{};
    std::wstring m_sServerName;
    int m_nServerPort = 0;
    std::unique_ptr<CProtocolSocket> m_pSocket;
    std::unique_ptr<dova::Event> m_hReplyEvent;
    std::wstring m_sSessionID;
    std::unique_ptr<CProtocolArray> m_pChannels;
    CProtocolHTTP* m_pDefaultChannel = nullptr;
    std::shared_ptr<const ListenerList> m_listeners;
    std::atomic<bool> m_bConnected{false};
    std::wstring m_sCurrentFileName;
    std::recursive_mutex m_senderMutex;
    mutable std::mutex m_replyMutex;     // the reply record, the session id, the last error
    mutable std::mutex m_listenerMutex;  // swapping the listener array, the current file name
    std::mutex m_lifeMutex;              // initialize / uninitialize
    DWORD m_answerLimitMs = kDefaultAnswerLimitMs;
    std::atomic<unsigned> m_waitGeneration{0};
    std::atomic<bool> m_bWaitsClosed{false};
    std::atomic<bool> m_bLastTimedOut{false};
    bool connectNow();
    mutable std::mutex m_connectMutex;  // the background connection's state
    std::condition_variable m_connectDone;
    bool m_bConnecting = false;
    std::thread m_connectThread;
    std::wstring m_version, m_build;
    std::wstring m_sCaFile;
    bool m_bPlainTcp = false;
    unsigned long long m_downloadLimit = netbroker::kDefaultDownloadLimit;
    std::wstring m_sSecurityNotice;  // under m_replyMutex
};
