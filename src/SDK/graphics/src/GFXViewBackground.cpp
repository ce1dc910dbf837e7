// GFXView's overlays and backgrounds: the accessory list, image and movie
// backgrounds, and the live camera picture behind the 3D objects.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "base/Path.h"
#include "dvcrypt/DVCrypto.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"
#include "videoinput/PVideoInput.h"
#include "videoinput/PVideoInputInfo.h"

namespace {

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

int layerModeOf(const CStringA& text) {
    const std::string t = text.str();
    if (sameNoCase(t, "FOREGROUND")) return GFXAccessory::LAYER_FOREGROUND;
    if (sameNoCase(t, "BACKGROUND")) return GFXAccessory::LAYER_BACKGROUND;
    if (sameNoCase(t, "TOP_FOREGROUND")) return GFXAccessory::LAYER_TOP_FOREGROUND;
    return 0;
}

}  // namespace

bool GFXView::addGFXAccessory(GFXAccessory* accessory) {
    if (!accessory) return false;
    std::lock_guard lk(m_hMutex);
    GFXAccessory::PAccessory* def = accessory->getPAccessory();
    const bool imageSprite = def && sameNoCase(def->getType().str(), "IMAGE_SPRITE");
    if (std::find(m_arrAccessories.begin(), m_arrAccessories.end(), accessory) != m_arrAccessories.end()) {
        GFXSprite* sprite = accessory->getSprite();
        if (sprite && imageSprite) return sprite->loadImage(def->getSource().GetString());
        return false;
    }
    if (!def) {
        logError("GFXView::addGFXAccessory the accessory has no definition");
        return false;
    }
    const int mode = layerModeOf(def->getMode()->getLayer());
    if (mode == 0) {
        logError("GFXView::addGFXAccessory layer is wrong");
        return false;
    }
    m_arrAccessories.push_back(accessory);
    accessory->setLayerMode(mode);
    // The view goes first so that the first frame, drawn when the sprite is handed over, shows.
    accessory->setView(this);
    if (imageSprite && !accessory->getSprite()) {
        accessory->setSprite(
            createSprite(mode, 0, def->getSource().GetString(), def->getMode()->getFullScreen()));
    } else if (!imageSprite) {
        // A movie still opening at no size gets its sprite from its own thread once it is open.
        accessory->makeSprite();
    }
    // A background that comes while the live video shows waits behind it, as those before it do.
    if (m_bVideoBackgroundOn && mode == GFXAccessory::LAYER_BACKGROUND)
        showBackgroundAccessory(accessory, false);
    return true;
}

bool GFXView::removeGFXAccessory(GFXAccessory* accessory) {
    if (!accessory) return false;
    std::lock_guard lk(m_hMutex);
    auto found = std::find(m_arrAccessories.rbegin(), m_arrAccessories.rend(), accessory);
    if (found == m_arrAccessories.rend()) return false;
    // The accessory stops using the view and the sprite (under its frame mutex) before the
    // sprite goes.
    accessory->setView(nullptr);
    GFXSprite* sprite = accessory->getSprite();
    accessory->setSprite(nullptr);
    m_arrAccessories.erase(std::next(found).base());
    if (sprite) releaseSprite(sprite);
    return true;
}

bool GFXView::setBackgroundImage(CStringA path) {
    if (!m_pEngine) return false;
    m_pszBackgroundImage = path.str();
    m_bHasBackgroundImage = true;
    // The key belonged to the protected picture this one replaces: kept, it would have the
    // plain picture "decrypted" when the background comes back after the live video.
    std::fill(std::begin(m_szBackgroundKey), std::end(m_szBackgroundKey), '\0');
    m_bBackgroundProtected = false;
    const bool shown = m_pEngine->setBackground(m_hView, const_cast<char*>(m_pszBackgroundImage.c_str()));
    if (shown) removeBackgroundFlash();
    return shown;
}

bool GFXView::setEncryptedBackgroundImage(CStringA path, const char* key, bool remember) {
    if (!m_pEngine) return false;
    const std::string keyText = key ? key : "";
    if (keyText.size() > gfx::kMaxKeyText) {
        logError("[GFXView::setEncryptedBackgroundImage] key longer than %zu characters refused",
                 gfx::kMaxKeyText);
        return false;
    }
    if (remember) {
        m_pszBackgroundImage = path.str();
        m_bHasBackgroundImage = true;
        std::fill(std::begin(m_szBackgroundKey), std::end(m_szBackgroundKey), '\0');
        keyText.copy(m_szBackgroundKey, gfx::kMaxKeyText);
        m_bBackgroundProtected = true;
    }
    const bool shown = showProtectedPicture(keyText);
    if (shown) removeBackgroundFlash();
    return shown;
}

bool GFXView::showProtectedPicture(const std::string& keyText) {
    if (!m_bHasBackgroundImage || m_pszBackgroundImage.empty()) return false;
    const std::string stored = dova::resolvePath(m_pszBackgroundImage);
    const DWORD size = getFileSize(stored.c_str());
    if (size == 0) return false;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size]);
    if (!bytes) return false;
    CDVCrypto crypto;
    if (!crypto.DecryptBinaryFileToString(stored.c_str(), bytes.get(), static_cast<long>(size),
                                          reinterpret_cast<const unsigned char*>(keyText.c_str())))
        return false;
    return m_pEngine->setBackground(m_hView, bytes.get(), static_cast<int>(size), 1);
}

bool GFXView::removeBackgroundImage() {
    if (!m_pEngine) return false;
    return m_pEngine->setBackground(m_hView, static_cast<char*>(nullptr));
}

