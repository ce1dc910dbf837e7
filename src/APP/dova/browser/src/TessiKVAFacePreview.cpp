/*
 * Draws the wizard's preview with Mesa's off-screen renderer into a memory buffer and copies
 * finished frames to a window. CreateSurface sets up the context, the buffer and the lasting GL
 * state that textures and drawing need. SetPhoto switches to the flat view with guide lines over
 * the photo, LoadFace to the 3D view of head, eyes and mouth. Render draws the chosen view,
 * RenderAndSwap also shows it, and SaveSnapshot uses ReadView to take the pixels of the last
 * frame. The mutex is recursive because these methods call each other with it held; photo loading
 * and face building are passed to m_operations.
 */
#include "browser/TessiKVAFacePreview.h"

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/Path.h"
#include "base/Unicode.h"
#include "facebuilder/GlLibrary.h"
#include "image/ImageIO.h"
#include "meshreader/MeshIngest.h"
#include "shell/Log.h"
#include "ui/WindowFrame.h"

namespace {

using dova::image::Image;

std::string narrowPath(const std::wstring& path) {
    return dova::resolvePath(std::wstring_view(path));
}

bool loadPicture(const std::wstring& path, Image& out) {
    return dova::image::loadImage(narrowPath(path), out) == dova::image::ImageError::None && out.isValid();
}

// The slot exists from its first use. After DestroyInstance the next Instance call makes a new
// object, and references obtained earlier no longer hold.
std::unique_ptr<CTessiKVAFacePreview>& instanceSlot() {
    static std::unique_ptr<CTessiKVAFacePreview> slot;
    return slot;
}

}  // namespace

CTessiKVAFacePreview::CTessiKVAFacePreview()
    : m_headLoader(std::make_unique<MeshIngest>()),
      m_eyesLoader(std::make_unique<MeshIngest>()),
      m_mouthLoader(std::make_unique<MeshIngest>()) {}

CTessiKVAFacePreview::~CTessiKVAFacePreview() {
    DestroySurface();
}

CTessiKVAFacePreview& CTessiKVAFacePreview::Instance() {
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<CTessiKVAFacePreview>();
    return *slot;
}

void CTessiKVAFacePreview::DestroyInstance() {
    instanceSlot().reset();
}

// Replaces an earlier surface, and a failure leaves none. The size limit keeps the buffer to at
// most 4096 x 4096 x 4 bytes, which is 64 MiB.
bool CTessiKVAFacePreview::CreateSurface(HWND window, int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DestroySurface();
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        logError("[CTessiKVAFacePreview::CreateSurface] bad view size %dx%d", width, height);
        return false;
    }
    std::string why;
    if (!dova::gl::openGl(&why)) {
        logError("[CTessiKVAFacePreview::CreateSurface] no OpenGL context: %s", why.c_str());
        return false;
    }
    // BGRA so that a frame goes to the window without a conversion.
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!context) {
        logError("[CTessiKVAFacePreview::CreateSurface] no OpenGL context");
        return false;
    }
    m_context = context;
    // OSMesa draws straight into this memory, four bytes per pixel, so it has to live as long as
    // the context is in use.
    m_buffer.reset(new std::uint8_t[static_cast<std::size_t>(width) * height * 4]());
    m_viewWidth = width;
    m_viewHeight = height;
    m_window = window;
    if (!makeCurrent()) {
        logError("[CTessiKVAFacePreview::CreateSurface] cannot make the context current");
        DestroySurface();
        return false;
    }
    // This state belongs to the context and lasts across frames, so it is set once. GL_NORMALIZE
    // keeps the lighting right when the model matrix scales the mesh.
    glClearColor(0, 0, 0, 1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    // Alignment 1 means rows without padding, which is how makeTexture lays out its pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glViewport(0, 0, width, height);
    m_quadric = gluNewQuadric();
    return true;
}

