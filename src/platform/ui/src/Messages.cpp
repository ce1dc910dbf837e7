/*
 * Runs a Win32-style message system in which each thread that uses it gets its own queue. Injected
 * mouse and keyboard events update one process-wide input state and are posted to the queue of the
 * window under the mouse, holding capture or having focus. GetMessageW and PeekMessageW draw from
 * that queue through peekInternal, which also produces quit, paint, timer and hover messages on
 * demand, and DispatchMessageW passes the result to the window procedure. SendMessageW calls the
 * procedure directly on the owning thread and otherwise queues the message and waits. Window and
 * input state is mostly guarded by DOVA_UI_LOCK, queue contents by the queue's own mutex.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "Handle.h"
#include "UiInternal.h"
#include "base/Win32Types.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

namespace {
std::atomic<dova::Clock*> g_clock{nullptr};

// Maps thread ids to queues. The entries are weak, so the registry does not keep the queue of an
// ended thread alive. Ids start at 1, which leaves 0 for GetWindowThreadProcessId to report an
// unknown window.
struct QueueRegistry {
    std::mutex m;
    std::map<DWORD, std::weak_ptr<ThreadQueue>> byTid;
    DWORD next = 1;
};
QueueRegistry& queues() {
    // The registry is never freed, so QueueHolder destructors that run late in process shutdown
    // can still use it.
    static auto* r = new QueueRegistry;
    return *r;
}

// Owns the calling thread's queue and closes it when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        std::deque<std::shared_ptr<SentMsg>> pending;
        {
            std::lock_guard<std::mutex> g(q->m);
            // Clearing alive and taking the pending messages happen under one lock. SendMessageW
            // tests alive under the same lock, so a sender either finds the queue closed or has
            // its message in this batch; none can slip in between.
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
// Time of the last posted message that peekInternal returned on this thread. Quit, paint, timer
// and hover messages leave it unchanged.
thread_local DWORD t_msgTime = 0;

// Input state: one mouse and one keyboard for the process.
struct InputState {
    POINT cursor{0, 0};
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND lastMouse = nullptr;
    // The window being tracked for leave and hover notices. There is one such window at a time,
    // and trackFlags holds the notices still owed to it.
    HWND track = nullptr;
    DWORD trackFlags = 0;
    DWORD hoverTime = 400;
    DWORD hoverStart = 0;
    POINT hoverPos{0, 0};
    // Indexed by virtual key code. Mouse buttons are stored here too, under VK_LBUTTON and its
    // siblings, which is where keyFlags finds them.
    bool keys[256] = {};
    bool toggles[256] = {};
    HCURSOR cursorShape = nullptr;
    DWORD lastClickTime = 0;
    POINT lastClickPos{-1000, -1000};
    HWND lastClickWnd = nullptr;
    int lastClickButton = -1;
};
InputState& input() {
    static auto* s = new InputState;
    return *s;
}
}  // namespace

// Falls back to the system clock while no clock is set, so setClock(nullptr) restores normal time.
dova::Clock& uiClock() {
    dova::Clock* c = g_clock.load();
    return c ? *c : dova::Clock::system();
}

// Creates and registers the queue on a thread's first use. Even GetCurrentThreadId goes through
// here, so asking for the id is enough to make a thread reachable by PostThreadMessageW.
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

// Returns null both for an id that was never handed out and for a queue that is already gone.
std::shared_ptr<ThreadQueue> queueOf(DWORD tid) {
    std::lock_guard<std::mutex> g(queues().m);
    auto it = queues().byTid.find(tid);
    return it == queues().byTid.end() ? nullptr : it->second.lock();
}

// Drops all references the input state holds to a window. No messages are sent, so the window gets
// no WM_KILLFOCUS or WM_CAPTURECHANGED from here.
void forgetWindowState(HWND h) {
    auto& in = input();
    if (in.capture == h) in.capture = nullptr;
    if (in.focus == h) in.focus = nullptr;
    if (in.active == h) in.active = nullptr;
    if (in.lastMouse == h) in.lastMouse = nullptr;
    if (in.track == h) in.track = nullptr;
    if (in.lastClickWnd == h) in.lastClickWnd = nullptr;
}

namespace {
// Runs every message other threads sent to this one.
bool processSent(ThreadQueue& q) {
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMsg> s;
        {
            // The lock covers just the removal. The window procedure runs without it, because it
            // may post or send messages that need this same mutex.
            std::lock_guard<std::mutex> g(q.m);
            if (q.sent.empty()) break;
            s = q.sent.front();
            q.sent.pop_front();
        }
        any = true;
        auto w = findWnd(s->hwnd);
        LRESULT r = 0;
        if (w && !w->destroyed) {
            // A counter rather than a flag: a procedure that itself waits in SendMessageW
            // re-enters processSent, and the inner call must not end the outer one's InSendMessage
            // state.
            ++q.inSend;
            r = callProc(w.get(), s->msg, s->wp, s->lp);
            --q.inSend;
        }
        // Wake the sender: it waits on its own queue, which we find through the message.
        s->result = r;
        {
            // Every live queue is notified, not just the sender's. Each waiting sender then checks
            // its own message's done flag and goes back to waiting if it is not set. The result is
            // stored before done so that a woken sender reads the final value.
            std::lock_guard<std::mutex> g(queues().m);
            s->done = true;
            for (auto& [tid, wq] : queues().byTid)
                if (auto sq = wq.lock()) sq->cv.notify_all();
        }
    }
    return any;
}

bool inRange(UINT m, UINT first, UINT last) {
    // A range of 0 to 0 means no filter, as in Win32.
    return (first == 0 && last == 0) || (m >= first && m <= last);
}

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (!inRange(m.message, first, last)) return false;
    if (!filter) return true;
    return m.hwnd == filter || IsChild(filter, m.hwnd);
}

void visitPaint(Wnd* w, HWND& found) {
    // A hidden window hides its whole subtree from painting. A visible window with redraw turned
    // off is skipped itself, but its children are still searched.
    if (found || !(w->style & WS_VISIBLE)) return;
    if (!w->update.empty() && w->redraw) {
        found = w->hwnd;
        return;
    }
    for (auto it = w->children.rbegin(); it != w->children.rend() && !found; ++it) visitPaint(*it, found);
}
}  // namespace

std::vector<Wnd*>& topLevelList();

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
    // Collects this thread's windows first, children included, and holds shared pointers to them
    // while their timers are examined.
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
            // The signed difference keeps the test right when the tick count wraps. With due 5 and
            // now 0xFFFFFFFB the subtraction gives 10, so the timer still has 10 ms left, although
            // due is the smaller number.
            auto left = static_cast<std::int32_t>(t.due - now);
            if (left <= 0) {
                out = MSG{w->hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, input().cursor};
                // The next due time counts from now, not from the old due time, so missed periods
                // merge into one message. A 50 ms timer due at 100 but first seen at 260 fires
                // once and is next due at 310.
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
                // Hover is reported once per request; the window has to call TrackMouseEvent again
                // for another.
                if (remove) in.trackFlags &= ~TME_HOVER;
                return true;
            }
            wait = std::min<DWORD>(wait, static_cast<DWORD>(left));
        }
    }
    return false;
}

// Looks for the next message in a fixed order: sent messages are run first, then posted ones,
// quit, paint, and last timers and hover. waitMs is written only when nothing was found, and tells
// the caller how long it may sleep before a timer or hover falls due.
bool peekInternal(MSG* msg, HWND filter, UINT first, UINT last, bool remove, DWORD* waitMs) {
    auto q = currentQueue();
    // Must come before the lock below, since processSent takes the same non-recursive mutex.
    processSent(*q);
    {
        std::lock_guard<std::mutex> g(q->m);
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it)
            if (matches(*it, filter, first, last)) {
                *msg = *it;
                if (remove) q->posted.erase(it);
                t_msgTime = msg->time;
                return true;
            }
        // Quit is a flag and not a queue entry, so matching posted messages are delivered ahead of
        // it. Several PostQuitMessage calls before it is read produce one WM_QUIT with the last
        // code.
        if (q->quit && inRange(WM_QUIT, first, last)) {
            *msg = MSG{nullptr,       WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, uiClock().tickCount(),
                       input().cursor};
            if (remove) q->quit = false;
            return true;
        }
    }
    // WM_PAINT is made up from the window's update region, and nothing is removed here even when
    // remove is set. It comes back on each call until the region is emptied, by painting or by
    // DispatchMessageW.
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
                // Cleared before presenting, so a mark set while the backend is at work is kept
                // for the next round. The backend is called after the lock is released.
                t->dirty = false;
                dirty.push_back(t->hwnd);
            }
    }
    for (HWND h : dirty) backend().present(h);
}

void postTo(const std::shared_ptr<ThreadQueue>& q, const MSG& m) {
    std::lock_guard<std::mutex> g(q->m);
    q->posted.push_back(m);
    q->cv.notify_all();
}
}  // namespace

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

// On the owner's thread this is a plain call that bypasses the queue. From another thread it
// blocks until the owner reaches processSent, which happens when that thread peeks, waits or sends
// across threads itself. Returns 0 for a window that is unknown, destroyed or goes away meanwhile.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto w = findWnd(hwnd);
    if (!w || w->destroyed) return 0;
    auto me = currentQueue();
    if (w->queue == me) return callProc(w.get(), msg, wp, lp);
    // Across threads: queue it for the owner and wait, still serving messages sent to us.
    auto s = std::make_shared<SentMsg>(SentMsg{hwnd, msg, wp, lp});
    {
        std::lock_guard<std::mutex> g(w->queue->m);
        if (!w->queue->alive) return 0;
        w->queue->sent.push_back(s);
        w->queue->cv.notify_all();
    }
    for (;;) {
        // Without this, two threads sending to each other would both wait forever.
        processSent(*me);
        std::unique_lock<std::mutex> lk(me->m);
        if (s->done) break;
        // The time limit brings the loop back at least about every 50 ms, so a vanished target is
        // noticed even when no notification arrives.
        me->cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return s->done || !me->sent.empty(); });
        if (s->done) break;
        lk.unlock();
        if (!IsWindow(hwnd)) {
            // The target went away without answering.
            std::lock_guard<std::mutex> g(w->queue->m);
            auto& sent = w->queue->sent;
            // Withdraws the message if the owner has not taken it yet. If it has, nothing matches
            // and the sender simply stops waiting.
            sent.erase(std::remove(sent.begin(), sent.end(), s), sent.end());
            return 0;
        }
    }
    return s->result;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Without a window the message goes to the calling thread's own queue. DispatchMessageW
    // ignores such messages, so the loop or its hook has to handle them.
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
    // Lets the backend bring in its pending events before the queue is examined.
    if (backend().wantsPump()) backend().pump();
    if (peekInternal(msg, hwnd, first, last, (remove & PM_REMOVE) != 0, nullptr)) return TRUE;
    presentDirty(currentQueue());  // nothing waiting: the loop is idle
    return FALSE;
}

// Blocks until a message matches, and always removes it. The result is false for WM_QUIT, which is
// what ends a message loop.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) return -1;
    auto q = currentQueue();
    for (;;) {
        if (backend().wantsPump()) backend().pump();
        DWORD wait = INFINITE;
        if (peekInternal(msg, hwnd, first, last, true, &wait)) return msg->message != WM_QUIT;
        presentDirty(q);  // show what was painted before sleeping
        // A backend that needs pumping does not wake the queue by itself, so the sleep is capped
        // at 10 ms to return to pump.
        if (backend().wantsPump()) wait = std::min<DWORD>(wait, 10);
        std::unique_lock<std::mutex> lk(q->m);
        auto ready = [&] { return !q->posted.empty() || !q->sent.empty() || q->quit; };
        // Checked again under the lock, because a message may have arrived after peekInternal
        // released it.
        if (ready()) continue;
        if (wait == INFINITE) {
            // New paints and timers wake us through notify; poll now and then as a bound.
            q->cv.wait_for(lk, std::chrono::milliseconds(100), ready);
        } else {
            // Waiting through uiClock makes a clock installed with setClock govern timer sleeps as
            // well as tick counts.
            uiClock().waitFor(lk, q->cv, wait, ready);
        }
    }
}

// Leaves the found message in place, though sent messages are still run. It also returns TRUE
// after a timeout, so the caller has to peek and must not assume that a message is there.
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

namespace {
// Returns 0 for keys that give no character, which includes shifted digits and punctuation. Shift
// and caps lock cancel each other: with one of them 'A' stays 65, with both or neither it becomes
// 97, 'a'.
wchar_t charForKey(int vk) {
    bool shift = input().keys[VK_SHIFT];
    bool caps = input().toggles[VK_CAPITAL];
    if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>((shift != caps) ? vk : vk + 32);
    if (vk >= '0' && vk <= '9' && !shift) return static_cast<wchar_t>(vk);
    switch (vk) {
        case VK_SPACE:
            return L' ';
        case VK_RETURN:
            return L'\r';
        case VK_BACK:
            return L'\b';
        case VK_TAB:
            return L'\t';
        case VK_ESCAPE:
            return 0x1B;
    }
    return 0;
}
}  // namespace

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    if (input().keys[VK_CONTROL]) return FALSE;
    wchar_t ch = charForKey(static_cast<int>(msg->wParam));
    if (!ch) return FALSE;
    // When the backend delivers typed text itself, printable characters are left to it so they do
    // not appear twice. Control characters such as Enter, Backspace and Tab are still made here.
    if (ch >= 0x20 && backend().textFromInput()) return FALSE;
    auto w = findWnd(msg->hwnd);
    if (!w) return FALSE;
    std::lock_guard<std::mutex> g(w->queue->m);
    // The character comes right after the key, before other posted input.
    w->queue->posted.push_front(
        MSG{msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    // For a timer with a callback, dueTimer puts the callback in lParam. It is called directly and
    // the window procedure never sees the message.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, uiClock().tickCount());
        return 0;
    }
    auto w = findWnd(msg->hwnd);
    if (!w || w->destroyed) return 0;
    LRESULT r = callProc(w.get(), msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        // A window procedure that did not paint still validates its window.
        DOVA_UI_LOCK;
        // Looked up again because the procedure may have destroyed the window.
        if (Wnd* ww = wndPtr(msg->hwnd)) ww->update.clear();
    }
    return r;
}

DWORD GetCurrentThreadId() {
    return currentQueue()->tid;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
    // All windows report the same process id, 1.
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

// Setting an id the window already uses restarts that timer instead of adding a second one.
// Intervals below 10 ms are raised, so 3 becomes 10.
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
            // The owner may be asleep with a wait computed before this timer existed; waking it
            // makes it compute a new one.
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

// ---- focus, activation, capture ---------------------------------------------------
HWND SetFocus(HWND hwnd) {
    auto& in = input();
    HWND old;
    {
        DOVA_UI_LOCK;
        old = in.focus;
        if (hwnd && !wndPtr(hwnd)) return nullptr;
        if (old == hwnd) return old;
    }
    if (hwnd) {
        HWND top = GetAncestorTop(hwnd);
        if (top != GetActiveWindow()) SetActiveWindow(top);
    }
    {
        DOVA_UI_LOCK;
        old = in.focus;
        if (old == hwnd) return old;
        // Set before the notices, so GetFocus inside a WM_KILLFOCUS handler already returns the
        // new window.
        in.focus = hwnd;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        DOVA_UI_LOCK;
        if (in.focus != hwnd) return old;  // changed again during the notice
    }
    if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    DOVA_UI_LOCK;
    return input().focus;
}

HWND SetActiveWindow(HWND hwnd) {
    auto& in = input();
    HWND old;
    {
        DOVA_UI_LOCK;
        if (hwnd) {
            // A child handle is replaced by its top-level window, since only top levels become
            // active.
            Wnd* w = topOf(wndPtr(hwnd));
            if (!w) return nullptr;
            hwnd = w->hwnd;
        }
        old = in.active;
        if (old == hwnd) return old;
        in.active = hwnd;
    }
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
        HWND f = GetFocus();
        // Focus is taken from the old window here only when nothing becomes active. When another
        // window does, focus stays where it is until SetFocus moves it.
        if (f && (f == old || IsChild(old, f)) && !hwnd) SetFocus(nullptr);
    }
    if (hwnd) {
        BringWindowToTop(hwnd);
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    }
    return old;
}

HWND GetActiveWindow() {
    DOVA_UI_LOCK;
    return input().active;
}
BOOL SetForegroundWindow(HWND hwnd) {
    return SetActiveWindow(hwnd) != hwnd || hwnd;
}
HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd) {
    DOVA_UI_LOCK;
    HWND old = input().capture;
    if (hwnd && !wndPtr(hwnd)) return old;
    input().capture = hwnd;
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        DOVA_UI_LOCK;
        old = input().capture;
        // Cleared before the notice goes out, so a WM_CAPTURECHANGED handler that asks GetCapture
        // no longer finds the old window.
        input().capture = nullptr;
    }
    if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    DOVA_UI_LOCK;
    return input().capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme) return FALSE;
    auto& in = input();
    DOVA_UI_LOCK;
    if (tme->dwFlags & TME_CANCEL) {
        if (in.track == tme->hwndTrack) in.trackFlags &= ~(tme->dwFlags & (TME_HOVER | TME_LEAVE));
        return TRUE;
    }
    Wnd* w = wndPtr(tme->hwndTrack);
    if (!w) return FALSE;
    // Leave is posted at once when the mouse is not over the window.
    HWND under = WindowFromPoint(in.cursor);
    // Requests for the same window add up, while a request for another window discards what the
    // previous one was still owed.
    if (in.track != tme->hwndTrack) in.trackFlags = 0;
    in.track = tme->hwndTrack;
    in.trackFlags |= tme->dwFlags & (TME_HOVER | TME_LEAVE);
    if (tme->dwFlags & TME_HOVER) {
        in.hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
        in.hoverStart = uiClock().tickCount();
        in.hoverPos = in.cursor;
        w->queue->wake();
    }
    if ((tme->dwFlags & TME_LEAVE) && under != tme->hwndTrack) {
        in.trackFlags &= ~TME_LEAVE;
        PostMessageW(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
    }
    return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    DOVA_UI_LOCK;
    *pt = input().cursor;
    return TRUE;
}
BOOL SetCursorPos(int x, int y) {
    dova::ui::injectMouseMove(x, y);
    return TRUE;
}
HCURSOR SetCursor(HCURSOR c) {
    HCURSOR old;
    {
        DOVA_UI_LOCK;
        old = input().cursorShape;
        input().cursorShape = c;
    }
    // The backend is told only about real changes, and outside the lock.
    if (c != old) backend().setCursor(dova::gdi::cursorId(c));
    return old;
}
HCURSOR GetCursor() {
    DOVA_UI_LOCK;
    return input().cursorShape;
}
SHORT GetKeyState(int vk) {
    DOVA_UI_LOCK;
    if (vk < 0 || vk > 255) return 0;
    // The high bit means down and makes the SHORT negative; the low bit is the toggle state, which
    // injectKey flips for caps lock.
    return static_cast<SHORT>((input().keys[vk] ? 0x8000 : 0) | (input().toggles[vk] ? 1 : 0));
}
SHORT GetAsyncKeyState(int vk) {
    DOVA_UI_LOCK;
    if (vk < 0 || vk > 255) return 0;
    return static_cast<SHORT>(input().keys[vk] ? 0x8000 : 0);
}
UINT GetDoubleClickTime() {
    return 500;
}

// ---- input injection ------------------------------------------------------------
namespace dova::ui {

// The clock is not owned. It has to outlive its use here, or be replaced first.
void setClock(dova::Clock* clock) {
    g_clock.store(clock);
}

namespace {
WPARAM keyFlags() {
    auto& in = detail::input();
    WPARAM f = 0;
    if (in.keys[VK_LBUTTON]) f |= MK_LBUTTON;
    if (in.keys[VK_RBUTTON]) f |= MK_RBUTTON;
    if (in.keys[VK_MBUTTON]) f |= MK_MBUTTON;
    if (in.keys[VK_SHIFT]) f |= MK_SHIFT;
    if (in.keys[VK_CONTROL]) f |= MK_CONTROL;
    return f;
}

void postMouse(HWND target, UINT msg, POINT screen) {
    POINT p = screen;
    ScreenToClient(target, &p);
    // Coordinates are relative to the target and cut to 16 bits. With the mouse captured they can
    // be negative: -1 travels as 0xFFFF, and the receiver has to sign-extend it.
    PostMessageW(target, msg, keyFlags(), MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

HWND mouseTarget(POINT pt) {
    // Capture wins over position. Callers hold DOVA_UI_LOCK here and GetCapture takes it again, so
    // that lock has to be recursive.
    HWND cap = GetCapture();
    return cap ? cap : WindowFromPoint(pt);
}
}  // namespace

// A press on a window's own scroll bar becomes WM_VSCROLL / WM_HSCROLL for that window:
// arrows scroll a line, the track a page toward the press.
bool scrollBarClick(HWND target, POINT screen) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(target, GWL_STYLE));
    if (!(style & (WS_VSCROLL | WS_HSCROLL)) || !(style & WS_CHILD)) return false;
    RECT wr, cr;
    GetWindowRect(target, &wr);
    GetClientRect(target, &cr);
    POINT o{0, 0};
    ClientToScreen(target, &o);
    // Moves the client rectangle to screen coordinates. The bars lie just outside it, the vertical
    // one along its right edge and the horizontal one below.
    OffsetRect(&cr, o.x, o.y);
    int sb = GetSystemMetrics(SM_CXVSCROLL);
    for (int bar : {SB_VERT, SB_HORZ}) {
        if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
        RECT r = bar == SB_VERT ? RECT{cr.right, cr.top, cr.right + sb, cr.bottom}
                                : RECT{cr.left, cr.bottom, cr.right, cr.bottom + sb};
        if (!PtInRect(&r, screen)) continue;
        int along = bar == SB_VERT ? screen.y - r.top : screen.x - r.left;
        int len = bar == SB_VERT ? r.bottom - r.top : r.right - r.left;
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(target, bar, &si);
        // At least 1, as it is the divisor below.
        int range = std::max(1, si.nMax - si.nMin + 1);
        int track = std::max(1, len - 2 * sb);
        // With sb 16, len 132, a range of 0 to 99 and position 50, track is 100 and thumbAt is 16
        // + 50 = 66. A press at 10 scrolls a line up, at 40 a page up, at 80 a page down and at
        // 120 a line down.
        int thumbAt = sb + track * (si.nPos - si.nMin) / range;
        WORD code;
        if (along < sb)
            code = SB_LINEUP;
        else if (along >= len - sb)
            code = SB_LINEDOWN;
        else
            code = along < thumbAt ? SB_PAGEUP : SB_PAGEDOWN;
        PostMessageW(target, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), 0);
        return true;
    }
    return false;
}

void injectMouseMove(int x, int y) {
    auto& in = detail::input();
    HWND target, leaveTo = nullptr;
    {
        DOVA_UI_LOCK;
        in.cursor = POINT{x, y};
        target = mouseTarget(in.cursor);
        if (in.track && (in.trackFlags & TME_LEAVE) && in.track != target) {
            leaveTo = in.track;
            // A leave also cancels a pending hover; the window has to ask for both again.
            in.trackFlags &= ~(TME_LEAVE | TME_HOVER);
        }
        if (in.track == target && (in.trackFlags & TME_HOVER)) {
            // Hover restarts once the mouse leaves the hover rectangle.
            if (std::abs(x - in.hoverPos.x) > 2 || std::abs(y - in.hoverPos.y) > 2) {
                // Movement of up to 2 pixels does not count. From a hover position of 50, a move
                // to 52 lets the time run on and a move to 53 starts it over.
                in.hoverStart = uiClock().tickCount();
                in.hoverPos = in.cursor;
            }
        }
        in.lastMouse = target;
    }
    if (leaveTo) PostMessageW(leaveTo, WM_MOUSELEAVE, 0, 0);
    if (!target) return;
    // While a window holds capture no WM_SETCURSOR is posted, so the pointer shape is not asked
    // for again during a drag.
    if (!GetCapture())
        PostMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    postMouse(target, WM_MOUSEMOVE, POINT{x, y});
}

void injectMouseButton(int button, bool down, int x, int y) {
    static const UINT downMsg[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT upMsg[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static const UINT dblMsg[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    static const int vk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (button < 0 || button > 2) return;
    auto& in = detail::input();
    {
        DOVA_UI_LOCK;
        if (in.cursor.x != x || in.cursor.y != y) {
            // A button press somewhere else first moves the mouse there.
        }
    }
    POINT cur;
    GetCursorPos(&cur);
    // Moves the mouse first, so the leave, cursor and move messages precede the press.
    if (cur.x != x || cur.y != y) injectMouseMove(x, y);
    HWND target;
    UINT msg;
    {
        DOVA_UI_LOCK;
        // Recorded before the target is looked up, so a release over no window still clears the
        // button. It also means a down message carries its own button flag and an up message does
        // not.
        in.keys[vk[button]] = down;
        target = mouseTarget(POINT{x, y});
        if (!target) return;
        msg = down ? downMsg[button] : upMsg[button];
        if (down) {
            DWORD now = uiClock().tickCount();
            detail::Wnd* w = detail::wndPtr(target);
            bool dbl = w && w->cls && (w->cls->style & CS_DBLCLKS) && in.lastClickWnd == target &&
                       in.lastClickButton == button && now - in.lastClickTime <= GetDoubleClickTime() &&
                       std::abs(x - in.lastClickPos.x) <= 4 && std::abs(y - in.lastClickPos.y) <= 4;
            if (dbl) {
                msg = dblMsg[button];
                // Forgetting the window makes a third quick press count as a single one. Presses
                // at 1000 and 1400 ms on the same spot give a down and a double click; one at 1600
                // is a plain down again.
                in.lastClickWnd = nullptr;
            } else {
                in.lastClickWnd = target;
                in.lastClickTime = now;
                in.lastClickPos = POINT{x, y};
                in.lastClickButton = button;
            }
        }
    }
    // A left press on a scroll bar is used up here: the window gets the scroll message but no
    // button-down, and its top level is not activated. The release is still posted later.
    if (down && button == 0 && !GetCapture() && scrollBarClick(target, POINT{x, y})) return;
    if (down && !GetCapture()) {
        // A click activates the window's top level first.
        HWND top = GetAncestorTop(target);
        if (top && top != GetActiveWindow() && IsWindowEnabled(top) &&
            !(static_cast<DWORD>(GetWindowLongW(top, GWL_EXSTYLE)) & WS_EX_NOACTIVATE))
            SetActiveWindow(top);
    }
    postMouse(target, msg, POINT{x, y});
}

void injectKey(int vk, bool down) {
    if (vk < 0 || vk > 255) return;
    HWND target;
    {
        DOVA_UI_LOCK;
        auto& in = detail::input();
        in.keys[vk] = down;
        if (down && vk == VK_CAPITAL) in.toggles[vk] = !in.toggles[vk];
        // Keys go to the active window when nothing has focus, and nowhere if there is none. The
        // key state above is updated in either case.
        target = in.focus ? in.focus : in.active;
    }
    // The lParam holds a repeat count of 1; for a release the two top bits are set as well,
    // marking a key that was down and is going up.
    if (target)
        PostMessageW(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), down ? 1 : 0xC0000001);
}

// Posts WM_CHAR directly, without key messages or changes to the key state, so TranslateMessage
// plays no part.
void injectChar(wchar_t ch) {
    HWND target;
    {
        DOVA_UI_LOCK;
        auto& in = detail::input();
        target = in.focus ? in.focus : in.active;
    }
    if (target) PostMessageW(target, WM_CHAR, static_cast<WPARAM>(ch), 1);
}

// Takes client coordinates of the window. The click then goes through normal targeting, so an
// overlapping window or one with capture may receive it instead.
void injectClick(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    injectMouseButton(0, true, p.x, p.y);
    injectMouseButton(0, false, p.x, p.y);
}

void injectKeyPress(int vk) {
    injectKey(vk, true);
    injectKey(vk, false);
}

void injectText(const std::wstring& text) {
    for (wchar_t c : text) injectChar(c);
}

namespace {
bool (*g_preTranslate)(MSG*) = nullptr;
}
void setPreTranslateHook(bool (*hook)(MSG*)) {
    g_preTranslate = hook;
}

// Blocks until one message has been handled. Returns false on WM_QUIT.
bool pumpOne() {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the outer loop
        return false;
    }
    // A hook that returns true has consumed the message, which is then neither translated nor
    // dispatched.
    if (g_preTranslate && g_preTranslate(&msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

int runMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (g_preTranslate && g_preTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// Handles at most maxMessages without blocking and returns how many it took. Messages posted by
// the handlers count toward the limit, so handlers that keep posting cannot hold it forever.
int pumpPending(int maxMessages) {
    int n = 0;
    MSG msg;
    while (n < maxMessages && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Raises the quit flag again for the enclosing loop. Stopping here matters, as the
            // next peek would return the same WM_QUIT.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ++n;
        if (g_preTranslate && g_preTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return n;
}

}  // namespace dova::ui
