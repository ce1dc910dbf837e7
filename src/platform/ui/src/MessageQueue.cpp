// Per-thread message queues: sending across threads, posting, peeking and waiting, timers.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "InputState.h"
#include "UiInternal.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

namespace {
std::atomic<dova::Clock*> g_clock{nullptr};

struct QueueRegistry {
    std::mutex m;
    std::map<DWORD, std::weak_ptr<ThreadQueue>> byTid;
    DWORD next = 1;
};
QueueRegistry& queues() {
    static auto* r = new QueueRegistry;
    return *r;
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        std::deque<std::shared_ptr<SentMsg>> pending;
        {
            std::lock_guard<std::mutex> g(q->m);
            q->alive = false;
            pending.swap(q->sent);
        }
        // Senders waiting on a thread that ended get 0.
        for (auto& s : pending) s->done = true;
        std::lock_guard<std::mutex> g(queues().m);
        queues().byTid.erase(q->tid);
    }
};
thread_local QueueHolder t_queue;
thread_local DWORD t_msgTime = 0;
}  // namespace

dova::Clock& uiClock() {
    dova::Clock* c = g_clock.load();
    return c ? *c : dova::Clock::system();
}

std::shared_ptr<ThreadQueue> currentQueue() {
    if (!t_queue.q) {
        auto q = std::make_shared<ThreadQueue>();
        std::lock_guard<std::mutex> g(queues().m);
        q->tid = queues().next++;
        queues().byTid[q->tid] = q;
        t_queue.q = q;
    }
    return t_queue.q;
}

std::shared_ptr<ThreadQueue> queueOf(DWORD tid) {
    std::lock_guard<std::mutex> g(queues().m);
    auto it = queues().byTid.find(tid);
    return it == queues().byTid.end() ? nullptr : it->second.lock();
}

namespace {
// Runs every message other threads sent to this one.
bool processSent(ThreadQueue& q) {
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMsg> s;
        {
            std::lock_guard<std::mutex> g(q.m);
            if (q.sent.empty()) break;
            s = q.sent.front();
            q.sent.pop_front();
        }
        any = true;
        auto w = findWnd(s->hwnd);
        LRESULT r = 0;
        if (w && !w->destroyed) {
            ++q.inSend;
            r = callProc(w.get(), s->msg, s->wp, s->lp);
            --q.inSend;
        }
        // Wake the sender: it waits on its own queue, which we find through the message.
        s->result = r;
        {
            std::lock_guard<std::mutex> g(queues().m);
            s->done = true;
            for (auto& [tid, wq] : queues().byTid)
                if (auto sq = wq.lock()) sq->cv.notify_all();
        }
    }
    return any;
}

bool inRange(UINT m, UINT first, UINT last) {
    return (first == 0 && last == 0) || (m >= first && m <= last);
}

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (!inRange(m.message, first, last)) return false;
    if (!filter) return true;
    return m.hwnd == filter || IsChild(filter, m.hwnd);
}

void visitPaint(Wnd* w, HWND& found) {
    if (found || !(w->style & WS_VISIBLE)) return;
    if (!w->update.empty() && w->redraw) {
        found = w->hwnd;
        return;
    }
    for (auto it = w->children.rbegin(); it != w->children.rend() && !found; ++it) visitPaint(*it, found);
}
}  // namespace

