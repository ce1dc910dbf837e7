// The view's cameras, lights and sprites.
#include <algorithm>
#include <cstdio>

#include "base/FileApi.h"
#include "base/Path.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"

namespace {

// Removes the item without deleting it and keeps the order of the rest. The caller holds the lock
// of the list; false means the item was not in it.
template <class T>
bool takeOut(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

// Creates the engine camera, gives it the default position and the scene's camera file, and lists
// the wrapper. unloadCamera is its counterpart.
GFXCamera* GFXView::loadCamera(PScene::PComponents::PCamera* def) {
    if (!m_pEngine || !def) return nullptr;
    void* camera = nullptr;
    m_pEngine->createCamera(&camera);
    if (!camera) {
        logDebug("[GFXView::loadCamera] 3D Engine can't create Camera");
        return nullptr;
    }
    if (!m_pScene) {
        logDebug("[GFXView::loadCamera] PScene is null\n");
        // The engine camera exists by now, so this exit has to destroy it.
        m_pEngine->destroyCamera(camera);
        return nullptr;
    }
    CStringA path = m_pScene->getFolderPath() + "\\" + def->getSource();
    auto* position = def->getDefaultPosition();
    // The default position goes in before the camera file is read, so it can't overwrite what the
    // file sets.
    m_pEngine->setCameraPosition(camera, position->getX(), position->getY(), position->getZ());
    m_pEngine->loadCameraInfo(camera, const_cast<char*>(path.GetString()), 0);

    // From here to the log line the path is worked out for the message only; the engine has
    // already been given the unresolved one.
    std::string shown = path.GetString();
    if (dova::fileExists(shown)) shown = dova::resolvePath(shown);
    char current[1024] = {};
    GetCurrentDirectoryA(sizeof current, current);
    logDebug("Loaded camera [%s], curDir [%s]\n", shown.c_str(), current);

    auto* result = new GFXCamera(m_pEngine, camera, def);
    std::lock_guard lk(m_listsMutex);
    m_arrCameras.push_back(result);
    return result;
}

bool GFXView::unloadCamera(GFXCamera* camera) {
    if (!m_pEngine || !camera) return false;
    {
        std::lock_guard lk(m_listsMutex);
        // Taking the camera out of the list under the lock decides who may free it: a second call,
        // or a camera of another view, finds nothing and returns false.
        if (!takeOut(m_arrCameras, camera)) return false;
    }
    m_pEngine->destroyCamera(camera->getHandle());
    // Keeps m_pCamera from pointing at a deleted camera.
    if (m_pCamera == camera) m_pCamera = nullptr;
    delete camera;
    return true;
}

bool GFXView::setCamera(GFXCamera* camera) {
    if (!m_pEngine || !camera) return false;
    m_pCamera = camera;
    m_pEngine->setCameraToView(m_hView, camera->getHandle());
    return true;
}

// The parameter is unused: whichever camera the view has is removed, though it stays loaded until
// unloadCamera.
bool GFXView::removeCamera(GFXCamera*) {
    if (!m_pEngine) return false;
    m_pCamera = nullptr;
    m_pEngine->removeCameraFromView(m_hView);
    return true;
}

GFXLight* GFXView::loadLight(PScene::PComponents::PLight* def) {
    if (!m_pEngine || !def) return nullptr;
    // Tested before createLight, so unlike loadCamera there is no engine object to destroy on this
    // exit.
    if (!m_pScene) return nullptr;
    void* light = nullptr;
    m_pEngine->createLight(2, &light);
    if (!light) return nullptr;
    // Built from the fixed folder "Scenes" and the scene's name, whereas loadCamera starts from
    // the scene's own folder path.
    CStringA path = CStringA("Scenes") + "\\" + m_pScene->getName() + "\\" + def->getSource();
    m_pEngine->loadLightInfo(light, const_cast<char*>(path.GetString()), 0);
    auto* result = new GFXLight(light);
    std::lock_guard lk(m_listsMutex);
    m_arrLights.push_back(result);
    return result;
}

bool GFXView::unloadLight(GFXLight* light) {
    if (!m_pEngine || !light) return false;
    {
        std::lock_guard lk(m_listsMutex);
        if (!takeOut(m_arrLights, light)) return false;
    }
    // The engine light is destroyed through the handle the wrapper holds, so the wrapper is
    // deleted after it.
    m_pEngine->destroyLight(light->getHandle());
    delete light;
    return true;
}

bool GFXView::setLight(GFXLight* light) {
    if (!m_pEngine || !light) return false;
    m_pEngine->setLightToView(m_hView, light->getHandle());
    return true;
}

bool GFXView::removeLight(GFXLight* light) {
    if (!m_pEngine || !light) return false;
    m_pEngine->removeLightFromView(m_hView, light->getHandle());
    return true;
}

// Maps a layer mode to the engine's sprite list: 1 gives 1, 2 gives 0, and any other value, such
// as 3, gives 2.
int GFXView::spriteListOfLayer(int layer) {
    if (layer == 1) return 1;
    if (layer == 2) return 0;
    return 2;
}

// Creates an empty sprite of the given size; sizes and bit counts of zero or less are refused
// before the engine sees them. The view keeps no list of sprites here, so the caller holds the
// result and returns it to releaseSprite.
GFXSprite* GFXView::createSprite(int layer, int sortKey, int width, int height, int bitCount,
                                 bool fullScreen) {
    if (!m_pEngine || width <= 0 || height <= 0 || bitCount <= 0) return nullptr;
    void* sprite = nullptr;
    m_pEngine->createSprite(m_hView, spriteListOfLayer(layer), sortKey, width, height, bitCount, fullScreen,
                            &sprite);
    if (!sprite) return nullptr;
    return new GFXSprite(m_pEngine, sprite, width, height, bitCount);
}

GFXSprite* GFXView::createSprite(int layer, int sortKey, const char* imagePath, bool fullScreen) {
    if (!m_pEngine || !imagePath) return nullptr;
    void* sprite = nullptr;
    m_pEngine->createSprite(m_hView, spriteListOfLayer(layer), sortKey, imagePath, fullScreen, &sprite);
    if (!sprite) return nullptr;
    return new GFXSprite(m_pEngine, sprite);
}

bool GFXView::releaseSprite(GFXSprite* sprite) {
    if (!m_pEngine || !sprite) return false;
    // Needs the handle from the wrapper, so it precedes the delete.
    m_pEngine->removeSprite(m_hView, sprite->getHandle());
    delete sprite;
    return true;
}
