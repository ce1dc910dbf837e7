// Accessory items: where their files are, how Flash and 3D accessories are shown and
// attached to the tracked object, the row of tracking 3D accessories, and how
// accessories end, are released and are muted.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>

#include "base/Path.h"
#include "base/Unicode.h"
#include "dsound/SoundManager.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXObject.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "markup/PXML.h"
#include "smiley/Smiley.h"
#include "smiley/SmileyPaths.h"

namespace {

using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;

// The plane of a plane accessory carries this material; its texture is the first
// image of the accessory's folder.
constexpr const char* kPlaneMaterial = "pPlaneShape1";
constexpr int kAccessoryStatus = 1;
constexpr int kFlashPlayByCaller = 1;
constexpr double kRowDepthStep = 5.0;
constexpr double kRowBaseDepth = 39.0;

// A null accessory matches no value, "No" included, so an item without a definition falls into the
// last branch wherever show3DAccessory tells the modes apart.
bool trackingIs(Accessory* a, const char* value) {
    return a && dova::equalsNoCase(a->getMode()->getTracking().str(), value);
}

void refuseSource(const char* kind, const CStringA& source) {
    std::printf("[CSmiley] %s accessory source [%s] is not a name inside its folder: not loaded\n", kind,
                source.GetString());
}

CStringA rootPath() {
    GFXViewManager::ST_GRAPHIC_PATHS paths;
    GFXViewManager::getGraphicPaths(&paths);
    // strnlen stops at the end of the array, so a path that fills it without a closing zero is not
    // read past it.
    return CStringA(std::string(paths.szRootPath, strnlen(paths.szRootPath, sizeof paths.szRootPath)));
}

CStringA firstAnimationName(P3DO* def) {
    if (!def || def->getAnimationList()->GetSize() == 0 || !def->getAnimationList()->GetAt(0))
        return CStringA();
    return def->getAnimationList()->GetAt(0)->getName();
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------

GFXAccessory* CSmiley::createFlashAccessory(Accessory* a) {
    if (!m_pSmileys) return nullptr;
    // The source has to pass as a plain name before a movie object is made from it. The caller
    // owns the object returned, and releaseFlashAccessory deletes it.
    if (!smiley::isConfinedName(a->getSource())) {
        refuseSource("Flash", a->getSource());
        return nullptr;
    }
    const CStringA folder = m_pSmileys->getFolderPath();
    GFXAccessory* accessory =
        m_szKey[0] == '\0' ? new GFXAccessory(folder, a, kFlashPlayByCaller)
                           : new GFXAccessory(m_szKey, m_strDecryptedPath, folder, a, kFlashPlayByCaller);
    // setSoundMute reaches only movies that exist at that moment; one made later picks up the
    // stored state here.
    accessory->setSoundMute(m_bSoundMute.load());
    return accessory;
}

bool CSmiley::setUpFlashAccessory(CSmileyControlItem* item, Accessory* a) {
    std::printf("\n FLASH NAME ======================= {%s}\n", a->getName().GetString());
    std::printf("\n FLASH LAYER ====================== {%1.0f}\n", a->getLayer());
    GFXAccessory* accessory = createFlashAccessory(a);
    if (!accessory) return false;
    // The movie is made but not opened; start or showFlashAccessory does that. A failure above
    // leaves the item out of m_items, so createAccessoryItem can delete it.
    item->setAccessory(accessory);
    item->setDefinition(a);
    item->setAccessoryType("FLASH");
    m_items.push_back(item);
    return true;
}

bool CSmiley::setUpWaveAccessory(CSmileyControlItem* item, Accessory* a) {
    if (!a || !m_pSmileys) return false;
    const CStringA path = smiley::collectionFile(m_pSmileys->getFolderPath(), a->getSource());
    // An empty path is taken as a refused source. The wave itself is not read here, only its path
    // is kept.
    if (path.IsEmpty()) {
        refuseSource("wave", a->getSource());
        return false;
    }
    item->setPath(path);
    item->setDefinition(a);
    item->setAccessoryType("WAV");
    m_items.push_back(item);
    return true;
}

bool CSmiley::setUpImageAccessory(CSmileyControlItem* item, Accessory* a) {
    if (!a || !m_pSmileys) return false;
    const CStringA path = smiley::protectedImagePath(m_pSmileys->getFolderPath(), a->getSource());
    if (path.IsEmpty()) {
        refuseSource("image", a->getSource());
        return false;
    }
    item->setAccessoryType("IMAGE");
    item->setPath(path);
    m_items.push_back(item);
    return true;
}

bool CSmiley::setUp3DAccessory(CSmileyControlItem* item, Accessory* a) {
    if (!m_pViewManager || !m_pSmoothings) return false;
    const CStringA folder = smiley::accessoryFolder(
        rootPath(), m_pSmileys ? m_pSmileys->getFolderPath() : CStringA(), a->getSource());
    if (folder.IsEmpty()) {
        refuseSource("3D", a->getSource());
        return false;
    }
    // Face builder accessories load a model of their own. The others read only a definition and
    // get a copy of the default accessory's model, so they cannot be set up without
    // m_pDefault3DAccessory.
    if (smiley::isFaceBuilderAccessory(a->getSource())) return loadKVAAccessory(item, folder);

    P3DO* def = load3DAccessoryDefinition(folder);
    if (!def) return false;
    if (!m_pDefault3DAccessory || !m_pViewManager->duplicate3DObject(m_pDefault3DAccessory, def)) {
        delete def;
        return false;
    }
    GFX3DObject* instance = m_pViewManager->createGFX3DObjectInstance(def->getName(), def, m_pSmoothings);
    if (!instance) {
        // The manager keys the copied model by this definition: unload before deleting.
        m_pViewManager->unloadObject(def);
        delete def;
        return false;
    }
    item->setAccessoryType("3DO");
    item->set3DObject(instance);
    item->set3DO(def);
    m_items.push_back(item);
    instance->set3DObjectStatus(kAccessoryStatus);
    // release3DAccessory looks the instance up in this shared list and frees it only if it is
    // there.
    if (m_pAccessoryInstances) m_pAccessoryInstances->push_back(instance);
    start3DAccessoryAnimation(item);
    return true;
}

bool CSmiley::loadKVAAccessory(CSmileyControlItem* item, const CStringA& folder) {
    // Reads the plain 3DO.xml whether or not a key is set, and loads the model under this
    // definition. The definition is not stored in the item, so detach3DAccessory and
    // release3DAccessory fall back to the one the instance gives.
    auto* def = new P3DO;
    if (!PXML::parse3DOXML(def, folder + "3DO.xml")) {
        delete def;
        return false;
    }
    if (!m_pViewManager->loadObject(def)) {
        delete def;
        return false;
    }
    GFX3DObject* instance = m_pViewManager->createGFX3DObjectInstance(def->getName(), def, m_pSmoothings);
    if (!instance) {
        m_pViewManager->unloadObject(def);
        delete def;
        return false;
    }
    instance->set3DObjectStatus(kAccessoryStatus);
    item->setAccessoryType("3DO");
    item->set3DObject(instance);
    if (m_pAccessoryInstances) m_pAccessoryInstances->push_back(instance);
    m_items.push_back(item);
    return true;
}

P3DO* CSmiley::load3DAccessoryDefinition(const CStringA& folder) {
    if (!m_pSmileys) return nullptr;
    auto* def = new P3DO;
    // The key chooses the file as well as the reader: 3DO.dxv with a key, 3DO.XML without. The
    // caller owns the definition returned.
    const bool read = m_szKey[0] != '\0' ? PXML::parse3DOXMLEncrypted(def, folder + "3DO.dxv", m_szKey)
                                         : PXML::parse3DOXML(def, folder + "3DO.XML");
    if (!read) {
        delete def;
        return nullptr;
    }
    return def;
}

void CSmiley::start3DAccessoryAnimation(CSmileyControlItem* item) {
    const CStringA name = firstAnimationName(item->get3DO());
    if (name.IsEmpty() || !m_pViewManager || !m_pView) return;
    if (m_pViewManager->loadAnimation(name, item->get3DObject(), m_szKey[0] ? m_szKey : nullptr))
        item->get3DObject()->startAnimation(name);
}

// ---- show ---------------------------------------------------------------------------

bool CSmiley::showFlashAccessory(double, CSmileyControlItem* item) {
    if (!item) return false;
    // releaseFlashAccessory deletes the movie when it ends, so it is made anew here and the same
    // item can be shown again.
    if (!item->getAccessory() && m_pSmileys) {
        if (Accessory* a = findDefinitionAccessory(item->getName())) {
            item->setAccessory(createFlashAccessory(a));
            item->setDefinition(a);
        }
    }
    GFXAccessory* a = item->getAccessory();
    if (!m_pView || !a || item->isRefused()) return false;
    if (!a->isInited()) {
        // A movie of no size plays at its own, no larger than what covers the view.
        a->setOwnSizeArea(m_pView->get2DViewWidth(), m_pView->get2DViewHeight());
        // It opens on its own thread: the tick goes on and the movie shows when it is open. One
        // that does not open is not opened again at every tick (a refused movie was read and told
        // of 30 times a second).
        if (!a->initialize() && !a->isInited()) {
            item->setRefused(true);
            return false;
        }
    }
    // From here on, success means that the view has taken the movie, not that it is open. If
    // opening fails later, dropUnopenedFlash takes it back.
    if (!m_pView->addGFXAccessory(a)) return false;
    Accessory* def = item->getDefinition();
    if ((trackingIs(def, "3D") || trackingIs(def, "Yes")) && m_pObject)
        m_pObject->addTrackingEventListener(a);
    item->setFrame(0);
    item->setActive(true);
    if (m_pListener) m_pListener->accessoryShown();
    return true;
}

// Undoes showFlashAccessory for a movie that failed to open after it was handed to the view.
// Clearing the active flag also stops movieOpening from holding the clock for it, and the refused
// mark keeps it from being tried again before the next start. The movie object is kept, not
// deleted.
bool CSmiley::dropUnopenedFlash(CSmileyControlItem* item) {
    GFXAccessory* a = item ? item->getAccessory() : nullptr;
    if (!a || !a->openFailed()) return false;
    if (m_pObject) m_pObject->removeTrackingEventListener(a);
    if (m_pView) m_pView->removeGFXAccessory(a);
    a->uninitialize();
    item->setActive(false);
    item->setFrame(0);
    item->setRefused(true);
    return true;
}

bool CSmiley::show3DAccessory(double t, CSmileyControlItem* item) {
    GFX3DObject* o = item->get3DObject();
    if (!o) return item->isActive();
    // Too late to be shown: with a duration of 3000 and factor 2, a t above 1500 leaves the item
    // as it is.
    if (t > item->getDuration() / m_fFactor) return item->isActive();
    item->setActive(true);
    item->setActivationTime(t);
    Accessory* def = item->getDefinition();
    GFX3DObject* tracked = tracked3DObject();
    const CStringA facePath = tracked ? tracked->getFaceChildPath() : CStringA();
    // A face path has the accessory applied there, from the .obj named after its definition.
    // Without one, tracking "Yes" places it in the shared row and any other mode switches on the
    // 3D effect.
    if (!facePath.IsEmpty()) {
        P3DO* od = o->get3DODef();
        o->applyFaceAccessory(facePath, (od ? od->getName() : CStringA()) + ".obj");
    } else if (trackingIs(def, "Yes")) {
        layOutTrackingRow();
    } else {
        o->setEnabled3DEffect(true);
    }
    if (m_pView && m_pView->addGFX3DObject(o, static_cast<int>(def ? def->getLayer() : 0.0f))) {
        // The accessory's own status decides how it is attached, not the avatar's.
        const int status = o->get3DObjectStatus();
        // Mode "No" makes the instance a child of the tracked object at its origin, "Yes" lets it
        // hear tracking events, and anything else, a missing definition included, positioning
        // events.
        if (tracked && (status == 3 || status == 1)) {
            if (trackingIs(def, "No")) {
                const float origin[3] = {0.0f, 0.0f, 0.0f};
                o->setPosition(origin, 3);
                o->setParentObject(tracked);
            } else if (trackingIs(def, "Yes")) {
                tracked->addTrackingEventListener(o);
            } else {
                tracked->addPositioningEventListener(o);
            }
        } else if (m_pObject) {
            m_pObject->addTrackingEventListener(o);
            if (m_pListener) m_pListener->accessoryShown();
        }
    }
    const CStringA animation = firstAnimationName(o->get3DODef());
    if (!animation.IsEmpty()) o->startAnimation(animation);
    return item->isActive();
}

// Adds this smiley and sorts the shared list by the layer of each one's first accessory, lowest
// first; a smiley without accessories counts as layer 0. Layers 3, 1, 2 become 1, 3, 2 after the
// first pass and 1, 2, 3 after the second. Null entries keep their place.
void CSmiley::addToLayerOrder() {
    if (!m_pLayerOrder) return;
    std::vector<CSmiley*>& list = *m_pLayerOrder;
    list.push_back(this);
    const auto layerOf = [](CSmiley* s) -> float {
        PSmileys::PSmiley::PDefinition* d = s->getDefinition();
        Accessory* a = d ? d->getAccessoryList()->GetAt(0) : nullptr;
        return a ? a->getLayer() : 0.0f;
    };
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[i] && list[j] && layerOf(list[j]) < layerOf(list[i])) std::swap(list[i], list[j]);
}

// A newcomer changes the length and the middle of the row, so the pieces of the other smileys are
// placed again too, not just its own. It reaches into their items, which is why a destroyed smiley
// must have left the list.
void CSmiley::layOutTrackingRow() {
    addToLayerOrder();
    if (!m_pLayerOrder) return;
    const std::vector<CSmiley*>& list = *m_pLayerOrder;
    const int half = static_cast<int>(list.size()) / 2;
    for (size_t i = 0; i < list.size(); ++i) {
        CSmiley* s = list[i];
        // A smiley skipped here still takes up its place in the row, since i counts list entries.
        if (!s || s->m_items.empty() || !s->m_items[0]) continue;
        CSmileyControlItem* j = s->m_items[0];
        P3DO* def = j->get3DO();
        GFX3DObject* instance = j->get3DObject();
        if (!def || !instance) continue;
        const CStringA image = s->findImageInFolder(def->getFolderPath());
        // Each image is loaded with the key of the smiley it belongs to, not with that of the one
        // laying out the row. The path doubles as the texture's name for the swap below.
        if (s->m_szKey[0] != '\0')
            instance->preloadEncryptedTexture(image, image, s->m_szKey);
        else
            instance->preloadTexture(image, image);
        instance->swapTexture(kPlaneMaterial, image);
        auto* offset = def->getPositioning()->getOffset();
        // Half is a whole number: three smileys give half = 1 and k = 5, 0, -5, two give k = 5 and
        // 0.
        const double k = (half - static_cast<int>(i)) * kRowDepthStep;
        // The scale grows in proportion to k + 39. With an SZ of 17, k = 0 gives 2.0 and k = 5
        // gives 44 * 2 / 39, about 2.26.
        const double scale = (k + kRowBaseDepth) * offset->getSZ() * 2.0 / 17.0 / kRowBaseDepth;
        instance->setPositioningOffset(static_cast<float>(offset->getX() * 0.5 - 14.0),
                                       static_cast<float>(offset->getY() * -0.5),
                                       static_cast<float>(k + offset->getZ()), static_cast<float>(scale));
    }
}

// The key decides which extension is looked for, and the first entry that is not a directory wins,
// in the order the listing gives. An empty result means no folder or no such image.
CStringA CSmiley::findImageInFolder(CStringA folder) const {
    if (folder.IsEmpty()) return CStringA();
    const CStringA withSeparator = smiley::withTrailingSeparator(folder);
    const auto entries = dova::listDirectory(withSeparator.str(), m_szKey[0] != '\0' ? "*.dpv" : "*.png");
    for (const dova::DirEntry& e : entries)
        if (!e.isDirectory) return withSeparator + CStringA(e.name);
    return CStringA();
}

// ---- end and release ----------------------------------------------------------------------

void CSmiley::endAccessory(CSmileyControlItem* item) {
    // Ends the showing while the smiley lives on: a 3D accessory is only detached and keeps its
    // instance for another showing, whereas a movie is deleted. A wave has nothing to do here.
    const std::string type = item->getAccessoryType().str();
    if (dova::equalsNoCase(type, "FLASH"))
        releaseFlashAccessory(item);
    else if (dova::equalsNoCase(type, "3DO"))
        detach3DAccessory(item, true);
    else if (dova::equalsNoCase(type, "IMAGE"))
        restoreSceneBackground(item);
}

void CSmiley::releaseFlashAccessory(CSmileyControlItem* item) {
    GFXAccessory* a = item->getAccessory();
    if (!a) return;
    // An open movie leaves the tracked object and the view before it is closed and deleted, or
    // both would keep a dangling pointer. The listener is told even if the movie was never opened.
    if (a->isInited()) {
        item->setActive(false);
        item->setFrame(0);
        if (m_pObject) m_pObject->removeTrackingEventListener(a);
        if (m_pView) m_pView->removeGFXAccessory(a);
        a->uninitialize();
    }
    item->setAccessory(nullptr);
    delete a;
    notifyItemEnded();
}

void CSmiley::detach3DAccessory(CSmileyControlItem* item, bool stopAnimation) {
    GFX3DObject* o = item->get3DObject();
    // Without a view or a tracked object nothing is done, and the active flag stays as it was.
    if (!o || !m_pView || !m_pObject) return;
    item->setActive(false);
    // release3DAccessory passes false because it has already unloaded the animations.
    if (stopAnimation) {
        const CStringA animation = firstAnimationName(item->get3DO() ? item->get3DO() : o->get3DODef());
        if (!animation.IsEmpty()) o->stopAnimation(animation);
    }
    m_pView->removeGFX3DObject(o);
    m_pObject->removeTrackingEventListener(o);
    if (GFX3DObject* tracked = tracked3DObject()) tracked->removePositioningEventListener(o);
}

void CSmiley::restoreSceneBackground(CSmileyControlItem* item) {
    item->setActive(false);
    if (!m_pScene || !m_bRestoreBackground) return;
    CStringA type;
    const CStringA path = findSceneBackground(m_pScene, &type);
    if (!m_pView || path.IsEmpty()) return;
    // Rendering rests while the background is exchanged. It is started afterwards even if the view
    // was not running before.
    if (m_pView->isRunning()) m_pView->stopRender();
    // A scene whose background is a movie gets its movie back (read as a picture it would show
    // nothing but the view's clear colour).
    if (type.str() == "FLASH")
        m_pView->setBackgroundFlash(path);
    else
        m_pView->setEncryptedBackgroundImage(path, m_szKey, true);
    m_pView->startRender();
}

CStringA CSmiley::findSceneBackground(PScene* scene, CStringA* type) const {
    // Cleared first, so that each early return leaves the type empty along with the path.
    if (type) *type = CStringA();
    if (!scene) return CStringA();
    auto* outputs = scene->getOutputList();
    // Follows names from the first output to its view, from there to the view's background, and
    // then to the component that has the file. A break anywhere in this chain gives an empty path.
    if (outputs->GetSize() == 0 || !outputs->GetAt(0)) return CStringA();
    const std::string viewName = outputs->GetAt(0)->getView().str();
    PScene::PView* view = nullptr;
    auto* views = scene->getViewList();
    for (INT_PTR i = 0; i < views->GetSize() && !view; ++i)
        if (views->GetAt(i) && dova::equalsNoCase(views->GetAt(i)->getName().str(), viewName))
            view = views->GetAt(i);
    if (!view) return CStringA();
    const std::string background = view->getBackground()->getName().str();
    auto* list = scene->getComponents()->getBackgroundList();
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        auto* b = list->GetAt(i);
        if (!b || !dova::equalsNoCase(b->getName().str(), background)) continue;
        const std::string kind = b->getType().str();
        if (dova::equalsNoCase(kind, "IMAGE")) {
            if (type) *type = "IMAGE";
            return smiley::protectedImagePath(scene->getFolderPath(), b->getSource());
        }
        if (dova::equalsNoCase(kind, "FLASH")) {
            if (type) *type = "FLASH";
            return smiley::collectionFile(scene->getFolderPath(), b->getSource());
        }
        if (dova::equalsNoCase(kind, "INPUT")) return CStringA();
    }
    return CStringA();
}

