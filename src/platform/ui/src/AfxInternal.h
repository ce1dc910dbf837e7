// What the class library's files share: the window-to-object binding, the
// temporary wrappers FromHandle hands out, and the creation hand-over.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "UiInternal.h"
#include "ui/Afx.h"

// The window procedure of every window bound to an object.
LRESULT afxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

namespace dova::ui::detail {

// Set around CreateWindowEx so the new window binds to `cwnd` (Window.cpp).
void setCreatingCWnd(void* cwnd);

// Temporary wrappers handed out by FromHandle, dropped when the outermost message ends.
struct AfxTemps {
    std::map<HWND, std::unique_ptr<CWnd>> wnds;
    std::map<HDC, std::unique_ptr<CDC>> dcs;
    std::vector<std::unique_ptr<CGdiObject>> gdi;
    std::map<HMENU, std::unique_ptr<CMenu>> menus;
    void clear() {
        for (auto& [h, w] : wnds) w->m_hWnd = nullptr;
        wnds.clear();
        for (auto& [h, d] : dcs) d->Detach();
        dcs.clear();
        for (auto& g : gdi) g->Detach();
        gdi.clear();
        for (auto& [h, m] : menus) m->Detach();
        menus.clear();
    }
};
// This thread's temporaries.
AfxTemps& afxTemps();

// The object bound to a window, or null.
CWnd* boundWnd(HWND h);

// Moves a top-level window, with the frame the desktop draws around it (else the frame around
// `framedLike`, before its own is drawn), onto the work area, as the system's dialog placement
// does: centred on a window at the screen's edge it would hang off the screen. The top-left
// corner wins when it is larger than the area.
void keepOnWorkArea(HWND h, HWND framedLike = nullptr);

template <class T>
T* tempGdi(HGDIOBJ h) {
    if (!h) return nullptr;
    auto t = std::make_unique<T>();
    t->Attach(h);
    T* raw = t.get();
    afxTemps().gdi.push_back(std::move(t));
    return raw;
}

}  // namespace dova::ui::detail
