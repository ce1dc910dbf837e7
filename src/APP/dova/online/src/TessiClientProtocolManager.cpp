// Reply record as the callbacks fill it (texts not named keep their value):
//   OnLogin (status, id)                    status; s0 = id (and the session id)
//   OnLogout (status)                       status
//   OnCatalogSync (status, id, xml)         status; s0 = id, s9 = xml
//   OnPurchase (status, a, b, url, c)       status; s0 = a, s10 = b, s4 = url, s5 = c
//   OnTransactionAcknowledge (st, a, t, b)  status; s0 = a, s5 = t, s10 = b
//   OnDownload (a, b, c, url)               1; s0 = a, s6 = b, s7 = c, s8 = url
//   OnBeat                                  0
//   OnError (record)                        the code; the record is kept; unconnected
// Every one of them then sets the reply event; OnActivity changes nothing.
#include "online/TessiClientProtocolManager.h"

#include <algorithm>

#include "base/Path.h"
#include "inet/WinInet.h"
#include "markup/PXML.h"
#include "shell/DovaApp.h"
#include "shell/Log.h"
#include "shell/Utilities.h"
#include "ui/WinApp.h"

namespace {

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

std::wstring afterLastSlash(const std::wstring& url) {
    const size_t slash = url.rfind(L'/');
    return slash == std::wstring::npos ? url : url.substr(slash + 1);
}

}  // namespace

std::string maskSecret(const std::wstring& secret) {
    // Shows at most four characters and never more than half of the secret, for use in the log:
    // "abcdef" gives "abc...", and a single character gives just "...".
    if (secret.empty()) return std::string();
    return narrow(secret.substr(0, std::min<size_t>(4, secret.size() / 2))) + "...";
}

CTessiClientProtocolManager::CTessiClientProtocolManager()
    : m_pSocket(std::make_unique<CProtocolSocket>(this)),
      m_hReplyEvent(std::make_unique<dova::Event>(true, true)),
      m_listeners(std::make_shared<const ListenerList>()) {
    // A folder that cannot be made is only logged; the manager is still built.
    for (const char* folder : {"SceneGallery\\Default\\Tmp", "Scenes", "Smileys", "Avatars"})
        if (!dova::createDirectories(dova::resolvePath(std::string_view(folder))))
            logError("[CTessiClientProtocolManager] Cannot create the folder %s", folder);
    if (auto* app = dynamic_cast<CDovaApp*>(AfxGetApp())) {
        m_version = app->getVersion();
        m_build = app->getBuild();
    }
}

CTessiClientProtocolManager::~CTessiClientProtocolManager() {
    // The order matters: waiters are woken first, then a running connect is aborted so that the
    // join does not sit through it. The thread must have ended before uninitialize deletes the
    // socket it uses.
    m_hReplyEvent->set();  // no waiter stays blocked
    if (m_pSocket) m_pSocket->AbortConnect();
    if (m_connectThread.joinable()) m_connectThread.join();
    removeAllDownloadListener();
    uninitialize();
}

void CTessiClientProtocolManager::setProgramVersion(const std::wstring& version, const std::wstring& build) {
    m_version = version;
    m_build = build;
}

void CTessiClientProtocolManager::setTransportSecurity(const std::wstring& caFile, bool plainTcp) {
    // connectNow holds the same mutex for its whole run, so this call waits for a running connect.
    // The new settings reach the socket at the next connect, while the CA file applies to https
    // transfers at once.
    std::lock_guard<std::mutex> life(m_lifeMutex);
    m_sCaFile = caFile;
    m_bPlainTcp = plainTcp;
    // Every https transfer of the process (pages, update list) trusts the same CA.
    dova::inet::setCaFile(caFile.empty() ? std::string() : dova::resolvePath(std::wstring_view(caFile)));
}

void CTessiClientProtocolManager::setDownloadLimit(unsigned long long bytes) {
    std::lock_guard<std::mutex> life(m_lifeMutex);
    // Remembered because the channels may not exist yet; connectNow hands the value on when it has
    // made them.
    m_downloadLimit = bytes;
    if (m_pChannels) m_pChannels->SetDownloadLimit(bytes);
}

