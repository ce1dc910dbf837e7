// Tracking results on the tracker's worker thread: the frame-rate throttle, the
// tracking dump, the tracking-point sprite, the no-face frame, the detect-fail
// rule and the face guidance. Decisions are taken here; what touches windows or
// smileys is posted to the UI thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TessimondInternal.h"
#include "base/Path.h"
#include "gdi/Gdi.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "shell/Log.h"
#include "shell/TessimondMainWindow.h"
#include "shell/TessimondManager.h"
#include "ui/WinUser.h"
#include "videoinput/PTracker.h"

namespace {

// Must not be black: drawTrackingPoints recognises drawn pixels by a non-zero colour byte.
constexpr COLORREF kPointColour = RGB(255, 127, 0);
// A COLORREF holds red in its lowest byte, so this is pure red, not blue. The same order applies
// to the colours in the guidance table: 0x0080FF is red 255, green 128.
constexpr COLORREF kNoFaceFrameColour = 0x0000FF;
constexpr int kNoFaceFrameWidthFactor = 4;
// Bounds the loop in setTrackingDump, which would otherwise never end where the folder cannot be
// created.
constexpr int kMaxDirectoryAttempts = 10;
constexpr const wchar_t* kHelpPageAddress = L"https://www.dova.example/help.html#q4";

// One message of the face guidance. pictureState is compared with the window's present state to
// decide whether the button needs the skin in section; the text is split in three so that its
// middle part can be a link.
struct Guidance {
    int pictureState;
    const wchar_t* section;
    bool notWhileNoFace;  // not shown while the no-face text (code 1) is shown
    const wchar_t* before;
    const wchar_t* linkText;
    const wchar_t* linkAddress;
    const wchar_t* after;
    COLORREF colour;
};

constexpr Guidance kPerfect{0,     L"DovaDlg_Perfect",
                            false, L" Great Job! Please maintain your face's position and angle.",
                            L"",   L"",
                            L"",   0x808000};
constexpr Guidance kNoFace{2,
                           L"DovaDlg_Error",
                           false,
                           L" Your face can not be found, click ",
                           L"here ",
                           kHelpPageAddress,
                           L"to learn more.",
                           0x0000FF};
constexpr Guidance kOffCentre{
    1,       L"DovaDlg_Warning", true, L" Please put your face to the center of the screen", L"", L"", L"",
    0x0080FF};
constexpr Guidance kNotStraight{1,     L"DovaDlg_Warning",
                                false, L" Your face needs to be placed in the center, and looking straight.",
                                L"",   L"",
                                L"",   0x0080FF};
constexpr Guidance kTooClose{
    1, L"DovaDlg_Warning", true, L" Your face is too close to the webcam.", L"", L"", L"", 0x0080FF};
constexpr Guidance kTooFar{
    1, L"DovaDlg_Warning", true, L" Your face is too far from the webcam.", L"", L"", L"", 0x0080FF};
constexpr Guidance kTooFast{1,    L"DovaDlg_Warning",
                            true, L" We can not track your face properly. Please slow down movement.",
                            L"",  L"",
                            L"",  0x0080FF};

// Warning codes 0 to 10.
constexpr const Guidance* kGuidance[] = {&kPerfect,     &kNoFace,      &kOffCentre,   &kNoFace,
                                         &kNotStraight, &kNotStraight, &kNotStraight, &kTooClose,
                                         &kTooFar,      &kOffCentre,   &kTooFast};

// Counts for the detect-fail rule, not for the text shown: codes 2 and 10 belong here although
// their guidance is about centring and slowing down.
bool isNoFaceCode(int code) {
    return code == 1 || code == 2 || code == 3 || code == 10;
}

// These three codes share one message, and showGuidance records them all as 4.
bool isCentringCode(int code) {
    return code >= 4 && code <= 6;
}

// Puts the separator before every item but the first: three items give "a,b,c", and a count of
// zero or less adds nothing. formatOne must leave a terminated string within 64 bytes; the longest
// finite float in %f takes 47 characters.
void appendJoined(std::string& out, int count, const char* separator, auto&& formatOne) {
    char number[64];
    for (int i = 0; i < count; ++i) {
        if (i) out += separator;
        formatOne(number, sizeof number, i);
        out += number;
    }
}

}  // namespace

// Without a main window the task is dropped. Tasks capture raw pointers, so the weak reference to
// m_alive is checked when the task runs, not when it is posted: once the flag is gone or false, a
// task still in the queue does nothing.
void CTessimondManager::postToUi(std::function<void()> task) {
    CTessimondMainWindow* mainWindow = m_pMainWindow.load();
    if (!mainWindow) return;
    std::weak_ptr<bool> alive = m_alive;
    mainWindow->postToUiThread([alive, task = std::move(task)] {
        auto still = alive.lock();
        if (still && *still) task();
    });
}

