/*
 * Turns mouse input into an object's rotation and movement, and into a pick ray for finding what
 * lies under the cursor. Left drags join two points on an imaginary sphere into a quaternion,
 * while right drags, middle drags and the wheel add small steps to a translation matrix. The
 * picker undoes the device's projection and the world-view transform to get a ray in object space,
 * then passes it to its target. Both handlers return 1 for a message they use and 0 for others.
 */
#include "engine/ArcBall.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "gdi/Gdi.h"
#include "ui/WinUser.h"

namespace {

constexpr int kVkLControl = 0xA2;
constexpr int kVkRControl = 0xA3;

// Gives 0 by 0 when there is no foreground window or its size can't be read. toSphere, the drag
// code and pickTest each check for that size.
void foregroundClientSize(int* w, int* h) {
    RECT rc{};
    *w = 0;
    *h = 0;
    HWND fg = GetForegroundWindow();
    if (fg && GetClientRect(fg, &rc)) {
        *w = rc.right;
        *h = rc.bottom;
    }
}

// Mouse coordinates are signed 16-bit values. With the mouse captured, a point left of the window
// arrives as 0xFFFB and must become -5, not 65531.
int lowWordSigned(LPARAM v) {
    return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF);
}
int highWordSigned(uint64_t v) {
    return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF);
}

}  // namespace

// ---- arcball ----

CArcBall::CArcBall() {
    reset();
    foregroundClientSize(&width, &height);
    cursor = LoadCursorW(nullptr, IDC_HAND);
}

// Leaves the area size and the cursor as they are, so it can be used again in mid-life to put the
// object back.
void CArcBall::reset() {
    dragging = 0;
    D3DXQuaternionIdentity(&rotationAtStart);
    D3DXQuaternionIdentity(&rotation);
    D3DXMatrixIdentity(&rotationMatrix);
    D3DXMatrixIdentity(&translation);
    D3DXMatrixIdentity(&step);
    dragDistance = 1.0f;
    radius = 1.85f;
}

void CArcBall::setCursor() {
    if (cursor) SetCursor(cursor);
}

// A drag changes only the quaternion. The matrix stays at its old value until this is called.
const D3DXMATRIX& CArcBall::refreshRotationMatrix() {
    D3DXMatrixRotationQuaternion(&rotationMatrix, &rotation);
    return rotationMatrix;
}

D3DXVECTOR3 CArcBall::toSphere(int sx, int sy) const {
    // An area of no size has no sphere: every point is its centre (keeps NaN out of the rotation).
    if (width <= 0 || height <= 0) return D3DXVECTOR3(0, 0, 1);
    const int hw = width / 2;
    const int hh = height / 2;
    // The radius stretches the sphere beyond the area. At width 800 and radius 1.85, the right
    // edge gives -(800 - 400) / 740, about -0.54. The minus sign mirrors x, so swapping it would
    // reverse sideways drags.
    float x = -static_cast<float>(sx - hw) / (radius * static_cast<float>(width) * 0.5f);
    float y = static_cast<float>(sy - hh) / (radius * static_cast<float>(height) * 0.5f);
    float z = 0.0f;
    const float m = x * x + y * y;
    // A point outside the sphere is pulled to its rim with z at 0, which keeps the result a unit
    // vector.
    if (m > 1.0f) {
        const float s = std::sqrt(m);
        x /= s;
        y /= s;
    } else {
        z = std::sqrt(1.0f - m);
    }
    return D3DXVECTOR3(x, y, z);
}

