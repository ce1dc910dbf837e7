// Scene loading: a scene document becomes a running view with model instances,
// background, watermark, camera, light and smileys; the built-in scene is the
// fallback when nothing is on screen yet.
#include <cstring>

#include "TessimondInternal.h"
#include "base/Path.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXMenu.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "shell/Log.h"
#include "shell/TessimondManager.h"
#include "shell/Utilities.h"
#include "ui/WinUser.h"
#include "videoinput/PTracker.h"

using dova::shell::equalsNoCase;
using dova::shell::isConfinedName;

// The built-in scene and the watermark picture, embedded at build time.
extern const unsigned char shell_scene_default_171[];
// The array is declared without a bound, so its length has to come from this symbol.
extern const unsigned long shell_scene_default_171_size;
extern const unsigned char shell_watermark_png[];
extern const unsigned long shell_watermark_png_size;

namespace {

CStringA joinBackslash(std::initializer_list<CStringA> parts) {
    CStringA out;
    // A flag marks the first part, rather than a test for empty output, so an empty first part is
    // still followed by a separator: "" and "a" give "\a", while "a" and "b" give "a\b".
    bool first = true;
    for (const CStringA& part : parts) {
        if (!first) out += "\\";
        out += part;
        first = false;
    }
    return out;
}

}  // namespace

PScene::PView* CTessimondManager::getOutputView(PScene* scene) {
    if (!scene || scene->getOutputList()->GetSize() < 1 || scene->getViewList()->GetSize() < 1)
        return nullptr;
    // Only the first output counts. Its view is looked up by name, ignoring case, and null comes
    // back when no view has that name, so callers must be ready for a scene without an output
    // view.
    const CStringA wanted = (*scene->getOutputList())[0]->getView();
    CArray<PScene::PView*, PScene::PView*>* views = scene->getViewList();
    for (INT_PTR i = 0; i < views->GetSize(); ++i)
        if (equalsNoCase((*views)[i]->getName(), wanted)) return (*views)[i];
    return nullptr;
}

PScene::PObject* CTessimondManager::findSceneObject(PScene* scene, PScene::PView::PObject* viewObject) {
    if (!scene || !viewObject) return nullptr;
    CArray<PScene::PObject*, PScene::PObject*>* objects = scene->getObjectList();
    // Searched from the end, so the last of several objects with the same name is the one used.
    for (auto i = objects->GetSize(); i-- > 0;)
        if (equalsNoCase((*objects)[i]->getName(), viewObject->getName())) return (*objects)[i];
    return nullptr;
}

PScene::PComponents::PPosition* CTessimondManager::findScenePosition(PScene* scene,
                                                                     PScene::PView::PObject* viewObject) {
    if (!scene || !viewObject) return nullptr;
    const CStringA wanted = viewObject->getPosition()->getName();
    CArray<PScene::PComponents::PPosition*, PScene::PComponents::PPosition*>* positions =
        scene->getComponents()->getPositionList();
    // Position names must match in case as well, unlike the view and object names above: "Head"
    // does not find "head". Here too the last of several equal names wins.
    for (auto i = positions->GetSize(); i-- > 0;)
        if (std::strcmp((*positions)[i]->getName().GetString(), wanted.GetString()) == 0)
            return (*positions)[i];
    return nullptr;
}

// Gives root\avatars\source\3DO.xml. The source is joined as it stands, so load3DO checks it with
// isConfinedName before calling this.
CStringA CTessimondManager::get3DOXmlPath(const GFXViewManager::ST_GRAPHIC_PATHS& paths,
                                          const CStringA& source) {
    return joinBackslash(
        {CStringA(paths.szRootPath), CStringA(paths.szAvatarsPath), source, CStringA("3DO.xml")});
}

CStringA CTessimondManager::getSceneFilePath(PScene* scene) {
    if (!scene) return CStringA();
    return joinBackslash({scene->getFolderPath(), scene->getFileName()});
}

CStringA CTessimondManager::getSceneXmlPath(const CStringA& folder) {
    return joinBackslash({folder, CStringA("Scene.xml")});
}

