// The optional OpenGL entry points of the geometry drawing, looked up once per
// process in the context current at the first draw.
//
// Each feature is decided on the extension string or the OpenGL version that
// made it core (buffer objects: GL_ARB_vertex_buffer_object or 1.5;
// client texture units: GL_ARB_multitexture or 1.3; array locks:
// GL_EXT_compiled_vertex_array), never on the looked-up pointer, which GLX
// answers for any name. A feature that is absent leaves its pointers null and
// the plain client-memory path is taken.
//
// geometry_disable_features turns features off whatever the driver offers
// (for comparisons in tests and benchmarks); it takes effect at once. Arrays
// already uploaded keep drawing from their buffers.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GeometryGl {
  PFNGLBINDBUFFERARBPROC bindBuffer = nullptr;
  PFNGLBUFFERDATAARBPROC bufferData = nullptr;
  PFNGLDELETEBUFFERSARBPROC deleteBuffers = nullptr;
  PFNGLGENBUFFERSARBPROC genBuffers = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC clientActiveTexture = nullptr;
  PFNGLLOCKARRAYSEXTPROC lockArrays = nullptr;
  PFNGLUNLOCKARRAYSEXTPROC unlockArrays = nullptr;
  // New uploads into buffer objects. The buffer pointers above stay set while
  // this is off, to bind and delete what was uploaded before.
  bool uploadBuffers = false;
};

enum GeometryFeature : unsigned {
  kFeatureBufferObjects = 1,
  kFeatureClientTextureUnits = 2,
  kFeatureCompiledArrays = 4,
};

// The entry points to use (after the one-time lookup and the disabled mask).
const GeometryGl& geometry_gl();
// Mask of GeometryFeature bits to leave unused; 0 uses whatever is offered.
void geometry_disable_features(unsigned mask);