namespace {
// The next window of this thread that needs painting, parents before children.
HWND nextPaint(const std::shared_ptr<ThreadQueue>& q) {
    DOVA_UI_LOCK;
    HWND found = nullptr;
    for (Wnd* t : topLevelList())
        if (t->queue == q) visitPaint(t, found);
    return found;
}

// Moves due timers into WM_TIMER; returns the ms until the next one (or INFINITE).
bool dueTimer(const std::shared_ptr<ThreadQueue>& q, MSG& out, DWORD& wait, bool remove) {
    DOVA_UI_LOCK;
    DWORD now = uiClock().tickCount();
    wait = INFINITE;
    std::vector<std::shared_ptr<Wnd>> mine;
    auto walk = [&](auto&& self, Wnd* w) -> void {
        mine.push_back(findWnd(w->hwnd));
        for (Wnd* c : w->children) self(self, c);
    };
    for (Wnd* t : topLevelList())
        if (t->queue == q) walk(walk, t);
    for (auto& w : mine) {
        if (!w) continue;
        for (auto& t : w->timers) {
            auto left = static_cast<std::int32_t>(t.due - now);
            if (left <= 0) {
                out = MSG{w->hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, input().cursor};
                if (remove) t.due = now + t.interval;
                return true;
            }
            wait = std::min<DWORD>(wait, static_cast<DWORD>(left));
        }
    }
    // Hover notices are timed too.
    auto& in = input();
    if (in.track && (in.trackFlags & TME_HOVER)) {
        Wnd* tw = wndPtr(in.track);
        if (tw && tw->queue == q) {
            auto left = static_cast<std::int32_t>(in.hoverStart + in.hoverTime - now);
            if (left <= 0) {
                POINT p = in.cursor;
                ScreenToClient(in.track, &p);
                out = MSG{in.track, WM_MOUSEHOVER,
                          0,        MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)),
                          now,      in.cursor};
                if (remove) in.trackFlags &= ~TME_HOVER;
                return true;
            }
            wait = std::min<DWORD>(wait, static_cast<DWORD>(left));
        }
    }
    return false;
}

// A key message taken from the queue sets its key's state, so the keys handled after it read
// Shift, Ctrl and Alt as they were at their own moment (Win32's GetKeyState), not as they are now:
// Ctrl+F4 pressed and released before the window gets to the F4 is still Ctrl+F4, also when the
// release arrives between the Ctrl and the F4 being taken.
void noteKeyTaken(const MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSKEYDOWN &&
        m.message != WM_SYSKEYUP)
        return;
    if (m.wParam > 255) return;
    DOVA_UI_LOCK;
    input().keysTaken[m.wParam] = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
}

void postTo(const std::shared_ptr<ThreadQueue>& q, const MSG& m) {
    std::lock_guard<std::mutex> g(q->m);
    q->posted.push_back(m);
    q->cv.notify_all();
}

// A key or character for the focus that is nobody's as it is taken (no focus, or the focus held
// by a box) sets its key's state all the same; a pressed key held by a box is told.
void dropKey(const MSG& m, HWND focus) {
    noteKeyTaken(m);
    if (focus && (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN))
        tellHeldKey(static_cast<int>(m.wParam), focus, "the focus");
}

