// The player's 3D accessory services: the default 3D accessory object, the shared
// instances, and combined accessories with their thumbnail.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Path.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "markup/PXML.h"
#include "smiley/EmoteRunner.h"
#include "smiley/SmileyPaths.h"

namespace {

constexpr int kThumbnailSize = 120;
constexpr DWORD kCaptureWaitMs = 1000;
// Status of a smiley's 3D accessory instance.
constexpr int kAccessoryStatus = 1;

// Unlike its namesake in the player, this one needs a non-null definition; loadDefault3DAccessory
// tests for that first.
bool isAccessoryOrStandard(PSmileys::PSmiley* def) {
    const std::string group = def->getGroup().str();
    return group == "ACCESSORY" || group == "STANDARD";
}

using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;

// The combined smiley needs accessories of its own, as the originals stay with the definition they
// came from. The copy goes field by field, so a field added to the accessory has to be added here
// too.
Accessory* copyAccessory(Accessory* from) {
    auto* to = new Accessory;
    to->setDuration(from->getDuration());
    to->setFrame(from->getFrame());
    to->setLayer(from->getLayer());
    to->setName(from->getName());
    to->setSource(from->getSource());
    to->setType(from->getType());
    to->getSize()->setWidth(from->getSize()->getWidth());
    to->getSize()->setHeight(from->getSize()->getHeight());
    to->getMode()->setFullScreen(from->getMode()->getFullScreen());
    to->getMode()->setLayer(from->getMode()->getLayer());
    to->getMode()->setNode(from->getMode()->getNode());
    to->getMode()->setTracking(from->getMode()->getTracking());
    to->getOffset()->setRotation(from->getOffset()->getRotation());
    to->getOffset()->setScale(from->getOffset()->getScale());
    to->getOffset()->setX(from->getOffset()->getX());
    to->getOffset()->setY(from->getOffset()->getY());
    return to;
}

}  // namespace

// Fails silently: m_pDefault3DAccessory stays null, and the object made on the way is deleted.
void CEmoteRunner::loadDefault3DAccessory(PSmileys::PSmiley* definition) {
    if (!definition || !isAccessoryOrStandard(definition) || !m_pViewManager || !m_pSmoothings) return;
    GFXViewManager::ST_GRAPHIC_PATHS paths;
    GFXViewManager::getGraphicPaths(&paths);
    // The length is bounded by the array, so a root path that fills it without a terminator is not
    // read past its end.
    const CStringA currentDirectory(
        std::string(paths.szRootPath, strnlen(paths.szRootPath, sizeof paths.szRootPath)));

    const bool keyed = m_szAccessoryKey[0] != '\0';
    CStringA document;
    auto* object = new P3DO;
    bool read = false;
    // With a path of "Cat" and no key the document is root\Avatars\Cat\3DO.xml. With a key the
    // path stands alone, without the root, and 3DO.dxv in it is read as encrypted.
    if (!m_strDefault3DAccessoryPath.IsEmpty()) {
        if (keyed) {
            document = m_strDefault3DAccessoryPath + "\\3DO.dxv";
            read = PXML::parse3DOXMLEncrypted(object, document, m_szAccessoryKey);
        } else {
            document = currentDirectory + "\\Avatars\\" + m_strDefault3DAccessoryPath + "\\3DO.xml";
            read = PXML::parse3DOXML(object, document);
        }
    } else {
        document = currentDirectory + "\\Avatars";
        if (m_pSmileysList && m_pSmileysList->GetSize() > 0 && m_pSmileysList->GetAt(0)) {
            // A first collection in "C:\App\Smileys\Pack\Set" gives "Pack", hence
            // root\Avatars\Pack\source\3DO.xml; one in "C:\App\Smileys\Pack" adds nothing.
            const CStringA n = smiley::avatarsSubfolder(m_pSmileysList->GetAt(0)->getFolderPath());
            if (!n.IsEmpty()) document += "\\" + n;
        }
        auto* list = definition->getDefinition()->getAccessoryList();
        // Only the first accessory is considered. Its source comes from content, so an absolute
        // one or one with ".." ends the load here.
        Accessory* first = list->GetSize() > 0 ? list->GetAt(0) : nullptr;
        if (!first || !smiley::isConfinedName(first->getSource())) {
            delete object;
            return;
        }
        document += "\\" + first->getSource() + "\\3DO.xml";
        read = PXML::parse3DOXML(object, document);
    }
    if (!read) {
        delete object;
        return;
    }
    // Has to match how the document was read: a key alone is not enough, because without a default
    // path the plain 3DO.xml was parsed.
    const bool loaded = (keyed && !m_strDefault3DAccessoryPath.IsEmpty())
                            ? m_pViewManager->loadEncryptedObject(object, m_szAccessoryKey)
                            : m_pViewManager->loadObject(object);
    if (!loaded) {
        delete object;
        return;
    }
    // On success the definition lives on with the instance; releaseInstance gets it back through
    // get3DODef and deletes it.
    m_pDefault3DAccessory =
        m_pViewManager->createGFX3DObjectInstance(object->getName(), object, m_pSmoothings);
    if (m_pDefault3DAccessory) {
        m_pDefault3DAccessory->set3DObjectStatus(kAccessoryStatus);
    } else {
        // The manager keys the loaded model by this pointer: unload before deleting.
        m_pViewManager->unloadObject(object);
        delete object;
    }
}