// Set anew by each connect attempt; it is empty unless the link is plain TCP or the server's
// identity was refused.
std::wstring CTessiClientProtocolManager::securityNotice() const {
    std::lock_guard<std::mutex> lock(m_replyMutex);
    return m_sSecurityNotice;
}

bool CTessiClientProtocolManager::initialize() {
    {
        std::unique_lock<std::mutex> lock(m_connectMutex);
        // The connect thread must not wait here for its own end. Any other thread waits for the
        // background attempt and takes over its success; if that attempt failed, it tries once
        // more itself.
        if (m_bConnecting && std::this_thread::get_id() != m_connectThread.get_id()) {
            m_connectDone.wait(lock, [this] { return !m_bConnecting; });
            if (m_bConnected) return true;
        }
    }
    return connectNow();
}

void CTessiClientProtocolManager::initializeInBackground() {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    if (m_bConnecting) return;
    // A thread that has finished is still joinable, and assigning over it would end the program.
    // The join cannot block on m_connectMutex, because the flag is cleared in the thread's last
    // use of that mutex.
    if (m_connectThread.joinable()) m_connectThread.join();
    // Set before the thread starts, so an initialize that follows directly already sees a connect
    // to wait for.
    m_bConnecting = true;
    m_connectThread = std::thread([this] {
        connectNow();
        {
            // The flag changes under the mutex so that a waiter in initialize cannot miss it
            // between its test and its sleep.
            std::lock_guard<std::mutex> done(m_connectMutex);
            m_bConnecting = false;
        }
        m_connectDone.notify_all();
    });
}

bool CTessiClientProtocolManager::isConnecting() const {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    return m_bConnecting;
}

bool CTessiClientProtocolManager::connectNow() {
    // Held through the whole connect, so uninitialize cannot delete the socket or the channels in
    // the meantime.
    std::lock_guard<std::mutex> life(m_lifeMutex);
    logDebug("CTessiClientProtocolManager::initialize...");
    // The socket is gone after uninitialize, and nothing here makes a new one, so the manager
    // cannot be connected again.
    if (!m_pSocket) return m_bConnected;
    const std::wstring caFile =
        m_sCaFile.empty() ? std::wstring() : toWideString(dova::resolvePath(std::wstring_view(m_sCaFile)));
    m_pSocket->SetServerName(m_sServerName);
    m_pSocket->SetServerPort(m_nServerPort);
    m_pSocket->SetTransportSecurity(m_bPlainTcp, caFile);
    // Gathered apart and stored after the attempt whatever its outcome, so a notice from an
    // earlier connect is replaced or cleared.
    std::wstring notice;
    if (m_bPlainTcp) {
        logError(
            "[CTessiClientProtocolManager::initialize] Warning: plain TCP to %s:%d as the settings ask "
            "(Plain_TCP=1): the password travels in clear",
            narrow(m_sServerName).c_str(), m_nServerPort);
        notice = L" Warning: the connection to the content server is not encrypted (Plain_TCP=1).";
    }
    const bool connected = m_pSocket->Connect() != 0;
    if (!connected) {
        logError("Connect failed.");
        const std::string why = m_pSocket->LastConnectError();
        logError("[CTessiClientProtocolManager::initialize] %s:%d refused: %s", narrow(m_sServerName).c_str(),
                 m_nServerPort, why.c_str());
        // Only a refused identity is news to the user; an unreachable server means offline.
        if (why.find("TLS") != std::string::npos || why.find("certificate") != std::string::npos ||
            why.find("CA file") != std::string::npos)
            notice = L" The content server could not prove its identity; working offline (" +
                     toWideString(why) + L").";
    }
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        m_sSecurityNotice = notice;
    }
    if (!connected) {
        m_bConnected = false;
        return false;
    }
    // Made at the first successful connect and kept over later ones. m_pDefaultChannel points into
    // this array and must be cleared with it.
    if (!m_pChannels) {
        m_pChannels = std::make_unique<CProtocolArray>(kChannels);
        m_pChannels->Init(this);
        m_pDefaultChannel = m_pChannels->at(0);
    }
    // Passed on at every connect, since the settings may have changed while the channels lived on.
    m_pChannels->SetCaFile(caFile);
    m_pChannels->SetDownloadLimit(m_downloadLimit);
    m_bConnected = true;
    return true;
}

