// Photo-built faces on a 3D object: the face folder's meshes replace the model's face,
// eye and mouth vertices, its picture becomes the "face" texture and its expression
// optimisation is attached. Plain forms of protected files exist only while read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/FileApi.h"
#include "base/Path.h"
#include "dovacrypt/DovaCrypto.h"
#include "engine/GraphicsPrimitiveInterface.h"
#include "engine/KVA.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXViewManager.h"

namespace {

// One mesh reader for the whole library (it keeps no state between calls).
CKVA& kva() {
    static CKVA instance;
    return instance;
}

// Held while a face folder's "optimize.x" is written, read and deleted: objects given the
// same face at once share it.
std::mutex& faceFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

void debugLine(const char* format, const std::string& path) {
    // The path may be longer than a log line: it is written whole.
    const int n = std::snprintf(nullptr, 0, format, path.c_str());
    if (n < 0) return;
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, path.c_str());
    text.resize(static_cast<std::size_t>(n));
    gfx::logLine(false, text.c_str());
}

std::string inFolder(const std::string& folder, const char* name) {
    return folder + "\\" + name;
}

bool present(const std::string& path) {
    return ::fileExists(CStringA(path.c_str()), true);
}

bool encrypt(const std::string& from, const std::string& to) {
    return DovaCrypto::EncryptFileA(dova::resolvePath(from).c_str(), dova::resolvePath(to).c_str());
}

bool decrypt(const std::string& from, const std::string& to) {
    return DovaCrypto::DecryptFileA(dova::resolvePath(from).c_str(), dova::resolvePath(to).c_str());
}

void removeFile(const std::string& path) {
    DeleteFileA(path.c_str());
}

// The last component of a face name after "//" became "\".
std::string shortNameOf(const std::string& faceName) {
    std::string name = faceName;
    for (std::size_t at = name.find("//"); at != std::string::npos; at = name.find("//", at + 1))
        name.replace(at, 2, "\\");
    std::size_t cut = name.find_last_of('\\');
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A mesh file read into a fresh handle (null when it fails); paths go to the engine's reader as built.
void* loadMesh(const std::string& path) {
    if (path.size() > GFX3DObject::kMaxText) return nullptr;
    char buffer[GFX3DObject::kMaxText + 1] = {};
    std::strcpy(buffer, path.c_str());
    void* mesh = nullptr;
    if (!kva().loadObjFilePN(buffer, &mesh)) return nullptr;
    return mesh;
}

}  // namespace

std::string GFX3DObject::faceFolderOf(const char* faceName) {
    if (!faceName) return {};
    // A face name is a folder under the faces folder: nothing outside it may be read,
    // encrypted or deleted in its name.
    if (!dova::isConfinedRelative(faceName)) {
        logError("GFX3DObject: face name [%s] leaves the faces folder, refused", faceName);
        return {};
    }
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    GFXViewManager::getGraphicPaths(&paths);
    std::string folder = gfx::fieldText(paths.szRootPath, sizeof paths.szRootPath) + "\\" +
                         gfx::fieldText(paths.szMyFacesPath, sizeof paths.szMyFacesPath) + "\\" + faceName;
    // Every file path of the face ("optimize.dat", the short name + ".obj") must fit a 260-byte buffer.
    const std::size_t longestFile = std::max<std::size_t>(12, shortNameOf(faceName).size() + 4);
    if (folder.size() + 1 + longestFile > kMaxText) {
        logError("GFX3DObject: face folder [%s] longer than %zu characters refused", folder.c_str(),
                 kMaxText);
        return {};
    }
    return folder;
}

void GFX3DObject::releaseFace() {
    kva().freeObj(m_pFaceMesh);
    m_pFaceMesh = nullptr;
    kva().freeObj(m_pEyesMesh);
    m_pEyesMesh = nullptr;
    kva().freeObj(m_pMouthMesh);
    m_pMouthMesh = nullptr;
    // Only a face this object attached is taken off the model: an object that never had one
    // would otherwise strip the expressions the model itself loaded (its instances share them).
    if (m_pEngine && m_bFaceOptimizeAttached) m_pEngine->attachOptimizetoObject(m_hObject, nullptr);
    m_bFaceOptimizeAttached = false;
    kva().freeOptimize(m_pOptimizeData);
    m_pOptimizeData = nullptr;
}

void GFX3DObject::releaseFaceAccessoryMesh() {
    kva().freeObj(m_pFaceAccessoryMesh);
    m_pFaceAccessoryMesh = nullptr;
}

// The engine reads the model's vertex duplication from a plain "Neutral.x" beside the
// model; a plain one left there is first replaced by its protected form when asked.
void GFX3DObject::prepareNeutral(bool encryptPlain) {
    if (!m_pDef || !m_pEngine) return;
    const std::string folder = m_pDef->getFolderPath().str();
    const std::string dat = inFolder(folder, "Neutral.dat");
    const std::string plain = inFolder(folder, "Neutral.x");
    std::lock_guard lk(gfx::modelFolderMutex());
    if (encryptPlain && !present(dat) && present(plain) && encrypt(plain, dat)) removeFile(plain);
    bool decrypted = false;
    if (present(dat)) decrypted = decrypt(dat, plain);
    m_pEngine->loadVertexDuplicationIndices(m_hObject);
    if (decrypted) removeFile(plain);
}

