// The message box a person answers when no script has: the text and one button per
// answer, built from our own controls. Its modal loop is the dialogs' loop, so the
// program's other windows, timers and posted work go on while the question is open.
#pragma once

#include <string>

#include "ui/WinUser.h"

namespace dova::ui::detail {

// Runs the box modally over its owner (none: the active window, else the main window)
// and returns the answer (IDOK, IDYES ...). Escape and the close box answer Cancel where
// the box has it and OK for a lone OK button; a box that ends without an answer (its
// owner went away) answers as Escape would, or with its last button.
// With ownerStaysUsable the owner keeps taking input meanwhile (a question a worker asks: the
// program's own ways, File > Exit among them, go on while it waits for its answer).
int runMessageBoxDialog(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type,
                        bool ownerStaysUsable = false);
// What such a box answers when nobody can answer it (Escape's answer, else its last button).
int safeAnswerOf(UINT type);

}  // namespace dova::ui::detail
