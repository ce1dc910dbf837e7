// Timed playback: the timeline plays once; every item bounds the play with its window.
#include "base/Unicode.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXObject.h"
#include "graphics/GFXView.h"
#include "smiley/Smiley.h"

namespace {
// Statuses of the tracked object in which nothing is activated on it.
constexpr int kStatusNone = -1;
constexpr int kStatusHidden = 2;

CStringA firstAnimationName(GFX3DObject* o) {
    P3DO* def = o->get3DODef();
    if (!def || def->getAnimationList()->GetSize() == 0 || !def->getAnimationList()->GetAt(0))
        return CStringA();
    return def->getAnimationList()->GetAt(0)->getName();
}
}  // namespace

void CSmiley::updateTimeBased(double t) {
    // The count is read again each step: nothing is added, but stay exact. Once an item
    // has ended the play, the later items are left alone: activating them after the stop
    // would leave blends, tracking and overlays set with nothing left to undo them.
    for (size_t i = 0; i < m_items.size() && m_bRunning.load(); ++i) {
        const double d = m_pSmiley->getDuration();
        if (d > 0.0 && d >= t)
            updateTimeBasedItem(t, m_items[i]);
        else
            stop();
    }
}

void CSmiley::updateTimeBasedItem(double t, CSmileyControlItem* item) {
    if (!item) return;
    if (item->getStart() > t || item->getEnd() < t) {
        stop();
        return;
    }
    if (!item->isActive()) activateItem(t, item);
    if (item->isActive()) updateActiveItem(t, item);
}

void CSmiley::activateItem(double t, CSmileyControlItem* item) {
    switch (item->getType()) {
        case ITEM_ANIMATION: {
            GFX3DObject* o = tracked3DObject();
            if (!o) return;  // animations run on a tracked 3D object only
            const int status = o->get3DObjectStatus();
            if (status != kStatusNone && status != kStatusHidden && t <= item->getDuration() / m_fFactor) {
                item->setActive(true);
                item->setActivationTime(t);
                o->startAnimation(item->getName());
            }
            break;
        }
        case ITEM_ACCESSORY: {
            const int status = trackedStatusForAccessories();
            if (!m_pObject || status == kStatusNone || status == kStatusHidden) return;
            if (item->getDuration() / m_fFactor < t) return;
            item->setActivationTime(t);
            const std::string type = item->getAccessoryType().str();
            if (type == "FLASH") {
                showFlashAccessory(t, item);
            } else if (type == "3DO") {
                show3DAccessory(t, item);
            } else if (type == "WAV") {
                // A sound of the timeline plays once per start, as in the manual mode.
                playWave(item);
                item->setActive(true);
            }
            break;  // image items are not shown in this mode
        }
        case ITEM_BLEND: {
            GFX3DObject* o = tracked3DObject();
            if (o && item->getEnd() >= t) {
                o->enableExpressionsFromTracking(false);
                o->setBlend(blendIndexOf(item->getName()), 0.0f);
                item->setActive(true);
            }
            break;
        }
        default:
            break;
    }
}

void CSmiley::updateActiveItem(double t, CSmileyControlItem* item) {
    switch (item->getType()) {
        case ITEM_ANIMATION: {
            GFX3DObject* o = tracked3DObject();
            if (!o) return;
            const double local = (t - item->getActivationTime()) * m_fFactor;
            if (item->getDuration() < local) {
                item->setActive(false);
                stop();
            } else {
                o->setAnimationFrame(item->getName(), static_cast<float>(local));
            }
            break;
        }
        case ITEM_ACCESSORY: {
            const std::string type = item->getAccessoryType().str();
            if (dova::equalsNoCase(type, "FLASH")) {
                if (dropUnopenedFlash(item)) return;
                GFXAccessory* a = item->getAccessory();
                if (a && item->getDuration() >= t) {
                    const int total = a->getTotalFrame();
                    if (a->isInited() && total >= 1) {
                        const int n = item->getFrame();
                        if (n < total) {
                            a->draw(n);
                            item->setFrame(n + 1);
                        } else {
                            item->setFrame(0);  // the movie loops: this tick draws nothing
                        }
                    }
                }
                a = item->getAccessory();
                if (item->getDuration() / m_fFactor <= t && a && m_pView && a->isInited() && item->isActive())
                    stop();
            } else if (dova::equalsNoCase(type, "3DO")) {
                GFX3DObject* o = item->get3DObject();
                if (!o) return;
                const CStringA animation = firstAnimationName(o);
                if (!animation.IsEmpty())
                    o->setAnimationFrame(animation,
                                         static_cast<float>((t - item->getActivationTime()) * m_fFactor));
                if (t >= item->getDuration() / m_fFactor && item->isActive()) end3DAccessoryByTime(item);
            }
            break;
        }
        case ITEM_BLEND: {
            GFX3DObject* o = tracked3DObject();
            if (!o) return;
            const int index = blendIndexOf(item->getName());
            o->setBlend(index, static_cast<float>(interpolateWeight(t, item)));
            if (item->getEnd() <= t) {
                item->setActive(false);
                o->setBlend(index, 0.0f);
                o->enableExpressionsFromTracking(true);
                notifyItemEnded();
                stop();
            }
            break;
        }
        default:
            break;
    }
}

// The 3D accessory's own end: the smiley stops running but keeps its start time and
// the other items their state.
void CSmiley::end3DAccessoryByTime(CSmileyControlItem* item) {
    GFX3DObject* o = item->get3DObject();
    o->resetObject();
    const CStringA animation = firstAnimationName(o);
    if (!animation.IsEmpty()) o->stopAnimation(animation);
    if (m_pView) m_pView->removeGFX3DObject(o);
    if (m_pObject) m_pObject->removeTrackingEventListener(o);
    if (GFX3DObject* tracked = tracked3DObject()) tracked->removePositioningEventListener(o);
    m_bRunning.store(false);
    item->setActive(false);
    // No tick comes while the smiley is not running: what the other items set (blends,
    // tracking, overlays, a sound) is undone now. The start time stays.
    stopTimeBased();
}

void CSmiley::stopTimeBased() {
    for (CSmileyControlItem* item : m_items) {
        if (!item) continue;
        switch (item->getType()) {
            case ITEM_ACCESSORY:
                if (item->isActive()) endAccessory(item);
                if (dova::equalsNoCase(item->getAccessoryType().str(), "WAV")) item->setActive(false);
                break;
            case ITEM_BLEND:
                if (GFX3DObject* o = tracked3DObject()) {
                    o->setBlend(blendIndexOf(item->getName()), 0.0f);
                    o->enableExpressionsFromTracking(true);
                    item->setActive(false);
                    notifyItemEnded();
                }
                break;
            case ITEM_ANIMATION:
                if (GFX3DObject* o = tracked3DObject()) {
                    o->stopAnimation(item->getName());
                    o->resetObject();
                }
                notifyItemEnded();
                break;
            default:
                break;
        }
    }
    // A timed 3D accessory on the tracking row stands in the layer order too.
    removeFromLayerOrder();
    m_bSoundStarted = false;
    deleteSound();
}
