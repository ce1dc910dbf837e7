// The hints of X11WindowRoles.h, in the forms the desktop standards give them
// (ICCCM's WM_TRANSIENT_FOR, the extended hints' window type and activation
// request, and the Motif hints every window manager still reads for the frame's
// buttons).
#include "X11WindowRoles.h"

#include <vector>
// X11 last: its macros (None, Bool, Status) clash with the standard headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dova::ui::detail::x11 {
namespace {

// The Motif hints' fields and bits.
struct MotifHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kHintFunctions = 1, kHintDecorations = 2;
constexpr unsigned long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
                        kFuncClose = 32;
constexpr unsigned long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16,
                        kDecorMinimize = 32, kDecorMaximize = 64;

}  // namespace

void describe(void* display, unsigned long window, const WindowRole& role) {
    auto* d = static_cast<Display*>(display);
    if (role.transientFor)
        XSetTransientForHint(d, window, role.transientFor);
    else
        XDeleteProperty(d, window, XA_WM_TRANSIENT_FOR);

    Atom type =
        XInternAtom(d, role.dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);

    // A modal window keeps the window manager's focus when its owner is clicked or
    // activated (a window manager gives a modal transient the focus its parent is given).
    Atom stateAtom = XInternAtom(d, "_NET_WM_STATE", False),
         modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    std::vector<Atom> states;
    Atom type0 = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, stateAtom, 0, 32, False, XA_ATOM, &type0, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            if (reinterpret_cast<Atom*>(data)[i] != modal) states.push_back(reinterpret_cast<Atom*>(data)[i]);
    if (data) XFree(data);
    if (role.modal) states.push_back(modal);
    XChangeProperty(d, window, stateAtom, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));

    MotifHints hints{kHintFunctions | kHintDecorations, kFuncMove, kDecorBorder | kDecorTitle | kDecorMenu, 0,
                     0};
    if (role.resizable) {
        hints.functions |= kFuncResize;
        hints.decorations |= kDecorResize;
    }
    if (role.minimizable) {
        hints.functions |= kFuncMinimize;
        hints.decorations |= kDecorMinimize;
    }
    if (role.maximizable && role.resizable) {
        hints.functions |= kFuncMaximize;
        hints.decorations |= kDecorMaximize;
    }
    if (role.closable) hints.functions |= kFuncClose;
    Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints),
                    5);
    XFlush(d);
}

void askActivation(void* display, unsigned long window) {
    auto* d = static_cast<Display*>(display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

void askRestore(void* display, unsigned long window) {
    auto* d = static_cast<Display*>(display);
    XMapRaised(d, window);
    XFlush(d);
}

}  // namespace dova::ui::detail::x11