// Parses and loads the new scene while the old one still runs, then unloads the old one, swaps the
// scenes and builds the new view. A file that can't be parsed leaves a running scene as it was.
// Models that fail to load do not stop the change: the result tells whether a view exists at the
// end. The scene mutex is held throughout, so startVideoInput can't replace the input meanwhile.
bool CTessimondManager::loadScene(const std::wstring& sceneFile, HWND window,
                                  GFXViewManager::ST_GRAPHIC_PATHS* paths) {
    logTrace("[CTessimondManager::loadScene] Enter");
    bool result = false;
    {
        std::unique_lock scene(m_sceneMutex);
        if (!m_pNextScene) {
            logError("[CTessimondManager] Not init Tessimond yet!");
            return false;
        }
        std::string file = toNarrowString(sceneFile);
        logTrace("[CTessimondManager::loadScene] parseSceneXML:%s", file.c_str());
        // After an earlier load this still holds the scene that was swapped out, so it is emptied
        // before parsing.
        m_pNextScene->removeAll();
        bool parsed = PXML::parseSceneXML(m_pNextScene, CStringA(file.c_str()));
        logTrace("[CTessimondManager::loadScene] parseSceneXML result:%d", parsed ? 1 : 0);
        if (!parsed && !m_pView) {
            logTrace("[CTessimondManager::loadScene] getCurGFXView  == NULL");
            const std::string folder = dova::joinPath(dova::appRoot(), "Scenes");
            dova::createDirectories(folder);
            const std::string builtIn = dova::joinPath(folder, "Scene_Default.xml");
            // The parser takes a path, so the embedded scene is first written to a file. It is
            // parsed by its full path, while the relative name is the one remembered in
            // m_sCurrentSceneFile.
            dova::writeFileAtomic(builtIn,
                                  std::string_view(reinterpret_cast<const char*>(shell_scene_default_171),
                                                   shell_scene_default_171_size));
            file = "Scenes\\Scene_Default.xml";
            m_pNextScene->removeAll();
            parsed = PXML::parseSceneXML(m_pNextScene, CStringA(builtIn.c_str()));
        }
        if (!parsed) {
            logError("[CTessimondManager] Parse SceneXML [%s] failed!", file.c_str());
            return false;
        }

        if (g_pGFXViewManager && paths) {
            // Must come before load3DO, which reads these paths back through getGraphicPaths to
            // find each model.
            GFXViewManager::setGraphicPaths(*paths);
            logTrace("[CTessimondManager::loadScene] g_pGFXViewManager->setGraphicPaths(%d)", 1);
        }
        m_hViewWindow = window;
        if (window) {
            RECT rc{};
            ::GetClientRect(window, &rc);
            m_nBackBufferWidth = rc.right - rc.left;
            m_nBackBufferHeight = rc.bottom - rc.top;
        }

        logTrace("[CTessimondManager::loadScene] bResult && load3DO");
        // The new models gather in their own list, because m_arrCurrent3DOs still belongs to the
        // scene on screen and unloadScene deletes what is in it.
        const bool loaded = load3DO(m_pNextScene, g_pGFXViewManager, &m_arrNext3DOs);
        if (loaded && m_pSmoothings) {
            logTrace("[CTessimondManager::loadScene] load smoothing");
            const std::string smoothing = dova::joinPath(dova::appRoot(), m_sSmoothingFile);
            if (!PXML::parseSmoothingsXML(m_pSmoothings, CStringA(smoothing.c_str())))
                logError("[CTessimondManager] Parse SmoothingsXML [%s] failed!", m_sSmoothingFile.c_str());
        } else if (!loaded) {
            logError("[CTessimondManager] load3DO failed!");
        }

        logTrace("[CTessimondManager::loadScene] create view");
        PScene::PView* outputView = nullptr;
        if (g_pGFXViewManager && g_pGFXViewManager->isInitialized()) {
            logTrace("[CTessimondManager::loadScene] unload scene");
            // Unloading must come before the swap: setTrackingListeners looks at m_pCurrentScene
            // to find which instances were listening, so that must still be the old scene.
            unloadScene();
            std::swap(m_pCurrentScene, m_pNextScene);
            // A scene without objects has nothing to load and is remembered as well.
            PScene::PView* parsedView = getOutputView(m_pCurrentScene);
            if (loaded || (parsedView && parsedView->getObjectList()->GetSize() == 0))
                m_sCurrentSceneFile = toWideString(file);
            outputView = getOutputView(m_pCurrentScene);
            if (outputView)
                setView(g_pGFXViewManager->createView(m_pCurrentScene, outputView->getName(),
                                                      outputView->getFrameRate(), window));
            result = m_pView != nullptr;
        }

        logTrace("[CTessimondManager::loadScene] load background");
        if (m_pView && outputView) {
            // Cleared first, so that only a matching background of type INPUT turns the video
            // background on. The flag takes effect further down, in enableVideoBackground, once
            // the view is running.
            m_bVideoBackground = false;
            const CStringA backgroundName = outputView->getBackground()->getName();
            logTrace("[CTessimondManager] Background name[%s]", backgroundName.GetString());
            auto* backgrounds = m_pCurrentScene->getComponents()->getBackgroundList();
            for (INT_PTR i = 0; i < backgrounds->GetSize(); ++i) {
                PScene::PComponents::PBackground* background = (*backgrounds)[i];
                logTrace("[CTessimondManager] list Background name[%s]", background->getName().GetString());
                if (!equalsNoCase(background->getName(), backgroundName)) continue;
                const CStringA type = background->getType();
                if (equalsNoCase(type, CStringA("IMAGE")) || equalsNoCase(type, CStringA("FLASH"))) {
                    // A refused name leaves the view without this picture, and the search still
                    // ends, as the background named by the view was found.
                    if (isConfinedName(background->getSource(), "Background")) {
                        const CStringA path =
                            joinBackslash({m_pCurrentScene->getFolderPath(), background->getSource()});
                        if (equalsNoCase(type, CStringA("IMAGE"))) {
                            logTrace("[CTessimondManager] right Background full name[%s]", path.GetString());
                            m_pView->setBackgroundImage(path.GetString());
                        } else {
                            m_pView->setBackgroundFlash(path.GetString());
                        }
                    }
                    break;
                }
                if (equalsNoCase(type, CStringA("INPUT"))) {
                    m_bVideoBackground = true;
                    break;
                }
            }
        }

        logTrace("[CTessimondManager::loadScene] start view");
        if (m_pView) {
            // Rendering starts here, so the watermark, models, camera, light and smileys below are
            // added to a view that is already running.
            m_pView->startRender();
            // A view that started is no fault: the line stays in the log, off the console.
            logDebug("[CTessimondManager::loadScene] View started!");
        } else {
            logError("[CTessimondManager::loadScene] View can't be created");
        }

        logTrace("[CTessimondManager::loadScene] Add watermark");
        if (m_pView) {
            m_pWaterMarkMenu = m_pView->createGFXMenuOnWaterMark();
            if (m_pWaterMarkMenu) {
                RECT rc{};
                // Without a window the rectangle stays all zero; watermarkPlace then skips both
                // 4:3 corrections and returns the plain offsets.
                if (window) ::GetClientRect(window, &rc);
                const POINT at = watermarkPlace(rc);
                m_pWaterMarkMenu->addGFXButton(shell_watermark_png,
                                               static_cast<int>(shell_watermark_png_size), nullptr, 0, at.x,
                                               at.y, kWatermarkWidth, kWatermarkHeight, 0);
            }
        }

        if (m_pView) {
            // Ownership moves by copying the pointers and then clearing the first list without
            // deleting anything. Each model is then in one list only, and unload3DO will delete it
            // once.
            for (INT_PTR i = 0; i < m_arrNext3DOs.GetSize(); ++i) m_arrCurrent3DOs.Add(m_arrNext3DOs[i]);
            m_arrNext3DOs.RemoveAll();
            create3DOToView(g_pGFXViewManager, m_pView, m_pCurrentScene, outputView, &m_arrCurrent3DOs,
                            m_pSmoothings, &m_arrInstances);
        }

        m_pRegisteredTracker.store(m_pTracker);
        // unloadScene took the old instances off the tracker but kept the flag, so the new ones
        // are connected again if listeners were on before. This has to follow create3DOToView,
        // which fills m_arrInstances.
        setTrackingListeners(m_bListenersRegistered, m_pTracker);
        logTrace("[CTessimondManager::loadScene] enableVideoBackground");
        enableVideoBackground(m_bVideoBackground, m_pVideoInput);

        logTrace("[CTessimondManager::loadScene] setup camera");
        createCameraToView(m_pView, m_pCurrentScene, m_pCamera);
        // Gives the new camera the window's aspect ratio and the default position from its
        // definition.
        setCameraForView(false);
        // A scene without models has no first object, hence the test.
        if (GFX3DObject* first = getFirst3DObject())
            logDebug("[loadScene] Object[%s] - Radius %lf", first->get3DODef()->getName().GetString(),
                     double(first->getRadius()));

        logTrace("[CTessimondManager::loadScene] setup light");
        createLightToView(m_pView, m_pCurrentScene, m_pLight);

        logTrace("[CTessimondManager::loadScene] loadSmileys");
        loadSmileys(m_pEmoteRunner, m_pView, getTrackedObject(), m_pCurrentScene, &m_arrSmileysList,
                    m_pSmoothings, &m_arrSmileyHandles);

        logTrace("[CTessimondManager::loadScene] applyCalibrateFlash");
        logDebug("[CTessimondManager] Loaded Scene [%s]\n", file.c_str());
    }
    logTrace("[CTessimondManager::loadScene] exit");
    return result;
}

