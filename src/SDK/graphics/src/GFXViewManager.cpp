/*
 * Keeps the loaded 3D models and the open views, each kind as two parallel arrays: the entry at an
 * index belongs to the engine handle at the same index. Models come in through loadObject or
 * loadEncryptedObject, which give the engine a folder or decrypted data, and go out through
 * unloadObject once no instance uses them. Views are created and released here, and are stopped
 * and restarted around a device reset. The arrays are guarded by m_listMutex, while the graphic
 * paths are shared by the whole process and have a mutex of their own.
 */
#include "graphics/GFXViewManager.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/FileApi.h"
#include "base/Path.h"
#include "dovacrypt/DovaCrypto.h"
#include "dvcrypt/DVCrypto.h"
#include "engine/EngineManage.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXView.h"

namespace {

// One set for the process, not one per manager: both constructors reset it, so paths set earlier
// are lost when another manager is built.
GFXViewManager::ST_GRAPHIC_PATHS g_graphicPaths{};
std::mutex g_graphicPathsMutex;

// Copies at most 259 characters, so the last byte stays zero and the field is terminated. Longer
// text is cut.
void setField(char (&field)[260], const char* text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, strnlen(text, sizeof field - 1));
}

}  // namespace

GFXViewManager::GFXViewManager() : m_pEngine(new CEngineManage()), m_bOwnEngine(true) {
    resetGraphicPaths();
}

// The engine is borrowed: the destructor leaves it alone, so the caller must keep it alive longer
// than the manager.
GFXViewManager::GFXViewManager(GraphicsPrimitiveInterface* engine) : m_pEngine(engine), m_bOwnEngine(false) {
    resetGraphicPaths();
}

GFXViewManager::~GFXViewManager() {
    if (m_bOwnEngine) delete m_pEngine;
}

void GFXViewManager::resetGraphicPaths() {
    ST_GRAPHIC_PATHS paths{};
    char root[MAX_PATH] = {};
    // A root folder that does not fit the field is left empty rather than cut.
    DWORD n = GetCurrentDirectoryA(MAX_PATH, root);
    // GetCurrentDirectoryA returns 0 on failure and the needed size when the buffer is too small,
    // so both cases leave szRootPath empty.
    if (n == 0 || n >= MAX_PATH)
        logError("GFXViewManager: the current folder is longer than %d characters", MAX_PATH - 1);
    else
        setField(paths.szRootPath, root);
    setField(paths.szAvatarsPath, "Avatars");
    setField(paths.szScenesPath, "Scenes");
    setField(paths.szSmileysPath, "Smileys");
    setField(paths.szMyFacesPath, "MyGraphics\\MyFaces");
    setGraphicPaths(paths);
}

bool GFXViewManager::initialize() {
    // The engine reports success as 0 here, unlike load3DObject, which returns true. Without an
    // engine the flag keeps its value.
    if (m_pEngine) m_bInitialized = m_pEngine->initialize() == 0;
    return m_bInitialized;
}

// Compares pointers, not contents, and gives the first match when a definition is listed twice.
// The caller must hold m_listMutex, and the index is good for m_arrObjectHandles only while that
// lock is held.
int GFXViewManager::indexOfModel(P3DO* def) const {
    for (std::size_t i = 0; i < m_arr3DO.size(); ++i)
        if (m_arr3DO[i] == def) return static_cast<int>(i);
    return -1;
}

bool GFXViewManager::isLoaded(P3DO* def) {
    std::lock_guard lk(m_listMutex);
    return indexOfModel(def) >= 0;
}

void* GFXViewManager::getObjectHandle(P3DO* def) {
    std::lock_guard lk(m_listMutex);
    int i = indexOfModel(def);
    return i < 0 ? nullptr : m_arrObjectHandles[static_cast<std::size_t>(i)];
}

// Both type texts are compared without regard to case. A type other than "SKINNING" sets
// notSkinned to 1; a definition without positioning gets vertical 0.
bool GFXViewManager::modelFlags(P3DO* def, int& notSkinned, int& vertical) const {
    notSkinned = strcasecmp(def->getType().GetString(), "SKINNING") != 0 ? 1 : 0;
    P3DO::PPositioning* positioning = def->getPositioning();
    vertical = positioning && strcasecmp(positioning->getRotation().GetString(), "VERTICAL") == 0 ? 1 : 0;
    return true;
}

