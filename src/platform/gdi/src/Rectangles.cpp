// Rectangle arithmetic and MulDiv.
#include <algorithm>

#include "GdiInternal.h"

using namespace dova::gdi::detail;

// Implements the Win32 RECT helpers and MulDiv as plain arithmetic, with no shared state and no
// locking. Rectangles are half-open: left and top belong to them, right and bottom do not, so one
// whose right is not beyond its left is empty. IsRectEmpty holds that rule; UnionRect and
// SubtractRect rely on it, and SubtractRect also uses IntersectRect to find the overlap.
BOOL SetRect(RECT* rc, int l, int t, int r, int b) {
    if (!rc) return FALSE;
    *rc = RECT{l, t, r, b};
    return TRUE;
}
BOOL SetRectEmpty(RECT* rc) {
    return SetRect(rc, 0, 0, 0, 0);
}
BOOL CopyRect(RECT* dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
// A null pointer counts as empty, so callers may test without a separate null check.
BOOL IsRectEmpty(const RECT* rc) {
    return !rc || rc->right <= rc->left || rc->bottom <= rc->top;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL PtInRect(const RECT* rc, POINT pt) {
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
BOOL OffsetRect(RECT* rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left += dx;
    rc->right += dx;
    rc->top += dy;
    rc->bottom += dy;
    return TRUE;
}
BOOL InflateRect(RECT* rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left -= dx;
    rc->right += dx;
    rc->top -= dy;
    rc->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // Built in a local first, so out may point to the same RECT as a or b. Rectangles that only
    // touch, such as right 10 against left 10, do not intersect.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *out = r;
    return TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(out);
}
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    *out = *a;
    RECT i;
    if (!IntersectRect(&i, a, b)) return !IsRectEmpty(out);
    // The result must be one rectangle, so only a cut across a full side changes it. Taking
    // {0,0,4,10} from {0,0,10,10} moves left to 4; a cut at a corner or in the middle leaves out
    // equal to a.
    if (i.top == a->top && i.bottom == a->bottom) {
        if (i.left == a->left)
            out->left = i.right;
        else if (i.right == a->right)
            out->right = i.left;
    } else if (i.left == a->left && i.right == a->right) {
        if (i.top == a->top)
            out->top = i.bottom;
        else if (i.bottom == a->bottom)
            out->bottom = i.top;
    }
    return !IsRectEmpty(out);
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // Widened to 64 bits because a product such as 100000 * 100000 does not fit an int.
    long long p = static_cast<long long>(a) * b;
    long long half = (c > 0 ? c : -c) / 2;
    long long q =
        ((p >= 0) == (c > 0)) ? (p + (p >= 0 ? half : -half)) / c : (p - (p >= 0 ? half : -half)) / c;
    // A quotient outside the int range returns -1, the same value as a zero divisor.
    if (q > 0x7FFFFFFF || q < -0x7FFFFFFFLL - 1) return -1;
    return static_cast<int>(q);
}