bool CTessimondManager::load3DO(PScene* scene, GFXViewManager* viewManager, P3DOList* list) {
    PScene::PView* outputView = getOutputView(scene);
    if (!scene || !viewManager || !list || !outputView) return false;
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    GFXViewManager::getGraphicPaths(&paths);
    bool result = false;
    auto* viewObjects = outputView->getObjectList();
    for (INT_PTR i = 0; i < viewObjects->GetSize(); ++i) {
        PScene::PObject* sceneObject = findSceneObject(scene, (*viewObjects)[i]);
        if (!sceneObject) continue;
        const CStringA source = sceneObject->getSource();
        // Several objects may share one source, and it is loaded once: two objects with the source
        // "Cat" add one model, from which create3DOToView later makes two instances.
        bool known = false;
        for (INT_PTR k = 0; k < list->GetSize() && !known; ++k)
            known = equalsNoCase((*list)[k]->getName(), source);
        if (known) continue;
        if (!isConfinedName(source, "Object")) continue;
        const CStringA path = get3DOXmlPath(paths, source);
        P3DO* object = new P3DO();
        if (!PXML::parse3DOXML(object, path)) {
            logError("[CTessimondManager] Parse 3DOXML [%s] failed!", path.GetString());
            delete object;
            continue;
        }
        // create3DOToView and isTrackingObject find a model by comparing its name with an object's
        // source, so the name is set to the source whatever the model's own file says.
        object->setName(source);
        result = viewManager->loadObject(object);
        if (result) {
            list->Add(object);
        } else {
            logError("[CTessimondManager] loadObject 3DO [%s] failed!", path.GetString());
            delete object;
        }
    }
    return result;
}

