/*
 * Shows HTML pages in a child window: it loads an address, lets litehtml parse and lay out the
 * page, and turns paint, mouse and scroll messages into calls on that document. A navigation runs
 * from beginNavigation to startLoad, which fetches http pages on a worker thread and ends with a
 * posted message. Back on the window's thread, finishLoad hands the bytes to showDocument or a
 * reason to showError. Pending carries the result between the threads, and a rising ticket tells
 * the current load from outdated ones. A load needs an existing window, since its end arrives as a
 * window message.
 */
#include "html/HtmlView.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>

#include "HtmlContainer.h"
#include "base/Path.h"
#include "base/ThreadOwner.h"
#include "base/Unicode.h"

namespace dova::html {
extern const char* const kMasterCss;
}

namespace {

// Posted by a finished load (wParam: the load's ticket).
constexpr UINT kLoadDone = WM_APP + 0x7E1;
// The limit counts the sources found in the page, including repeated ones and those the worker
// then skips because they are not http or https.
constexpr int kMaxPrefetchImages = 16;
// Pixels for one wheel notch (a delta of 120); a scroll bar line step is a third of it, 16 pixels.
constexpr int kWheelStep = 48;

bool startsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && dova::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Turns %XX into the byte it stands for, so "a%20b" gives "a b". A percent sign without two hex
// digits after it, as in "50%" or "%4", is kept as it is.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The casts matter: isxdigit is undefined for a negative char, which UTF-8 bytes can be.
        // Checking both digits first also keeps stoi from throwing.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Works in one pass over the input, so the ampersands it adds are not escaped again.
std::string escapeHtml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The image addresses of a page (<img src=...>), as written.
std::vector<std::string> imageSources(const std::string& page) {
    std::vector<std::string> out;
    // The search runs on a lower-case copy and the values are cut from the page itself. Lowering
    // byte by byte keeps the length, so an offset found in one is valid in the other.
    std::string lower = page;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    size_t pos = 0;
    while (out.size() < kMaxPrefetchImages && (pos = lower.find("<img", pos)) != std::string::npos) {
        size_t end = lower.find('>', pos);
        // A tag that is never closed ends the scan; the sources found so far are still returned.
        if (end == std::string::npos) break;
        size_t src = lower.find("src", pos);
        if (src != std::string::npos && src < end) {
            size_t i = src + 3;
            while (i < end && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
            if (i < end && page[i] == '=') {
                ++i;
                while (i < end && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
                // q is the opening quote, or 0 for a bare value, which then ends at white space or
                // at the closing bracket. Both <img src = "a.png"> and <img src=a.png> give a.png.
                char q = (i < end && (page[i] == '"' || page[i] == '\'')) ? page[i++] : 0;
                size_t s = i;
                while (i < end && (q ? page[i] != q : !std::isspace(static_cast<unsigned char>(page[i]))))
                    ++i;
                out.push_back(page.substr(s, i - s));
            }
        }
        pos = end;
    }
    return out;
}

// A local file's path from a file:// address (file:///a/b, file://localhost/a/b, file://C:\a).
std::string filePath(const std::string& url) {
    std::string rest = url.substr(7);
    // "localhost/" has 10 characters but only 9 are dropped, so the slash stays as the root:
    // "localhost/a/b" becomes "/a/b".
    if (startsNoCase(rest, "localhost/")) rest = rest.substr(9);
    // Query and fragment are cut off before decoding, so an encoded %23 or %3F stays part of the
    // file name.
    size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.resize(cut);
    return percentDecode(rest);
}

// Depth-first search for the body element, looking no deeper than four levels below the starting
// element. Returns null when there is no document root or no body within that depth.
litehtml::element::ptr findBody(const litehtml::element::ptr& el, int depth = 0) {
    if (!el || depth > 4) return nullptr;
    const char* tag = el->get_tagName();
    if (tag && std::string(tag) == "body") return el;
    for (size_t i = 0; i < el->get_children_count(); ++i)
        if (auto b = findBody(el->get_child(static_cast<int>(i)), depth + 1)) return b;
    return nullptr;
}

}  // namespace

// One load, held by shared_ptr from both the view and its worker, so either side may let go first.
// The view must not read result or images until done is true; setting done is what publishes them
// to the window's thread.
struct Pending {
    std::string url;
    // Set by the view and checked by the worker between images; it is also passed to fetch.
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    dova::html::FetchResult result;  // written by the worker before done
    // Pairs of resolved address and image bytes, fetched together with the page.
    std::vector<std::pair<std::string, std::string>> images;
};

struct CHtmlView::Impl {
    // The document holds pointers to the container and the context. Both are declared before it,
    // so they are destroyed after it.
    dova::html::HtmlContainer container;
    litehtml::context context;
    litehtml::document::ptr doc;
    std::vector<std::string> history;  // requested addresses; back() is the current one
    // Number of the newest load. A completion message carrying another number belongs to a
    // replaced load and is ignored.
    std::uint64_t ticket = 0;
    std::shared_ptr<Pending> pending;
    // Whether the pending load adds its address to the history; false for Refresh and GoBack.
    bool pendingHistory = false;
    std::list<std::unique_ptr<dova::ThreadOwner>> workers;

    // The default styles must be in the context before a document is created from it.
    Impl() { context.load_master_stylesheet(dova::html::kMasterCss); }
    ~Impl() {
        // Cancel comes before the join below, so that closing the view need not sit through a
        // whole download.
        if (pending) pending->cancel = true;
        doc.reset();
        workers.clear();  // joins
    }
    void reapWorkers() {
        // Threads of loads nobody waits for any more end quickly (cancelled); the
        // list keeps them owned until then.
        while (workers.size() > 4) workers.pop_front();
    }
};

// ---- the document object ---------------------------------------------------

CString CHtmlDocument::GetLocationHref() const {
    return CString(dova::utf8ToWide(m_href).c_str());
}

CString CHtmlDocument::GetTitle() const {
    return m_view && m_view->m_impl ? CString(dova::utf8ToWide(m_view->m_impl->container.title()).c_str())
                                    : CString();
}

// The other body methods call this first, which is why they can use the result of findBody without
// a null check.
bool CHtmlDocument::HasBody() const {
    return m_view && m_view->m_impl->doc && findBody(m_view->m_impl->doc->root()) != nullptr;
}

CString CHtmlDocument::GetBodyScroll() const {
    if (!HasBody()) return CString();
    const char* v = findBody(m_view->m_impl->doc->root())->get_attr("scroll", "");
    return CString(dova::utf8ToWide(v ? v : "").c_str());
}

// Stores the attribute and lets updateScrollBar read it back: "no" in any case hides the bar,
// while another value, or null (stored as empty), allows it.
bool CHtmlDocument::SetBodyScroll(const wchar_t* value) {
    if (!HasBody()) return false;
    findBody(m_view->m_impl->doc->root())->set_attr("scroll", dova::wideToUtf8(value ? value : L"").c_str());
    m_view->updateScrollBar();
    return true;
}

// ---- the view ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CHtmlView, CObject)

CHtmlView::CHtmlView() : m_impl(std::make_unique<Impl>()) {
    m_document.m_view = this;
    // The container belongs to m_impl and so dies with the view, which keeps the captured this
    // valid for the handler.
    m_impl->container.setAnchorHandler(
        [this](const std::string& url, const std::string& target) { followLink(url, target); });
    // Supplies bytes for file and res addresses; false means the address was not served. Files
    // above 16 MB (16 * 1024 * 1024 bytes) are refused, and a negative size, which stands for a
    // missing file, fails the first test.
    m_impl->container.setLocalReader([](const std::string& url, std::string& bytes) {
        if (startsNoCase(url, "file://")) {
            std::string path = filePath(url);
            return dova::fileSize(path) >= 0 && dova::fileSize(path) <= 16 * 1024 * 1024 &&
                   dova::readFile(path, bytes);
        }
        if (startsNoCase(url, "res://")) {
            size_t slash = url.find_last_of('/');
            return slash != std::string::npos && dova::html::findResource(url.substr(slash + 1), bytes);
        }
        return false;
    });
}

CHtmlView::~CHtmlView() {
    // The window has to go while this object is still a CHtmlView: its OnDestroy must run, and it
    // uses m_impl.
    if (m_hWnd) DestroyWindow();
}

BOOL CHtmlView::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(nullptr, L"", style | WS_CHILD, rect, parent, id);
}

// The default leaves the cancel flag alone, so the navigation goes on. Setting it to TRUE stops
// beginNavigation or GoBack before anything is loaded.
void CHtmlView::OnBeforeNavigate2(LPCWSTR, DWORD, LPCWSTR, const std::vector<BYTE>&, LPCWSTR, BOOL*) {}
void CHtmlView::OnNavigateComplete2(LPCWSTR) {}
void CHtmlView::OnDocumentComplete(LPCWSTR) {}

void CHtmlView::Navigate2(const wchar_t* url, DWORD flags, const wchar_t* targetFrame, const wchar_t* headers,
                          const void* postData, DWORD postDataLen) {
    std::vector<BYTE> post;
    if (postData) {
        const auto* p = static_cast<const BYTE*>(postData);
        // A length of 0 with a non-null pointer means the data is a zero-terminated string, so
        // binary data needs its length.
        size_t n = postDataLen ? postDataLen : std::strlen(static_cast<const char*>(postData));
        post.assign(p, p + n);
    }
    beginNavigation(dova::wideToUtf8(url ? url : L""), flags, targetFrame ? targetFrame : L"",
                    headers ? headers : L"", std::move(post), true, true);
}

// Decides what becomes of an address: dropped, handed to another program, treated as a move within
// the page, or loaded by startLoad.
void CHtmlView::beginNavigation(const std::string& url, DWORD flags, const std::wstring& target,
                                const std::wstring& headers, std::vector<BYTE> post, bool addHistory,
                                bool fireBefore) {
    if (fireBefore) {
        BOOL cancel = FALSE;
        std::wstring wurl = dova::utf8ToWide(url);
        OnBeforeNavigate2(wurl.c_str(), flags, target.c_str(), post, headers.c_str(), &cancel);
        // The handler may have destroyed the window, so the handle is checked again even when
        // nothing was cancelled.
        if (cancel || !m_hWnd) return;
    }
    if (startsNoCase(url, "javascript:")) return;  // no script
    // These leave the shown page and the history untouched. An opener set on the view takes
    // precedence over openAddress.
    if (startsNoCase(url, "mailto:") || target == L"_blank") {
        std::wstring wurl = dova::utf8ToWide(url);
        if (m_opener)
            m_opener(wurl);
        else
            dova::html::openAddress(m_hWnd, wurl);
        return;
    }
    // A link to a place in the shown page changes only the location.
    if (m_hasDocument && !m_impl->history.empty()) {
        std::string cur = m_document.m_href;
        size_t hash = url.find('#');
        // Compares the parts before the '#'. With "a.htm#x" shown, a link to "a.htm#y" matches on
        // "a.htm", so only m_href changes: no load, no history entry and no completion calls. An
        // address without '#' always loads again, and so do res addresses.
        if (hash != std::string::npos && url.compare(0, hash, cur.substr(0, cur.find('#'))) == 0 &&
            !startsNoCase(url, "res://")) {
            m_document.m_href = url;
            return;
        }
    }
    startLoad(url, addHistory);
}

// Replaces the running load with a new one. It returns before the page is shown, also for local
// addresses, because each path ends in a posted kLoadDone that finishLoad picks up later.
void CHtmlView::startLoad(const std::string& url, bool addHistory) {
    if (!m_hWnd) return;
    // The old worker may still be running; it keeps its own reference to its Pending and sees the
    // flag there.
    if (m_impl->pending) m_impl->pending->cancel = true;
    auto pending = std::make_shared<Pending>();
    pending->url = url;
    m_impl->pending = pending;
    m_impl->pendingHistory = addHistory;
    const std::uint64_t ticket = ++m_impl->ticket;
    // The worker gets copies of the handle, the ticket and the limits and does not capture this,
    // so it touches no member of the view.
    HWND hwnd = m_hWnd;
    if (startsNoCase(url, "http://") || startsNoCase(url, "https://")) {
        m_impl->reapWorkers();
        auto worker = std::make_unique<dova::ThreadOwner>();
        const dova::html::FetchLimits limits = dova::html::fetchLimits();
        bool started = worker->start([pending, hwnd, ticket, limits] {
            pending->result = dova::html::fetch(pending->url, limits, pending->cancel);
            if (pending->result.ok && !pending->cancel) {
                for (const std::string& src : imageSources(pending->result.body)) {
                    if (pending->cancel) break;
                    // Sources are resolved against the address the page finally came from, which
                    // after a redirect differs from the requested one.
                    std::string full = dova::html::resolveAddress(pending->result.finalUrl, src);
                    if (!startsNoCase(full, "http://") && !startsNoCase(full, "https://")) continue;
                    dova::html::FetchResult img = dova::html::fetch(full, limits, pending->cancel);
                    // An image that fails to load is left out; the page is still shown.
                    if (img.ok) pending->images.emplace_back(full, std::move(img.body));
                }
            }
            // Must come after the last write to result and images and before the message, since
            // finishLoad ignores a load that is not done.
            pending->done = true;
            ::PostMessageW(hwnd, kLoadDone, static_cast<WPARAM>(ticket), 0);
        });
        // Without a thread the load still completes through the same message, so the view does not
        // stay busy.
        if (!started) {
            pending->result.error = "no worker thread";
            pending->done = true;
            ::PostMessageW(hwnd, kLoadDone, static_cast<WPARAM>(ticket), 0);
        }
        m_impl->workers.push_back(std::move(worker));
    } else {
        // Nothing is read yet: finishLoad reads files and resources itself, on the window's
        // thread.
        pending->done = true;
        ::PostMessageW(hwnd, kLoadDone, static_cast<WPARAM>(ticket), 0);
    }
}

void CHtmlView::finishLoad(std::uint64_t ticket) {
    // Drops messages of replaced loads (older ticket) and of stopped ones (no pending).
    if (ticket != m_impl->ticket || !m_impl->pending || !m_impl->pending->done) return;
    // Taking the load out first makes GetBusy return FALSE and lets the completion handlers start
    // a new navigation. The local p keeps url valid until the end.
    std::shared_ptr<Pending> p = std::move(m_impl->pending);
    const bool addHistory = m_impl->pendingHistory;
    const std::string& url = p->url;
    const dova::html::MarkupLimits limits;
    if (startsNoCase(url, "about:")) {
        showDocument(url, "about:blank", "", addHistory);
    } else if (startsNoCase(url, "file://")) {
        std::string path = filePath(url), bytes;
        std::int64_t size = dova::fileSize(path);
        // A negative size means there is no such file. An empty file is not read at all and is
        // shown as an empty page.
        if (size < 0)
            showError(url, "file not found", addHistory);
        else if (static_cast<std::size_t>(size) > limits.maxPageBytes)
            showError(url, "page larger than " + std::to_string(limits.maxPageBytes) + " bytes", addHistory);
        else if (size > 0 && !dova::readFile(path, bytes))
            showError(url, "file cannot be read", addHistory);
        else
            showDocument(url, url, std::move(bytes), addHistory);
    } else if (startsNoCase(url, "res://")) {
        std::string bytes;
        size_t slash = url.find_last_of('/');
        if (slash != std::string::npos && slash > 5 && dova::html::findResource(url.substr(slash + 1), bytes))
            showDocument(url, url, std::move(bytes), addHistory);
        else
            showError(url, "resource not found", addHistory);
    } else if (startsNoCase(url, "http://") || startsNoCase(url, "https://")) {
        if (!p->result.ok) {
            showError(url, p->result.error, addHistory);
        } else {
            // Images go into the container before the document is created, so they are there when
            // layout needs their sizes.
            m_impl->container.clearImages();
            for (auto& [src, bytes] : p->images) m_impl->container.addImageBytes(src, bytes);
            showDocument(url, p->result.finalUrl.empty() ? url : p->result.finalUrl,
                         std::move(p->result.body), addHistory);
        }
    } else {
        showError(url, "unsupported address", addHistory);
    }
}

// Makes the source the current document. requested is what goes into the history and to the
// handlers; href is the base for relative links and the location reported to callers.
void CHtmlView::showDocument(const std::string& requested, const std::string& href, std::string source,
                             bool addHistory) {
    std::string guarded, reason;
    // The document is built from the guarded markup, while m_source keeps the text as it was
    // loaded. Refused markup ends in the error page with the given reason.
    if (!dova::html::guardMarkup(source, guarded, reason)) {
        showError(requested, reason, addHistory);
        return;
    }
    // For http and https, finishLoad has just filled the container with this page's images;
    // clearing here would lose them.
    if (!startsNoCase(requested, "http")) m_impl->container.clearImages();
    m_impl->doc.reset();
    // litehtml asks the container for style sheets while it parses, so the base address must be
    // set first.
    m_impl->container.setBaseUrl(href);
    m_impl->doc = litehtml::document::createFromUTF8(guarded.c_str(), &m_impl->container, &m_impl->context);
    m_document.m_href = href;
    m_document.m_source = std::move(source);
    m_document.m_closed = false;
    m_hasDocument = true;
    m_scrollY = 0;
    // The first page enters the history even when addHistory is false. An address equal to the
    // last entry is not added twice, so GoBack does not land on the same page.
    if (addHistory || m_impl->history.empty()) {
        if (m_impl->history.empty() || m_impl->history.back() != requested)
            m_impl->history.push_back(requested);
    }
    // Keeps at most 100 entries here by dropping the oldest.
    if (m_impl->history.size() > 100) m_impl->history.erase(m_impl->history.begin());
    relayout();
    Invalidate(FALSE);
    std::wstring w = dova::utf8ToWide(requested);
    OnNavigateComplete2(w.c_str());
    // The handler before this may have destroyed the window, in which case the second call is left
    // out.
    if (m_hWnd) OnDocumentComplete(w.c_str());
}

// Shows a generated page in place of the one that failed. The location becomes that of
// neterror.htm, but the history gets the requested address, so Refresh tries the real one again.
void CHtmlView::showError(const std::string& requested, const std::string& reason, bool addHistory) {
    m_lastError = reason;
    std::string page =
        "<html><head><title>Navigation failed</title></head>"
        "<body style=\"font-family: Arial; font-size: 13px; margin: 16px\">"
        "<h3>This page cannot be shown</h3>"
        "<p>The address <b>" +
        escapeHtml(requested) + "</b> could not be loaded.</p><p>" + escapeHtml(reason) +
        "</p><p>Check the connection and try again.</p></body></html>";
    std::string href = dova::html::resourceAddress("neterror.htm");
    m_impl->container.clearImages();
    m_impl->doc.reset();
    m_impl->container.setBaseUrl(href);
    m_impl->doc = litehtml::document::createFromUTF8(page.c_str(), &m_impl->container, &m_impl->context);
    m_document.m_href = href;
    m_document.m_source = page;
    m_document.m_closed = false;
    m_hasDocument = true;
    m_scrollY = 0;
    if (addHistory || m_impl->history.empty()) {
        if (m_impl->history.empty() || m_impl->history.back() != requested)
            m_impl->history.push_back(requested);
    }
    relayout();
    Invalidate(FALSE);
    std::wstring w = dova::utf8ToWide(requested);
    OnNavigateComplete2(w.c_str());
    if (m_hWnd) OnDocumentComplete(w.c_str());
}

// Lays the document out for the current client size. Does nothing until there is both a window and
// a document, so OnSize may call it at any time.
void CHtmlView::relayout() {
    if (!m_hWnd || !m_impl->doc) return;
    RECT rc{};
    GetClientRect(&rc);
    m_impl->container.setClientSize(rc.right, rc.bottom);
    m_impl->doc->media_changed();
    // The width is kept at 1 or more, since the client area can be empty, as in a minimized
    // window.
    m_impl->doc->render(std::max<LONG>(rc.right, 1));
    updateScrollBar();
}

// Brings scroll position and bar in line with the document height. Scrolling code may set
// m_scrollY out of range and then call this, which clamps it and repaints.
void CHtmlView::updateScrollBar() {
    if (!m_hWnd) return;
    RECT rc{};
    GetClientRect(&rc);
    int docH = m_impl->doc ? m_impl->doc->height() : 0;
    bool allowed = true;
    if (m_impl->doc) {
        if (auto body = findBody(m_impl->doc->root())) {
            const char* s = body->get_attr("scroll", "");
            allowed = !(s && dova::equalsNoCase(std::string_view(s), "no"));
        }
    }
    bool show = allowed && docH > rc.bottom;
    if (!show) m_scrollY = 0;
    // With a document 1000 high and a window 400 high, positions run from 0 to 600.
    m_scrollY = std::clamp(m_scrollY, 0, std::max(0, docH - static_cast<int>(rc.bottom)));
    if (show != m_vscroll) {
        // Stored before the call below: a changed bar changes the client width, which can lead
        // through OnSize and relayout back into this method, and that inner call must see the new
        // state.
        m_vscroll = show;
        ShowScrollBar(SB_VERT, show);
    }
    if (show) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        // The range is inclusive, and Windows stops the thumb at nMax - nPage + 1. For heights
        // 1000 and 400 that is 999 - 400 + 1 = 600, the same limit as the clamp above.
        si.nMax = docH - 1;
        si.nPage = static_cast<UINT>(rc.bottom);
        si.nPos = m_scrollY;
        SetScrollInfo(SB_VERT, &si, TRUE);
    }
    Invalidate(FALSE);
}

