// The view's off-screen frames, image capture and button menus.
#include <cstring>

#include "graphics/GFXMenu.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXView.h"

namespace {

// Longest image path the engine's request takes.
constexpr std::size_t kMaxCapturePath = 1023;

}  // namespace

// Returns the size the engine reports, or 0 without an engine or when the request fails.
int GFXView::initOffScreenBuffer(DWORD width, DWORD height, bool scaled, int bufferId, int flag) {
    if (!m_pEngine) return 0;
    DWORD size = 0;
    if (!m_pEngine->initBuffer(bufferId, m_hView, width, height, &size, scaled, flag)) return 0;
    return static_cast<int>(size);
}

bool GFXView::uninitOffScreenBuffer(int bufferId) {
    if (!m_pEngine) return false;
    m_pEngine->uninitBuffer(bufferId, m_hView);
    return true;
}

// On failure the result is 0 and buffer keeps its old value, so test the result before using the
// pointer.
int GFXView::getOffScreenBuffer(unsigned char*& buffer, int bufferId) {
    if (!m_pEngine) return 0;
    unsigned char* bytes = nullptr;
    DWORD size = 0;
    if (!m_pEngine->getRenderBuffer(bufferId, m_hView, bytes, &size)) return 0;
    buffer = bytes;
    return static_cast<int>(size);
}

void GFXView::setGetOffScreenBufferCallBack(int bufferId, OffScreenBufferCallBack callback) {
    if (m_pEngine && m_hView) m_pEngine->setBufferCB(m_hView, bufferId, callback);
}

bool GFXView::captureImage(CStringA path, int width, int height) {
    if (!m_pEngine) return false;
    const char* text = path.GetString();
    // The limit leaves room in file for the terminator, which is what makes the strcpy below fit.
    if (!text || std::strlen(text) > kMaxCapturePath) {
        logError("GFXView::captureImage path longer than %zu characters refused", kMaxCapturePath);
        return false;
    }
    char file[kMaxCapturePath + 1] = {};
    std::strcpy(file, text);
    return m_pEngine->saveRenderBuffertoImageFile(m_hView, file, static_cast<DWORD>(width),
                                                  static_cast<DWORD>(height));
}

// Later calls return the stored menu, which the view deletes in its destructor. Null means the
// engine, its menu or the view handle was absent; nothing is stored then, so the next call tries
// again.
GFXMenu* GFXView::makeMenu(bool waterMark) {
    // A reference to the member, so assigning slot below stores the menu in the view.
    GFXMenu*& slot = waterMark ? m_pWaterMarkMenu : m_pMenu;
    if (slot) return slot;
    if (!m_pEngine) return nullptr;
    void* menu = nullptr;
    m_pEngine->createButtonMenu(&menu);
    if (!menu) return nullptr;
    if (!m_hView) {
        // The engine has already made the menu; with no view to attach it to, it has to be given
        // back here.
        m_pEngine->destroyButtonMenu(menu);
        return nullptr;
    }
    if (waterMark)
        m_pEngine->addWaterMarktoView(m_hView, menu);
    else
        m_pEngine->addButtonMenutoView(m_hView, menu);
    slot = new GFXMenu(m_pEngine, m_hView, menu);
    return slot;
}

GFXMenu* GFXView::createGFXMenu() {
    return makeMenu(false);
}

GFXMenu* GFXView::createGFXMenuOnWaterMark() {
    return makeMenu(true);
}