// Deletes each model in the list, even without a view manager or when unloadObject fails; the
// result only reports such cases, and is false for an empty list too. The instances made from
// these models must be gone before.
bool CTessimondManager::unload3DO(GFXViewManager* viewManager, P3DOList* list) {
    if (!list) return false;
    bool result = list->GetSize() > 0;
    for (auto i = list->GetSize(); i-- > 0;) {
        if (!viewManager || !viewManager->unloadObject((*list)[i])) result = false;
        delete (*list)[i];
    }
    list->RemoveAll();
    return result;
}

// Makes one instance for each object of the output view and adds it to the view. An object without
// a loaded model or an instance is passed over and turns the result false, while the rest are
// still created. A view without objects gives false as well.
bool CTessimondManager::create3DOToView(GFXViewManager* viewManager, GFXView* view, PScene* scene,
                                        PScene::PView* outputView, P3DOList* list, PSmoothings* smoothings,
                                        std::vector<GFX3DObject*>* instances) {
    logDebug("CTessimondManager:create3DOToView ...");
    if (!view || !viewManager || !outputView || !list || !scene || !instances) return false;
    auto* viewObjects = outputView->getObjectList();
    bool result = viewObjects->GetSize() > 0;
    const std::string face = toNarrowString(m_sFacePath);
    for (INT_PTR i = 0; i < viewObjects->GetSize(); ++i) {
        PScene::PView::PObject* viewObject = (*viewObjects)[i];
        PScene::PObject* sceneObject = findSceneObject(scene, viewObject);
        P3DO* object = nullptr;
        for (INT_PTR k = 0; sceneObject && k < list->GetSize() && !object; ++k)
            if (equalsNoCase((*list)[k]->getName(), sceneObject->getSource())) object = (*list)[k];
        if (!sceneObject || !object) {
            result = false;
            continue;
        }
        GFX3DObject* instance = viewManager->createGFX3DObjectInstance(object->getName(), object, smoothings);
        if (!instance) {
            result = false;
            continue;
        }
        if (PScene::PComponents::PPosition* position = findScenePosition(scene, viewObject)) {
            P3DO::PPositioning::PRootOffset* root = object->getPositioning()->getRootOffset();
            auto* offset = position->getOffset();
            // The two sources are mixed on purpose: the offset comes from the scene's position,
            // the scale and the root offset from the model. Without a matching position the
            // instance keeps the values it was created with.
            instance->setPositioningOffset(offset->getX(), offset->getY(), offset->getZ(), root->getScale());
            instance->setPositioningRootOffset(root->getX(), root->getY(), root->getZ());
            logDebug("Set offset: %lf, %lf, %lf, %lf", double(offset->getX()), double(offset->getY()),
                     double(offset->getZ()), double(root->getScale()));
        }
        if (!face.empty()) instance->applyFace(face.c_str());
        view->addGFX3DObject(instance, 0);
        // The view and this list now both refer to the instance; remove3DObjectsFromView takes it
        // out of both and releases it.
        instances->push_back(instance);
    }
    return result;
}