void CHtmlView::followLink(const std::string& url, const std::string& target) {
    std::string full = m_impl->container.resolve(url);
    beginNavigation(full, 0, dova::utf8ToWide(target), L"", {}, true, true);
}

// Loads the last requested address again without asking OnBeforeNavigate2 and without a new
// history entry.
void CHtmlView::Refresh() {
    if (!m_impl->history.empty()) startLoad(m_impl->history.back(), false);
}

BOOL CHtmlView::GoBack() {
    // The last entry is the current page, so going back takes at least two.
    if (m_impl->history.size() < 2) return FALSE;
    std::string prev = m_impl->history[m_impl->history.size() - 2];
    BOOL cancel = FALSE;
    std::wstring w = dova::utf8ToWide(prev);
    OnBeforeNavigate2(w.c_str(), 0, L"", {}, L"", &cancel);
    if (cancel) return FALSE;
    // The current page is removed only once the handler has agreed. From A, B, C this leaves A, B
    // and loads B with addHistory false, so B is not added again.
    m_impl->history.pop_back();
    startLoad(prev, false);
    return TRUE;
}

// Leaves the shown page as it is. The worker ends in its own time, and its message then finds no
// pending load.
void CHtmlView::Stop() {
    if (m_impl->pending) m_impl->pending->cancel = true;
    m_impl->pending.reset();
}