int CArcBall::processMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    const int x = lowWordSigned(lParam);
    const int y = highWordSigned(static_cast<uint64_t>(lParam));
    const bool ctrl = GetAsyncKeyState(kVkLControl) != 0 || GetAsyncKeyState(kVkRControl) != 0;
    switch (message) {
        case WM_LBUTTONDOWN:
            dragging = 1;
            dragStart = toSphere(x, y);
            setCursor();
            return 1;
        case WM_LBUTTONUP:
            dragging = 0;
            // Fixes the finished drag as the base for the next one. Without it a new drag would
            // start from the older orientation.
            rotationAtStart = rotation;
            return 1;
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            lastX = x;
            lastY = y;
            setCursor();
            return 1;
        case WM_MOUSEMOVE:
            // The left button is tested first, so holding left and right together rotates and does
            // not move.
            if (wParam & MK_LBUTTON) {
                if (dragging) {
                    dragCurrent = toSphere(x, y);
                    D3DXVECTOR3 axis;
                    D3DXVec3Cross(&axis, &dragStart, &dragCurrent);
                    // Cross and dot of two unit vectors give a unit quaternion that turns by twice
                    // the angle between them: points 30 degrees apart turn the object by 60.
                    const D3DXQUATERNION q(axis.x, axis.y, axis.z, D3DXVec3Dot(&dragStart, &dragCurrent));
                    // Recomputed from the drag's starting rotation on each move, so rounding
                    // errors don't pile up and returning to the start point undoes the turn.
                    D3DXQuaternionMultiply(&rotation, &rotationAtStart, &q);
                }
            } else if (wParam & (MK_RBUTTON | MK_MBUTTON)) {
                // A zero-sized area gives no movement rather than an infinite one.
                const float dy =
                    height > 0 ? static_cast<float>(lastY - y) * dragDistance / static_cast<float>(height)
                               : 0.0f;
                if ((wParam & MK_RBUTTON) && !ctrl) {
                    const float dx =
                        width > 0 ? static_cast<float>(x - lastX) * dragDistance / static_cast<float>(width)
                                  : 0.0f;
                    D3DXMatrixTranslation(&step, dx, dy, 0.0f);
                } else {
                    // Middle drag, or right drag with Ctrl, moves in depth. Going up 30 pixels in
                    // an area 300 high at dragDistance 1 gives 0.1, so a step of 0.25.
                    D3DXMatrixTranslation(&step, 0.0f, 0.0f, dy * 2.5f);
                }
                D3DXMATRIX t;
                D3DXMatrixMultiply(&t, &translation, &step);
                translation = t;
                // The step just added covers the way from the last point, so that point has to
                // follow the cursor.
                lastX = x;
                lastY = y;
            }
            return 1;
        case WM_MOUSEWHEEL: {
            // The wheel reports 120 per notch. A delta of -240 gives -2 notches and a depth step
            // of -1.0, while a delta below 120 gives none.
            const int notches = highWordSigned(static_cast<uint64_t>(wParam)) / 120;
            D3DXMatrixTranslation(&step, 0.0f, 0.0f, static_cast<float>(notches) * 0.5f);
            D3DXMATRIX t;
            D3DXMatrixMultiply(&t, &translation, &step);
            translation = t;
            return 1;
        }
        default:
            return 0;
    }
}

// ---- picker ----

CMousePicker::CMousePicker(CPickTarget* t) : target(t) {
    D3DXMatrixIdentity(&world);
    foregroundClientSize(&width, &height);
    device = target ? target->getDevice() : nullptr;
}

int CMousePicker::processMessage(HWND, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MOUSEWHEEL:
            picked = pickTest();
            return 1;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            return 1;
        default:
            return 0;
    }
}

// Needs the device's projection and view transforms to be the ones the picture was drawn with, and
// world to be the object's own matrix.
bool CMousePicker::pickTest() {
    if (!device || !target || width <= 0 || height <= 0) return false;
    D3DXMATRIX proj, view;
    if (FAILED(device->GetTransform(D3DTS_PROJECTION, &proj))) return false;
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(window, &pt);
    // A degenerate projection or world-view matrix has no ray: nothing is hit.
    if (proj._11 == 0.0f || proj._22 == 0.0f) return false;
    // Maps the pixel to the range -1 to 1 and divides out the projection's scale. At width 800,
    // pixel 600 gives 0.5 before the division. The y line is negated because screen y grows
    // downwards.
    const float vx = (2.0f * static_cast<float>(pt.x) / static_cast<float>(width) - 1.0f) / proj._11;
    const float vy = -(2.0f * static_cast<float>(pt.y) / static_cast<float>(height) - 1.0f) / proj._22;
    if (FAILED(device->GetTransform(D3DTS_VIEW, &view))) return false;
    D3DXMATRIX wv, m;
    D3DXMatrixMultiply(&wv, &world, &view);
    if (!D3DXMatrixInverse(&m, nullptr, &wv)) return false;
    // Takes the view-space direction (vx, vy, 1) through the inverse matrix's rotation part. The
    // result is not normalised. The ray starts at the inverse's translation row, which is the eye
    // in object space.
    const float dir[3] = {vx * m._11 + vy * m._21 + m._31, vx * m._12 + vy * m._22 + m._32,
                          vx * m._13 + vy * m._23 + m._33};
    const float origin[3] = {m._41, m._42, m._43};
    for (float f : {dir[0], dir[1], dir[2], origin[0], origin[1], origin[2]})
        if (!std::isfinite(f)) return false;
    return target->intersect(origin, dir);
}