// Takes the running scene apart from the listeners inwards and releases the view last. It returns
// false when there is no view, so calling it again is harmless. loadScene and uninitialize call it
// with the scene mutex held.
bool CTessimondManager::unloadScene() {
    if (!m_pView) return false;
    // The menu was created by the view that is about to be released, so the pointer is dropped
    // first.
    m_pWaterMarkMenu = nullptr;
    // No tracking result may reach an instance, the manager's sprite or a smiley while
    // they go: every listener leaves the tracker first.
    PTracker* registered = m_pRegisteredTracker.load();
    if (registered) registered->removeAllTrackingEventListener();
    releasePoints();
    // Rendering stops before anything it draws is removed.
    m_pView->stopRender();
    // setTrackingListeners stores false in the flag, but this is only a pause between scenes. The
    // old value is put back so that loadScene can connect the next instances.
    const bool registeredFlag = m_bListenersRegistered;
    setTrackingListeners(false, registered);
    m_bListenersRegistered = registeredFlag;
    // Kept for the same reason: enableVideoBackground(false) overwrites the flag, and
    // startVideoInput reads it later to decide whether a new input becomes the background.
    const bool videoBackground = m_bVideoBackground;
    enableVideoBackground(false, m_pVideoInput);
    m_pView->setBackgroundVideoInput(nullptr);
    m_bVideoBackground = videoBackground;

    logDebug("[CTessimondManager] unloadSmileys ...");
    unloadSmileys(m_pEmoteRunner, &m_arrSmileysList, &m_arrSmileyHandles);
    removeCameraFromView();
    removeLightFromView();
    // Instances go before the models they were made from, which the next call deletes. These
    // removals all need m_pView, so they come before setView(nullptr).
    remove3DObjectsFromView();
    unload3DO(g_pGFXViewManager, &m_arrCurrent3DOs);
    logDebug("start releaseView");
    // The local copy lets m_pView become null before the view is released, so the member does not
    // point to a released view.
    GFXView* view = m_pView;
    setView(nullptr);
    if (g_pGFXViewManager) g_pGFXViewManager->releaseView(view);
    logDebug("end releaseView");
    return true;
}

