// GFXViewManager: the graphics manager's entry object and the only door to the 3D
// engine. It creates the engine, loads model folders (plain, ".dat" protected or keyed
// packages), creates and releases render views, resizes the back buffers of all views,
// recovers the device after a loss and keeps the process-wide table of content folders.
//
// The manager's lists have their own lock, so the user-interface thread and the smiley
// player may call it at once; model folders are worked on under gfx::modelFolderMutex().
#pragma once

#include <mutex>
#include <vector>

#include "base/Win32Types.h"
#include "cstringa/CStringA.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmoothings.h"

class GraphicsPrimitiveInterface;
class GFX3DObject;
class GFXAnimation;
class GFXView;

class GFXViewManager {
public:
    // Five content folders, one table per process (1300 bytes, copied whole).
    struct ST_GRAPHIC_PATHS {
        char szRootPath[260];
        char szAvatarsPath[260];
        char szScenesPath[260];
        char szSmileysPath[260];
        char szMyFacesPath[260];
    };

    // Creates the engine (not yet initialised) and resets the content folders.
    GFXViewManager();
    // Uses an engine the caller keeps (tests); the manager does not delete it.
    explicit GFXViewManager(GraphicsPrimitiveInterface* engine);
    // Deletes an engine it created. Models, instances and views are the callers' to release first.
    virtual ~GFXViewManager();

    bool initialize();
    bool isInitialized() const { return m_bInitialized; }
    GraphicsPrimitiveInterface* getEngine() const { return m_pEngine; }

    // Models, keyed by the caller's definition (kept alive by the caller while loaded).
    bool loadObject(P3DO* def);
    bool loadEncryptedObject(P3DO* def, const char* key);
    bool unloadObject(P3DO* def);
    bool isLoaded(P3DO* def);
    void* getObjectHandle(P3DO* def);
    // Registers the engine's copy of source's model under def (no check whether def is loaded).
    bool duplicate3DObject(GFX3DObject* source, P3DO* def);

    // Instances of loaded models; released only through the manager.
    GFX3DObject* createGFX3DObjectInstance(CStringA name, P3DO* def, PSmoothings* smoothings);
    // The same with a photo-built face applied (GFX3DObject::applyFace).
    GFX3DObject* createGFX3DObjectInstanceWithAFace(CStringA name, P3DO* def, PSmoothings* smoothings,
                                                    const char* faceName);
    // Destroys the engine instance, deletes the object and clears the caller's pointer.
    bool releaseGFX3DObjectInstance(GFX3DObject*& object);

    // Animations of an instance's model (names compare without case).
    GFXAnimation* getAnimation(CStringA name, GFX3DObject* object);
    // Null for a null object, a name already loaded on it, no engine or nothing loaded.
    // With a key (also an empty one) the file is the ".dav" form: first the engine's plain
    // binary animation, else animation text protected with the key.
    GFXAnimation* loadAnimation(CStringA name, GFX3DObject* object, const char* key);
    bool unloadAnimation(CStringA name, GFX3DObject* object);

    // Views.
    GFXView* createView(PScene* scene, CStringA name, float frameRate, HWND window);
    bool releaseView(GFXView*& view);

    // Back buffers and device: the views' render threads are stopped around the change
    // and exactly those that ran are started again.
    bool setSizeOfViewsBackBuffer(int width, int height);
    bool isNeedToRefresh();
    void refresh();

    static void setGraphicPaths(ST_GRAPHIC_PATHS paths);
    static void getGraphicPaths(ST_GRAPHIC_PATHS* paths);

    // The plain content of folder\name.dat, decrypted in memory (nothing in clear is ever
    // written to disk); false when there is no such file or it does not decrypt (logged),
    // and when the folder has a plain folder\name.x of its own, which is then the one to
    // read. A folder\name.x holding exactly the decrypted content is a leftover of an
    // interrupted load of earlier versions, which decrypted beside the protected file: it
    // is removed.
    static bool decryptFile(const CStringA& folder, const char* name, std::string& plain);

private:
    void resetGraphicPaths();
    int indexOfModel(P3DO* def) const;
    std::vector<GFXView*> stopRunningViews();
    bool modelFlags(P3DO* def, int& notSkinned, int& vertical) const;
    // Whether an instance of the manager was made from def (instances come with the 3D objects).
    bool hasInstanceOf(P3DO* def) const;

    GraphicsPrimitiveInterface* m_pEngine;
    bool m_bOwnEngine;
    std::vector<P3DO*> m_arr3DO;
    std::vector<void*> m_arrObjectHandles;
    std::vector<GFX3DObject*> m_arrInstances;
    std::vector<void*> m_arrInstanceHandles;
    std::vector<GFXView*> m_arrViews;
    std::vector<void*> m_arrViewHandles;
    bool m_bInitialized = false;
    mutable std::recursive_mutex m_listMutex;
};