CString CHtmlView::GetLocationURL() const {
    return m_hasDocument ? CString(dova::utf8ToWide(m_document.m_href).c_str()) : CString();
}

// True from startLoad until finishLoad takes the result or Stop drops it.
BOOL CHtmlView::GetBusy() const {
    return m_impl->pending != nullptr;
}

CHtmlDocument* CHtmlView::GetHtmlDocument() {
    return m_hasDocument ? &m_document : nullptr;
}

int CHtmlView::DocumentWidth() const {
    return m_impl->doc ? m_impl->doc->width() : 0;
}
int CHtmlView::DocumentHeight() const {
    return m_impl->doc ? m_impl->doc->height() : 0;
}

LRESULT CHtmlView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kLoadDone) {
        finishLoad(static_cast<std::uint64_t>(wParam));
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CHtmlView::OnPaint() {
    CPaintDC dc(this);
    RECT rc{};
    GetClientRect(&rc);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &rc, white);
    DeleteObject(white);
    if (!m_impl->doc) return;
    // Saving and restoring the DC undoes the clip region and whatever drawing state the document
    // leaves behind.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, 0, 0, rc.right, rc.bottom);
    litehtml::position clip(0, 0, rc.right, rc.bottom);
    m_impl->container.beginDraw(dc);
    // The document is shifted up by the scroll position: at 200, its row 200 appears at the top of
    // the window. The clip stays in window coordinates.
    m_impl->doc->draw(reinterpret_cast<litehtml::uint_ptr>(static_cast<HDC>(dc)), 0, -m_scrollY, &clip);
    m_impl->container.endDraw(dc);
    RestoreDC(dc, saved);
}

