// The window layer's part in the program's end: the modal loops that must give way once the end
// is decided, and the X display going away under the program.
#pragma once

#include "ui/WinUser.h"

namespace dova::ui {

// The program is ending (its end is decided: a confirmed Exit, an end signal): every modal
// loop but the main window's ends at once with its safe answer (a dialog Cancel, a message box
// what Escape answers, else its last button: No, Cancel), open menus close choosing nothing,
// and a box asked from now on gets that answer unshown. Any thread may call it; `false` lifts
// it again (a test's next case, a main window that has ended).
void endModalLoops(bool ending = true);
bool modalLoopsEnding();
// What a message box of this type answers when nobody can answer it.
int safeMessageBoxAnswer(UINT type);

// The X display's connection, for a watcher that must see it end while the UI thread is busy
// elsewhere (-1: none, or not an X backend).
int displayConnection();
// Called on whichever thread meets it when the connection to the X display is lost (the server
// ended, a desktop session ended). It must not return: the window system can no longer be used,
// so the program ends from it (a handler that returns ends the process with status 1).
void setDisplayLostHandler(void (*handler)());

}  // namespace dova::ui