// Unlike endAccessory this frees the 3D instance and does not bring the scene's background back.
// Wave and image items hold only a path and need nothing.
void CSmiley::releaseAccessory(CSmileyControlItem* item) {
    const std::string type = item->getAccessoryType().str();
    if (dova::equalsNoCase(type, "FLASH"))
        releaseFlashAccessory(item);
    else if (dova::equalsNoCase(type, "3DO"))
        release3DAccessory(item);
}

void CSmiley::release3DAccessory(CSmileyControlItem* item) {
    GFX3DObject* o = item->get3DObject();
    if (!o) return;
    // Detaching needs both the view and the tracked object; the freeing further down does not. The
    // animations are unloaded while the instance and its definition still exist.
    if (m_pView && m_pObject) {
        item->setActive(false);
        P3DO* def = item->get3DO();
        if (def && m_pViewManager) {
            auto* animations = def->getAnimationList();
            for (INT_PTR i = 0; i < animations->GetSize(); ++i)
                if (animations->GetAt(i)) m_pViewManager->unloadAnimation(animations->GetAt(i)->getName(), o);
        }
        detach3DAccessory(item, false);
    }
    // The instance goes with the smiley whatever else is set (it would outlive its
    // view and definition otherwise).
    auto* shared = m_pAccessoryInstances;
    // An instance missing from the list is left alone: whoever takes it out of the list is the one
    // that frees it.
    const bool listed = shared && std::find(shared->begin(), shared->end(), o) != shared->end();
    if (!listed) return;
    // Fetched before the instance is released, because the fallback asks the instance itself.
    P3DO* def = item->get3DO() ? item->get3DO() : o->get3DODef();
    if (item->getDefinition()) o->releaseTexture(item->getDefinition()->getName());
    shared->erase(std::remove(shared->begin(), shared->end(), o), shared->end());
    // A separate variable goes to the manager, so o still holds the pointer for the delete below
    // whatever the call does to its argument.
    GFX3DObject* instance = o;
    if (m_pViewManager && m_pViewManager->releaseGFX3DObjectInstance(instance)) {
        if (def && m_pViewManager->unloadObject(def)) delete def;
    } else {
        delete o;
    }
    item->set3DObject(nullptr);
    item->set3DO(nullptr);
}

void CSmiley::setSoundMute(bool mute) {
    // Stored before the loop, so that a movie made later by createFlashAccessory starts with the
    // same state as those changed here.
    m_bSoundMute.store(mute);
    for (CSmileyControlItem* item : m_items)
        if (item && item->getAccessory() && dova::equalsNoCase(item->getAccessoryType().str(), "FLASH"))
            item->getAccessory()->setSoundMute(mute);
}