bool peekInternal(MSG* msg, HWND filter, UINT first, UINT last, bool remove, DWORD* waitMs) {
    auto q = currentQueue();
    processSent(*q);
    // Where keys posted for the focus go, as of now: looked up only while such keys wait, and not
    // under the queue's lock (the UI lock is taken before a queue's).
    bool forFocus;
    {
        std::lock_guard<std::mutex> g(q->m);
        forFocus = std::any_of(q->posted.begin(), q->posted.end(),
                               [](const MSG& m) { return m.hwnd == kFocusWindow; });
    }
    const HWND focus = forFocus ? keyWindow() : nullptr;
    const bool focusHeld = focus && heldByModal(focus, false);
    const auto fw = focus ? findWnd(focus) : nullptr;
    const std::shared_ptr<ThreadQueue> focusQueue = fw ? fw->queue : nullptr;
    std::vector<MSG> dropped, moved;
    bool taken = false;
    {
        std::lock_guard<std::mutex> g(q->m);
        for (auto it = q->posted.begin(); it != q->posted.end();) {
            MSG m = *it;
            if (m.hwnd == kFocusWindow) {
                if (!forFocus) {  // posted since the look: the next peek places it
                    ++it;
                    continue;
                }
                if (!focusQueue || focusHeld || focusQueue != q) {
                    // Nobody's, held by a box, or another thread's window (which takes it there).
                    (!focusQueue || focusHeld ? dropped : moved).push_back(m);
                    it = q->posted.erase(it);
                    continue;
                }
                m.hwnd = focus;
            }
            if (matches(m, filter, first, last)) {
                *msg = m;
                if (remove) q->posted.erase(it);
                t_msgTime = msg->time;
                taken = true;
                break;
            }
            ++it;
        }
    }
    for (const MSG& m : dropped) dropKey(m, focusHeld ? focus : nullptr);
    for (const MSG& m : moved) postTo(focusQueue, m);  // the focus is another thread's window
    if (taken) {
        if (remove) noteKeyTaken(*msg);
        return true;
    }
    {
        std::lock_guard<std::mutex> g(q->m);
        if (q->quit && inRange(WM_QUIT, first, last)) {
            *msg = MSG{nullptr,       WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, uiClock().tickCount(),
                       input().cursor};
            if (remove) q->quit = false;
            return true;
        }
    }
    if (inRange(WM_PAINT, first, last)) {
        HWND p = nextPaint(q);
        if (p && (!filter || p == filter || IsChild(filter, p))) {
            *msg = MSG{p, WM_PAINT, 0, 0, uiClock().tickCount(), input().cursor};
            return true;
        }
    }
    DWORD wait = INFINITE;
    if (inRange(WM_TIMER, first, last) || inRange(WM_MOUSEHOVER, first, last)) {
        MSG t{};
        if (dueTimer(q, t, wait, remove) && (!filter || t.hwnd == filter || IsChild(filter, t.hwnd))) {
            *msg = t;
            return true;
        }
    }
    if (waitMs) *waitMs = wait;
    return false;
}

// Hands every window of this thread that changed since it was last shown to the backend.
void presentDirty(const std::shared_ptr<ThreadQueue>& q) {
    std::vector<HWND> dirty;
    {
        DOVA_UI_LOCK;
        for (Wnd* t : topLevelList())
            if (t->queue == q && t->dirty) {
                t->dirty = false;
                dirty.push_back(t->hwnd);
            }
    }
    for (HWND h : dirty) backend().present(h);
}

}  // namespace

const HWND kFocusWindow = reinterpret_cast<HWND>(~std::uintptr_t{0} - 1);

void postToFocus(HWND focusNow, UINT msg, WPARAM wp, LPARAM lp) {
    auto w = findWnd(focusNow);
    if (!w || w->destroyed) return;
    postTo(w->queue, MSG{kFocusWindow, msg, wp, lp, uiClock().tickCount(), {}});
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto w = findWnd(hwnd);
    if (!w || w->destroyed) return 0;
    auto me = currentQueue();
    if (w->queue == me) return callProc(w.get(), msg, wp, lp);
    // Across threads: queue it for the owner and wait, still serving messages sent to us.
    auto s = std::make_shared<SentMsg>();
    s->hwnd = hwnd;
    s->msg = msg;
    s->wp = wp;
    s->lp = lp;
    {
        std::lock_guard<std::mutex> g(w->queue->m);
        if (!w->queue->alive) return 0;
        w->queue->sent.push_back(s);
        w->queue->cv.notify_all();
    }
    for (;;) {
        processSent(*me);
        std::unique_lock<std::mutex> lk(me->m);
        if (s->done) break;
        me->cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return s->done || !me->sent.empty(); });
        if (s->done) break;
        lk.unlock();
        if (!IsWindow(hwnd)) {
            // The target went away without answering.
            std::lock_guard<std::mutex> g(w->queue->m);
            auto& sent = w->queue->sent;
            sent.erase(std::remove(sent.begin(), sent.end(), s), sent.end());
            return 0;
        }
    }
    return s->result;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!hwnd) {
        postTo(currentQueue(), MSG{nullptr, msg, wp, lp, uiClock().tickCount(), {}});
        return TRUE;
    }
    auto w = findWnd(hwnd);
    if (!w || w->destroyed) return FALSE;
    postTo(w->queue, MSG{hwnd, msg, wp, lp, uiClock().tickCount(), {}});
    return TRUE;
}

BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
    auto q = queueOf(tid);
    if (!q) return FALSE;
    postTo(q, MSG{nullptr, msg, wp, lp, uiClock().tickCount(), {}});
    return TRUE;
}

void PostQuitMessage(int code) {
    auto q = currentQueue();
    std::lock_guard<std::mutex> g(q->m);
    q->quit = true;
    q->quitCode = code;
    q->cv.notify_all();
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    if (backend().wantsPump()) backend().pump();
    if (peekInternal(msg, hwnd, first, last, (remove & PM_REMOVE) != 0, nullptr)) return TRUE;
    presentDirty(currentQueue());  // nothing waiting: the loop is idle
    return FALSE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) return -1;
    auto q = currentQueue();
    for (;;) {
        if (backend().wantsPump()) backend().pump();
        DWORD wait = INFINITE;
        if (peekInternal(msg, hwnd, first, last, true, &wait)) return msg->message != WM_QUIT;
        presentDirty(q);  // show what was painted before sleeping
        if (backend().wantsPump()) wait = std::min<DWORD>(wait, 10);
        std::unique_lock<std::mutex> lk(q->m);
        auto ready = [&] { return !q->posted.empty() || !q->sent.empty() || q->quit; };
        if (ready()) continue;
        if (wait == INFINITE) {
            // New paints and timers wake us through notify; poll now and then as a bound.
            q->cv.wait_for(lk, std::chrono::milliseconds(100), ready);
        } else {
            uiClock().waitFor(lk, q->cv, wait, ready);
        }
    }
}

BOOL WaitMessage() {
    MSG m;
    auto q = currentQueue();
    DWORD wait = INFINITE;
    if (peekInternal(&m, nullptr, 0, 0, false, &wait)) return TRUE;
    std::unique_lock<std::mutex> lk(q->m);
    auto ready = [&] { return !q->posted.empty() || !q->sent.empty() || q->quit; };
    if (wait == INFINITE)
        q->cv.wait_for(lk, std::chrono::milliseconds(100), ready);
    else
        uiClock().waitFor(lk, q->cv, wait, ready);
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return currentQueue()->tid;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
    if (pid) *pid = 1;
    auto w = findWnd(hwnd);
    return w ? w->queue->tid : 0;
}

BOOL InSendMessage() {
    return currentQueue()->inSend > 0;
}
DWORD GetMessageTime() {
    return t_msgTime;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return 0;
    if (ms < 10) ms = 10;  // USER_TIMER_MINIMUM
    DWORD due = uiClock().tickCount() + ms;
    for (auto& t : w->timers)
        if (t.id == id) {
            t.interval = ms;
            t.due = due;
            t.proc = proc;
            w->queue->wake();
            return id;
        }
    w->timers.push_back(Timer{id, ms, due, proc});
    w->queue->wake();
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return FALSE;
    auto& ts = w->timers;
    auto it = std::remove_if(ts.begin(), ts.end(), [&](const Timer& t) { return t.id == id; });
    bool found = it != ts.end();
    ts.erase(it, ts.end());
    // A WM_TIMER already queued for it is dropped too.
    auto q = w->queue;
    std::lock_guard<std::mutex> g(q->m);
    auto& p = q->posted;
    p.erase(std::remove_if(
                p.begin(), p.end(),
                [&](const MSG& m) { return m.hwnd == hwnd && m.message == WM_TIMER && m.wParam == id; }),
            p.end());
    return found;
}

void dova::ui::setClock(dova::Clock* clock) {
    g_clock.store(clock);
}
