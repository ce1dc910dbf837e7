// Shared helpers of the graphics manager's tests.
#pragma once

#include <string>

#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"

// Views without the manager (e.g. one made without a scene or an engine view).
struct GFXViewTestAccess {
    static GFXView* make(GraphicsPrimitiveInterface* engine, void* handle, float frameRate, HWND window,
                         PScene* scene) {
        return new GFXView(engine, handle, "test", frameRate, window, scene);
    }
    static GFXSprite* videoSprite(GFXView* view) { return view->m_pVideoSprite; }
    static GFXAccessory* backgroundMovie(GFXView* view) { return view->m_pBackgroundFlash; }
};

namespace gfxtest {

// A fresh folder under the system's temporary folder, removed by the caller.
std::string makeTempDir(const std::string& tag);
void removeTree(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);
bool exists(const std::string& path);

}  // namespace gfxtest