BOOL CHtmlView::OnEraseBkgnd(CDC*) {
    // OnPaint fills the whole client area with white, so erasing it here as well would only add
    // flicker.
    return TRUE;
}

void CHtmlView::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    relayout();
}

void CHtmlView::OnMouseMove(UINT flags, CPoint p) {
    if (!m_tracking) {
        // Windows sends one leave message per request, so OnMouseLeave clears m_tracking and the
        // next move asks again.
        TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        m_tracking = ::TrackMouseEvent(&tme);
    }
    litehtml::position::vector boxes;
    // litehtml takes the point twice, in document and in window coordinates: at scroll position
    // 200, a mouse at y 30 is at 230 in the document. It returns true when something needs
    // repainting, such as a hover style.
    if (m_impl->doc && m_impl->doc->on_mouse_over(p.x, p.y + m_scrollY, p.x, p.y, boxes)) Invalidate(FALSE);
    CWnd::OnMouseMove(flags, p);
}

void CHtmlView::OnMouseLeave() {
    m_tracking = false;
    litehtml::position::vector boxes;
    if (m_impl->doc && m_impl->doc->on_mouse_leave(boxes)) Invalidate(FALSE);
}

void CHtmlView::OnLButtonDown(UINT flags, CPoint p) {
    litehtml::position::vector boxes;
    if (m_impl->doc && m_impl->doc->on_lbutton_down(p.x, p.y + m_scrollY, p.x, p.y, boxes)) Invalidate(FALSE);
    CWnd::OnLButtonDown(flags, p);
}