// Handles one tracking result; a result without points counts as no face. The steps share only
// hasPoints, and the last one passes the face state on to the UI thread.
void CTessimondManager::trackingEvent(unsigned char* /*frame*/, int /*size*/, int width, int height,
                                      int /*format*/, float* expressions, int expressionCount,
                                      float* mappingPositions, int mappingCount, float* trackingPositions,
                                      int trackingCount, POINT* points, int pointCount) {
    const bool hasPoints = pointCount > 0 && points;
    throttle(hasPoints);

    // The exchange stands last so that the busy flag is taken only when a record will be written.
    // A result arriving while another is being written skips its record instead of waiting.
    if (m_bDumpEnabled.load() && expressionCount >= 1 && !m_bDumpBusy.exchange(true)) {
        writeDumpRecord(expressions, expressionCount, mappingPositions, mappingCount, trackingPositions,
                        trackingCount, points, hasPoints ? pointCount : 0);
        m_bDumpBusy.store(false);
    }

    // Also called without points: drawing zero points wipes the old ones off the sprite.
    if (m_bShowPoints.load()) drawTrackingPoints(width, height, points, hasPoints ? pointCount : 0);

    markFaceLost(!hasPoints);
}

// Counts no-face results in a row; a single result with points resets the count and ends the
// throttle.
void CTessimondManager::throttle(bool hasPoints) {
    PTracker* tracker = m_pRegisteredTracker.load();
    if (hasPoints) {
        m_nNoFaceResults = 0;
        if (m_bThrottled) {
            // The flag limits the call with -1 to the first result with points after a throttled
            // spell.
            m_bThrottled = false;
            if (tracker) tracker->setFrameRate(-1);
        }
        return;
    }
    // Exactly kNoFaceResultsBeforeThrottle results pass unthrottled; the next one lowers the rate.
    // The call repeats on later no-face results, so a tracker registered in the meantime gets the
    // rate too.
    if (++m_nNoFaceResults > kNoFaceResultsBeforeThrottle) {
        m_bThrottled = true;
        if (tracker) tracker->setFrameRate(kThrottledFrameRate);
    }
}