void CTessiClientProtocolManager::uninitialize() {
    std::lock_guard<std::mutex> life(m_lifeMutex);
    logDebug("[CTessiClientProtocolManager::uninitialize] Waiting for close handle objects...");
    // Gives a command still under way up to three seconds to get its answer before the objects
    // behind it are deleted; the result is ignored.
    m_hReplyEvent->wait(3000);
    if (m_pChannels) {
        logDebug("[CTessiClientProtocolManager::uninitialize] Deleting Protocol Array...");
        m_pChannels.reset();
        m_pDefaultChannel = nullptr;
    }
    if (m_pSocket) {
        logDebug("[CTessiClientProtocolManager::uninitialize] Deleting Socket Object...");
        m_pSocket.reset();
        logDebug("[CTessiClientProtocolManager::uninitialize] Deleted Socket Object.");
    }
    m_bConnected = false;
}

void CTessiClientProtocolManager::cancelWaits(bool forGood) {
    if (forGood) {
        // Flag and generation change before the event is set, so a waiter that wakes already sees
        // that it was cancelled and takes no old reply for an answer.
        m_bWaitsClosed = true;
        if (m_pSocket) m_pSocket->AbortConnect();
    }
    // Cancels only waits already begun: one that started at generation 4 finds 5 and gives up,
    // while a later one starts with 5. After a call with forGood, later waits end at once too.
    ++m_waitGeneration;
    m_hReplyEvent->set();
}

// The caller must have reset the event before sending. Returns the status of the reply, or 0 when
// cancelled or out of time; as an answer may carry 0 as well, m_bLastTimedOut marks the timeout.
int CTessiClientProtocolManager::waitForAnswer(DWORD stepMs) {
    const unsigned generation = m_waitGeneration;
    const auto cancelled = [&] { return m_bWaitsClosed || m_waitGeneration != generation; };
    m_bLastTimedOut = false;
    // stepMs is the longest single sleep and not the limit. With a limit of 1500 and steps of 600
    // the sleeps are 600, 600 and 300.
    for (DWORD waited = 0; waited < m_answerLimitMs && !cancelled(); waited += stepMs) {
        if (m_hReplyEvent->wait(std::min<DWORD>(stepMs, m_answerLimitMs - waited))) {
            // cancelWaits sets the same event, so waking up does not yet mean that an answer came.
            if (cancelled()) break;
            std::lock_guard<std::mutex> lock(m_replyMutex);
            return m_reply.status;
        }
    }
    if (cancelled()) {
        logError("[CTessiClientProtocolManager] The wait for an answer was cancelled");
        return 0;
    }
    logError("[CTessiClientProtocolManager] No answer within %u ms", static_cast<unsigned>(m_answerLimitMs));
    m_bLastTimedOut = true;
    return 0;
}

int CTessiClientProtocolManager::sendLoginCmd(const std::wstring& applicationId, const std::wstring& userName,
                                              const std::wstring& password, std::wstring* sessionId) {
    // Held from the reset to the end of the wait, because all commands share one event and one
    // reply; a second sender would take the first one's answer.
    std::lock_guard<std::recursive_mutex> sender(m_senderMutex);
    // Reset before the sending, as an answer that came quickly would otherwise be wiped out.
    m_hReplyEvent->reset();
    m_bLastTimedOut = false;
    // For the application "App", version "2.1" and build "7" this gives "App-Dova-Ver  (2.1 7)",
    // with two spaces after "Ver".
    const std::wstring app =
        applicationId + L"-" + L"Dova" + L"-" + L"Ver " + L" (" + m_version + L" " + m_build + L")";
    if (!m_pSocket || !m_pSocket->DoLogin(app, userName, password)) return 0;
    logTrace("[CTessiClientProtocolManager::sendLoginCmd] szApp:%s ,sUserName:%s ", narrow(app).c_str(),
             narrow(userName).c_str());
    const int status = waitForAnswer(60000);
    if (sessionId) *sessionId = getReply().s[0];
    return status;
}

