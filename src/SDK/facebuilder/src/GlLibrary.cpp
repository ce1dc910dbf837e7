/*
 * Defines the OpenGL, GLU and OSMesa functions the program calls as thin forwarders to libraries
 * opened at run time, so that it can start on a machine without them. One macro list yields the
 * index constants, the lookup table and the forwarders. The first call of a forwarder, or of
 * openGl, opens both libraries and looks up every listed name; later calls only read the stored
 * result. If anything is missing, all forwarders do nothing and return zero values.
 */
#include "facebuilder/GlLibrary.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/osmesa.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <type_traits>

// Every function forwarded: (library, return type, name, parameters, arguments).
#define DOVA_GL_FUNCTIONS(X)                                                                            \
    X(0, OSMesaContext, OSMesaCreateContextExt,                                                         \
      (GLenum format, GLint depthBits, GLint stencilBits, GLint accumBits, OSMesaContext sharelist),    \
      (format, depthBits, stencilBits, accumBits, sharelist))                                           \
    X(0, void, OSMesaDestroyContext, (OSMesaContext ctx), (ctx))                                        \
    X(0, GLboolean, OSMesaMakeCurrent,                                                                  \
      (OSMesaContext ctx, void* buffer, GLenum type, GLsizei width, GLsizei height),                    \
      (ctx, buffer, type, width, height))                                                               \
    X(0, void, glBegin, (GLenum mode), (mode))                                                          \
    X(0, void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                       \
    X(0, void, glClear, (GLbitfield mask), (mask))                                                      \
    X(0, void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))            \
    X(0, void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                                 \
    X(0, void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                   \
    X(0, void, glColorMaterial, (GLenum face, GLenum mode), (face, mode))                               \
    X(0, void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                    \
    X(0, void, glDisable, (GLenum cap), (cap))                                                          \
    X(0, void, glEnable, (GLenum cap), (cap))                                                           \
    X(0, void, glEnd, (void), ())                                                                       \
    X(0, void, glFinish, (void), ())                                                                    \
    X(0, void, glGenTextures, (GLsizei n, GLuint * textures), (n, textures))                            \
    X(0, void, glGetDoublev, (GLenum pname, GLdouble * params), (pname, params))                        \
    X(0, GLenum, glGetError, (void), ())                                                                \
    X(0, void, glGetIntegerv, (GLenum pname, GLint * params), (pname, params))                          \
    X(0, void, glHint, (GLenum target, GLenum mode), (target, mode))                                    \
    X(0, void, glInitNames, (void), ())                                                                 \
    X(0, void, glLineWidth, (GLfloat width), (width))                                                   \
    X(0, void, glLoadIdentity, (void), ())                                                              \
    X(0, void, glLoadName, (GLuint name), (name))                                                       \
    X(0, void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
    X(0, void, glMatrixMode, (GLenum mode), (mode))                                                     \
    X(0, void, glMultMatrixf, (const GLfloat* m), (m))                                                  \
    X(0, void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                \
    X(0, void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),       \
      (l, r, b, t, n, f))                                                                               \
    X(0, void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                              \
    X(0, void, glPointSize, (GLfloat size), (size))                                                     \
    X(0, void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))                                 \
    X(0, void, glPopAttrib, (void), ())                                                                 \
    X(0, void, glPopMatrix, (void), ())                                                                 \
    X(0, void, glPushAttrib, (GLbitfield mask), (mask))                                                 \
    X(0, void, glPushMatrix, (void), ())                                                                \
    X(0, void, glPushName, (GLuint name), (name))                                                       \
    X(0, void, glReadPixels,                                                                            \
      (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid * pixels),            \
      (x, y, w, h, format, type, pixels))                                                               \
    X(0, GLint, glRenderMode, (GLenum mode), (mode))                                                    \
    X(0, void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))           \
    X(0, void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                  \
    X(0, void, glSelectBuffer, (GLsizei size, GLuint * buffer), (size, buffer))                         \
    X(0, void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                                            \
    X(0, void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))           \
    X(0, void, glTexImage2D,                                                                            \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,   \
       GLenum format, GLenum type, const GLvoid* pixels),                                               \
      (target, level, internalFormat, width, height, border, format, type, pixels))                     \
    X(0, void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))     \
    X(0, void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                              \
    X(0, void, glVertex2f, (GLfloat x, GLfloat y), (x, y))                                              \
    X(0, void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                \
    X(0, void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))    \
    X(1, GLint, gluBuild2DMipmaps,                                                                      \
      (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type,  \
       const void* data),                                                                               \
      (target, internalFormat, width, height, format, type, data))                                      \
    X(1, void, gluDeleteQuadric, (GLUquadric * quad), (quad))                                           \
    X(1, void, gluDisk, (GLUquadric * quad, GLdouble inner, GLdouble outer, GLint slices, GLint loops), \
      (quad, inner, outer, slices, loops))                                                              \
    X(1, void, gluLookAt,                                                                               \
      (GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux,       \
       GLdouble uy, GLdouble uz),                                                                       \
      (ex, ey, ez, cx, cy, cz, ux, uy, uz))                                                             \
    X(1, GLUquadric*, gluNewQuadric, (void), ())                                                        \
    X(1, void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar),         \
      (fovy, aspect, zNear, zFar))                                                                      \
    X(1, void, gluPickMatrix, (GLdouble x, GLdouble y, GLdouble dx, GLdouble dy, GLint * viewport),     \
      (x, y, dx, dy, viewport))                                                                         \
    X(1, GLint, gluProject,                                                                             \
      (GLdouble ox, GLdouble oy, GLdouble oz, const GLdouble* model, const GLdouble* proj,              \
       const GLint* view, GLdouble* wx, GLdouble* wy, GLdouble* wz),                                    \
      (ox, oy, oz, model, proj, view, wx, wy, wz))                                                      \
    X(1, void, gluQuadricDrawStyle, (GLUquadric * quad, GLenum draw), (quad, draw))                     \
    X(1, void, gluSphere, (GLUquadric * quad, GLdouble radius, GLint slices, GLint stacks),             \
      (quad, radius, slices, stacks))                                                                   \
    X(1, GLint, gluUnProject,                                                                           \
      (GLdouble wx, GLdouble wy, GLdouble wz, const GLdouble* model, const GLdouble* proj,              \
       const GLint* view, GLdouble* ox, GLdouble* oy, GLdouble* oz),                                    \
      (wx, wy, wz, model, proj, view, ox, oy, oz))

namespace dova::gl {
namespace {

// Each list row becomes one constant, numbered from 0 in list order: k_OSMesaCreateContextExt is 0
// and k_glBegin is 3. kFunctionCount comes last and so equals the number of rows. kFunctions is
// built from the same list, so a constant is also the right position in that table and in
// g_address.
enum Index {
#define DOVA_GL_INDEX(lib, ret, name, params, args) k_##name,
    DOVA_GL_FUNCTIONS(DOVA_GL_INDEX)
#undef DOVA_GL_INDEX
        kFunctionCount
};

// library is an index into g_names and into the handles of openOnce, so it can only be 0 for
// OSMesa or 1 for GLU.
struct Function {
    int library;
    const char* name;
};
// To forward another function, add a row to the list; the constant, this entry and the definition
// follow from it. A name that its library does not export makes openOnce fail, which turns off
// every function and not just the new one.
constexpr Function kFunctions[] = {
#define DOVA_GL_ENTRY(lib, ret, name, params, args) {lib, #name},
    DOVA_GL_FUNCTIONS(DOVA_GL_ENTRY)
#undef DOVA_GL_ENTRY
};

// Debian's run-time names (the packages install no unversioned link without the -dev package).
const char* g_names[2] = {"libOSMesa.so.8", "libGLU.so.1"};
// Filled in one go after every lookup has succeeded, so a forwarder that got true from ready()
// finds no null entry here.
void* g_address[kFunctionCount] = {};
// Guards the single attempt to open the libraries. A failed attempt counts as done and is not
// repeated, so installing a library or changing its name afterwards has no effect in the running
// process.
std::once_flag g_once;
bool g_ok = false;
// Written only during the guarded attempt and read after it, so it needs no lock of its own.
std::string g_error;

// Sets g_ok on success or g_error on failure, and leaves g_address untouched on failure. The order
// of the libraries matters: RTLD_NOW binds GLU's references while GLU is being opened, so OSMesa
// must already be in the global scope by then. RTLD_NOW also reports unresolved functions here
// rather than in the middle of a drawing.
void openOnce() {
    void* handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        // OSMesa goes into the global scope: GLU's own gl* calls must reach it, not the
        // window-system GL library GLU is linked against.
        handles[i] = ::dlopen(g_names[i], RTLD_NOW | (i == 0 ? RTLD_GLOBAL : RTLD_LOCAL));
        if (!handles[i]) {
            // dlerror clears its message when read and may return null, so it is called once,
            // straight after the failure, and the pointer is tested before it joins the string.
            const char* why = ::dlerror();
            g_error = std::string("cannot open ") + g_names[i] + ": " + (why ? why : "unknown error");
            return;
        }
    }
    // Addresses are collected in a local array first; a lookup that fails halfway then leaves no
    // partly filled table behind.
    void* found[kFunctionCount] = {};
    for (int i = 0; i < kFunctionCount; ++i) {
        // The row's library number picks the handle, so a GLU name is looked up through GLU's
        // handle and a gl name through OSMesa's.
        found[i] = ::dlsym(handles[kFunctions[i].library], kFunctions[i].name);
        if (!found[i]) {
            g_error = std::string(g_names[kFunctions[i].library]) + " lacks " + kFunctions[i].name;
            return;
        }
    }
    // The libraries stay open for the process: contexts and textures live in them.
    std::copy(found, found + kFunctionCount, g_address);
    g_ok = true;
}

// Every forwarder passes through here. call_once makes threads that arrive during the first
// attempt wait for its end, and it makes the finished table and g_ok visible to them, so the later
// reads need no lock. The message goes to stderr once, however many calls follow.
bool ready() {
    std::call_once(g_once, [] {
        openOnce();
        if (!g_ok) std::fprintf(stderr, "OpenGL off-screen drawing is not available: %s\n", g_error.c_str());
    });
    return g_ok;
}

// Gives the result of a forwarder when the libraries are unavailable: 0 for numbers, null for
// pointers, nothing for void. Callers see plain failure values: gluNewQuadric returns null, which
// DrawMarker tests, and glRenderMode returns 0, which PickVertex reads as no hit. glGetError also
// returns 0, the same as GL_NO_ERROR, so it cannot reveal that drawing is unavailable; openGl can.
template <typename R>
R nothing() {
    if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace

// Lets a caller find out before drawing whether the forwarders will work, and triggers the opening
// if nothing has yet. A non-null error is always assigned: empty on success, otherwise the reason
// kept from the first attempt.
bool openGl(std::string* error) {
    const bool ok = ready();
    if (error) *error = ok ? std::string() : g_error;
    return ok;
}

// Takes effect only before the first forwarded call or openGl, since the names are read during the
// single opening. Only the pointers are stored, so the strings must outlive that opening. A null
// argument keeps the present name. There is no lock here, so call it before other threads use
// OpenGL.
void setGlLibraryNames(const char* osmesa, const char* glu) {
    if (osmesa) g_names[0] = osmesa;
    if (glu) g_names[1] = glu;
}

}  // namespace dova::gl

// The forwarding definitions, with the headers' own declarations (a mismatch does not compile).
#define DOVA_GL_FORWARD(lib, ret, name, params, args)                                                   \
    extern "C" ret GLAPIENTRY name params {                                                             \
        if (!dova::gl::ready()) return dova::gl::nothing<ret>();                                        \
        return reinterpret_cast<ret(GLAPIENTRY*) params>(dova::gl::g_address[dova::gl::k_##name]) args; \
    }
// Expands to one global function with C linkage per row, so calls such as glBegin elsewhere in the
// program can link to these definitions. Each one checks ready(), casts the stored address back to
// the row's own signature and passes the arguments on. The cast itself is unchecked; it relies on
// the row matching the header, which the compiler verifies through the definition.
DOVA_GL_FUNCTIONS(DOVA_GL_FORWARD)
#undef DOVA_GL_FORWARD
