// Image lists: rows of equal-size images with optional masks, drawn by index.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ControlUtil.h"
#include "Handle.h"

namespace dova::ui::detail {

// Keeps image lists in one process-wide table and hands out handles that carry a numeric id
// instead of a pointer. The public functions take the UI lock and look the id up, so an unknown
// handle gives a failure value or a count of zero. Added pictures are copied into bitmaps the list
// owns and deletes, and the caller keeps its own. Drawing combines mask and image in two steps,
// which relies on masks being white where the image is transparent.
struct ImageList {
    int cx = 16, cy = 16;
    bool masked = false;
    // The two vectors run in parallel and must stay the same length; an image without a mask has a
    // null entry in masks.
    std::vector<HBITMAP> images, masks;
};
namespace {
std::map<std::uint32_t, std::unique_ptr<ImageList>>& imageLists() {
    // Allocated once and never deleted, so the table can still be used while other static objects
    // are destroyed at exit.
    static auto* m = new std::map<std::uint32_t, std::unique_ptr<ImageList>>;
    return *m;
}
// Ids run 0x30000, 0x30004 and so on. Destroying a list does not give its id back, so an old
// handle does not find the next list created.
std::uint32_t g_nextList = 0x30000;
ImageList* findList(HIMAGELIST h) {
    auto it = imageLists().find(handleId(h));
    return it == imageLists().end() ? nullptr : it->second.get();
}
// Returns a new bitmap that the caller owns. The source must not be selected into another DC at
// the time, and both bitmaps are deselected before returning so they can be selected again later.
HBITMAP copyPart(HBITMAP src, int x, int y, int w, int h) {
    HBITMAP out = CreateCompatibleBitmap(nullptr, w, h);
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, out);
    BitBlt(b, 0, 0, w, h, a, x, y, SRCCOPY);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    return out;
}
}  // namespace
}  // namespace dova::ui::detail

using namespace dova::ui::detail;

// The two unnamed size hints are ignored, as the vectors grow on demand. The mask flag affects
// only drawing: masks are stored even without it.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    DOVA_UI_LOCK;
    auto il = std::make_unique<ImageList>();
    il->cx = cx;
    il->cy = cy;
    il->masked = (flags & ILC_MASK) != 0;
    std::uint32_t id = g_nextList;
    g_nextList += 4;
    imageLists()[id] = std::move(il);
    return handleFrom<HIMAGELIST>(id);
}

BOOL ImageList_Destroy(HIMAGELIST h) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il) return FALSE;
    for (HBITMAP b : il->images) DeleteObject(b);
    for (HBITMAP b : il->masks)
        if (b) DeleteObject(b);
    imageLists().erase(handleId(h));
    return TRUE;
}

// Returns the index of the first image added, or -1 if none was.
int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    BITMAP bm{};
    if (!il || !GetObjectW(image, sizeof bm, &bm)) return -1;
    int first = static_cast<int>(il->images.size());
    // A wide bitmap holds several images side by side.
    for (int x = 0; x + il->cx <= bm.bmWidth; x += il->cx) {
        il->images.push_back(copyPart(image, x, 0, il->cx, il->cy));
        il->masks.push_back(mask ? copyPart(mask, x, 0, il->cx, il->cy) : nullptr);
    }
    return static_cast<int>(il->images.size()) > first ? first : -1;
}

// Builds the masks from a key colour: a matching pixel becomes white in the mask and black in the
// image, which is the form ImageList_Draw needs.
int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF maskColor) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    BITMAP bm{};
    if (!il || !GetObjectW(image, sizeof bm, &bm)) return -1;
    int first = static_cast<int>(il->images.size());
    // The parts are copied before the picture is selected for reading its key
    // pixels: a bitmap is selected into one DC at a time.
    std::vector<HBITMAP> parts;
    for (int x = 0; x + il->cx <= bm.bmWidth; x += il->cx)
        parts.push_back(copyPart(image, x, 0, il->cx, il->cy));
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, image);
    for (int x = 0; x + il->cx <= bm.bmWidth; x += il->cx) {
        // Both loops step alike, so x / cx is the index of the part: x = 32 with cx = 16 is
        // parts[2].
        HBITMAP img = parts[static_cast<size_t>(x / il->cx)];
        HBITMAP mask = CreateBitmap(il->cx, il->cy, 1, 1, nullptr);
        HDC md = CreateCompatibleDC(nullptr), id = CreateCompatibleDC(nullptr);
        HGDIOBJ om = SelectObject(md, mask), oi = SelectObject(id, img);
        for (int yy = 0; yy < il->cy; ++yy)
            for (int xx = 0; xx < il->cx; ++xx) {
                // GetPixel returns a colour with a zero top byte, so the top byte of maskColor is
                // cleared before comparing.
                bool key = GetPixel(src, x + xx, yy) == (maskColor & 0xFFFFFF);
                SetPixel(md, xx, yy, key ? RGB(255, 255, 255) : 0);
                if (key) SetPixel(id, xx, yy, 0);  // masked pixels go black in the image, as the control does
            }
        SelectObject(md, om);
        SelectObject(id, oi);
        DeleteDC(md);
        DeleteDC(id);
        il->images.push_back(img);
        il->masks.push_back(mask);
    }
    SelectObject(src, old);
    DeleteDC(src);
    return static_cast<int>(il->images.size()) > first ? first : -1;
}