void GFX3DObject::applyOptimize(const std::string& folder) {
    const std::string dat = inFolder(folder, "optimize.dat");
    const std::string plain = inFolder(folder, "optimize.x");
    char plainPath[kMaxText + 1] = {};
    std::strcpy(plainPath, plain.c_str());
    std::lock_guard lk(faceFolderMutex());
    if (present(dat)) {
        if (decrypt(dat, plain)) {
            m_pEngine->loadOptimize(plainPath, &m_pOptimizeData);
            removeFile(plain);
        } else {
            debugLine("[applyFace] Decrytped failed [%s].", dat);
        }
    } else if (present(plain)) {
        m_pEngine->loadOptimize(plainPath, &m_pOptimizeData);
        if (encrypt(plain, dat))
            removeFile(plain);
        else
            debugLine("[applyFace] Encrytped failed [%s].", plain);
    } else {
        char folderPath[kMaxText + 1] = {};
        std::strcpy(folderPath, dova::resolvePath(folder).substr(0, kMaxText).c_str());
        if (kva().doOptimizeOBJ(folderPath, CKVA::kExpressionCount, m_pFaceMesh, m_pMouthMesh, m_pEyesMesh,
                                &m_pOptimizeData)) {
            if (encrypt(plain, dat))
                removeFile(plain);
            else
                debugLine("[applyFace] Encrytped failed [%s].", plain);
        }
    }
}

bool GFX3DObject::applyFace(const char* faceName) {
    const std::string folder = faceFolderOf(faceName);
    if (folder.empty()) return false;
    releaseFace();
    const std::string shortName = shortNameOf(faceName);
    m_pFaceMesh = loadMesh(inFolder(folder, (shortName + ".obj").c_str()));
    m_pEyesMesh = loadMesh(inFolder(folder, "eyes.obj"));
    m_pMouthMesh = loadMesh(inFolder(folder, "mouth.obj"));
    if (!m_pEngine) {
        std::lock_guard lk(m_faceNameMutex);
        m_strFaceName = CStringA();
        m_strFaceChildPath = CStringA();
        return false;
    }
    prepareNeutral(true);

    char textureName[] = "face";
    char texturePath[kMaxText + 1] = {};
    std::strcpy(texturePath, inFolder(folder, (shortName + ".jpg").c_str()).c_str());
    m_pEngine->releaseTexture(m_hObject, textureName);
    m_pEngine->preloadTexture(m_hObject, textureName, texturePath, 0, 0);
    char faceShape[] = "faceShape", eyesShape[] = "eyesShape", mouthShape[] = "mouthShape";
    m_pEngine->swapTexture(m_hObject, faceShape, textureName);
    m_pEngine->replaceObjectVertices(m_hObject, m_pFaceMesh, faceShape);
    m_pEngine->replaceObjectVertices(m_hObject, m_pEyesMesh, eyesShape);
    m_pEngine->replaceObjectVertices(m_hObject, m_pMouthMesh, mouthShape);

    applyOptimize(folder);
    m_pEngine->attachOptimizetoObject(m_hObject, m_pOptimizeData);
    m_bFaceOptimizeAttached = true;
    std::lock_guard lk(m_faceNameMutex);
    m_strFaceName = CStringA(shortName.c_str());
    m_strFaceChildPath = CStringA(faceName);
    return true;
}

bool GFX3DObject::applyFaceAccessory(const char* faceName, const char* meshFileName) {
    const std::string folder = faceFolderOf(faceName);
    if (!folder.empty() && meshFileName && dova::isConfinedRelative(meshFileName)) {
        kva().freeObj(m_pFaceAccessoryMesh);
        m_pFaceAccessoryMesh = loadMesh(inFolder(folder, meshFileName));
        if (m_pEngine) {
            prepareNeutral(false);
            char meshShape[] = "MeshShape";
            m_pEngine->replaceObjectVertices(m_hObject, m_pFaceAccessoryMesh, meshShape);
        }
    } else if (meshFileName && !dova::isConfinedRelative(meshFileName)) {
        logError("GFX3DObject: mesh name [%s] leaves the face folder, refused", meshFileName);
    }
    set3DObjectStatus(STATUS_FACE_ACCESSORY);
    return false;
}

CStringA GFX3DObject::getFaceName() const {
    std::lock_guard lk(m_faceNameMutex);
    return m_strFaceName;
}

CStringA GFX3DObject::getFaceChildPath() const {
    std::lock_guard lk(m_faceNameMutex);
    return m_strFaceChildPath;
}