// Builds the whole record in memory and appends it in one write. trackingEvent holds m_bDumpBusy
// around the call, which keeps records from mixing in the file.
void CTessimondManager::writeDumpRecord(const float* expressions, int expressionCount, const float* mapping,
                                        int mappingCount, const float* tracking, int trackingCount,
                                        const POINT* points, int pointCount) {
    char imageName[64];
    // The counter advances with each record, saved picture or not. Value 7 gives
    // "dova_image_0007.jpg", the name used both in the record and for the JPEG.
    std::snprintf(imageName, sizeof imageName, "dova_image_%04i.jpg", m_nDumpImageCounter++);

    std::string record = "\n<Tracking_values>";
    // Content goes in without XML escaping, which suffices for numbers, separators, brackets and
    // the generated file name. Free text would need escaping.
    auto element = [&](const char* name, const char* attribute, const std::string& content) {
        record += "\n\t<";
        record += name;
        record += ' ';
        record += attribute;
        record += "=\"";
        record += content;
        record += "\"/>";
    };
    std::string values;
    // A null array is treated as empty, so the element is still written, with an empty attribute.
    appendJoined(values, expressions ? expressionCount : 0, ",",
                 [&](char* b, std::size_t n, int i) { std::snprintf(b, n, "%f", expressions[i]); });
    element("Expressions", "values", values);
    values.clear();
    appendJoined(values, mapping ? mappingCount : 0, ",",
                 [&](char* b, std::size_t n, int i) { std::snprintf(b, n, "%lf", double(mapping[i])); });
    element("MappingPositions", "values", values);
    values.clear();
    appendJoined(values, tracking ? trackingCount : 0, ",",
                 [&](char* b, std::size_t n, int i) { std::snprintf(b, n, "%lf", double(tracking[i])); });
    element("TrackingPositions", "values", values);
    values.clear();
    appendJoined(values, points ? pointCount : 0, ";", [&](char* b, std::size_t n, int i) {
        std::snprintf(b, n, "(%ld,%ld)", long(points[i].x), long(points[i].y));
    });
    element("Facial_tracking_points", "values", values);
    element("Dova_image", "name", imageName);
    record += "\n</Tracking_values>";

    // A file that cannot be opened loses the record without a message. The dump describes
    // the user's face: readable by the user only.
    const std::string dumpPath = dova::resolvePath(m_sDumpFile);
    // Creating the file first gives it its mode before any data is in it. O_CREAT applies the mode
    // only to a new file, hence the fchmod for one that already exists.
    if (const int fd = ::open(dumpPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    if (std::FILE* f = dova::openFile(m_sDumpFile, "ab")) {
        std::fwrite(record.data(), 1, record.size(), f);
        std::fclose(f);
    }

    // Without pictures the dump goes on with later results. With pictures it switches itself off
    // below, and setTrackingDump has to enable it again for another one.
    if (!m_bDumpSaveImages.load()) return;
    // One record with one picture per snapshot.
    m_bDumpEnabled.store(false);
    std::string bitmap = dova::joinPath(m_sDumpFolder, "dova.bmp");
    const std::string jpeg = dova::joinPath(m_sDumpFolder, imageName);
    bool saved = false;
    // Any failing step, whether capture, reading the bitmap back or writing the JPEG, leaves saved
    // false and ends in the error log.
    if (m_pVideoInput && m_pVideoInput->saveImage(bitmap.data())) {
        dova::image::Image picture;
        saved = dova::image::loadImage(bitmap, picture) == dova::image::ImageError::None &&
                dova::image::saveJpeg(picture, jpeg) == dova::image::ImageError::None;
    }
    if (saved)
        logDebug("Saved image [%s]", imageName);
    else
        logError("Saving image [%s] failed", imageName);
}

// Creates the sprite and the bitmap on first need, then for each result clears the bitmap, draws
// the points, sets the alpha bytes and hands the pixels to the sprite. The mutex keeps
// releasePoints from freeing them midway.
void CTessimondManager::drawTrackingPoints(int width, int height, const POINT* points, int pointCount) {
    std::lock_guard lk(m_pointsMutex);
    if (!m_bShowPoints.load()) return;  // hidden since this result began: the sprite stays away
    // The first result with a usable size fixes the sprite's size; other sizes are ignored until
    // the sprite is released.
    if (m_pView && !m_pPointsSprite && width > 0 && height > 0) {
        m_nSpriteWidth = width;
        m_nSpriteHeight = height;
        m_nSpriteDepth = 32;
        m_pPointsSprite = m_pView->createSprite(1, 0, width, height, 32, true);
    }
    // Sized from the sprite, not from this result's width and height, so that the buffer uploaded
    // below always fits it.
    if (!m_hPointsDC && m_pPointsSprite) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = m_nSpriteWidth;
        info.bmiHeader.biHeight = m_nSpriteHeight;  // bottom-up rows, as the sprite takes them
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(m_nSpriteDepth);
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC dc = ::CreateCompatibleDC(nullptr);
        HBITMAP bitmap = dc ? ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (!bitmap || !bits) {
            if (bitmap) ::DeleteObject(bitmap);
            if (dc) ::DeleteDC(dc);
            return;  // the next result tries again
        }
        m_hPointsDC = dc;
        m_hPointsBitmap = bitmap;
        // The bitmap selected before is kept because it must go back into the DC before ours can
        // be deleted.
        m_hPointsOldBitmap = ::SelectObject(dc, bitmap);
        m_pPointsPixels = static_cast<unsigned char*>(bits);
        m_nDibWidth = m_nSpriteWidth;
        m_nDibHeight = m_nSpriteHeight;
        m_nDibBitCount = m_nSpriteDepth;
        // The inner division drops the remainder: width 640 gives 32 * 2 / 8 = 8, width 1000 gives
        // 12. Below 320 it gives 0, and the fallback of 3 applies.
        m_nPointRadius = 32 * (m_nSpriteWidth / 320) / 8;
        if (m_nPointRadius <= 0) m_nPointRadius = 3;
    }
    if (!m_pPointsSprite || !m_pPointsPixels) return;

    // At 32 bits a row is always a multiple of four bytes, so there is no row padding to add: 640
    // x 480 gives 1,228,800 bytes.
    const std::size_t bytes = static_cast<std::size_t>(m_nDibWidth) * m_nDibHeight * (m_nDibBitCount / 8);
    std::memset(m_pPointsPixels, 0, bytes);
    HPEN pen = ::CreatePen(PS_SOLID, 1, kPointColour);
    HBRUSH brush = ::CreateSolidBrush(kPointColour);
    HGDIOBJ oldPen = ::SelectObject(m_hPointsDC, pen);
    HGDIOBJ oldBrush = ::SelectObject(m_hPointsDC, brush);
    const int r = m_nPointRadius;
    // Ellipse takes the bounding box: point (100, 50) with radius 8 spans (92, 42) to (108, 58).
    for (int i = 0; i < pointCount; ++i)
        ::Ellipse(m_hPointsDC, points[i].x - r, points[i].y - r, points[i].x + r, points[i].y + r);
    ::SelectObject(m_hPointsDC, oldPen);
    ::SelectObject(m_hPointsDC, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    ::GdiFlush();
    // Drawn pixels opaque, the rest fully transparent.
    for (std::size_t p = 0; p + 3 < bytes; p += 4) {
        // GDI drawing does not provide a usable alpha byte, so it is derived from the colour,
        // which relies on the buffer having been zeroed. The GdiFlush before the loop is needed
        // because GDI may still hold batched drawing when the pixels are read directly.
        unsigned char* px = m_pPointsPixels + p;
        px[3] = (px[0] || px[1] || px[2]) ? 255 : 0;
    }
    m_pPointsSprite->updateSprite(m_pPointsPixels, m_nDibWidth * m_nDibBitCount * m_nDibHeight / 8, false);
    m_pPointsSprite->update();
}

// The caller must hold m_pointsMutex. Works on a partly built state too, and a second call finds
// nothing left to free.
void CTessimondManager::releasePointsLocked() {
    if (m_pPointsSprite) {
        if (m_pView) m_pView->releaseSprite(m_pPointsSprite);
        m_pPointsSprite = nullptr;
    }
    if (m_hPointsDC) {
        ::SelectObject(m_hPointsDC, m_hPointsOldBitmap);
        ::DeleteDC(m_hPointsDC);
        m_hPointsDC = nullptr;
        m_hPointsOldBitmap = nullptr;
    }
    // Comes after the DC's release because GDI does not delete a bitmap that is still selected.
    if (m_hPointsBitmap) {
        ::DeleteObject(m_hPointsBitmap);
        m_hPointsBitmap = nullptr;
    }
    // The pixels belong to the DIB section and went with it; only the pointer is left to clear.
    m_pPointsPixels = nullptr;
}

void CTessimondManager::releasePoints() {
    std::lock_guard lk(m_pointsMutex);
    releasePointsLocked();
}

// The lock covers reading the pointer, not its later use: it stays valid only until the points are
// released.
GFXSprite* CTessimondManager::getPointsSprite() {
    std::lock_guard lk(m_pointsMutex);
    return m_pPointsSprite;
}

int CTessimondManager::getPointRadius() {
    std::lock_guard lk(m_pointsMutex);
    return m_nPointRadius;
}

// Every no-face result posts a redraw of the frame, while a found face posts one repaint, at the
// change from lost to found.
void CTessimondManager::markFaceLost(bool lost) {
    if (lost) {
        if (!m_bFaceLost.exchange(true))
            logTrace("[CTessimondManager::trackingEvent] iFacialTrackingPointsSize:%d", 0);
        postToUi([this] {
            if (!m_hVideoWindow) return;
            // Read again on the UI thread: a face may have come back while the task was queued,
            // and the frame must then not be drawn.
            if (m_bFaceLost.load())
                drawVideoWindowFrame(m_hVideoWindow, kNoFaceFrameColour, kNoFaceFrameWidthFactor);
            ::PostMessageW(m_hVideoWindow, WM_PAINT, 0, 0);
        });
    } else if (m_bFaceLost.exchange(false)) {
        postToUi([this] {
            if (m_hVideoWindow) ::PostMessageW(m_hVideoWindow, WM_PAINT, 0, 0);
        });
    }
}

// The window DC starts at the window's top left corner, so the screen rectangle is used only for
// its width and height: left 100 and right 420 give a right edge of 318.
void CTessimondManager::drawVideoWindowFrame(HWND window, COLORREF colour, int widthFactor) {
    HDC dc = ::GetWindowDC(window);
    if (!dc) return;
    RECT rc{};
    ::GetWindowRect(window, &rc);
    // PS_INSIDEFRAME keeps the thick line within the rectangle. With a system border of 1 the pen
    // is 4 pixels wide.
    HPEN pen = ::CreatePen(PS_INSIDEFRAME, widthFactor * ::GetSystemMetrics(SM_CXBORDER), colour);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    // The null brush leaves the video inside the frame untouched. As a stock object it is not
    // deleted, unlike the pen.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, 1, 1, (rc.right - rc.left) - 2, (rc.bottom - rc.top) - 2);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::ReleaseDC(window, dc);
    ::DeleteObject(pen);
}

// The detect-fail rule sees every code while a main window exists, even when a photo is being
// saved or the guidance is pausing, since its timing needs the full sequence.
void CTessimondManager::trackingStatusEvent(unsigned char* /*frame*/, int /*size*/, int /*width*/,
                                            int /*height*/, int /*bitCount*/, int warningCode) {
    CTessimondMainWindow* mainWindow = m_pMainWindow.load();
    if (!mainWindow) return;
    detectFailRule(warningCode, mainWindow);
    if (mainWindow->isSavingPhoto()) return;
    const DWORD now = m_clock.tickCount();
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 gives 512
    // ms.
    if (now - m_dwLastGuidanceChange < kGuidancePauseMs || warningCode == m_nLastGuidanceCode) return;
    // Code 0 does not restart the pause, so a warning may directly follow the praise. Other codes
    // restart it even if showGuidance then suppresses them.
    if (warningCode != 0) m_dwLastGuidanceChange = now;
    // The cast turns negative codes into large values, so one comparison guards both ends of the
    // 11-entry table.
    if (static_cast<unsigned>(warningCode) > 10u) return;
    showGuidance(warningCode, mainWindow);
}

// Measures unbroken spells of no-face codes. The first code only starts the clock; a later one,
// more than kDetectFailAfterMs after it, switches the detect-fail smiley on.
void CTessimondManager::detectFailRule(int code, CTessimondMainWindow* mainWindow) {
    const DWORD now = m_clock.tickCount();
    if (isNoFaceCode(code)) {
        if (!m_bNoFaceSpell) {
            m_bNoFaceSpell = true;
            m_dwNoFaceSpellStart = now;
        } else if (!mainWindow->isDetectFailActive() && now - m_dwNoFaceSpellStart > kDetectFailAfterMs) {
            // Set before posting, so that further results do not post the same switch while the
            // task is waiting.
            mainWindow->setDetectFailActive(true);
            postToUi([mainWindow] { mainWindow->switchDetectFailSmiley(false); });
        }
        return;
    }
    // The window's switch starts the face-found cues when the flag is set and clears it: the flag
    // is left for it, so that it sees it set whenever it runs. Once a spell: later results must not
    // post again while the switch is still on its way.
    if (m_bNoFaceSpell && mainWindow->isDetectFailActive())
        postToUi([mainWindow] { mainWindow->switchDetectFailSmiley(true); });
    m_bNoFaceSpell = false;
}

// The code must be 0 to 10, as trackingStatusEvent ensures. A suppressed message returns before
// m_nLastGuidanceCode changes, so the text on screen and the recorded code stay in step.
void CTessimondManager::showGuidance(int code, CTessimondMainWindow* mainWindow) {
    const Guidance& g = *kGuidance[code];
    if (g.notWhileNoFace && m_nLastGuidanceCode == 1) return;
    if (isCentringCode(code) && m_nLastGuidanceCode == 4) return;
    // With 5 recorded as 4, a following 6 is stopped by the test above and the same text is not
    // posted again.
    m_nLastGuidanceCode = isCentringCode(code) ? 4 : code;
    // The skin changes only with the state: going from too close to too far keeps state 1 and
    // replaces just the text.
    if (mainWindow->getTrackingStatusState() != g.pictureState) {
        mainWindow->setTrackingStatusState(g.pictureState);
        postToUi([mainWindow, section = std::wstring(g.section)] {
            mainWindow->skinButton(kGuidanceButtonId, section);
        });
    }
    // Capturing g by reference works because it names a constant with static storage, which
    // outlives the queued task.
    postToUi([mainWindow, &g] {
        mainWindow->setGuidanceText(g.colour, g.before, g.linkText, g.linkAddress, g.after);
    });
}

// The flag must change before the release: a drawing already under way finishes under the mutex,
// and a later one sees the flag and stops. The other way round, a result in between could create
// the sprite again.
bool CTessimondManager::showTrackingPoints(bool show) {
    m_bShowPoints.store(show);
    // The sprite keeps the last points drawn on it: hidden points take it off the view.
    if (!show) releasePoints();
    return show;
}

void CTessimondManager::setTrackingDump(bool enable, bool saveImages) {
    for (int attempt = 0; attempt < kMaxDirectoryAttempts && !dova::directoryExists(m_sDumpFolder); ++attempt)
        dova::createDirectories(m_sDumpFolder);
    ::chmod(dova::resolvePath(m_sDumpFolder).c_str(), 0700);  // the dump and the camera's pictures
    // Stored before the enable flag, so that a worker seeing the dump enabled also finds the
    // picture setting that goes with it.
    m_bDumpSaveImages.store(saveImages);
    m_bDumpEnabled.store(enable);
}