// Returns true only when plain holds the decrypted text of name.dat. On false plain is empty,
// whether the .dat is absent, does not decrypt, or gives way to a differing .x file, so callers
// can test either one.
bool GFXViewManager::decryptFile(const CStringA& folder, const char* name, std::string& plain) {
    plain.clear();
    const CStringA source = folder + "\\" + name + ".dat";
    if (!::fileExists(source, false)) return false;
    std::string cipher;
    if (dova::readFile(source.GetString(), cipher)) plain = DovaCrypto::DecryptString(cipher.c_str());
    if (plain.empty()) {
        logDebug("[decryptFile] Decrytped failed [%s].", source.GetString());
        return false;
    }
    const CStringA plainPath = folder + "\\" + name + ".x";
    std::string bytes;
    // An .x file that is there but can't be read is neither compared nor deleted; the decrypted
    // text is used all the same.
    if (!::fileExists(plainPath, false) || !dova::readFile(plainPath.GetString(), bytes)) return true;
    // Only a byte-for-byte equal .x file counts as a leftover and may be deleted. One differing
    // byte makes it the folder's own file, which must survive.
    if (bytes != plain) {
        plain.clear();  // the folder's own plain file: the engine reads it, as it stands
        return false;
    }
    if (DeleteFileA(plainPath.GetString()))
        logDebug("[decryptFile] removed the decrypted leftover [%s].", plainPath.GetString());
    else
        logError("[decryptFile] the decrypted leftover [%s] can't be removed.", plainPath.GetString());
    return true;
}

bool GFXViewManager::loadObject(P3DO* def) {
    if (!m_pEngine || !def) return false;
    std::lock_guard lk(m_listMutex);
    // A model that is already loaded counts as success, so a repeated call neither loads it twice
    // nor adds a second entry.
    if (indexOfModel(def) >= 0) return true;

    CStringA folder = def->getFolderPath();
    int notSkinned = 0, vertical = 0;
    modelFlags(def, notSkinned, vertical);

    void* handle = nullptr;
    {
        // Held over the decryption and the engine's own reading, since decryptFile may delete
        // files in the folder that the engine would read. It is taken after m_listMutex; other
        // code that needs both must keep this order.
        std::lock_guard folderLock(gfx::modelFolderMutex());
        // The protected forms are decrypted in memory and handed to the engine with the
        // folder for the textures; where the folder has a plain file of its own under the
        // same name, that file is read and kept. No reader of a mapping file exists: its
        // decryption only reports a damaged file and clears a leftover.
        std::string mapping, model, optimize;
        // The result is dropped on purpose; the call is made for its log lines and its removal of
        // a leftover.
        decryptFile(folder, "Mapping", mapping);
        const bool protectedModel = decryptFile(folder, "Neutral", model);
        const bool protectedOptimize = decryptFile(folder, "Optimize", optimize);
        // With nothing protected the engine reads the folder by itself. One protected file is
        // enough to switch to the in-memory form, which then needs both texts here.
        if (!protectedModel && !protectedOptimize) {
            m_pEngine->load3DObject(const_cast<char*>(folder.GetString()), notSkinned, vertical, &handle);
        } else {
            // The plain companions of a half-protected folder, as the engine would read them.
            if (!protectedModel) dova::readFile((folder + "\\Neutral.x").GetString(), model);
            if (!protectedOptimize) dova::readFile((folder + "\\optimize.x").GetString(), optimize);
            // Expression data that does not read leaves the model without it, as the folder form does.
            char* folderText = const_cast<char*>(folder.GetString());
            // First try with the expression data, then without. With a model of 5000 bytes and an
            // empty optimize text, the first round is skipped and the second passes null and
            // length 0. An empty model skips both rounds and leaves handle null.
            const std::string* tries[] = {&optimize, nullptr};
            for (const std::string* shapes : tries) {
                if (model.empty() || (shapes && shapes->empty())) continue;
                const bool loaded = m_pEngine->load3DObject(
                    model.data(), shapes ? const_cast<char*>(shapes->data()) : nullptr,
                    static_cast<int>(model.size()), shapes ? static_cast<int>(shapes->size()) : 0, folderText,
                    notSkinned, vertical, 1, &handle);
                if (loaded) break;
                // Clears whatever a failed call may have written, because the check below judges
                // success by the handle alone.
                handle = nullptr;
            }
        }
    }
    if (!handle) {
        logDebug("[GFXViewManager::loadObject] Can't load 3DO [%s]", folder.GetString());
        return false;
    }
    // Both arrays grow together under the lock; a push to one alone would shift the pairing of
    // definitions and handles.
    m_arr3DO.push_back(def);
    m_arrObjectHandles.push_back(handle);
    return true;
}

namespace {

// A decrypted file of exactly the protected file's length, or null.
std::unique_ptr<char[]> decryptBinary(const CStringA& path, DWORD size, const char* key) {
    // One byte more than the file, for the zero written at buffer[size] after decryption.
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(size) + 1);
    CDVCrypto crypto;
    if (!crypto.DecryptBinaryFileToString(dova::resolvePath(path.GetString()).c_str(), buffer.get(),
                                          static_cast<long>(size),
                                          reinterpret_cast<const unsigned char*>(key)))
        return nullptr;
    buffer[size] = 0;
    return buffer;
}

