// Painting: update regions, non-client frames, BeginPaint and window DCs, and window capture.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Handle.h"
#include "UiInternal.h"
#include "base/Unicode.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

namespace {
// Keeps a list of client areas awaiting repaint for each window, and draws windows into the one
// surface held by their top-level window. InvalidateRect adds to the list, paintTree sends
// WM_PAINT to visible windows whose list is not empty, and BeginPaint turns the list into a
// clipped DC and empties it. Frames handed to acceptFrame go straight to the surface and are drawn
// again by the next BeginPaint. Update lists hold client coordinates, while visibility and
// clipping are worked out in surface coordinates. Window state is touched under DOVA_UI_LOCK,
// which is released here before a message is sent.
bool clipTo(RECT& r, const RECT& c) {
    return IntersectRect(&r, &r, &c) != FALSE;
}

// Cuts b out of each rectangle, leaving up to four pieces that do not overlap: full-width strips
// above and below the hole, then the parts left and right of it. Taking {2,3,6,8} from {0,0,10,10}
// gives {0,0,10,3}, {0,8,10,10}, {0,3,2,8} and {6,3,10,8}.
std::vector<RECT> subtract(const std::vector<RECT>& a, const RECT& b) {
    std::vector<RECT> out;
    for (const RECT& x : a) {
        RECT i;
        if (!IntersectRect(&i, &x, &b)) {
            out.push_back(x);
            continue;
        }
        if (i.top > x.top) out.push_back(RECT{x.left, x.top, x.right, i.top});
        if (i.bottom < x.bottom) out.push_back(RECT{x.left, i.bottom, x.right, x.bottom});
        // The side pieces span only the height of the hole, as the strips above and below already
        // hold the corners.
        if (i.left > x.left) out.push_back(RECT{x.left, i.top, i.left, i.bottom});
        if (i.right < x.right) out.push_back(RECT{i.right, i.top, x.right, i.bottom});
    }
    return out;
}

void invalidateChildrenUnder(Wnd* w, const RECT& r);

// Adds a client rectangle to the window's pending list, clipped to the client area; one wholly
// outside changes nothing, not even the erase flag. Recurses through invalidateChildrenUnder into
// the children it covers, unless the window clips them out.
void addUpdate(Wnd* w, const RECT& clientRc, bool erase, bool children) {
    RECT cr = clientRectOf(w);
    RECT r = clientRc;
    if (!clipTo(r, cr)) return;
    // Keep the list free of overlaps so painting covers each pixel once.
    std::vector<RECT> add{r};
    for (const RECT& u : w->update) add = subtract(add, u);
    w->update.insert(w->update.end(), add.begin(), add.end());
    // The flag is only ever raised here: a later call without erase does not take back an earlier
    // request. BeginPaint lowers it.
    if (erase) w->erase = true;
    if (!children || (w->style & WS_CLIPCHILDREN)) return;
    // Passes the whole clipped rectangle, not just the newly added pieces, since a child may have
    // painted itself while this area was still pending in the parent.
    invalidateChildrenUnder(w, r);
}

// A parent that does not clip its children paints over them: those it covers
// paint again, after it.
void invalidateChildrenUnder(Wnd* w, const RECT& r) {
    RECT in;
    for (Wnd* c : w->children) {
        if (!(c->style & WS_VISIBLE)) continue;
        RECT ci = insetsOf(c);
        RECT cr2 = r;
        // From the parent's client coordinates to the child's: its rectangle starts at its frame,
        // so the insets count too. For a child at left 10 with an inset of 2, x 15 in the parent
        // becomes 3.
        OffsetRect(&cr2, -(c->rect.left + ci.left), -(c->rect.top + ci.top));
        RECT whole{-ci.left, -ci.top, c->rect.right - c->rect.left - ci.left,
                   c->rect.bottom - c->rect.top - ci.top};
        if (IntersectRect(&in, &cr2, &whole)) addUpdate(c, cr2, true, true);
    }
}
}  // namespace

