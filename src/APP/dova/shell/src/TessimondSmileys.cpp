// The scene's smileys: collections read from the account folders, one handle
// slot per smiley, and start, stop and queries for the main window and pages.
#include <cstdio>

#include "TessimondInternal.h"
#include "base/Path.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"
#include "shell/Log.h"
#include "shell/TessimondManager.h"
#include "shell/Utilities.h"
#include "smiley/EmoteRunner.h"

using dova::shell::equalsNoCase;
using dova::shell::isConfinedName;

namespace {

// Compares addresses, so an equal copy of a smiley is not found. The position also serves as the
// slot number in m_arrSmileyHandles; -1 means the smiley is not in the list.
int indexOf(CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>& list, PSmileys::PSmiley* smiley) {
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        if (list[i] == smiley) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Only joins text: folder "A" and source "B" give "A\B\Smileys.xml". Nothing is checked here, so
// the caller must have passed both names through isConfinedName.
CStringA CTessimondManager::getSmileysXmlPath(const CStringA& folder, const CStringA& source) {
    CStringA path = folder;
    path += "\\";
    path += source;
    path += "\\Smileys.xml";
    return path;
}

// Appends to m_arrSmileysList instead of replacing it, so a reload has to unload first, as
// reloadSmileys does. Without a graphics manager the lists stay as they were; without a scene no
// collection is read.
void CTessimondManager::loadPSmileysList() {
    if (!g_pGFXViewManager) return;
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    GFXViewManager::getGraphicPaths(&paths);
    if (m_pCurrentScene) {
        auto* references = m_pCurrentScene->getSmileyList();
        for (INT_PTR r = 0; r < references->GetSize(); ++r) {
            const CStringA source = (*references)[r]->getSource();
            // The source becomes part of a file path. A rejected name skips this one reference and
            // the others still load.
            if (!isConfinedName(source, "Smiley collection")) continue;
            // The search does not end at the first hit: a collection present in two folders is
            // added twice, as two separate PSmileys objects.
            for (const std::string& folder : m_arrSmileyFolders) {
                if (!isConfinedName(CStringA(folder.c_str()), "Smiley folder")) continue;
                CStringA account(paths.szRootPath);
                account += "\\Smileys\\";
                account += folder.c_str();
                const CStringA path = getSmileysXmlPath(account, source);
                // Once parsed, the object belongs to m_arrSmileysList and is deleted in
                // unloadSmileys; both failure branches delete it here.
                auto* collection = new PSmileys();
                if (PXML::parseSmileysXML(collection, path)) {
                    m_arrSmileysList.Add(collection);
                } else if (dova::fileExists(dova::resolvePath(std::string_view(path.GetString())))) {
                    logError("[CTessimondManager] Loaded Smileys [%s] failed!", path.GetString());
                    delete collection;
                } else {
                    // Most collections are in one of the folders only (the user's or the default
                    // account's): a folder without it is no fault.
                    logDebug("[CTessimondManager] Loaded Smileys [%s] failed! (none in this folder)",
                             path.GetString());
                    delete collection;
                }
            }
        }
    }
    logTrace("[CTessimondManager] Loaded Smileys Finished!");
    m_sPersonalAccessoryFile.clear();
    m_pPersonalAccessories = nullptr;
    // Drops the old pointers without deleting the smileys, so that the refill below does not list
    // them twice.
    if (m_arrSmileysList.GetSize() > 0) m_arrSmileyList.RemoveAll();
    PXML::getSmileyList(&m_arrSmileysList, &m_arrSmileyList, CStringA(), CStringA(), CStringA());
    logTrace("[CTessimondManager] exit!");
}

// The result is true only if at least one handle slot exists. A scene without smileys, or a null
// handles argument, therefore gives false even though the runner was initialized and asked for the
// default smiley.
bool CTessimondManager::loadSmileys(CEmoteRunner* player, GFXView* view, GFXObject* trackedObject,
                                    PScene* scene, SmileysList* collections, PSmoothings* smoothings,
                                    SmileyHandles* handles) {
    logTrace("[CTessimondManager::loadSmileys] enter loadPSmileysList");
    // Has to run before initialize: reloadSmileys passes m_arrSmileysList as the collections
    // argument, and this call is what fills it. It also runs when the argument check below then
    // refuses the call.
    loadPSmileysList();
    logTrace("[CTessimondManager::loadSmileys] exit loadPSmileysList");
    if (!player || !scene || !view || !collections) {
        logError("[CTessimondManager] Incorrect pars to init EmoteRunner");
        return false;
    }
    logTrace("[CTessimondManager::loadSmileys] pEmoteRunner->initialize");
    if (!player->initialize(collections, smoothings, m_pSoundManager)) {
        logError("[CTessimondManager] Inited EmoteRunner failed");
        return false;
    }
    logTrace("[CTessimondManager::loadSmileys] pEmoteRunner->initialize succeed size:%d",
             static_cast<int>(collections->GetSize()));
    for (INT_PTR i = 0; i < collections->GetSize(); ++i) {
        logTrace("[CTessimondManager::loadSmileys] pPSmileysList->GetAt(%d)", static_cast<int>(i));
        // Adds one empty slot per smiley: collections of 3 and 5 smileys give 8 slots. The vector
        // grows from its present size, so it should arrive empty. A null slot means not built yet;
        // startSmiley fills it on first use.
        if (handles)
            handles->resize(handles->size() + (*collections)[i]->getSmileyList()->GetSize(), nullptr);
    }
    logTrace("[CTessimondManager::loadSmileys] exit for");
    logTrace("[CTessimondManager::loadSmileys] play default Smiley");
    player->playDefaultSmiley(scene, view, trackedObject);
    logTrace("[CTessimondManager::loadSmileys] return");
    return handles && !handles->empty();
}

bool CTessimondManager::reloadSmileys() {
    unloadSmileys(m_pEmoteRunner, &m_arrSmileysList, &m_arrSmileyHandles);
    return loadSmileys(m_pEmoteRunner, m_pView, getTrackedObject(), m_pCurrentScene, &m_arrSmileysList,
                       m_pSmoothings, &m_arrSmileyHandles);
}

// The order matters: the runner lets go of its smileys first, then the handles and the flat list
// are emptied, and the collections are deleted last because the others refer to what they hold.
bool CTessimondManager::unloadSmileys(CEmoteRunner* player, SmileysList* collections,
                                      SmileyHandles* handles) {
    if (!player || !collections) return false;
    player->releaseAllSmiley();
    if (handles) handles->clear();
    PXML::removeAllOfList(&m_arrSmileyList);
    // Counts down from the last index: three collections are deleted as 2, 1, 0, and an empty list
    // skips the body. RemoveAll then discards the pointers, which no longer point to live objects.
    for (auto i = collections->GetSize(); i-- > 0;) delete (*collections)[i];
    collections->RemoveAll();
    return true;
}

// Builds the runner's handle on first use and keeps it for later starts. The smiley must be in
// m_arrSmileyList.
bool CTessimondManager::startSmiley(PSmileys::PSmiley* smiley) {
    const int index = indexOf(m_arrSmileyList, smiley);
    // The list and the slots are filled separately, so the index is checked against both: with 8
    // slots, index 7 passes and index 8 is refused.
    if (index < 0 || !m_pEmoteRunner || index >= static_cast<int>(m_arrSmileyHandles.size())) return false;
    // A reference, so a handle built on the next line is stored in the slot itself.
    CSmiley*& handle = m_arrSmileyHandles[static_cast<std::size_t>(index)];
    if (!handle) handle = m_pEmoteRunner->initSmiley(smiley, m_pCurrentScene, m_pView, getFirst3DObject());
    // A running smiley starts again from its beginning.
    m_pEmoteRunner->stopSmiley(handle);
    if (handle && m_pEmoteRunner->startSmiley(handle)) return true;
    logError("[CTessimondManager] Started Smiley [%s] failed!", smiley->getName().GetString());
    return false;
}

// Stops the smiley and gives up its handle. The release happens even when the stop fails; the
// result reports the stop alone.
bool CTessimondManager::stopSmiley(PSmileys::PSmiley* smiley) {
    const int index = indexOf(m_arrSmileyList, smiley);
    if (index < 0 || !m_pEmoteRunner || index >= static_cast<int>(m_arrSmileyHandles.size())) return false;
    CSmiley*& handle = m_arrSmileyHandles[static_cast<std::size_t>(index)];
    logDebug("Stop to play smiley %s", smiley->getName().GetString());
    bool result = true;
    if (!m_pEmoteRunner->stopSmiley(handle)) {
        logError("[CTessimondManager] Stopped Smiley [%s] failed!", smiley->getName().GetString());
        result = false;
    }
    // The next start builds the smiley again.
    if (handle) {
        m_pEmoteRunner->releaseSmiley(handle);
        // The slot must not keep the released handle: startSmiley would reuse it and
        // stopAllSmileys would query it.
        handle = nullptr;
    }
    return result;
}

bool CTessimondManager::isSmileyRunning(PSmileys::PSmiley* smiley) {
    const int index = indexOf(m_arrSmileyList, smiley);
    if (index < 0 || !m_pEmoteRunner || index >= static_cast<int>(m_arrSmileyHandles.size())) return false;
    return m_pEmoteRunner->isRunning(m_arrSmileyHandles[static_cast<std::size_t>(index)]);
}

// Unlike stopSmiley, this keeps the handles, so the next start reuses them. Slots never filled are
// skipped.
void CTessimondManager::stopAllSmileys() {
    if (!m_pEmoteRunner) return;
    for (CSmiley* handle : m_arrSmileyHandles)
        if (handle && m_pEmoteRunner->isRunning(handle)) m_pEmoteRunner->stopSmiley(handle);
}

// Returns true even if the group has no smileys or a stop fails. The matches go into a local list,
// leaving m_arrSmileyList intact for the index lookups in isSmileyRunning and stopSmiley.
bool CTessimondManager::stopSmileysOfGroup(const CStringA& group) {
    SmileyList ofGroup;
    PXML::getSmileyList(&m_arrSmileysList, &ofGroup, group, CStringA(), CStringA());
    for (INT_PTR i = 0; i < ofGroup.GetSize(); ++i)
        if (isSmileyRunning(ofGroup[i])) stopSmiley(ofGroup[i]);
    PXML::removeAllOfList(&ofGroup);
    return true;
}

// The category is tested before the group: thumbnail "hat.png" in "My Accessories" gives
// "MyGraphics\My_Smileys\hat.png" even when the group is STANDARD. A null or unknown smiley gives
// an empty string.
std::string CTessimondManager::getSmileyThumbnailPath(PSmileys::PSmiley* smiley) {
    if (!smiley) return {};
    // Looks for the owning collection, last one first, because the fallback path needs that
    // collection's folder.
    for (auto c = m_arrSmileysList.GetSize(); c-- > 0;) {
        PSmileys* collection = m_arrSmileysList[c];
        auto* list = collection->getSmileyList();
        bool holds = false;
        for (INT_PTR i = 0; i < list->GetSize() && !holds; ++i) holds = (*list)[i] == smiley;
        if (!holds) continue;
        const CStringA thumbnail = smiley->getThumbnail();
        // The owner is already known here, so a rejected name ends the search with an empty
        // result.
        if (!isConfinedName(thumbnail, "Thumbnail")) return {};
        std::string path;
        if (equalsNoCase(smiley->getCategory(), CStringA("My Accessories")))
            path = "MyGraphics\\My_Smileys\\";
        else if (equalsNoCase(smiley->getGroup(), CStringA("STANDARD")))
            path = "Images\\Smiley\\";
        else
            path = std::string(collection->getFolderPath().GetString()) + "\\";
        return path + thumbnail.GetString();
    }
    return {};
}

// The order of the names is the preference: a folder with both a .gif and a .png yields the .gif.
// Opening the file proves it can be read. The resolved path serves only this test; the caller gets
// the path as joined here.
std::wstring CTessimondManager::findThumbnail(const std::wstring& folder) {
    static const wchar_t* const kNames[] = {L"\\thumbnail.jpg", L"\\thumbnail.gif", L"\\thumbnail.png",
                                            L"\\thumbnail.bmp"};
    for (const wchar_t* name : kNames) {
        const std::wstring candidate = folder + name;
        if (std::FILE* f = dova::openFile(dova::resolvePath(std::wstring_view(candidate)), "rb")) {
            std::fclose(f);
            return candidate;
        }
    }
    return {};
}

// Both work on the personal accessory collection, which nothing in this program sets.
bool CTessimondManager::hasSmiley(const CStringA& /*name*/) {
    return false;
}

bool CTessimondManager::saveCombined3DAccessory(const CStringA& /*name*/) {
    return false;
}