// The GL objects are freed while the context is current, then the context is unbound and
// destroyed, and only then is the buffer it drew into released. Without a context this returns at
// once, so a repeated call does nothing.
void CTessiKVAFacePreview::DestroySurface() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_context) return;
    if (makeCurrent()) {
        deleteTexture(m_headTexture);
        deleteTexture(m_mouthTexture);
        if (m_photoTexture) glDeleteTextures(1, &m_photoTexture);
        m_photoTexture = 0;
        if (m_quadric) gluDeleteQuadric(static_cast<GLUquadric*>(m_quadric));
        glFinish();
    }
    m_quadric = nullptr;
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(static_cast<OSMesaContext>(m_context));
    m_context = nullptr;
    m_buffer.reset();
    m_window = nullptr;
}

bool CTessiKVAFacePreview::makeCurrent() {
    if (!m_context) return false;
    // Another context (the face builder's) may have been made current on this thread.
    return OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), m_buffer.get(), GL_UNSIGNED_BYTE,
                             m_viewWidth, m_viewHeight) != GL_FALSE;
}

// Without an operations object the photo counts as not loaded. The preview passes itself along, so
// that object can call back into it.
bool CTessiKVAFacePreview::LoadPhoto(const std::wstring& photoPath) {
    return m_operations ? m_operations->LoadPhoto(*this, photoPath) : false;
}

void CTessiKVAFacePreview::BuildFace(const std::wstring& genericFace, const std::wstring& faceName,
                                     const std::wstring& expressionFolder, const std::wstring& faceFolder) {
    if (m_operations) m_operations->BuildFace(genericFace, faceName, expressionFolder, faceFolder);
}

// The dialog runs this on its worker thread. No lock is taken here, so drawing can go on during
// the build.
void CTessiKVAFacePreview::BuildExpressions(const std::wstring& faceName,
                                            const std::wstring& expressionFolder,
                                            const std::wstring& faceFolder) {
    if (m_operations) m_operations->BuildExpressions(faceName, expressionFolder, faceFolder);
}

// The record is cleared even when the context cannot be made current.
void CTessiKVAFacePreview::deleteTexture(FaceTexture& texture) {
    if (texture.name && makeCurrent()) glDeleteTextures(1, &texture.name);
    texture = FaceTexture{};
}

// The caller frees the old texture first, since the record is overwritten. An 800 x 600 picture
// fills 800 columns and 600 rows, and the rest stays black. Of a picture 1500 rows high, rows 1499
// up to 476 are used and the top is lost; columns beyond 1024 are cut at the right.
void CTessiKVAFacePreview::makeTexture(FaceTexture& texture, const Image& image) {
    if (!makeCurrent()) return;
    // The image sits unscaled in the lower-left corner of a 1024 x 1024 RGB
    // texture; the texture coordinates are scaled instead.
    const int side = kTextureSide;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 3, 0);
    const int rows = std::min(image.height(), side), columns = std::min(image.width(), side);
    for (int r = 0; r < rows; ++r) {
        // Texture row 0 is the bottom row of the picture.
        const std::uint8_t* src = image.row(image.height() - 1 - r);
        std::uint8_t* dst = pixels.data() + static_cast<std::size_t>(r) * side * 3;
        // The image holds blue, green, red and alpha bytes; the texture takes red, green and blue.
        for (int x = 0; x < columns; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 2];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 0];
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    texture.components = 3;
    texture.width = static_cast<std::uint16_t>(side);
    texture.height = static_cast<std::uint16_t>(side);
    texture.byteSize = pixels.size();
    texture.name = name;
}