// Scales the icon to the list's size and stores it at index, or appends it when index is negative
// or past the end. Returns the index used.
int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon) {
    ICONINFO ii{};
    if (!GetIconInfo(icon, &ii)) return -1;
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    // GetIconInfo creates two bitmaps that the caller must delete, so this path frees them as
    // well. An icon without a colour bitmap is refused.
    if (!il || !ii.hbmColor) {
        DeleteObject(ii.hbmMask);
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        return -1;
    }
    HBITMAP img = CreateCompatibleBitmap(nullptr, il->cx, il->cy);
    HBITMAP mask = CreateBitmap(il->cx, il->cy, 1, 1, nullptr);
    BITMAP bm{};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    HDC s = CreateCompatibleDC(nullptr), d = CreateCompatibleDC(nullptr);
    HGDIOBJ os = SelectObject(s, ii.hbmColor), od = SelectObject(d, img);
    StretchBlt(d, 0, 0, il->cx, il->cy, s, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(s, ii.hbmMask);
    SelectObject(d, mask);
    StretchBlt(d, 0, 0, il->cx, il->cy, s, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(s, os);
    SelectObject(d, od);
    DeleteDC(s);
    DeleteDC(d);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    if (index < 0 || index >= static_cast<int>(il->images.size())) {
        il->images.push_back(img);
        il->masks.push_back(mask);
        return static_cast<int>(il->images.size()) - 1;
    }
    // The new bitmaps are complete by now, so the old pair can be freed and its slot reused
    // without moving other indices.
    DeleteObject(il->images[index]);
    if (il->masks[index]) DeleteObject(il->masks[index]);
    il->images[index] = img;
    il->masks[index] = mask;
    return index;
}

BOOL ImageList_Remove(HIMAGELIST h, int index) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il) return FALSE;
    // A negative index empties the list but leaves the list and its handle usable.
    if (index < 0) {
        for (HBITMAP b : il->images) DeleteObject(b);
        for (HBITMAP b : il->masks)
            if (b) DeleteObject(b);
        il->images.clear();
        il->masks.clear();
        return TRUE;
    }
    if (index >= static_cast<int>(il->images.size())) return FALSE;
    DeleteObject(il->images[index]);
    if (il->masks[index]) DeleteObject(il->masks[index]);
    // Later images move down by one: after removing 1, the former 2 is found at 1. Both vectors
    // must be erased together.
    il->images.erase(il->images.begin() + index);
    il->masks.erase(il->masks.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    return il ? static_cast<int>(il->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il || !cx || !cy) return FALSE;
    *cx = il->cx;
    *cy = il->cy;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC hdc, int x, int y, UINT style) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il || index < 0 || index >= static_cast<int>(il->images.size())) return FALSE;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old;
    // Transparency needs a list created with ILC_MASK, a stored mask and ILD_TRANSPARENT;
    // otherwise the whole rectangle is copied opaquely.
    bool useMask = il->masked && il->masks[index] && (style & ILD_TRANSPARENT);
    if (useMask) {
        old = SelectObject(mem, il->masks[index]);
        // A monochrome bitmap is drawn with the target's text colour for 0 bits and its background
        // colour for 1 bits, so black and white are set for the blit and then restored. The AND
        // blackens opaque pixels and keeps the rest; the OR then adds the image. An opaque red
        // pixel ends as 0 OR red, a transparent one as the old pixel OR black.
        COLORREF t = SetTextColor(hdc, 0), b = SetBkColor(hdc, RGB(255, 255, 255));
        BitBlt(hdc, x, y, il->cx, il->cy, mem, 0, 0, SRCAND);
        SetTextColor(hdc, t);
        SetBkColor(hdc, b);
        SelectObject(mem, il->images[index]);
        BitBlt(hdc, x, y, il->cx, il->cy, mem, 0, 0, SRCPAINT);
    } else {
        old = SelectObject(mem, il->images[index]);
        BitBlt(hdc, x, y, il->cx, il->cy, mem, 0, 0, SRCCOPY);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    return TRUE;
}