// OnBeat answers with status 0, so 0 is the normal result here, and an unanswered beat gives 0
// too. Another value comes from a different callback, such as the code from OnError.
int CTessiClientProtocolManager::sendBeatCmd() {
    logDebug("CTessiClientProtocolManager::sendBeatCmd...");
    std::lock_guard<std::recursive_mutex> sender(m_senderMutex);
    m_hReplyEvent->reset();
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        // OnDownloadCompleted sets the event without writing a status, so the one from an earlier
        // command could otherwise be returned.
        m_reply.status = 0;
    }
    int status = 0;
    if (m_pSocket && m_pSocket->DoBeat()) status = waitForAnswer(60000);
    logDebug("CTessiClientProtocolManager::sendBeatCmd - finished");
    return status;
}

int CTessiClientProtocolManager::sendDownloadCmd(const std::wstring& sessionId, const std::wstring& packageId,
                                                 const std::wstring& fileId) {
    std::lock_guard<std::recursive_mutex> sender(m_senderMutex);
    m_hReplyEvent->reset();
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        // Cleared so that a failed request does not leave the previous file's URL in the reply for
        // the caller to pick up.
        m_reply.s[8].clear();
    }
    if (!m_pSocket || !m_pSocket->DoDownload(sessionId, packageId, fileId)) return 0;
    return waitForAnswer(60000);
}

int CTessiClientProtocolManager::sendDownloadAcknowledgeCmd(int code, const std::wstring& sessionId,
                                                            const std::wstring& packageId) {
    std::lock_guard<std::recursive_mutex> sender(m_senderMutex);
    m_hReplyEvent->reset();
    if (!m_pSocket || !m_pSocket->DoDownloadAcknowledge(code, sessionId, packageId, L"")) return 0;
    return waitForAnswer(60000);
}

int CTessiClientProtocolManager::sendCatalogSyncCmd(const std::wstring& sessionId,
                                                    PCatalog::PPackage* package, PCatalog* catalog) {
    if (!package || package->getID() == 0) return 0;
    logDebug("[CTessiClientProtocolManager::sendCatalogSyncCmd] start ...");
    std::lock_guard<std::recursive_mutex> sender(m_senderMutex);
    m_hReplyEvent->reset();
    CStringA composed;
    {
        PCatalog one;
        one.addPPackage(package);
        PXML::composeCatalogXMLToString(&one, composed);
        one.removePPackageAt(0);  // the caller's package outlives the temporary catalogue
    }
    logDebug(
        "[CTessiClientProtocolManager::sendCatalogSyncCmd] doing sSessionID[%s] IDPack[%d] NamePack[%s] ...",
        maskSecret(sessionId).c_str(), package->getID(), package->getName().str().c_str());
    int result = 0;
    if (m_pSocket && m_pSocket->DoCatalogSync(sessionId, toWideString(composed.str()))) {
        // 600 is only the step; the whole wait still lasts up to m_answerLimitMs.
        const int status = waitForAnswer(600);
        const std::string text = narrow(getReply().s[9]);
        logDebug("[CTessiClientProtocolManager::sendCatalogSyncCmd] done ...");
        // A nonzero status is passed on only if the returned catalogue parses into the caller's
        // object. A null catalog therefore gives 0 even when the server answered.
        if (status == 0) {
            result = 0;
        } else if (text.empty() || !catalog ||
                   !PXML::parseCatalogXMLFromString(catalog, CStringA(text.c_str()))) {
            logError("CatalogSync PCatalog is empty or incorrect. CATALOG[%s]", text.c_str());
            result = 0;
        } else {
            result = status;
        }
    }
    logDebug("[CTessiClientProtocolManager::sendCatalogSyncCmd] end\n");
    return result;
}

// Null until the first successful connect and again after uninitialize, so each caller has to test
// it.
CProtocolHTTP* CTessiClientProtocolManager::channel(int index) const {
    return m_pChannels ? m_pChannels->at(index) : nullptr;
}