bool CTessimondManager::createCameraToView(GFXView* view, PScene* scene, GFXCamera*& camera) {
    PScene::PView* outputView = getOutputView(scene);
    if (!view || !outputView) return false;
    const CStringA wanted = outputView->getCamera()->getName();
    auto* cameras = scene->getComponents()->getCameraList();
    for (INT_PTR i = 0; i < cameras->GetSize(); ++i) {
        PScene::PComponents::PCamera* def = (*cameras)[i];
        if (!equalsNoCase(def->getName(), wanted)) continue;
        // A refused or unloadable definition is passed over, and a later one with the same name
        // still gets its chance.
        if (!isConfinedName(def->getSource(), "Camera")) continue;
        logTrace("[CTessimondManager::createCameraToView] loadCamera");
        GFXCamera* loaded = view->loadCamera(def);
        if (!loaded) continue;
        // Stored before setCamera, so that removeCameraFromView can still unload the camera if
        // setting it fails. When no definition loads, the caller's pointer is left as it was.
        camera = loaded;
        return view->setCamera(loaded);
    }
    return false;
}

void CTessimondManager::removeCameraFromView() {
    if (!m_pView || !m_pCamera) return;
    // Unloading is tried only after the removal succeeded, and the pointer is cleared only when
    // both did; otherwise the camera is kept. removeLightFromView clears its pointer whatever the
    // results.
    if (m_pView->removeCamera(m_pCamera) && m_pView->unloadCamera(m_pCamera)) m_pCamera = nullptr;
}

bool CTessimondManager::createLightToView(GFXView* view, PScene* scene, GFXLight*& light) {
    PScene::PView* outputView = getOutputView(scene);
    if (!view || !outputView) return false;
    const CStringA wanted = outputView->getLight()->getName();
    auto* lights = scene->getComponents()->getLightList();
    for (INT_PTR i = 0; i < lights->GetSize(); ++i) {
        PScene::PComponents::PLight* def = (*lights)[i];
        if (!equalsNoCase(def->getName(), wanted)) continue;
        if (!isConfinedName(def->getSource(), "Light")) continue;
        GFXLight* loaded = view->loadLight(def);
        if (!loaded) continue;
        light = loaded;
        return view->setLight(loaded);
    }
    return false;
}

void CTessimondManager::removeLightFromView() {
    if (!m_pView || !m_pLight) return;
    m_pView->removeLight(m_pLight);
    m_pView->unloadLight(m_pLight);
    m_pLight = nullptr;
}

void CTessimondManager::remove3DObjectsFromView() {
    for (auto i = m_arrInstances.size(); i-- > 0;) {
        GFX3DObject* instance = m_arrInstances[i];
        // The instance leaves the view before it is released, so the view does not hold a released
        // object.
        if (m_pView) m_pView->removeGFX3DObject(instance);
        if (g_pGFXViewManager) g_pGFXViewManager->releaseGFX3DObjectInstance(instance);
    }
    m_arrInstances.clear();
}

void CTessimondManager::enableVideoBackground(bool enable, PVideoInput* input) {
    if (!enable) {
        if (m_pView) m_pView->enableVideoBackground(false);
    } else if (input) {
        if (m_pView) {
            m_pView->setBackgroundVideoInput(input);
            m_pView->enableVideoBackground(true);
        }
    } else {
        logError("[CTessimondManager] Please input PVideoInput when enabling video bg.");
    }
    // Stored even when there is no view or input yet: startVideoInput reads the flag and connects
    // its new input to the view if it is set.
    m_bVideoBackground = enable;
}