// Only the head mesh is required: without eyes, mouth or pictures the face still loads. The old
// textures go first because makeTexture overwrites their records. Success switches to the 3D view.
bool CTessiKVAFacePreview::LoadFace(const std::wstring& faceName, const std::wstring& faceFolder,
                                    const std::wstring& mouthTexturePath) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    deleteTexture(m_headTexture);
    deleteTexture(m_mouthTexture);

    const std::string headPath = narrowPath(faceFolder + L"\\" + faceName + L".obj");
    if (!dova::fileExists(headPath)) {
        logError("[CTessiKVAFacePreview::LoadFace] no head mesh %s", headPath.c_str());
        return false;
    }
    m_headLoader->LoadObj(headPath.c_str());
    const ObjModel* head = m_headLoader->ReturnObjPtr();
    if (!head || head->numVertices <= 0 || !head->vertices) {
        // Nothing to frame or draw: the face is unusable.
        logError("[CTessiKVAFacePreview::LoadFace] head mesh without vertices %s", headPath.c_str());
        m_headLoaded = false;
        return false;
    }
    m_headLoaded = true;
    // The box starts from the first vertex and not from zero, or it would always include the
    // origin: values from 5 to 9 would give 0 to 9.
    for (int axis = 0; axis < 3; ++axis) m_boundsMin[axis] = m_boundsMax[axis] = head->vertices[axis];
    for (int v = 1; v < head->numVertices; ++v)
        for (int axis = 0; axis < 3; ++axis) {
            const float value = head->vertices[v * 3 + axis];
            m_boundsMin[axis] = std::min(m_boundsMin[axis], value);
            m_boundsMax[axis] = std::max(m_boundsMax[axis], value);
        }
    // The radius is half the diagonal of the box: for sides of 6, 8 and 0 the halves 3, 4 and 0
    // give 5. render3D derives the camera distance from it.
    float squared = 0;
    for (int axis = 0; axis < 3; ++axis) {
        m_centre[axis] = m_boundsMin[axis] + (m_boundsMax[axis] - m_boundsMin[axis]) / 2;
        const float d = m_boundsMax[axis] - m_centre[axis];
        squared += d * d;
    }
    m_radius = std::sqrt(squared);

    m_eyesLoader->LoadObj(narrowPath(faceFolder + L"\\eyes.obj").c_str());
    m_mouthLoader->LoadObj(narrowPath(faceFolder + L"\\mouth.obj").c_str());
    // Eyes and mouth count as loaded only if they have faces to draw.
    m_eyesLoaded = m_eyesLoader->ReturnObjPtr() && m_eyesLoader->ReturnObjPtr()->numFaces > 0;
    m_mouthLoaded = m_mouthLoader->ReturnObjPtr() && m_mouthLoader->ReturnObjPtr()->numFaces > 0;

    Image headImage;
    if (loadPicture(faceFolder + L"\\" + faceName + L".jpg", headImage)) {
        // Larger pictures are cut at the texture's edge; the scale covers the part that is in it.
        m_imageWidth = std::min(headImage.width(), kTextureSide);
        m_imageHeight = std::min(headImage.height(), kTextureSide);
        makeTexture(m_headTexture, headImage);
    }
    Image mouthImage;
    if (loadPicture(mouthTexturePath, mouthImage)) {
        // The mouth picture fills a square of the head picture's height in a canvas of its size.
        const int width = m_imageWidth > 0 ? m_imageWidth : mouthImage.width();
        const int height = m_imageHeight > 0 ? m_imageHeight : mouthImage.height();
        Image canvas(width, height);
        if (canvas.isValid()) {
            canvas.fill(0xFF000000u);
            const Image square = dova::image::resample(mouthImage, height, height);
            for (int y = 0; y < height && square.isValid(); ++y)
                std::memcpy(canvas.row(y), square.row(y),
                            static_cast<std::size_t>(std::min(width, height)) * 4);
            makeTexture(m_mouthTexture, canvas);
        }
    }
    // Maps coordinate 1 to the picture's edge inside the texture: 800 / 1024 is 0.78125.
    m_texScaleU = static_cast<float>(m_imageWidth) / kTextureSide;
    m_texScaleV = static_cast<float>(m_imageHeight) / kTextureSide;
    m_show3D = true;
    return true;
}