// Returns the parts of the client area that can be drawn on, as separate rectangles in surface
// coordinates. Starts from the client rectangle, narrows it by each ancestor's client area, then
// cuts out children and covering siblings as asked. The result is empty for a hidden or wholly
// covered window.
std::vector<RECT> visibleClientOnSurface(const Wnd* w, bool clipChildren, bool clipSiblingsAbove) {
    std::vector<RECT> out;
    if (!isVisibleChain(w)) return out;
    POINT o = clientOriginOnSurface(w);
    RECT cr = clientRectOf(w);
    OffsetRect(&cr, o.x, o.y);
    for (const Wnd* p = w; p && (p->style & WS_CHILD) && p->parent; p = p->parent) {
        const Wnd* par = p->parent;
        POINT po = clientOriginOnSurface(par);
        RECT pr = clientRectOf(par);
        OffsetRect(&pr, po.x, po.y);
        if (!clipTo(cr, pr)) return out;
    }
    out.push_back(cr);
    if (clipChildren) {
        for (const Wnd* c : w->children) {
            if (!(c->style & WS_VISIBLE)) continue;
            RECT r = c->rect;
            OffsetRect(&r, o.x, o.y);
            out = subtract(out, r);
        }
    }
    if (clipSiblingsAbove) {
        // Siblings earlier in the list are painted later, on top: at every level up to the
        // top-level window, they cover this one.
        for (const Wnd* p = w; p && (p->style & WS_CHILD) && p->parent; p = p->parent) {
            const POINT po = clientOriginOnSurface(p->parent);
            for (const Wnd* s : p->parent->children) {
                // Siblings from here on lie below this one, so they take nothing from it.
                if (s == p) break;
                if (!(s->style & WS_VISIBLE)) continue;
                RECT r = s->rect;
                OffsetRect(&r, po.x, po.y);
                out = subtract(out, r);
            }
        }
    }
    return out;
}

void markDirty(Wnd* top) {
    if (top) top->dirty = true;
}

// Makes the top-level window's surface match its size, keeping one that already fits. The new
// surface is made before the old one is deleted, so if creation fails the old picture stays in
// use.
void ensureSurface(Wnd* top) {
    // A window without area still gets a surface of one pixel.
    int w = std::max<int>(1, top->rect.right - top->rect.left),
        h = std::max<int>(1, top->rect.bottom - top->rect.top);
    if (top->surface) {
        BITMAP bm{};
        GetObjectW(top->surface, sizeof bm, &bm);
        if (bm.bmWidth == w && bm.bmHeight == h) return;
    }
    HBITMAP s = dova::gdi::createSurface(w, h);
    if (!s) return;
    if (top->surface) {
        std::vector<std::uint32_t> px;
        int ow = 0, oh = 0;
        if (dova::gdi::readSurface(top->surface, px, ow, oh)) {
            // Keep the old picture where it still fits.
            std::vector<std::uint32_t> rows;
            int cw = std::min(ow, w);
            // Rows are written one at a time because the two widths can differ: the source
            // advances by the old width, while only the common width is copied.
            for (int y = 0; y < std::min(oh, h); ++y)
                dova::gdi::writeSurface(s, 0, y, px.data() + static_cast<size_t>(y) * ow, cw, 1);
        }
        DeleteObject(top->surface);
    }
    top->surface = s;
}

void paintFrameOnto(Wnd* w, HDC hdc) {
    if (w->frame.empty()) return;
    BITMAPINFO bi{};
    // The negative height marks the rows as stored top to bottom; a positive one would show the
    // frame upside down.
    bi.bmiHeader = BITMAPINFOHEADER{40, w->frameW, -w->frameH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    RECT cr = clientRectOf(w);
    // The frame is stretched to the client area, so its size need not match the window's.
    StretchDIBits(hdc, 0, 0, cr.right, cr.bottom, 0, 0, w->frameW, w->frameH, w->frame.data(), &bi,
                  DIB_RGB_COLORS, SRCCOPY);
}

void Wnd::acceptFrame(std::vector<std::uint32_t>& pixels, int width, int height) {
    DOVA_UI_LOCK;
    if (destroyed) return;
    // Swapped, not copied: the caller gets the previous frame's buffer back in its vector. A
    // destroyed window leaves the vector as it was.
    frame.swap(pixels);
    frameW = width;
    frameH = height;
    Wnd* top = topOf(this);
    // Without a surface the frame is still kept, and BeginPaint draws it once there is one.
    if (!top || !top->surface) return;
    // Straight onto the screen, as a swap chain presents, into the part of the window that is
    // seen: a smaller window on top of it (the camera preview over the scene) stays on top
    // between its own frames. Painting redraws the frame later too.
    auto clip = visibleClientOnSurface(this, true, true);
    if (clip.empty()) return;
    HDC dc = dova::gdi::createSurfaceDC(top->surface, clientOriginOnSurface(this), clip);
    paintFrameOnto(this, dc);
    DeleteDC(dc);
    markDirty(top);
    queue->wake();
}

void Wnd::clientSize(int& width, int& height) {
    DOVA_UI_LOCK;
    RECT cr = clientRectOf(this);
    width = cr.right;
    height = cr.bottom;
}

// Copies the client area out of the shared surface, so it holds whatever was last drawn there,
// including windows lying on top. Fails while there is no surface.
bool Wnd::readPixels(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    DOVA_UI_LOCK;
    Wnd* top = topOf(this);
    if (!top || !top->surface) return false;
    std::vector<std::uint32_t> all;
    int sw = 0, sh = 0;
    if (!dova::gdi::readSurface(top->surface, all, sw, sh)) return false;
    RECT cr = clientRectOf(this);
    POINT o = clientOriginOnSurface(this);
    width = cr.right;
    height = cr.bottom;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int X = x + o.x, Y = y + o.y;
            // A client area can reach past the surface, as a child partly outside its top-level
            // window does; those pixels stay 0.
            if (X >= 0 && Y >= 0 && X < sw && Y < sh)
                pixels[static_cast<size_t>(y) * width + x] = all[static_cast<size_t>(Y) * sw + X];
        }
    return true;
}

