// The face wizard's OpenGL view: the user's photo with its feature points in
// the 2D view, the built face (head, eyes and mouth meshes with their
// textures) in the 3D view, and the face's thumbnail. It renders with
// OpenGL 1.1 into an off-screen Mesa context and shows each frame in its
// window through the UI layer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/Win32Types.h"
#include "image/Image.h"

class CTessiKVAFacePreview;
class MeshIngest;
struct ObjModel;

// The photo analysis and the two build operations. The shipped program has
// none (the preview then refuses every photo); tests and a real builder plug
// theirs in.
class CFacePreviewOperations {
public:
    virtual ~CFacePreviewOperations() = default;
    // Loads the photo into the preview (SetPhoto, SetFeaturePoints); true when accepted.
    virtual bool LoadPhoto(CTessiKVAFacePreview& preview, const std::wstring& photoPath) = 0;
    // Writes <faceFolder>/<faceName>.obj and .jpg, eyes.obj and mouth.obj.
    virtual void BuildFace(const std::wstring& genericFace, const std::wstring& faceName,
                           const std::wstring& expressionFolder, const std::wstring& faceFolder) = 0;
    // Adds the face's expressions to its folder (runs on the wizard's build thread).
    virtual void BuildExpressions(const std::wstring& faceName, const std::wstring& expressionFolder,
                                  const std::wstring& faceFolder) = 0;
};

struct FacePoint {
    float x = 0, y = 0;
};

// One texture of the 3D view: the pixels are freed once uploaded.
struct FaceTexture {
    int components = 3;
    std::uint16_t width = 0, height = 0;
    std::size_t byteSize = 0;
    unsigned int name = 0;  // OpenGL texture name, 0 when none
};

class CTessiKVAFacePreview {
public:
    static constexpr int kTextureSide = 1024;
    static constexpr int kFeaturePoints = 31;

    CTessiKVAFacePreview();
    ~CTessiKVAFacePreview();
    CTessiKVAFacePreview(const CTessiKVAFacePreview&) = delete;
    CTessiKVAFacePreview& operator=(const CTessiKVAFacePreview&) = delete;

    // The process's preview, made on first use; DestroyInstance frees it (and
    // its context) before exit.
    static CTessiKVAFacePreview& Instance();
    static void DestroyInstance();

    // Creates the drawing surface (RGB with depth) of width x height for
    // `window` (frames go there; may be null in tests). False when the context
    // cannot be made; the preview then draws nothing.
    bool CreateSurface(HWND window, int width, int height);
    // glFinish, unbind and destroy the context.
    void DestroySurface();
    bool HasSurface() const { return m_context != nullptr; }

    void SetOperations(CFacePreviewOperations* operations) { m_operations = operations; }

    bool LoadPhoto(const std::wstring& photoPath);
    void BuildFace(const std::wstring& genericFace, const std::wstring& faceName,
                   const std::wstring& expressionFolder, const std::wstring& faceFolder);
    void BuildExpressions(const std::wstring& faceName, const std::wstring& expressionFolder,
                          const std::wstring& faceFolder);

    // Loads <folder>/<name>.obj (with eyes.obj, mouth.obj, <name>.jpg and the
    // mouth texture); false when the head mesh is missing or has no vertices.
    bool LoadFace(const std::wstring& faceName, const std::wstring& faceFolder,
                  const std::wstring& mouthTexturePath);
    void Render();
    // Render, finish and show the frame in the window.
    void RenderAndSwap();
    // Saves the view as a JPEG 100 pixels high; false for an empty path.
    bool SaveSnapshot(const wchar_t* path);

    // The photo of the 2D view, filling the view; what a photo analysis calls.
    void SetPhoto(const dova::image::Image& photo);
    // Points 0..30 and the two eye centres (view pixels, y up).
    void SetFeaturePoints(const FacePoint* points, int count);
    void SetControlPoints(const FacePoint* points, int count);

    void SetShow3D(bool flag) { m_show3D = flag; }
    void SetShowPoints(bool flag) { m_showPoints = flag; }
    void SetAdvancedGuides(int flag) { m_advancedGuides = flag; }

    bool GetShow3D() const { return m_show3D; }
    bool GetShowPoints() const { return m_showPoints; }
    int GetAdvancedGuides() const { return m_advancedGuides; }
    float GetTexScaleU() const { return m_texScaleU; }
    float GetTexScaleV() const { return m_texScaleV; }
    float GetRadius() const { return m_radius; }
    // Distance of the camera from the origin in the 3D view.
    float GetCameraDistance() const { return 2.5f * m_radius; }
    bool HasHeadTexture() const { return m_headTexture.name != 0; }
    bool HasMouthTexture() const { return m_mouthTexture.name != 0; }
    const ObjModel* GetHead() const;
    int GetViewWidth() const { return m_viewWidth; }
    int GetViewHeight() const { return m_viewHeight; }
    HWND GetWindow() const { return m_window; }
    // The last rendered frame, top-down (empty without a surface).
    dova::image::Image ReadView();
    // True when no other thread holds the preview's lock (for tests).
    bool IsLockFree();

private:
    bool makeCurrent();
    void deleteTexture(FaceTexture& texture);
    void makeTexture(FaceTexture& texture, const dova::image::Image& image);
    void drawMesh(const ObjModel* model, bool scaleTexCoords);
    void drawOverlay();
    void render3D();
    void render2D();

    std::recursive_mutex m_mutex;
    CFacePreviewOperations* m_operations = nullptr;
    HWND m_window = nullptr;
    void* m_context = nullptr;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    int m_viewWidth = 0, m_viewHeight = 0;

    unsigned int m_photoTexture = 0;
    FacePoint m_photoQuad[4]{};
    FacePoint m_photoTexCoords[4]{};
    FaceTexture m_headTexture, m_mouthTexture;
    int m_imageWidth = 0, m_imageHeight = 0;
    float m_texScaleU = 1.0f, m_texScaleV = 1.0f;
    std::unique_ptr<MeshIngest> m_headLoader, m_eyesLoader, m_mouthLoader;
    bool m_headLoaded = false, m_eyesLoaded = false, m_mouthLoaded = false;
    float m_boundsMin[3]{}, m_boundsMax[3]{}, m_centre[3]{};
    float m_radius = 0;
    float m_rotationAngle = 0, m_rotationAxis[3]{0, 1, 0};
    float m_modelMatrix[16]{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool m_show3D = false, m_showPoints = false;
    int m_advancedGuides = 0;
    FacePoint m_featurePoints[33]{};
    FacePoint m_controlPoints[8]{};
    int m_selectedPoint = -1;
    void* m_quadric = nullptr;
};
