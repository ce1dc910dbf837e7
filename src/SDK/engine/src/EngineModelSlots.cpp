// Engine operations on models: loading, copies, parts, textures, vertices, blend-shape data.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Path.h"
#include "d3d9/XFile.h"
#include "engine/EngineManage.h"
#include "engine/KVA.h"
#include "engine/OptimizeData.h"
#include "engine/SceneObjects.h"
#include "engine/ViewWnd.h"

namespace {

// The cast from void* is unchecked, so the pointer must be one that was handed out for a
// C3DObject; null stays null.
C3DObject* asModel(void* object) {
    return static_cast<C3DObject*>(object);
}

// Existence alone isn't enough: a path that exists but can't be opened for reading gives false
// too, and the callers then go on to treat it as a folder.
bool opensAsFile(const char* path) {
    if (!dova::fileExists(path)) return false;
    std::FILE* f = dova::openFile(path, "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The mesh extension templates the binary writer needs (registered without a terminating zero).
const char kExtensionTemplates[] = XSKINEXP_TEMPLATES XEXTENSIONS_TEMPLATES;

}  // namespace

// Loads a model from a caller's buffer while holding the engine lock throughout. The model stays
// private until both the mesh and the optional optimize data are in, so each failure only has to
// delete it, and *object isn't written unless the whole load succeeds.
bool CEngineManage::load3DObject(void* data, void* optimizeData, int dataSize, int optimizeSize,
                                 char* textureFolder, int meshOption, int rotationOption, int sourceKind,
                                 void** object) {
    CEngineLock lock(m_mutex);
    IDirect3DDevice9* dev = device();
    if (!dev || !data) return false;
    auto* model = new C3DObject();
    std::string folder;
    if (textureFolder && *textureFolder) {
        folder = textureFolder;
        // Strips trailing separators one per pass, testing the shortened string afresh each time.
        // While the string holds a backslash, only trailing backslashes go; once it holds none,
        // trailing slashes go. So "tex//" becomes "tex", and "tex/\" first loses the backslash,
        // then the slash.
        for (;;) {
            if (folder.find('\\') != std::string::npos) {
                if (!folder.empty() && folder.back() == '\\') {
                    folder.pop_back();
                    continue;
                }
            } else if (!folder.empty() && folder.back() == '/') {
                folder.pop_back();
                continue;
            }
            break;
        }
        // Puts back exactly one separator after the trimming. An absent or empty textureFolder
        // skips this block, so load gets an empty string rather than a lone backslash.
        folder += '\\';
    }
    // DWORD is unsigned, so a size of -1 would reach load as 4294967295. For source kind 1 a
    // negative size is refused before that conversion.
    if (dataSize < 0 && sourceKind == 1) {
        delete model;
        return false;
    }
    if (FAILED(model->load(dev, data, DWORD(dataSize), sourceKind, meshOption, folder.c_str()))) {
        delete model;
        return false;
    }
    model->rotationOption = rotationOption;
    if (optimizeData) {
        bool ok;
        // optimizeSize only helps to choose the parser: text needs source kind 1 and a size of at
        // least 1, and all other combinations are read as binary. Neither parser receives the
        // length, so the data itself must show where it ends.
        if (sourceKind == 1 && optimizeSize >= 1)
            ok = model->loadOptimizeText(static_cast<const char*>(optimizeData));
        else
            ok = model->loadOptimizeBinary(static_cast<const char*>(optimizeData));
        if (!ok) {
            delete model;
            return false;
        }
    }
    // Ownership passes to the caller here. With no place to return the model it is deleted, and
    // the result is false although the load itself worked.
    if (object)
        *object = model;
    else
        delete model;
    return object != nullptr;
}

// Accepts either a model file or a folder that holds m_defaultModelFile. The folder string keeps
// its trailing separator because it is used as a plain prefix, both here and for optimize.x.
bool CEngineManage::load3DObject(char* path, int meshOption, int rotationOption, void** object) {
    CEngineLock lock(m_mutex);
    IDirect3DDevice9* dev = device();
    if (!dev || !path || !object) return false;
    std::string full, folder;
    bool isFolder = false;
    // A folder opens for reading too on this system: only a regular file is a model file.
    if (opensAsFile(path)) {
        full = path;
        // Cuts after the last separator of either kind: "models\a.x" gives the folder "models\",
        // while a bare "a.x" gives an empty one.
        size_t cut = full.find_last_of("\\/");
        folder = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
    } else {
        isFolder = true;
        // An empty path means the default model file relative to the current directory. Adding a
        // backslash to it would point at the root of the drive instead.
        if (*path) {
            folder = std::string(path) + "\\";
            full = folder + m_defaultModelFile;
        } else {
            full = m_defaultModelFile;
        }
    }
    if (!dova::fileExists(full)) return false;
    auto* model = new C3DObject();
    if (FAILED(model->load(dev, full.c_str(), 0, 0, meshOption, folder.c_str()))) {
        delete model;
        return false;
    }
    model->rotationOption = rotationOption;
    // Only a folder load picks up optimize.x. Its result is ignored, so a model whose optimize
    // data fails to load is still returned as a success.
    if (isFolder && dova::fileExists(folder + "optimize.x")) model->loadOptimizeFromFolder(folder.c_str());
    *object = model;
    return true;
}

bool CEngineManage::loadObjectTexture(void* object, void* data, int size, char* name) {
    if (!object) return false;
    return asModel(object)->loadObjectTexture(data, size, name);
}

void CEngineManage::copy3DObject(void* object, void** copy) {
    if (!copy) return;
    // Clears the output for a null object, so that the caller isn't left with an old pointer that
    // looks like a fresh copy.
    if (!object) {
        *copy = nullptr;
        return;
    }
    *copy = asModel(object)->makeCopy();
}

void CEngineManage::unload3DObject(void* object) {
    delete asModel(object);
}

void CEngineManage::set3DTexture(void*, char*, char*) {}
void CEngineManage::setHideMesh(void*, char*) {}
void CEngineManage::getObjectRadius(void* object, float* radius) {
    if (object && radius) *radius = 0;
}
int CEngineManage::getObjectTextureNum(void* object) {
    if (!object) return 0;
    return int(asModel(object)->hierarchy.textureCache.size());
}
// The array must have room for at least getObjectTextureNum entries, since no length is passed.
// Pointers are stored, not text, so they hold only as long as the cache entries do, and the cache
// must not change between the two calls.
void CEngineManage::getObjectTextureNameList(void* object, char** names) {
    if (!object || !names) return;
    const auto& cache = asModel(object)->hierarchy.textureCache;
    for (size_t i = 0; i < cache.size(); ++i) names[i] = cache[i]->name;
}
void CEngineManage::mirrorObject(void*) {}
LONG CEngineManage::preloadTexture(void* object, char* name, void* data, int size, int kind) {
    if (!object) return 0;
    return asModel(object)->preloadTexture(name, data, size, kind);
}
LONG CEngineManage::releaseTexture(void* object, char* name) {
    if (object) asModel(object)->releaseTexture(name);
    return 0;
}
void CEngineManage::swapTexture(void* object, char* from, char* to) {
    if (object) asModel(object)->swapTexture(from, to);
}

bool CEngineManage::loadOptimize(void* data, int size, void** optimize) {
    // A size of exactly 1 works as a flag for text in memory, not as a byte count. With any other
    // size, data is taken as a path string and goes to the overload below.
    if (data && size == 1) {
        CKVA kva;
        COptimizeData* result = nullptr;
        COptimizeData::readTextFromMemory(static_cast<const char*>(data), &result);
        if (optimize)
            *optimize = result;
        else
            COptimizeData::freeTree(result);
        return true;
    }
    return loadOptimize(static_cast<char*>(data), optimize);
}

// The path picks one of three sources. Null reads optimize.x from the current directory through
// readText; a readable file is parsed by readXText; anything else is taken as a folder, so
// "models" leads to "models\optimize.x".
bool CEngineManage::loadOptimize(char* path, void** optimize) {
    CKVA kva;
    COptimizeData* result = nullptr;
    if (!path) {
        if (!dova::fileExists("optimize.x")) return false;
        COptimizeData::readText("optimize.x", &result);
    } else if (opensAsFile(path)) {
        COptimizeData::readXText(path, &result);
    } else {
        std::string file = std::string(path) + "\\optimize.x";
        if (!dova::fileExists(file)) return false;
        COptimizeData::readXText(file.c_str(), &result);
    }
    // result starts as null, so a reader that produced no tree is noticed here without any return
    // code. A tree that nobody asked for is freed at once.
    if (!result) return false;
    if (optimize)
        *optimize = result;
    else
        COptimizeData::freeTree(result);
    return true;
}

void CEngineManage::unloadOptimize(void* optimize) {
    COptimizeData::freeTree(static_cast<COptimizeData*>(optimize));
}

void CEngineManage::attachOptimizetoObject(void* object, void* optimize) {
    if (object) asModel(object)->attachOptimize(static_cast<COptimizeData*>(optimize));
}

void CEngineManage::getObjectCenter(void* object, float* x, float* y, float* z) {
    if (!object) return;
    if (x) *x = 0;
    if (y) *y = 0;
    if (z) *z = 0;
}
void CEngineManage::swapObjectComponent(void*, char*, char*) {}
void CEngineManage::replaceObjectVertices(void* object, void* vertices, char* mesh) {
    if (!object || !vertices || !mesh) return;
    asModel(object)->replaceVertices(static_cast<const CObjMeshData*>(vertices), mesh);
}
void CEngineManage::replaceObjectVertices(void*, void*, char*, void*) {}
void CEngineManage::setVertexDuplicationIndices(void*, void*) {}
bool CEngineManage::loadVertexDuplicationIndices(void*, int, void*) {
    return false;
}
bool CEngineManage::loadVertexDuplicationIndices(void* object) {
    if (!object) return false;
    return asModel(object)->loadVertexDuplicationIndices();
}
void CEngineManage::restoreObject(void* object) {
    if (!object) return;
    C3DObject* model = asModel(object);
    // Part visibility is guarded by the model's own lock, not by the engine mutex. showObjectPart
    // and autoShowObjectPart take the same lock, so the three exclude one another on one model.
    CEngineLock hold(model->modelLock());
    model->restoreParts();
}
bool CEngineManage::showObjectPart(void* object, char* part) {
    if (!object) return false;
    C3DObject* model = asModel(object);
    CEngineLock hold(model->modelLock());
    // partsShown is set only after a successful change and under the same lock; a failed call
    // leaves the flag as it was.
    if (!model->showPart(part, "HEAD")) return false;
    model->partsShown = 1;
    return true;
}
bool CEngineManage::autoShowObjectPart(void* object) {
    if (!object) return false;
    C3DObject* model = asModel(object);
    CEngineLock hold(model->modelLock());
    if (!model->autoShowParts()) return false;
    model->partsShown = 1;
    return true;
}
void CEngineManage::resetObject(void* object) {
    if (!object) return;
    CEngineLock lock(m_mutex);
    asModel(object)->resetPose();
}
void CEngineManage::saveOptimizeToBinaryFile(char* path, void* optimize) {
    if (!optimize) return;
    COptimizeData::writeBinary(path, static_cast<const COptimizeData*>(optimize));
}

// Copies the data objects of one .x file into a new binary one. It needs a device to exist but
// doesn't use it, and it reports nothing, so a caller can't tell from the call whether the copy is
// complete.
void CEngineManage::saveNeutralToBinaryFile(char* source, char* destination) {
    if (!source || !destination || !device()) return;
    IDirectXFile* reader = nullptr;
    if (FAILED(DirectXFileCreate(&reader)) || !reader) return;
    IDirectXFileEnumObject* enumerator = nullptr;
    IDirectXFile* writer = nullptr;
    IDirectXFileSaveObject* saver = nullptr;
    // Each step depends on the one before, and && stops at the first failure with the later
    // pointers still null. Templates are registered ahead of reading and saving because the .x
    // interfaces need them to interpret the data.
    if (SUCCEEDED(
            reader->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(reader->CreateEnumObject(source, DXFILELOAD_FROMFILE, &enumerator)) && enumerator &&
        SUCCEEDED(DirectXFileCreate(&writer)) && writer &&
        SUCCEEDED(
            writer->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(writer->RegisterTemplates(const_cast<char*>(kExtensionTemplates),
                                            sizeof(kExtensionTemplates) - 1)) &&
        SUCCEEDED(writer->CreateSaveObject(destination, DXFILEFORMAT_BINARY, &saver)) && saver) {
        for (;;) {
            IDirectXFileData* data = nullptr;
            // Running out of objects also shows up as a failed call, so this one test ends the
            // loop both normally and on an error.
            if (FAILED(enumerator->GetNextDataObject(&data)) || !data) break;
            HRESULT hr = saver->SaveData(data);
            // Released before hr is tested, so the object isn't leaked when saving fails.
            data->Release();
            if (FAILED(hr)) break;
        }
    }
    // The pointers that are still null mark the steps that were never reached. The saver goes
    // before the writer that created it, and the enumerator before its reader.
    if (saver) saver->Release();
    if (writer) writer->Release();
    if (enumerator) enumerator->Release();
    reader->Release();
}

void CEngineManage::GetInitialCameraPosition(void* object, float& x, float& y, float& z) const {
    // Zeroed first, so a null object yields the origin instead of leaving the caller's variables
    // unset.
    x = 0;
    y = 0;
    z = 0;
    if (object) asModel(object)->getInitialCameraPosition(x, y, z);
}