bool readWholeSurface(Wnd* top, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    DOVA_UI_LOCK;
    return top && top->surface && dova::gdi::readSurface(top->surface, pixels, width, height);
}

namespace {
// Draws a child window's border, edges and scroll bars, working inwards: each step shrinks r by
// what it drew, so the scroll bars end up inside the borders. The DC's origin is the window's
// corner, not its client corner.
void drawNonClient(Wnd* w) {
    if (!(w->style & WS_CHILD) || !w->parent) return;  // top-level frames are the desktop's
    RECT in = insetsOf(w);
    if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
    Wnd* top = topOf(w);
    if (!top || !top->surface) return;
    // The window rectangle on the surface, clipped by the parent's client area.
    POINT po = clientOriginOnSurface(w->parent);
    RECT wr = w->rect;
    OffsetRect(&wr, po.x, po.y);
    std::vector<RECT> clip{wr};
    RECT pr = clientRectOf(w->parent);
    OffsetRect(&pr, po.x, po.y);
    // Replaces the single clip rectangle with the part inside the parent's client area; with
    // nothing left there is nothing to draw.
    if (!IntersectRect(&clip[0], &wr, &pr)) return;
    HDC dc = dova::gdi::createSurfaceDC(top->surface, POINT{wr.left, wr.top}, clip);
    RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    if (w->style & WS_BORDER) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    if (w->exStyle & WS_EX_CLIENTEDGE) {
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
        InflateRect(&r, -2, -2);
    }
    if (w->exStyle & WS_EX_STATICEDGE) {
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        InflateRect(&r, -1, -1);
    }
    int sb = GetSystemMetrics(SM_CXVSCROLL);
    // Draws the track, the two end buttons and the thumb. With sb 16, a bar 132 long, range 0 to
    // 99, page 10 and position 45: track is 100, thumb 10, span 90, so the thumb starts at 16 + 90
    // * 45 / 90 = 61. At position 90 it starts at 106 and ends at 116, touching the far button.
    auto bar = [&](RECT b, const SCROLLINFO& si, bool vert) {
        FillRect(dc, &b, GetSysColorBrush(COLOR_SCROLLBAR));
        int len = vert ? b.bottom - b.top : b.right - b.left;
        int range = std::max(1, si.nMax - si.nMin + 1);
        // Without a page size the thumb stands for about a tenth of the range.
        int page = si.nPage ? static_cast<int>(si.nPage) : range / 10 + 1;
        int track = std::max(0, len - 2 * sb);
        int thumb = std::max(8, track * std::min(page, range) / range);
        // At least 1, as it is divided by below: a page as large as the range would give 0.
        int span = std::max(1, range - std::max(page, 1));
        int pos = std::clamp(si.nPos - si.nMin, 0, span);
        int off = sb + (track - thumb) * pos / span;
        RECT a1 = b, a2 = b, th = b;
        if (vert) {
            a1.bottom = a1.top + sb;
            a2.top = a2.bottom - sb;
            th.top = b.top + off;
            th.bottom = th.top + thumb;
        } else {
            a1.right = a1.left + sb;
            a2.left = a2.right - sb;
            th.left = b.left + off;
            th.right = th.left + thumb;
        }
        DrawFrameControl(dc, &a1, DFC_BUTTON, DFCS_BUTTONPUSH);
        DrawFrameControl(dc, &a2, DFC_BUTTON, DFCS_BUTTONPUSH);
        DrawFrameControl(dc, &th, DFC_BUTTON, DFCS_BUTTONPUSH);
    };
    // With both bars present each stops short by sb, leaving the corner square free.
    if (w->style & WS_VSCROLL)
        bar(RECT{r.right - sb, r.top, r.right, r.bottom - ((w->style & WS_HSCROLL) ? sb : 0)},
            w->scroll[SB_VERT], true);
    if (w->style & WS_HSCROLL)
        bar(RECT{r.left, r.bottom - sb, r.right - ((w->style & WS_VSCROLL) ? sb : 0), r.bottom},
            w->scroll[SB_HORZ], false);
    DeleteDC(dc);
    markDirty(top);
}
}  // namespace