const ObjModel* CTessiKVAFacePreview::GetHead() const {
    return m_headLoaded ? m_headLoader->ReturnObjPtr() : nullptr;
}

// Vertices and normals take three floats per index, texture coordinates two. A corner without a
// valid normal or texture coordinate is still drawn, with the value GL was given last.
void CTessiKVAFacePreview::drawMesh(const ObjModel* model, bool scaleTexCoords) {
    if (!model || model->numFaces <= 0 || !model->faces || !model->vertices) return;
    const float su = scaleTexCoords ? m_texScaleU : 1.0f, sv = scaleTexCoords ? m_texScaleV : 1.0f;
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < model->numFaces; ++f) {
        const ObjFace& face = model->faces[f];
        // The reader does not check indices; a triangle that names a missing vertex is left out.
        bool valid = true;
        // All three corners are checked before the first is sent; a triangle broken off halfway
        // would shift the grouping of those that follow.
        for (int c = 0; c < 3; ++c)
            valid = valid && face.vertex[c] >= 0 && face.vertex[c] < model->numVertices;
        if (!valid) continue;
        for (int c = 0; c < 3; ++c) {
            const int n = face.normal[c], t = face.texCoord[c];
            if (model->normals && n >= 0 && n < model->numNormals)
                glNormal3f(model->normals[n * 3], model->normals[n * 3 + 1], model->normals[n * 3 + 2]);
            if (model->texCoords && t >= 0 && t < model->numTexCoords)
                glTexCoord2f(model->texCoords[t * 2] * su, model->texCoords[t * 2 + 1] * sv);
            const float* v = model->vertices + face.vertex[c] * 3;
            glVertex3f(v[0], v[1], v[2]);
        }
    }
    glEnd();
}

