/*
 * Keeps the child controls of a bar in place while the bar is resized. Each item holds a control's
 * window, its flags and its edges in the bar's client coordinates. addItem leaves those edges at
 * 0, so recordRects must run after the last addItem and before the first onSize. From then on
 * onSize adds each change of size to the stored edges and moves the windows to match.
 */
#include "browser/BarLayout.h"

#include <cmath>

void CBarLayout::init(CWnd* bar, int) {
    m_bar = bar;
    m_items.clear();
    if (m_bar && m_bar->GetDlgItem(kCloseButton)) addItem(kCloseButton, kCloseButtonFlags);
    recordRects();
}

bool CBarLayout::addItem(int id, DWORD flags) {
    if (!m_bar || static_cast<int>(m_items.size()) >= kMaxItems) return false;
    CWnd* child = m_bar->GetDlgItem(id);
    if (!child) return false;
    m_items.push_back({id, child->m_hWnd, flags, 0, 0, 0, 0});
    return true;
}

void CBarLayout::recordRects() {
    if (!m_bar || !m_bar->m_hWnd) return;
    m_bar->GetWindowRect(&m_window);
    m_bar->GetClientRect(&m_client);
    for (Item& item : m_items) {
        CRect rc;
        ::GetWindowRect(item.wnd, &rc);
        m_bar->ScreenToClient(&rc);
        item.left = rc.left;
        item.top = rc.top;
        item.right = rc.right;
        item.bottom = rc.bottom;
    }
}

void CBarLayout::onSize() {
    if (!m_bar || !m_bar->m_hWnd) return;
    CRect now;
    m_bar->GetWindowRect(&now);
    const double dx = now.Width() - m_window.Width();
    const double dy = now.Height() - m_window.Height();
    m_window = now;
    m_bar->GetClientRect(&m_client);
    if (dx == 0 && dy == 0) return;
    for (Item& item : m_items) {
        // With the bar going from 300 to 340 wide, dx is 40: 0x80 shifts the control by 40, 0xC0
        // makes it 40 wider, 0x40 leaves it, and no bit shifts it by 20.
        switch (item.flags & 0xC0) {
            case 0x40:
                break;
            case 0x80:
                item.left += dx;
                item.right += dx;
                break;
            case 0xC0:
                item.right += dx;
                break;
            default:
                item.left += dx / 2;
                item.right += dx / 2;
        }
        switch (item.flags & 0x30) {
            case 0x10:
                break;
            case 0x20:
                item.top += dy;
                item.bottom += dy;
                break;
            case 0x30:
                item.bottom += dy;
                break;
            default:
                item.top += dy / 2;
                item.bottom += dy / 2;
        }
    }
    // All new places are worked out before any control moves.
    for (const Item& item : m_items) {
        // The rounded values go only to the window and are not written back, so this rounding does
        // not add up over many resizes.
        const int l = static_cast<int>(std::lround(item.left)), t = static_cast<int>(std::lround(item.top));
        const int r = static_cast<int>(std::lround(item.right)),
                  b = static_cast<int>(std::lround(item.bottom));
        ::SetWindowPos(item.wnd, nullptr, l, t, r - l, b - t, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