namespace {
// The slot is allocated once and never freed, so it stays usable while static objects are
// destroyed at exit. It starts with a plain Backend, so backend() has one to return before
// setBackend is called.
std::unique_ptr<Backend>& backendSlot() {
    static auto* b = new std::unique_ptr<Backend>(new Backend);
    return *b;
}
}  // namespace
Backend& backend() {
    return *backendSlot();
}
// Destroys the backend it replaces, so a reference from backend() must not be kept across this
// call.
void setBackend(std::unique_ptr<Backend> b) {
    DOVA_UI_LOCK;
    backendSlot() = std::move(b);
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
    std::shared_ptr<ThreadQueue> q;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) {
            if (!hwnd) {
                // The whole screen: every top-level window.
                for (Wnd* t : topLevelList()) addUpdate(t, clientRectOf(t), erase != FALSE, true);
                return TRUE;
            }
            return FALSE;
        }
        addUpdate(w, rc ? *rc : clientRectOf(w), erase != FALSE, true);
        // The shared pointer keeps the queue alive for the wake below, made after the lock is
        // released.
        q = w->queue;
    }
    q->wake();
    return TRUE;
}

// Only the region's bounding box is used, so an L-shaped region also invalidates its notch. A null
// region means the whole client area.
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
    RECT box;
    if (GetRgnBox(rgn, &box) == 0) return FALSE;
    return InvalidateRect(hwnd, &box, erase);
}

BOOL ValidateRect(HWND hwnd, const RECT* rc) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return FALSE;
    if (!rc)
        w->update.clear();
    else
        w->update = subtract(w->update, *rc);
    return TRUE;
}

// Gives the box around all pending rectangles, which can include areas that are not pending:
// {0,0,2,2} and {8,8,10,10} give {0,0,10,10}. The last argument is ignored, and no erase message
// is sent.
BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return FALSE;
    RECT box{0, 0, 0, 0};
    for (const RECT& r : w->update) UnionRect(&box, &box, &r);
    if (rc) *rc = box;
    return !w->update.empty();
}

namespace {
// Paints a window and its visible descendants, parents first. The order is gathered as handles
// under the lock and each is looked up again at its turn, because a WM_PAINT handler may destroy
// windows.
void paintTree(HWND hwnd) {
    std::vector<HWND> order;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return;
        auto walk = [&](auto&& self, Wnd* x) -> void {
            if (!(x->style & WS_VISIBLE)) return;
            order.push_back(x->hwnd);
            // Children are walked from last to first, so the first in the list, which lies on top,
            // paints last.
            for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) self(self, *it);
        };
        walk(walk, w);
    }
    for (HWND h : order) {
        bool need;
        {
            DOVA_UI_LOCK;
            Wnd* w = wndPtr(h);
            // Tested at each window's turn, not while gathering: a parent's BeginPaint may just
            // have invalidated this child. A window with redraw off keeps its list for later.
            need = w && !w->update.empty() && w->redraw;
        }
        if (need) {
            SendMessageW(h, WM_PAINT, 0, 0);
            DOVA_UI_LOCK;
            // A handler that never calls BeginPaint would otherwise leave the window pending and
            // be asked again on every pass.
            if (Wnd* w = wndPtr(h)) w->update.clear();
        }
    }
}
}  // namespace

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    paintTree(hwnd);
    return TRUE;
}