void CEmoteRunner::releaseInstance(GFX3DObject*& instance) {
    // Fetched first, because the instance cannot be asked once it is released. The definition is
    // deleted only after its model was unloaded, since the manager finds the model by this
    // pointer.
    P3DO* def = instance->get3DODef();
    if (m_pViewManager && m_pViewManager->releaseGFX3DObjectInstance(instance)) {
        if (def && m_pViewManager->unloadObject(def)) delete def;
    }
}

void CEmoteRunner::release3DAccessoryInstances() {
    // Taken by reference so that the manager clears the list's own entry.
    for (GFX3DObject*& instance : m_arr3DAccessoryInstances)
        if (instance) releaseInstance(instance);
    m_arr3DAccessoryInstances.clear();
}

void CEmoteRunner::releaseDefault3DAccessory() {
    if (!m_pDefault3DAccessory) return;
    GFX3DObject* instance = m_pDefault3DAccessory;
    releaseInstance(instance);
    if (!instance) m_pDefault3DAccessory = nullptr;  // the manager cleared it: released
}

bool CEmoteRunner::generateCombined3DAccessories(PSmileys* smileys, GFXView* view, CStringA name) {
    if (!smileys) return false;
    // Done before the lock is taken: the capture sleeps for a second, and ticks would stand still
    // for that long. The picture is therefore taken even if nothing turns out to be playing.
    captureImage(name + ".jpg", view);

    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    if (m_arrPlayingSmileys.empty()) return false;
    auto* combined = new PSmileys::PSmiley;
    combined->setDuration(0.0f);
    combined->setName(name);
    combined->setMode("MANUAL");
    combined->setGroup("ACCESSORY");
    combined->setCategory("My Accessories");
    combined->setDescription("Automatically generated by Emote Runner");
    combined->setThumbnail("Image\\" + name + ".jpg");
    // One time line at time 0 starts everything together. Each copied accessory gets a control
    // that refers to it by name: two running smileys with two and one accessories give three
    // copies and three controls.
    auto* timeLine = new PSmileys::PSmiley::PControl::PTimeLine;
    timeLine->setTime(0);
    for (CSmiley* s : m_arrPlayingSmileys) {
        if (!s || !s->isRunning() || !s->getGFXObject() || !s->getDefinition()) continue;
        auto* list = s->getDefinition()->getAccessoryList();
        for (INT_PTR i = 0; i < list->GetSize(); ++i) {
            Accessory* a = list->GetAt(i);
            if (!a) continue;
            Accessory* copy = copyAccessory(a);
            combined->getDefinition()->getAccessoryList()->Add(copy);
            auto* control = new PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;
            control->setType(CSmiley::ITEM_ACCESSORY);
            control->setName(copy->getName());
            control->setDuration(0.0f);
            timeLine->getObjectControlList()->Add(control);
        }
    }
    combined->getControl()->getTimeLineList()->Add(timeLine);
    // Only the collection in memory grows; nothing is written to its files here.
    smileys->getSmileyList()->Add(combined);
    return true;
}

// True means the capture was requested and the waiting time has passed, not that the file was
// looked for.
bool CEmoteRunner::captureImage(CStringA fileName, GFXView* view) {
    if (!view) return false;
    const std::string name = fileName.str();
    // Stricter than a confined name: "hat.jpg" passes, while "sub\hat.jpg" is refused although it
    // would stay inside the folder.
    if (!smiley::isConfinedName(fileName) || name.find_first_of("\\/") != std::string::npos) {
        std::printf("[CEmoteRunner::captureImage] refused file name [%s]\n", name.c_str());
        return false;
    }
    // The engine writes into an existing folder only.
    dova::createDirectories(dova::resolvePath(std::string(kCaptureFolder)));
    view->captureImage(CStringA(kCaptureFolder) + "\\" + fileName, kThumbnailSize, kThumbnailSize);
    // Time for the view's render thread to write the file.
    m_clock.sleep(kCaptureWaitMs);
    return true;
}