// Returns the channel used, or -1 if nothing was started: not connected, channel busy or request
// refused. Channels 1 and 2 are taken as asked, and any other index means channel 0.
int CTessiClientProtocolManager::downloadFile(const std::wstring& url, const std::wstring& destination,
                                              int channelIndex, CDownloadListener* listener) {
    logDebug("CTessiClientProtocolManager::downloadFile ...");
    const int chosen = channelIndex == 1 || channelIndex == 2 ? channelIndex : 0;
    CProtocolHTTP* http = channel(chosen);
    if (!http || http->IsBusy()) return -1;
    {
        // The listener gets its channel number and its place in the list before the request
        // starts, so that the first event already finds it.
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        if (listener) {
            listener->m_nChannel = chosen;
            if (std::find(m_listeners->begin(), m_listeners->end(), listener) == m_listeners->end()) {
                // The list is replaced by a changed copy and never altered in place, so whoever
                // holds the earlier pointer keeps an unchanged list.
                auto next = std::make_shared<ListenerList>(*m_listeners);
                next->push_back(listener);
                m_listeners = std::move(next);
            }
        }
        m_sCurrentFileName = afterLastSlash(url);
    }
    logDebug("[CTessiClientProtocolManager::downloadFile] Downloading file URL:[%s]  Dest:[%s]\n",
             narrow(url).c_str(), narrow(destination).c_str());
    // A refused start brings no event, so the caller must not wait for one.
    if (!http->GetRequestDownload(url, destination)) return -1;
    return chosen;
}

void CTessiClientProtocolManager::abortDownload(int channelIndex) {
    // Checked here because channel passes the index on to the array as it is.
    if (channelIndex < 0 || channelIndex >= kChannels) return;
    if (CProtocolHTTP* http = channel(channelIndex)) http->AbortProcess(1);
}

void CTessiClientProtocolManager::closeDownload(CDownloadListener* listener) {
    // A negative number means that the listener has not been given a channel, so there is nothing
    // to close.
    if (!listener || listener->m_nChannel < 0) return;
    logDebug("CTessiClientProtocolManager::closeDownload] ID_Protocol [%d] - Finished", listener->m_nChannel);
    if (CProtocolHTTP* http = channel(listener->m_nChannel)) http->Close();
}

void CTessiClientProtocolManager::removeDownloadListener(CDownloadListener* listener) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    auto next = std::make_shared<ListenerList>(*m_listeners);
    auto it = std::find(next->begin(), next->end(), listener);
    if (it == next->end()) return;
    next->erase(it);
    m_listeners = std::move(next);
}

void CTessiClientProtocolManager::removeAllDownloadListener() {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    for (CDownloadListener* l : *m_listeners)
        logDebug("CTessiClientProtocolManager::removeAllDownloadListener] ID_Protocol [%d] - Finished",
                 l->m_nChannel);
    m_listeners = std::make_shared<const ListenerList>();
}

// Hands out the current list under the mutex but does not keep it locked, so the callbacks below
// run their listeners without holding m_listenerMutex.
std::shared_ptr<const CTessiClientProtocolManager::ListenerList> CTessiClientProtocolManager::listeners()
    const {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return m_listeners;
}

_PROTOCOL_REPLY CTessiClientProtocolManager::getReply() const {
    std::lock_guard<std::mutex> lock(m_replyMutex);
    return m_reply;
}

std::wstring CTessiClientProtocolManager::getSessionID() const {
    std::lock_guard<std::mutex> lock(m_replyMutex);
    return m_sSessionID;
}

_ERROR_CODE CTessiClientProtocolManager::getLastError() const {
    std::lock_guard<std::mutex> lock(m_replyMutex);
    return m_lastError;
}

// Each pair is an index into the reply's texts and its new value; indexes not named keep the text
// of an earlier reply. The event is set after the record is complete, so a waiter never reads half
// an answer.
void CTessiClientProtocolManager::setReply(int status,
                                           std::initializer_list<std::pair<int, std::wstring>> texts) {
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        m_reply.status = status;
        for (const auto& t : texts) m_reply.s[t.first] = t.second;
    }
    m_hReplyEvent->set();
}

