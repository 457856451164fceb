#include "scene/geometry_gl.h"

#include <GL/glx.h>

#include <cstdlib>

#include "scene/ext.h"

namespace {


template <typename P>
P lookup(const char* name) {
  return reinterpret_cast<P>(getProcAddress(name));
}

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
  if (s.looked || glXGetCurrentContext() == nullptr) return;
  s.looked = true;
  const int version = glVersion();
  GeometryGl& g = s.offered;
  if (extensionSupported("GL_ARB_vertex_buffer_object")) {
    g.bindBuffer = lookup<PFNGLBINDBUFFERARBPROC>("glBindBufferARB");
    g.bufferData = lookup<PFNGLBUFFERDATAARBPROC>("glBufferDataARB");
    g.deleteBuffers = lookup<PFNGLDELETEBUFFERSARBPROC>("glDeleteBuffersARB");
    g.genBuffers = lookup<PFNGLGENBUFFERSARBPROC>("glGenBuffersARB");
  } else if (version >= 15) {
    g.bindBuffer = lookup<PFNGLBINDBUFFERARBPROC>("glBindBuffer");
    g.bufferData = lookup<PFNGLBUFFERDATAARBPROC>("glBufferData");
    g.deleteBuffers = lookup<PFNGLDELETEBUFFERSARBPROC>("glDeleteBuffers");
    g.genBuffers = lookup<PFNGLGENBUFFERSARBPROC>("glGenBuffers");
  }
  if (g.bindBuffer == nullptr || g.bufferData == nullptr || g.deleteBuffers == nullptr || g.genBuffers == nullptr)
    g.bindBuffer = nullptr, g.bufferData = nullptr, g.deleteBuffers = nullptr, g.genBuffers = nullptr;
  if (extensionSupported("GL_ARB_multitexture"))
    g.clientActiveTexture = lookup<PFNGLCLIENTACTIVETEXTUREARBPROC>("glClientActiveTextureARB");
  else if (version >= 13)
    g.clientActiveTexture = lookup<PFNGLCLIENTACTIVETEXTUREARBPROC>("glClientActiveTexture");
  if (extensionSupported("GL_EXT_compiled_vertex_array")) {
    g.lockArrays = lookup<PFNGLLOCKARRAYSEXTPROC>("glLockArraysEXT");
    g.unlockArrays = lookup<PFNGLUNLOCKARRAYSEXTPROC>("glUnlockArraysEXT");
    if (g.lockArrays == nullptr || g.unlockArrays == nullptr) g.lockArrays = nullptr, g.unlockArrays = nullptr;
  }
}

void applyMask(State& s) {
  s.used = s.offered;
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

void geometry_disable_features(unsigned mask) {
  State& s = state();
  s.disabled = mask;
  applyMask(s);
}
