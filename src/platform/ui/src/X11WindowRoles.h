// What the X desktop's window manager is told about our windows beyond what SDL
// tells it: whom a dialog belongs to, what kind of window it is, which of the
// frame's buttons and sizing it offers, and that a window asks for the focus.
// Every window is described before it is mapped, since a window manager reads the
// hints as it takes the window on. UI thread only; the display is SDL's.
#pragma once

namespace dova::ui::detail::x11 {

struct WindowRole {
    unsigned long transientFor = 0;  // the X window it lies above and is centred on; 0: none
    bool dialog = false;             // a dialog or message box, not a main window
    bool modal = false;              // its owner takes no input while it is open
    bool resizable = false;
    bool minimizable = false;
    bool maximizable = false;
    bool closable = false;  // a close box (the system menu's Close)
};

// Sets WM_TRANSIENT_FOR, _NET_WM_WINDOW_TYPE, _NET_WM_STATE_MODAL and _MOTIF_WM_HINTS (the
// frame's buttons; some window managers, openbox among them, keep minimise and close
// whatever it says) of a framed window that is not mapped.
void describe(void* display, unsigned long window, const WindowRole& role);

// Asks the window manager to activate (raise and focus) a mapped window.
void askActivation(void* display, unsigned long window);

// Asks the window manager to show a window it minimised (a map request, as a person's
// restore from a task bar is).
void askRestore(void* display, unsigned long window);

}  // namespace dova::ui::detail::x11