void CTessiKVAFacePreview::render3D() {
    // Lighting stays as the last frame left it, so each view sets it for itself.
    glEnable(GL_LIGHTING);
    glViewport(0, 0, m_viewWidth, m_viewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The clipping planes are fixed. The front of the bounding sphere is 1.5 radii from the
    // camera, so for a centred mesh with a radius below about 0.67 the near plane at 1 can cut
    // into it.
    gluPerspective(45.0, m_viewHeight ? static_cast<double>(m_viewWidth) / m_viewHeight : 0.0, 1.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // At 2.5 radii and a 45 degree view, the picture reaches 2.5 x tan 22.5, about 1.04 radii,
    // above and below the centre, so a centred head roughly fills the height. A radius of 5 puts
    // the camera at 12.5.
    gluLookAt(0, 0, 2.5 * m_radius, 0, 0, 0, 0, 1, 0);
    if (m_rotationAngle != 0)
        glRotatef(m_rotationAngle, m_rotationAxis[0], m_rotationAxis[1], m_rotationAxis[2]);
    // GL applies the last matrix first: a vertex passes through m_modelMatrix, then the rotation,
    // then the camera.
    glMultMatrixf(m_modelMatrix);
    // A mesh whose texture is missing is drawn untextured.
    auto bind = [](const FaceTexture& texture) {
        if (texture.name) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture.name);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
    };
    bind(m_headTexture);
    drawMesh(GetHead(), true);
    bind(m_mouthTexture);
    if (m_eyesLoaded) drawMesh(m_eyesLoader->ReturnObjPtr(), true);
    if (m_mouthLoaded) drawMesh(m_mouthLoader->ReturnObjPtr(), true);
    glDisable(GL_TEXTURE_2D);
}

// One unit is one pixel with the origin at the lower left, so the photo quad and the points are
// given in view pixels counted from the bottom.
void CTessiKVAFacePreview::render2D() {
    glDisable(GL_LIGHTING);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (m_photoTexture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_photoTexture);
        // The texture is multiplied by the current colour, so white shows the photo unchanged.
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        // GL_QUADS wants the corners in order round the edge. They are stored as a bottom pair and
        // a top pair, so 0, 1, 2, 3 would make the quad cross itself.
        for (int corner : {0, 1, 3, 2}) {
            glTexCoord2f(m_photoTexCoords[corner].x, m_photoTexCoords[corner].y);
            glVertex3f(m_photoQuad[corner].x, m_photoQuad[corner].y, 0);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    if (m_showPoints) drawOverlay();
}

// The depth test is off because the markers lie at the same depth as the photo and would fail the
// default less-than test. Sizes, colour and depth test are set back at the end for later drawing.
void CTessiKVAFacePreview::drawOverlay() {
    glDisable(GL_DEPTH_TEST);
    // The single feature points appear only with the advanced guides, the selected one in red;
    // control points and lines are drawn either way.
    if (m_advancedGuides == 1) {
        glPointSize(6);
        glBegin(GL_POINTS);
        for (int i = 0; i < kFeaturePoints; ++i) {
            if (i == m_selectedPoint)
                glColor3f(1, 0, 0);
            else
                glColor3f(0, 1, 0);
            glVertex2f(m_featurePoints[i].x, m_featurePoints[i].y);
        }
        glEnd();
    }
    glPointSize(10);
    glColor3f(1, 0, 1);
    glBegin(GL_POINTS);
    for (const FacePoint& p : m_controlPoints) glVertex2f(p.x, p.y);
    glEnd();
    glColor3f(0, 1, 0);
    auto line = [this](GLenum mode, std::initializer_list<int> points) {
        glBegin(mode);
        for (int i : points) glVertex2f(m_featurePoints[i].x, m_featurePoints[i].y);
        glEnd();
    };
    // Loops are closed, strips stay open. Together they use points 0 to 30; in 25, 24, 26 the
    // middle point is 24.
    line(GL_LINE_LOOP, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    line(GL_LINE_STRIP, {10, 11, 12});
    line(GL_LINE_STRIP, {13, 14, 15});
    line(GL_LINE_LOOP, {16, 17, 18, 19});
    line(GL_LINE_LOOP, {20, 21, 22, 23});
    line(GL_LINE_STRIP, {25, 24, 26});
    line(GL_LINE_LOOP, {27, 28, 29, 30});
    glColor3f(1, 0, 1);
    // The last two points become discs with a radius of 7 pixels. gluDisk draws round the origin,
    // so the matrix is moved to the point and restored afterwards.
    for (int eye : {31, 32}) {
        glPushMatrix();
        glTranslatef(m_featurePoints[eye].x, m_featurePoints[eye].y, 0);
        gluDisk(static_cast<GLUquadric*>(m_quadric), 0, 7, 10, 10);
        glPopMatrix();
    }
    glLineWidth(1);
    glPointSize(1);
    glColor3f(1, 1, 1);
    glEnable(GL_DEPTH_TEST);
}

// Draws one frame into the buffer without showing it, and does nothing without a surface.
void CTessiKVAFacePreview::Render() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!makeCurrent()) return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    if (m_show3D)
        render3D();
    else
        render2D();
    // A frame leaves both stacks and the matrix mode as it found them.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void CTessiKVAFacePreview::RenderAndSwap() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_context) return;
    Render();
    // The drawing has to be complete in the buffer before it is read.
    glFinish();
    // Without a window the frame stays in the buffer, where ReadView can still fetch it.
    if (!m_window) return;
    dova::ui::FrameDesc desc;
    desc.width = m_viewWidth;
    desc.height = m_viewHeight;
    desc.pitch = m_viewWidth * 4;
    desc.format = dova::ui::PixelFormat::BGRX32;
    // GL stores the bottom row first.
    desc.bottomUp = true;
    dova::ui::presentFrame(m_window, desc, m_buffer.get());
}

// Copies the last frame and draws nothing, so Render has to come first. The rows are turned over:
// at a height of 240, image row 0 comes from buffer row 239. Alpha is set to 255 to make the image
// opaque.
Image CTessiKVAFacePreview::ReadView() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!makeCurrent()) return Image();
    glFinish();
    Image view(m_viewWidth, m_viewHeight);
    if (!view.isValid()) return view;
    for (int y = 0; y < m_viewHeight; ++y) {
        std::memcpy(view.row(y),
                    m_buffer.get() + static_cast<std::size_t>(m_viewHeight - 1 - y) * m_viewWidth * 4,
                    static_cast<std::size_t>(m_viewWidth) * 4);
        std::uint8_t* p = view.row(y);
        for (int x = 0; x < m_viewWidth; ++x) p[x * 4 + 3] = 255;
    }
    return view;
}