// The steps run in a fixed order, so an immediate paint already sees what the same call
// invalidated or validated.
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags) {
    if (flags & RDW_INVALIDATE) {
        if (rgn)
            InvalidateRgn(hwnd, rgn, (flags & RDW_ERASE) != 0);
        else
            InvalidateRect(hwnd, rc, (flags & RDW_ERASE) != 0);
    }
    if (flags & RDW_VALIDATE) ValidateRect(hwnd, rc);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) paintTree(hwnd);
    return TRUE;
}

// Works in three stages: under the lock it draws the frame and turns the update list into a clip;
// then, unlocked, it asks the window for its font and background; last it lays down any presented
// frame. The DC belongs to the caller until EndPaint deletes it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    HDC dc = nullptr;
    bool erase = false;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return nullptr;
        Wnd* top = topOf(w);
        if (!top->surface) ensureSurface(top);
        drawNonClient(w);
        if (w == top && !(w->style & WS_CHILD)) paintMenuBar(w);
        auto vis = visibleClientOnSurface(w, (w->style & WS_CLIPCHILDREN) != 0);
        POINT o = clientOriginOnSurface(w);
        std::vector<RECT> clip;
        RECT box{0, 0, 0, 0};
        for (const RECT& u : w->update) {
            RECT us = u;
            OffsetRect(&us, o.x, o.y);
            for (const RECT& v : vis) {
                RECT i;
                // Each pending rectangle is crossed with each visible one, so drawing reaches only
                // pixels that are both due and seen. rcPaint is the plain box in client
                // coordinates and may be larger.
                if (IntersectRect(&i, &us, &v)) clip.push_back(i);
            }
            UnionRect(&box, &box, &u);
        }
        erase = w->erase;
        w->erase = false;
        // A child painted since this window was invalidated (an UpdateWindow of its own,
        // as a label that changes its text does) would be covered by this paint and stay so.
        if (!(w->style & WS_CLIPCHILDREN))
            for (const RECT& u : w->update) invalidateChildrenUnder(w, u);
        // Cleared only now, as the clip, rcPaint and the children's invalidation all read the
        // list.
        w->update.clear();
        dc = dova::gdi::createSurfaceDC(top->surface, o, clip);
        markDirty(top);
        ps->rcPaint = box;
        ps->hdc = dc;
    }
    if (dc) {
        HFONT f = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
        if (f) SelectObject(dc, f);
    }
    // fErase is set when the handler returns 0, meaning it did not erase and the painter has to.
    if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    {
        // A window that shows presented frames keeps them under whatever it paints.
        DOVA_UI_LOCK;
        // Looked up again, since the messages sent above may have destroyed the window.
        Wnd* w = wndPtr(hwnd);
        if (w && !w->frame.empty()) paintFrameOnto(w, dc);
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) DeleteDC(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return nullptr;
    Wnd* top = topOf(w);
    if (!top->surface) ensureSurface(top);
    // Marked when the DC is handed out, because ReleaseDC only deletes it and does not mark the
    // window.
    markDirty(top);
    HDC dc = dova::gdi::createSurfaceDC(top->surface, clientOriginOnSurface(w),
                                        visibleClientOnSurface(w, (w->style & WS_CLIPCHILDREN) != 0));
    if (dc && w->font) SelectObject(dc, w->font);
    return dc;
}

HDC GetWindowDC(HWND hwnd) {
    return GetDC(hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
    return DeleteDC(hdc) ? 1 : 0;
}

namespace dova::ui {

bool captureWindow(HWND top, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!IsWindow(top)) return false;
    // Pending painting is done first, so the capture is current; the window is looked up
    // afterwards because painting may destroy it.
    UpdateWindow(top);
    auto w = findWnd(top);
    if (!w) return false;
    // A top-level window as the screen shows it, menu bar included: window co-ordinates.
    if (!(w->style & WS_CHILD)) return readWholeSurface(w.get(), pixels, width, height);
    return w->readPixels(pixels, width, height);
}

// Unlike captureWindow, refuses child windows instead of returning their client area.
bool captureWindowFrame(HWND top, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!IsWindow(top)) return false;
    UpdateWindow(top);
    auto w = findWnd(top);
    return w && !(w->style & WS_CHILD) && readWholeSurface(w.get(), pixels, width, height);
}

bool saveWindowPng(HWND top, const std::string& path) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    return captureWindow(top, px, w, h) && dova::gdi::writePng(path, px, w, h, true);
}

}  // namespace dova::ui