void CHtmlView::OnLButtonUp(UINT flags, CPoint p) {
    litehtml::position::vector boxes;
    // Keep the document alive while a link click may navigate from inside it.
    litehtml::document::ptr doc = m_impl->doc;
    // The click can reach followLink and through it OnBeforeNavigate2, which may destroy the
    // window, hence the handle checks after it.
    if (doc && doc->on_lbutton_up(p.x, p.y + m_scrollY, p.x, p.y, boxes) && m_hWnd) Invalidate(FALSE);
    if (m_hWnd) CWnd::OnLButtonUp(flags, p);
}

BOOL CHtmlView::OnMouseWheel(UINT, short delta, CPoint) {
    if (!m_vscroll) return FALSE;
    // A positive delta scrolls towards the top: 120 subtracts 48 and -240 adds 96. updateScrollBar
    // corrects positions past either end.
    m_scrollY -= delta / 120 * kWheelStep;
    updateScrollBar();
    return TRUE;
}

void CHtmlView::OnVScroll(UINT code, UINT pos, CWnd*) {
    if (!m_vscroll) return;
    RECT rc{};
    GetClientRect(&rc);
    switch (code) {
        case SB_LINEUP:
            m_scrollY -= kWheelStep / 3;
            break;
        case SB_LINEDOWN:
            m_scrollY += kWheelStep / 3;
            break;
        case SB_PAGEUP:
            m_scrollY -= rc.bottom;
            break;
        case SB_PAGEDOWN:
            m_scrollY += rc.bottom;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            m_scrollY = static_cast<int>(pos);
            break;
        default:
            // Other codes, such as the end of a scroll, leave the position alone and need no
            // repaint.
            return;
    }
    updateScrollBar();
}

BOOL CHtmlView::OnSetCursor(CWnd* wnd, UINT hit, UINT msg) {
    // "pointer" is the CSS cursor name for links. Outside the client area, as over the scroll bar,
    // the base class chooses the cursor.
    if (hit == HTCLIENT && m_impl->container.cursor() == "pointer") {
        ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CWnd::OnSetCursor(wnd, hit, msg);
}

void CHtmlView::OnDestroy() {
    // Cancels the running load, so a completion message that still arrives finds nothing to show.
    Stop();
    CWnd::OnDestroy();
}