void CTessiClientProtocolManager::OnHTTPFinished(int ch, int requestId, const std::wstring& url,
                                                 const std::wstring& path, int result,
                                                 const std::wstring& message) {
    if (result != 0) logDebug("OnHTTPFinished] Error msg=\n%s", narrow(message).c_str());
    // Channels share one list, so each listener gets only the events of the channel that
    // downloadFile gave it.
    for (CDownloadListener* l : *listeners())
        if (l->m_nChannel == ch) l->OnHTTPFinished(ch, requestId, url, path, result, message);
}

void CTessiClientProtocolManager::OnHTTPInitialize(int ch, int requestId, unsigned long done,
                                                   unsigned long total, int status) {
    std::wstring fileName;
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        fileName = m_sCurrentFileName;
    }
    for (CDownloadListener* l : *listeners())
        if (l->m_nChannel == ch) l->OnHTTPInitialize(ch, requestId, fileName, done, total, status);
}

void CTessiClientProtocolManager::OnHTTPProgress(int ch, int requestId, unsigned long done) {
    for (CDownloadListener* l : *listeners())
        if (l->m_nChannel == ch) l->OnHTTPProgress(ch, requestId, done);
}

void CTessiClientProtocolManager::OnLogin(int status, const std::wstring& sessionId) {
    logDebug("[OnLogin] Status: %d, S_ID: %s", status, maskSecret(sessionId).c_str());
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        // Kept apart from the reply, because s0 is overwritten by the answers to later commands
        // while getSessionID must still return the login's value.
        m_sSessionID = sessionId;
    }
    setReply(status, {{0, sessionId}});
}

void CTessiClientProtocolManager::OnLogout(int status) {
    logDebug("[OnLogout] Status: %d\n", status);
    setReply(status, {});
}

void CTessiClientProtocolManager::OnCatalogSync(int status, const std::wstring& sessionId,
                                                const std::wstring& catalogXml) {
    logDebug("[OnCatalogSync] Status: %d, S_ID: %s", status, maskSecret(sessionId).c_str());
    setReply(status, {{0, sessionId}, {9, catalogXml}});
}

void CTessiClientProtocolManager::OnPurchase(int status, const std::wstring& a, const std::wstring& b,
                                             const std::wstring& url, const std::wstring& c) {
    logDebug("[OnPurchase] Status: %d, URL: %s", status, narrow(url).c_str());
    setReply(status, {{0, a}, {10, b}, {4, url}, {5, c}});
}

void CTessiClientProtocolManager::OnTransactionAcknowledge(int status, const std::wstring& a,
                                                           const std::wstring& transactionId,
                                                           const std::wstring& b) {
    logDebug("[OnTransactionAcknowledge] Status: %d, T_ID: %s", status, narrow(transactionId).c_str());
    setReply(status, {{0, a}, {5, transactionId}, {10, b}});
}

void CTessiClientProtocolManager::OnDownload(const std::wstring& a, const std::wstring& b,
                                             const std::wstring& c, const std::wstring& fileUrl) {
    logDebug("[OnDownload] File, F_URL: %s", narrow(fileUrl).c_str());
    // This answer brings no status of its own; the fixed 1 lets sendDownloadCmd's caller tell it
    // from the 0 of a failed or unanswered request.
    setReply(1, {{0, a}, {6, b}, {7, c}, {8, fileUrl}});
}

void CTessiClientProtocolManager::OnDownloadCompleted() {
    // Only wakes the waiter, which then gets whatever status the reply held before.
    m_hReplyEvent->set();
}

void CTessiClientProtocolManager::OnActivity() {}

void CTessiClientProtocolManager::OnBeat() {
    setReply(0, {});
}

void CTessiClientProtocolManager::OnError(_ERROR_CODE error) {
    // Forces an end on the text before it is printed. The record was passed by value, so the
    // caller's copy does not change.
    error.message[2047] = L'\0';
    logError("[OnError] - code: %d [%s]", error.code, narrow(error.message).c_str());
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        m_lastError = error;
    }
    // Cleared before setReply wakes the sender, so the manager already counts as unconnected when
    // the wait returns with the error code as its status.
    m_bConnected = false;
    setReply(error.code, {});
}