// The protected name of a texture: ".jpg" -> ".djv", then ".png" -> ".dpv", in the file name only.
std::string protectedTextureName(const std::string& name) {
    // Folders are split off first, so a folder named like "a.jpg" keeps its name: "a.jpg\\b.jpg"
    // becomes "a.jpg\\b.djv".
    std::size_t cut = name.find_last_of("\\/");
    std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    std::string file = name.substr(start);
    for (auto [from, to] : {std::pair{".jpg", ".djv"}, std::pair{".png", ".dpv"}}) {
        // Replaces all matches, case-sensitively. Old and new endings are both four characters
        // long, so at + 4 lands just behind the replacement.
        for (std::size_t at = file.find(from); at != std::string::npos; at = file.find(from, at + 4))
            file.replace(at, 4, to);
    }
    return name.substr(0, start) + file;
}

}  // namespace

// Loads a model whose files are encrypted with the caller's key. The model must decrypt and load
// for success; a texture that is missing or does not decrypt is passed over and the model still
// counts as loaded.
bool GFXViewManager::loadEncryptedObject(P3DO* def, const char* key) {
    if (!m_pEngine || !def) return false;
    if (!key) return false;
    if (std::strlen(key) > gfx::kMaxKeyText) {
        logError("GFXViewManager::loadEncryptedObject key longer than %zu characters refused",
                 gfx::kMaxKeyText);
        return false;
    }
    std::lock_guard lk(m_listMutex);
    if (indexOfModel(def) >= 0) return true;

    CStringA folder = def->getFolderPath();
    int notSkinned = 0, vertical = 0;
    modelFlags(def, notSkinned, vertical);

    CStringA modelPath = folder + "\\" + "Neutral.dxv";
    DWORD modelSize = getFileSize(modelPath.GetString());
    std::unique_ptr<char[]> model;
    // Sizes go on as long and int, so anything above 0x7fffffff is refused before the casts could
    // turn it negative.
    if (modelSize > 0 && modelSize <= 0x7fffffff) model = decryptBinary(modelPath, modelSize, key);

    CStringA optimizePath = folder + "\\" + "Optimize.dxv";
    DWORD optimizeSize = getFileSize(optimizePath.GetString());
    // An oversized expression file is treated as absent, and the model is tried without it.
    if (optimizeSize > 0x7fffffff) optimizeSize = 0;

    void* handle = nullptr;
    if (model) {
        char* folderText = const_cast<char*>(folder.GetString());
        // The first try passes the path of the expression file with length 0; the second passes
        // its decrypted contents with their length.
        void* optimizeName = optimizeSize > 0 ? const_cast<char*>(optimizePath.GetString()) : nullptr;
        bool loaded = m_pEngine->load3DObject(model.get(), optimizeName, static_cast<int>(modelSize), 0,
                                              folderText, notSkinned, vertical, 1, &handle);
        if (!loaded) {
            handle = nullptr;
            std::unique_ptr<char[]> optimize;
            bool optimizeOk = true;
            if (optimizeSize > 0) {
                optimize = std::make_unique<char[]>(static_cast<std::size_t>(optimizeSize) + 1);
                CDVCrypto crypto;
                optimizeOk =
                    crypto.DecryptFileToString(dova::resolvePath(optimizePath.GetString()).c_str(),
                                               optimize.get(), reinterpret_cast<const unsigned char*>(key));
            }
            // Expression data that does not decrypt stops the load here, whereas loadObject would
            // go on without it.
            if (optimizeOk &&
                !m_pEngine->load3DObject(model.get(), optimize.get(), static_cast<int>(modelSize),
                                         static_cast<int>(optimize ? optimizeSize : 0), folderText,
                                         notSkinned, vertical, 1, &handle))
                handle = nullptr;
        }
    }
    if (!handle) {
        logDebug("[GFXViewManager::loadObject] Can't load 3DO [%s]", folder.GetString());
        return false;
    }

    int count = m_pEngine->getObjectTextureNum(handle);
    if (count >= 1) {
        // The engine fills one slot per texture; a slot left null is skipped below.
        std::vector<char*> names(static_cast<std::size_t>(count), nullptr);
        m_pEngine->getObjectTextureNameList(handle, names.data());
        for (char* name : names) {
            if (!name) continue;
            // The name comes from the model's data and is about to be joined to the folder. One
            // that would lead out of the folder is logged and skipped, and the remaining textures
            // go on.
            if (!dova::isConfinedRelative(name)) {
                logError("GFXViewManager::loadEncryptedObject texture name [%s] leaves the model folder",
                         name);
                continue;
            }
            CStringA path = folder + "\\" + protectedTextureName(name).c_str();
            DWORD size = getFileSize(path.GetString());
            if (size == 0 || size > 0x7fffffff) continue;
            std::unique_ptr<char[]> texture = decryptBinary(path, size, key);
            if (!texture) continue;
            // The engine gets back the name it listed, not the protected file name that was read.
            m_pEngine->loadObjectTexture(handle, texture.get(), static_cast<int>(size), name);
        }
    }
    m_arr3DO.push_back(def);
    m_arrObjectHandles.push_back(handle);
    return true;
}

