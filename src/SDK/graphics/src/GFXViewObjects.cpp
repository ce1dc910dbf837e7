// The 3D objects a view shows.
#include <algorithm>

#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"

// The engine call reports success as 0. The object is listed and linked to the view only after it,
// so a refused object leaves no trace; one already shown is refused.
bool GFXView::addGFX3DObject(GFX3DObject* object, int layer) {
    std::lock_guard lk(m_hMutex);
    if (!m_pEngine || !object) return false;
    if (std::find(m_arr3DObjects.begin(), m_arr3DObjects.end(), object) != m_arr3DObjects.end()) return false;
    if (m_pEngine->add3DObjectInstanceToView(m_hView, object->getInstanceHandle(), layer) != 0) return false;
    m_arr3DObjects.push_back(object);
    object->attachToView(this);
    return true;
}

// Also returns true for an object that is not in the list; has3DObject tells the two cases apart.
bool GFXView::removeGFX3DObject(GFX3DObject* object) {
    std::lock_guard lk(m_hMutex);
    if (!m_pEngine || !object) return false;
    object->attachToView(nullptr);
    m_pEngine->remove3DObjectInstanceFromView(m_hView, object->getInstanceHandle());
    auto it = std::find(m_arr3DObjects.begin(), m_arr3DObjects.end(), object);
    if (it != m_arr3DObjects.end()) m_arr3DObjects.erase(it);
    return true;
}

bool GFXView::has3DObject(GFX3DObject* object) {
    std::lock_guard lk(m_hMutex);
    return std::find(m_arr3DObjects.begin(), m_arr3DObjects.end(), object) != m_arr3DObjects.end();
}

// Clears the objects' links to this view and the list, without any engine call.
void GFXView::detachAll3DObjects() {
    std::lock_guard lk(m_hMutex);
    for (GFX3DObject* object : m_arr3DObjects) object->attachToView(nullptr);
    m_arr3DObjects.clear();
}