void CTessimondManager::showAll3DObjects() {
    for (GFX3DObject* instance : m_arrInstances) instance->setVisible(true);
}

void CTessimondManager::hideAll3DObjects() {
    for (GFX3DObject* instance : m_arrInstances) instance->setVisible(false);
}

// Places the first model in one of two ways. With ownOffset it uses the model's own offset and
// scale, and returns null although it did its work. Otherwise it uses the position the scene gives
// the view's first object, with the model's root scale, and returns that position; null then means
// that nothing was changed.
PScene::PComponents::PPosition* CTessimondManager::applyObjectOffset(bool ownOffset) {
    GFX3DObject* first = getFirst3DObject();
    if (!first || !first->get3DODef()) return nullptr;
    P3DO::PPositioning* positioning = first->get3DODef()->getPositioning();
    if (ownOffset) {
        auto* offset = positioning->getOffset();
        first->setPositioningOffset(offset->getX(), offset->getY(), offset->getZ(), offset->getSZ());
        return nullptr;
    }
    PScene::PView* outputView = getOutputView(m_pCurrentScene);
    if (!outputView || outputView->getObjectList()->GetSize() < 1) return nullptr;
    PScene::PComponents::PPosition* position =
        findScenePosition(m_pCurrentScene, (*outputView->getObjectList())[0]);
    if (position) {
        auto* offset = position->getOffset();
        first->setPositioningOffset(offset->getX(), offset->getY(), offset->getZ(),
                                    positioning->getRootOffset()->getScale());
    }
    return position;
}

bool CTessimondManager::showBigHeadPart(const char* partName) {
    GFX3DObject* first = getFirst3DObject();
    if (!first || !first->get3DODef() || !first->get3DODef()->getBigHead()) return false;
    // The single part is shown at the model's own offset instead of its place in the scene;
    // restoreAllParts puts the scene's offset back. A model without a big head is refused before
    // anything moves.
    applyObjectOffset(true);
    return first->showPart(partName);
}

bool CTessimondManager::restoreAllParts() {
    GFX3DObject* first = getFirst3DObject();
    if (!first) return false;
    applyObjectOffset(false);
    return first->restoreAllPart();
}

void CTessimondManager::setCameraForView(bool bigHead) {
    // The big head view uses the fixed aspect ratio, for which the mode is ignored; the normal
    // view uses mode 1, the camera's own default position.
    setCameraMode(bigHead ? 0 : 1, bigHead);
}

void CTessimondManager::setCameraMode(int mode, bool fixedAspect) {
    if (!m_pCamera) return;
    if (fixedAspect) {
        m_pCamera->setAspectRatio(1.5f);
        m_pCamera->setPosition(0, 0, -150);
        return;
    }
    RECT rc{};
    if (m_hViewWindow) ::GetClientRect(m_hViewWindow, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    // A 1280x720 client gives about 1.78. Without a window, or with a client of no height, the
    // ratio is left as it was instead of dividing by zero.
    if (height > 0) m_pCamera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
    // Mode 1 needs a camera definition to read the position from; without one, or in another mode,
    // the camera goes to the same place as in the fixed case.
    if (mode == 1 && m_pCamera->getCameraDef()) {
        auto* position = m_pCamera->getCameraDef()->getDefaultPosition();
        m_pCamera->setPosition(position->getX(), position->getY(), position->getZ());
    } else {
        m_pCamera->setPosition(0, 0, -150);
    }
}

bool CTessimondManager::captureImage(const std::wstring& file, int width, int height) {
    if (!m_pView) return false;
    const CStringA path(toNarrowString(file).c_str());
    // Both sizes must be positive to count: 640 by 0 is taken as no size at all, and the view's
    // own 2D width and height are used instead.
    if (width > 0 && height > 0) return m_pView->captureImage(path, width, height);
    return m_pView->captureImage(path, m_pView->get2DViewWidth(), m_pView->get2DViewHeight());
}
