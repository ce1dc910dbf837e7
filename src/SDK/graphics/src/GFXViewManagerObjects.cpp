// The manager's 3D object instances and their animations.
#include <cstring>
#include <memory>
#include <string>

#include "base/Path.h"
#include "dvcrypt/DVCrypto.h"
#include "engine/GraphicsPrimitiveInterface.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXAnimation.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"

namespace {

// A protected animation keeps its source name with ".x" -> ".dav", in the file name only
// (a folder named like "a.xfiles" is not touched).
std::string protectedAnimationPath(const std::string& path) {
    // Example: "a.xfiles\\run.x" becomes "a.xfiles\\run.dav", because the search starts behind the
    // last separator.
    std::size_t cut = path.find_last_of("\\/");
    std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    std::string file = path.substr(start);
    // The two characters ".x" grow to the four of ".dav", so the search goes on at + 4, behind the
    // inserted text.
    for (std::size_t at = file.find(".x"); at != std::string::npos; at = file.find(".x", at + 4))
        file.replace(at, 2, ".dav");
    return path.substr(0, start) + file;
}

}  // namespace

// Reads m_arrInstances without locking; unloadObject calls it with m_listMutex already held. The
// i-- > 0 form counts down an unsigned index and ends at once on an empty list.
bool GFXViewManager::hasInstanceOf(P3DO* def) const {
    for (std::size_t i = m_arrInstances.size(); i-- > 0;)
        if (m_arrInstances[i] && m_arrInstances[i]->get3DODef() == def) return true;
    return false;
}

// Copies the engine object and lists the copy under def. If def is listed already, lookups keep
// finding the earlier entry, since indexOfModel returns the first match.
bool GFXViewManager::duplicate3DObject(GFX3DObject* source, P3DO* def) {
    if (!m_pEngine || !source || !source->getObjectHandle()) return false;
    void* copy = nullptr;
    m_pEngine->copy3DObject(source->getObjectHandle(), &copy);
    if (!copy) return false;
    std::lock_guard lk(m_listMutex);
    m_arr3DO.push_back(def);
    m_arrObjectHandles.push_back(copy);
    return true;
}

// The definition must have been loaded, or null is returned. The new object carries two handles,
// the shared model's and its own instance's, and stays listed until releaseGFX3DObjectInstance
// deletes it.
GFX3DObject* GFXViewManager::createGFX3DObjectInstance(CStringA name, P3DO* def, PSmoothings* smoothings) {
    if (!m_pEngine) return nullptr;
    std::lock_guard lk(m_listMutex);
    int i = indexOfModel(def);
    if (i < 0) return nullptr;
    void* object = m_arrObjectHandles[static_cast<std::size_t>(i)];
    void* instance = nullptr;
    m_pEngine->create3DObjectInstance(object, &instance);
    if (!instance) return nullptr;
    auto* created = new GFX3DObject(m_pEngine, object, instance, name, def, smoothings);
    m_arrInstances.push_back(created);
    m_arrInstanceHandles.push_back(instance);
    return created;
}

GFX3DObject* GFXViewManager::createGFX3DObjectInstanceWithAFace(CStringA name, P3DO* def,
                                                                PSmoothings* smoothings,
                                                                const char* faceName) {
    GFX3DObject* created = createGFX3DObjectInstance(name, def, smoothings);
    // Runs after the creating call has released the list lock. A null faceName gives the plain
    // instance.
    if (created && faceName) created->applyFace(faceName);
    return created;
}

bool GFXViewManager::releaseGFX3DObjectInstance(GFX3DObject*& object) {
    if (!m_pEngine) return false;
    std::lock_guard lk(m_listMutex);
    std::size_t i = 0;
    while (i < m_arrInstances.size() && m_arrInstances[i] != object) ++i;
    if (i == m_arrInstances.size() || !object) return false;
    // A view of this manager that still shows the object lets it go first, so that no view
    // keeps a deleted object in its list nor the engine a destroyed instance in its view.
    for (GFXView* view : m_arrViews)
        if (view->has3DObject(object)) view->removeGFX3DObject(object);
    // The engine instance goes before the wrapper is deleted, because the model handle is still
    // read from the object.
    m_pEngine->destroy3DObjectInstance(object->getObjectHandle(), m_arrInstanceHandles[i]);
    delete object;
    object = nullptr;
    m_arrInstances.erase(m_arrInstances.begin() + static_cast<std::ptrdiff_t>(i));
    m_arrInstanceHandles.erase(m_arrInstanceHandles.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

// Finds an animation the object already holds; findAnimation leaves the pointer null when there is
// none.
GFXAnimation* GFXViewManager::getAnimation(CStringA name, GFX3DObject* object) {
    if (!object) return nullptr;
    GFXAnimation* animation = nullptr;
    object->findAnimation(name.GetString(), &animation);
    return animation;
}

// Adds a new animation to the object. A name it already holds returns null instead of the existing
// animation, which getAnimation gives. With a key, the path is changed to the protected name
// before anything is read.
GFXAnimation* GFXViewManager::loadAnimation(CStringA name, GFX3DObject* object, const char* key) {
    if (!object || getAnimation(name, object)) return nullptr;
    std::string path = object->getAnimationSourcePath(name.GetString()).str();
    if (key) path = protectedAnimationPath(path);
    if (!m_pEngine) return nullptr;
    if (path.empty()) return nullptr;
    if (key && std::strlen(key) > gfx::kMaxKeyText) {
        logError("GFXViewManager::loadAnimation key longer than %zu characters refused", gfx::kMaxKeyText);
        return nullptr;
    }
    void* handle = nullptr;
    std::string resolved = dova::resolvePath(path);
    if (key) {
        // With a key the protected file's path is tried first; only when that yields no handle is
        // the file decrypted here and passed as text, with the two flags swapped from 0, 1 to 1,
        // 0.
        if (!m_pEngine->load3DAnimation(object->getObjectHandle(), resolved.data(), 0, 1, &handle))
            handle = nullptr;
        if (!handle) {
            DWORD size = getFileSize(path.c_str());
            if (size > 0 && size <= 0x7fffffff) {
                // The trailing () zeroes the buffer, and the extra byte keeps the text terminated
                // even when it fills the whole file size.
                std::unique_ptr<char[]> text(new char[static_cast<std::size_t>(size) + 1]());
                CDVCrypto crypto;
                // A failed decryption skips the engine call and leaves handle null from before.
                if (crypto.DecryptFileToString(resolved.c_str(), text.get(),
                                               reinterpret_cast<const unsigned char*>(key)) &&
                    !m_pEngine->load3DAnimation(object->getObjectHandle(), text.get(), 1, 0, &handle))
                    handle = nullptr;
            }
        }
    } else if (!m_pEngine->load3DAnimation(object->getObjectHandle(), resolved.data(), 0, 1, &handle)) {
        // A plain animation file is the engine's binary form.
        handle = nullptr;
    }
    if (!handle) return nullptr;
    auto* animation = new GFXAnimation(m_pEngine, handle, name, CStringA(path.c_str()));
    object->addAnimation(animation);
    return animation;
}

bool GFXViewManager::unloadAnimation(CStringA name, GFX3DObject* object) {
    GFXAnimation* animation = getAnimation(name, object);
    // getAnimation returns null for a null object, so this check also covers the uses of object
    // below.
    if (!m_pEngine || !animation) return false;
    // The engine lets go first, then the object's list, and the delete comes last, since both
    // earlier steps still use the animation.
    m_pEngine->unload3DAnimation(object->getObjectHandle(), animation->getAnimationHandle());
    object->removeAnimation(animation);
    delete animation;
    return true;
}