bool GFXViewManager::unloadObject(P3DO* def) {
    if (!m_pEngine) return false;
    std::lock_guard lk(m_listMutex);
    int i = indexOfModel(def);
    if (i < 0) return false;
    // An instance was created from this model's handle, so the model stays until the last instance
    // of the definition is released.
    if (hasInstanceOf(def)) {
        logError("GFXViewManager::unloadObject still exist 3DO Instance");
        return false;
    }
    m_pEngine->unload3DObject(m_arrObjectHandles[static_cast<std::size_t>(i)]);
    m_arr3DO.erase(m_arr3DO.begin() + i);
    m_arrObjectHandles.erase(m_arrObjectHandles.begin() + i);
    return true;
}

// The manager lists the view it returns; the caller gives it back through releaseView rather than
// deleting it.
GFXView* GFXViewManager::createView(PScene* scene, CStringA name, float frameRate, HWND window) {
    if (!m_pEngine || !scene) {
        logDebug("[GFXViewManager::createView] pScene is null");
        return nullptr;
    }
    void* handle = nullptr;
    m_pEngine->createView(window, &handle);
    if (!handle) return nullptr;
    auto* view = new GFXView(m_pEngine, handle, name, frameRate, window, scene);
    std::lock_guard lk(m_listMutex);
    m_arrViews.push_back(view);
    m_arrViewHandles.push_back(handle);
    return view;
}

// Takes the pointer by reference and nulls it. A null or unknown view returns false and is left
// untouched.
bool GFXViewManager::releaseView(GFXView*& view) {
    if (!m_pEngine) return false;
    std::lock_guard lk(m_listMutex);
    std::size_t i = 0;
    while (i < m_arrViews.size() && m_arrViews[i] != view) ++i;
    if (i == m_arrViews.size() || !view) return false;
    // Rendering ends first, then the GFXView goes, and the engine view last, so what the GFXView
    // still lets go of, such as sprites, goes while the engine view exists.
    view->stopRender();
    delete view;
    view = nullptr;
    m_pEngine->destroyView(m_arrViewHandles[i]);
    m_arrViews.erase(m_arrViews.begin() + static_cast<std::ptrdiff_t>(i));
    m_arrViewHandles.erase(m_arrViewHandles.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

// The caller must hold m_listMutex. Returns just the views that were running, so that a view
// stopped before a device reset is not started by it.
std::vector<GFXView*> GFXViewManager::stopRunningViews() {
    std::vector<GFXView*> ran;
    for (GFXView* view : m_arrViews)
        if (view->isRunning()) ran.push_back(view);
    for (GFXView* view : m_arrViews) view->stopRender();
    return ran;
}

bool GFXViewManager::setSizeOfViewsBackBuffer(int width, int height) {
    if (!m_pEngine) return false;
    std::lock_guard lk(m_listMutex);
    std::vector<GFXView*> ran = stopRunningViews();
    // The new size is set before resetDevice and while no view renders.
    m_pEngine->setsizeofBackBuffer(width, height);
    m_pEngine->resetDevice();
    for (GFXView* view : ran) view->startRender();
    return true;
}

bool GFXViewManager::isNeedToRefresh() {
    return m_pEngine && m_pEngine->checkDeviceNeedReset();
}

void GFXViewManager::refresh() {
    // Asked before the lock is taken, so a call with nothing to reset does not wait for the lists.
    if (!m_pEngine || !m_pEngine->checkDeviceNeedReset()) return;
    std::lock_guard lk(m_listMutex);
    std::vector<GFXView*> ran = stopRunningViews();
    // The device state is changed only after a reset that returned 0; the views that ran are
    // restarted in either case.
    if (m_pEngine->resetDevice() == 0) m_pEngine->changeStateforDevice(false);
    for (GFXView* view : ran) view->startRender();
}

void GFXViewManager::setGraphicPaths(ST_GRAPHIC_PATHS paths) {
    std::lock_guard lk(g_graphicPathsMutex);
    g_graphicPaths = paths;
}

void GFXViewManager::getGraphicPaths(ST_GRAPHIC_PATHS* paths) {
    if (!paths) return;
    std::lock_guard lk(g_graphicPathsMutex);
    *paths = g_graphicPaths;
}