bool GFXView::setBackgroundFlash(CStringA path) {
    if (!m_pEngine) return false;
    removeBackgroundImage();
    removeBackgroundFlash();
    m_backgroundFlashDef.getMode()->setFullScreen(true);
    // The movie plays at its own size and shape; the engine fills the view with it, cut at two
    // sides rather than stretched to the view's shape.
    m_backgroundFlashDef.getSize()->setWidth(0);
    m_backgroundFlashDef.getSize()->setHeight(0);
    m_backgroundFlashDef.setType("FLASH");
    m_backgroundFlashDef.setSource(path);
    m_backgroundFlashDef.getMode()->setLayer("BACKGROUND");
    m_pBackgroundFlash = new GFXAccessory("", &m_backgroundFlashDef, GFXAccessory::PLAY_AUTO_LOOP);
    // Its picture need be no larger than what covers the view.
    m_pBackgroundFlash->setOwnSizeArea(get2DViewWidth(), get2DViewHeight());
    // The movie opens on the accessory's own thread: the window and the render loop go on
    // meanwhile, and the movie shows when it is open. One that does not open is logged there
    // and stays stored, showing nothing, until the next removeBackgroundFlash.
    if (!m_pBackgroundFlash->initialize()) return false;
    return addGFXAccessory(m_pBackgroundFlash);
}

bool GFXView::removeBackgroundFlash() {
    if (!m_pBackgroundFlash) return false;
    removeGFXAccessory(m_pBackgroundFlash);
    delete m_pBackgroundFlash;
    m_pBackgroundFlash = nullptr;
    return true;
}

bool GFXView::setBackgroundVideoInput(PVideoInput* input) {
    // The old source must stop calling this view, whether or not a sprite was ever made.
    if (m_pListenedInput && m_pListenedInput != input) leaveVideoInput();
    m_pVideoInput = input;
    return true;
}

void GFXView::leaveVideoInput() {
    if (m_pListenedInput) m_pListenedInput->removeVideoInputEventListener(this);
    if (m_pVideoInput && m_pVideoInput != m_pListenedInput)
        m_pVideoInput->removeVideoInputEventListener(this);
    m_pListenedInput = nullptr;
}

bool GFXView::enableVideoBackground(bool on) {
    if (!m_pVideoInput) {
        if (on)
            logDebug(
                "[GFXView::enableVideoBackground] Error - Put VideoInput by calling "
                "\"setBackgroundVideoInput\" "
                "function.");
        return false;
    }
    if (!m_pEngine) return false;
    if (!on) {
        leaveVideoInput();
        if (m_pVideoSprite) m_pVideoSprite->setVisible(false);
        m_bVideoBackgroundOn = false;
        restoreBackgrounds();
        return true;
    }
    PVideoInputInfo* info = m_pVideoInput->getSelectedVideoInputInfo();
    if (!info) {
        logError("[GFXView::enableVideoBackground] the video input has no selected device");
        return false;
    }
    const int width = info->getWidth(), height = info->getHeight(), bits = info->getBitCount();
    if (m_pVideoSprite) {
        unsigned char* pixels = nullptr;
        int size = 0;
        m_pVideoSprite->getBuffer(pixels, size);
        if (static_cast<long long>(size) != static_cast<long long>(bits) * height * width / 8) {
            // No frame may reach the old sprite while it goes.
            leaveVideoInput();
            m_pVideoSprite->setVisible(false);
            releaseSprite(m_pVideoSprite);
            m_pVideoSprite = nullptr;
        }
    }
    if (!m_pVideoSprite) m_pVideoSprite = createSprite(2, 0, width, height, bits, true);
    if (m_pVideoSprite) m_pVideoSprite->setVisible(true);
    m_pVideoInput->addVideoInputEventListener(this);
    m_pListenedInput = m_pVideoInput;
    m_bVideoBackgroundOn = true;
    suspendBackgrounds();
    return true;
}

void GFXView::showBackgroundAccessory(GFXAccessory* accessory, bool show) {
    accessory->pausePlayAuto(!show);
    // Paused, a movie keeps its last frame on its sprite: drawn in the video's layer it would
    // stand frozen over the live picture.
    if (GFXSprite* sprite = accessory->getSprite()) sprite->setVisible(show);
}

void GFXView::suspendBackgrounds() {
    {
        std::lock_guard lk(m_hMutex);
        for (GFXAccessory* a : m_arrAccessories)
            if (a->getLayerMode() == GFXAccessory::LAYER_BACKGROUND) showBackgroundAccessory(a, false);
    }
    if (m_pEngine) m_pEngine->setBackground(m_hView, static_cast<char*>(nullptr));
}

void GFXView::restoreBackgrounds() {
    {
        std::lock_guard lk(m_hMutex);
        for (GFXAccessory* a : m_arrAccessories)
            if (a->getLayerMode() == GFXAccessory::LAYER_BACKGROUND) showBackgroundAccessory(a, true);
    }
    if (!m_pEngine) return;
    const std::string key = gfx::fieldText(m_szBackgroundKey, sizeof m_szBackgroundKey);
    // Content packed without a key is still protected: read as a plain file it would not load and
    // the view would show its bare clear colour.
    if (!m_bBackgroundProtected) {
        m_pEngine->setBackground(m_hView, m_bHasBackgroundImage
                                              ? const_cast<char*>(m_pszBackgroundImage.c_str())
                                              : static_cast<char*>(nullptr));
    } else {
        // Behind a movie background, which stays: the picture comes back under it as a plain
        // one does.
        showProtectedPicture(key);
    }
}
