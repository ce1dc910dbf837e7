// Manual playback: overlays stay until the smiley is stopped; a Flash or 3D accessory
// stops other playing smileys that show an accessory on the same layer.
#include "base/Unicode.h"
#include "dsound/SoundManager.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXObject.h"
#include "graphics/GFXView.h"
#include "smiley/Smiley.h"

namespace {
// Item durations double as mode marks, compared exactly: 0 plays a Flash movie once, -1 loops it,
// and with any other value updateManualFlash draws no frames.
constexpr double kPlayOnce = 0.0;
constexpr double kLoop = -1.0;
}  // namespace

void CSmiley::updateManual(double t) {
    for (size_t i = 0; i < m_items.size(); ++i) {
        CSmileyControlItem* item = m_items[i];
        if (!item) continue;
        switch (item->getType()) {
            case ITEM_ACCESSORY:
                updateManualAccessory(item);
                break;
            case ITEM_ANIMATION:
                // An animation item acts only in the smiley with this name, matched whatever the
                // case.
                if (dova::equalsNoCase(getName().str(), "DefaultSmiley")) playDefaultAnimation(t, item);
                break;
            default:
                break;  // blends do nothing in this mode
        }
    }
}

void CSmiley::updateManualAccessory(CSmileyControlItem* item) {
    // An earlier item in the same tick may have stopped the smiley, so running is checked again
    // for each accessory; otherwise a later one would be shown after the stop.
    if (!item || !m_bRunning.load()) return;
    const std::string type = item->getAccessoryType().str();
    if (type == "FLASH") {
        updateManualFlash(item);
    } else if (type == "3DO") {
        stopSameLayerSmileys(item);
        if (!item->isActive()) show3DAccessory(0.0, item);
    } else if (type == "WAV") {
        playWave(item);
    } else if (type == "IMAGE") {
        showBackgroundImage(item);
    }
}

// Runs once per tick: shows the movie if it isn't active, clears its layer of other smileys, then
// asks for at most one frame. The frame number lives in the item, so playback advances by ticks
// and not by the time.
void CSmiley::updateManualFlash(CSmileyControlItem* item) {
    const bool loop = item->getDuration() == kLoop;
    if (m_szKey[0] != '\0') {
        if (m_bStopFlash.load()) {
            stop();
            return;
        }
        if (!item->isActive()) {
            showFlashAccessory(0.0, item);
            if (item->getAccessory()) item->getAccessory()->setLoop(loop);
        }
    } else {
        if (m_bRunning.load() && !item->isActive()) showFlashAccessory(0.0, item);
        if (item->getAccessory()) item->getAccessory()->setLoop(loop);
    }

    // Layer 0 is exempt here, whereas a 3D accessory replaces others on layer 0 too.
    if (m_pPlayingList && !m_pPlayingList->empty() && item->getDefinition() &&
        item->getDefinition()->getLayer() > 0.0f)
        stopSameLayerSmileys(item);

    if (dropUnopenedFlash(item)) return;
    GFXAccessory* a = item->getAccessory();
    if (!item->isActive() || !a || !a->isInited()) return;
    // Until its movie is open the accessory has no frames: a play-once effect ends after them.
    const int total = a->getTotalFrame();
    const int n = item->getFrame();
    if (item->getDuration() == kPlayOnce && total >= 1) {
        if (n < total) {
            a->draw(n);
            item->setFrame(n + 1);
        } else {
            stop();
        }
    } else if (loop) {
        if (n < total) {
            a->draw(n);
            item->setFrame(n + 1);
        } else {
            // The wrap uses up a tick without drawing: with 3 frames the ticks give 0, 1, 2,
            // nothing, 0, 1, 2.
            item->setFrame(0);
        }
    }
}

// Since every running smiley calls this on its own tick, the one shown last wins: the first finds
// no active rival, the second finds the first active and stops it. Smileys with the same name,
// whatever the case, never stop each other.
void CSmiley::stopSameLayerSmileys(CSmileyControlItem* item) {
    if (!m_pPlayingList || !item->getDefinition()) return;
    const float layer = item->getDefinition()->getLayer();
    const std::string name = getName().str();
    for (size_t i = 0; i < m_pPlayingList->size(); ++i) {
        CSmiley* other = (*m_pPlayingList)[i];
        if (!other || other == this || !other->isRunning() ||
            dova::equalsNoCase(other->getName().str(), name))
            continue;
        for (CSmileyControlItem* j : other->m_items) {
            if (!j || !j->isActive() || !j->getDefinition() || j->getDefinition()->getLayer() != layer)
                continue;
            // A successful stop ends the whole scan, so one call stops at most one smiley; if the
            // stop is refused, the scan goes on with the next smiley.
            if (other->stop()) return;
            break;
        }
    }
}

void CSmiley::playWave(CSmileyControlItem* item) {
    if (!m_pSoundManager || m_bSoundStarted) return;
    // Set before the path check and the create, so a missing or failing sound is not tried again
    // at every tick. stopManual clears it for the next start.
    m_bSoundStarted = true;
    if (m_pSound) {
        if (m_pSound->isSoundPlaying()) {
            m_pSound->stop();
            m_pSound->reset();
        }
        deleteSound();
    }
    if (item->getPath().IsEmpty()) return;
    CSound* sound = nullptr;
    const std::wstring path = dova::utf8ToWide(item->getPath().str());
    const HRESULT hr = m_pSoundManager->create(&sound, path.c_str(), 0, DSGUID{}, 1);
    if (hr >= 0 && sound) {
        m_pSound = sound;
        m_pSound->play(0, 0, 0, -1, 0);
    } else {
        delete sound;
    }
}

void CSmiley::showBackgroundImage(CSmileyControlItem* item) {
    if (!m_pView || !m_bRunning.load() || item->isActive()) return;
    if (item->getPath().IsEmpty()) return;  // a source outside the collection shows nothing
    if (m_pView->isRunning()) m_pView->stopRender();
    m_pView->setEncryptedBackgroundImage(item->getPath(), m_szKey, true);
    // Active follows the result of startRender: if rendering does not start, the item stays
    // inactive and the next tick tries again.
    item->setActive(m_pView->startRender());
}

void CSmiley::playDefaultAnimation(double t, CSmileyControlItem* item) {
    GFX3DObject* o = tracked3DObject();
    if (!o) return;
    if (!item->isActive()) {
        o->startAnimation(item->getName());
        item->setActive(true);
    }
    const double d = t - item->getActivationTime();
    // Both sides carry the factor, so the restart comes when d * factor * factor reaches the
    // duration, the same value that is passed as the frame. With duration 100 and factor 2 that is
    // d = 25.
    if (d * m_fFactor >= item->getDuration() / m_fFactor) item->setActivationTime(t);
    o->setAnimationFrame(item->getName(), static_cast<float>(d * m_fFactor * m_fFactor));
}

void CSmiley::stopManual() {
    // By pointer and every entry: the row layout appends the smiley at each show.
    removeFromLayerOrder();
    for (CSmileyControlItem* item : m_items)
        if (item && item->getType() == ITEM_ACCESSORY) endAccessory(item);
    m_bSoundStarted = false;
    deleteSound();
}