// Returns false only for a missing path. An unreadable view or a failed write still gives true, so
// the result does not tell whether a file exists.
bool CTessiKVAFacePreview::SaveSnapshot(const wchar_t* path) {
    if (!path || !*path) return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The whole view is read, whatever its size.
    const Image view = ReadView();
    if (!view.isValid() || m_viewHeight == 0) return true;
    // The thumbnail is 100 high and keeps the view's proportions: 320 x 240 gives 133 x 100. A
    // view of 2 x 400 would give a width of 0, which max raises to 1.
    const int width = std::max(1, m_viewWidth * 100 / m_viewHeight);
    const Image thumbnail = dova::image::resample(view, width, 100);
    const std::string target = narrowPath(path);
    if (dova::image::saveJpeg(thumbnail, target) != dova::image::ImageError::None)
        logError("[CTessiKVAFacePreview::SaveSnapshot] cannot write %s", target.c_str());
    return true;
}

// The photo is stretched over the whole view, whatever its proportions. An invalid photo removes
// the old one and leaves the view mode alone.
void CTessiKVAFacePreview::SetPhoto(const Image& photo) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!makeCurrent()) return;
    if (m_photoTexture) glDeleteTextures(1, &m_photoTexture);
    m_photoTexture = 0;
    if (!photo.isValid()) return;
    FaceTexture texture;
    makeTexture(texture, photo);
    // From here m_photoTexture owns the GL texture; the next SetPhoto or DestroySurface frees it.
    m_photoTexture = texture.name;
    // The part of the texture that holds the photo: 512 x 256 gives u 0.5 and v 0.25.
    const float u = std::min(photo.width(), kTextureSide) / static_cast<float>(kTextureSide);
    const float v = std::min(photo.height(), kTextureSide) / static_cast<float>(kTextureSide);
    const float w = static_cast<float>(m_viewWidth), h = static_cast<float>(m_viewHeight);
    // Corners 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right.
    m_photoQuad[0] = {0, 0};
    m_photoQuad[1] = {w, 0};
    m_photoQuad[2] = {0, h};
    m_photoQuad[3] = {w, h};
    m_photoTexCoords[0] = {0, 0};
    m_photoTexCoords[1] = {u, 0};
    m_photoTexCoords[2] = {0, v};
    m_photoTexCoords[3] = {u, v};
    m_show3D = false;
}

// Takes at most 33 points, as drawOverlay uses indices 0 to 32. With fewer, the others keep their
// old values.
void CTessiKVAFacePreview::SetFeaturePoints(const FacePoint* points, int count) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (int i = 0; i < std::min(count, 33); ++i) m_featurePoints[i] = points[i];
}

// Takes at most 8 points; those not given keep their old values and are still drawn.
void CTessiKVAFacePreview::SetControlPoints(const FacePoint* points, int count) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (int i = 0; i < std::min(count, 8); ++i) m_controlPoints[i] = points[i];
}

// A recursive mutex lets its holder lock it again, so the test runs on another thread, where a
// lock held by the caller counts as taken. The answer may be out of date as soon as it is
// returned.
bool CTessiKVAFacePreview::IsLockFree() {
    bool free = false;
    std::thread([&] {
        if (m_mutex.try_lock()) {
            free = true;
            m_mutex.unlock();
        }
    }).join();
    return free;
}
