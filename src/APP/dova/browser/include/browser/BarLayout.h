// Keeps the controls of a bar under the video in place as the bar is resized: each control moves
// or stretches with the bar's right and bottom edges by its flag word.
//   horizontally: 0x40 keeps its position, 0x80 moves with the right edge, 0xC0 stretches with it,
//                 no bit moves by half the change;
//   vertically:   0x10 keeps, 0x20 moves with the bottom, 0x30 stretches, no bit moves by half.
#pragma once

#include <vector>

#include "ui/Afx.h"

class CBarLayout {
public:
    static constexpr int kMaxItems = 256;
    static constexpr int kCloseButton = 1047;
    static constexpr DWORD kCloseButtonFlags = 0x90;

    // Takes the bar, appends its close button (when it has one and there is room) and records
    // every rectangle.
    void init(CWnd* bar, int flags = 0);
    // Appends a control of the bar; false when the table is full or the bar has no such control.
    bool addItem(int id, DWORD flags);
    // Records the bar's and every control's rectangles as they are now.
    void recordRects();
    // The bar's size changed: every control moves by its flags, all in one pass.
    void onSize();
    int itemCount() const { return static_cast<int>(m_items.size()); }

private:
    struct Item {
        int id;
        HWND wnd;
        DWORD flags;
        double left, top, right, bottom;  // client coordinates of the bar
    };
    CWnd* m_bar = nullptr;
    std::vector<Item> m_items;
    CRect m_window, m_client;
};
