/*
 * Looks up the optional OpenGL functions for geometry once per process and hands out a table of
 * those that may be used. The full result is kept apart from the table callers see, which is
 * derived from it and a mask of disabled features. Changing the mask therefore needs no new
 * lookup.
 */
#include "scene/geometry_gl.h"

#include <GL/glx.h>

#include <cstdlib>

#include "scene/ext.h"

namespace {

// Casts without testing for support, so the extension must have been confirmed first.
template <typename P>
P lookup(const char* name) {
  return reinterpret_cast<P>(getProcAddress(name));
}

template <typename P>
P offered(const char* extension, const char* extName, int coreVersion, const char* coreName) {
  return reinterpret_cast<P>(offeredEntryPoint(extension, extName, coreVersion, coreName));
}

// offered holds what the lookup found and is not altered by the mask; used is the copy callers
// receive.
struct State {
  bool looked = false;
  GeometryGl offered;
  GeometryGl used;
  unsigned disabled = 0;
};

State& state() {
  static State s;
  return s;
}

void lookUp(State& s) {
  // Without a current context looked stays false, so a later geometry_gl call tries again.
  if (s.looked || glXGetCurrentContext() == nullptr) return;
  s.looked = true;
  GeometryGl& g = s.offered;
  const char* vbo = "GL_ARB_vertex_buffer_object";
  g.bindBuffer = offered<PFNGLBINDBUFFERARBPROC>(vbo, "glBindBufferARB", 15, "glBindBuffer");
  g.bufferData = offered<PFNGLBUFFERDATAARBPROC>(vbo, "glBufferDataARB", 15, "glBufferData");
  g.deleteBuffers = offered<PFNGLDELETEBUFFERSARBPROC>(vbo, "glDeleteBuffersARB", 15, "glDeleteBuffers");
  g.genBuffers = offered<PFNGLGENBUFFERSARBPROC>(vbo, "glGenBuffersARB", 15, "glGenBuffers");
  // The four buffer functions are kept only as a complete group, which lets applyMask test
  // bindBuffer alone.
  if (g.bindBuffer == nullptr || g.bufferData == nullptr || g.deleteBuffers == nullptr || g.genBuffers == nullptr)
    g.bindBuffer = nullptr, g.bufferData = nullptr, g.deleteBuffers = nullptr, g.genBuffers = nullptr;
  g.clientActiveTexture = offered<PFNGLCLIENTACTIVETEXTUREARBPROC>("GL_ARB_multitexture", "glClientActiveTextureARB", 13,
                                                                   "glClientActiveTexture");
  // These two have no core counterpart here, so the extension alone decides, and again both or
  // neither are kept.
  if (extensionSupported("GL_EXT_compiled_vertex_array")) {
    g.lockArrays = lookup<PFNGLLOCKARRAYSEXTPROC>("glLockArraysEXT");
    g.unlockArrays = lookup<PFNGLUNLOCKARRAYSEXTPROC>("glUnlockArraysEXT");
    if (g.lockArrays == nullptr || g.unlockArrays == nullptr) g.lockArrays = nullptr, g.unlockArrays = nullptr;
  }
}

void applyMask(State& s) {
  // Starting from the full set each time brings back features whose bit has been cleared.
  s.used = s.offered;
  // Disabling buffer objects only turns this flag off; the function pointers stay in the table.
  s.used.uploadBuffers = s.offered.bindBuffer != nullptr && !(s.disabled & kFeatureBufferObjects);
  if (s.disabled & kFeatureClientTextureUnits) s.used.clientActiveTexture = nullptr;
  if (s.disabled & kFeatureCompiledArrays) s.used.lockArrays = nullptr, s.used.unlockArrays = nullptr;
}

}  // namespace

const GeometryGl& geometry_gl() {
  State& s = state();
  if (!s.looked) {
    lookUp(s);
    applyMask(s);
  }
  return s.used;
}

// The mask replaces the previous one, so 0 enables everything offered. Set before the lookup, it
// is kept and applied then; references already handed out see the change.
void geometry_disable_features(unsigned mask) {
  State& s = state();
  s.disabled = mask;
  applyMask(s);
}
