/*
 * Keeps per-vertex floats in malloc'd host storage and feeds them to the fixed-function OpenGL
 * array chosen by arrayKind. The constructors and setData fill the storage, enableArray hands it
 * to OpenGL before a draw, and addToBounds and element read the host copy, uploaded or not. A null
 * drawPointer together with a non-zero bufferName marks an uploaded array, and the destructor,
 * setData and enableArray depend on that pairing. Data must be set before the first enableArray
 * that uploads, since setData refuses changes afterwards.
 */
#include "scene/vertex_array.h"

#include <cstdlib>
#include <cstring>

#include "scene/bounds.h"
#include "scene/geometry_gl.h"

namespace {

bool validComponents(int32_t kind, int32_t components) {
  // glNormalPointer takes no size argument and reads three floats per normal, so no other count
  // can be drawn.
  if (kind == kArrayNormals) return components == 3;
  return kind >= 0 && components >= 1 && components <= 4;
}

float* allocElements(int32_t count, int32_t components) {
  return static_cast<float*>(std::malloc(size_t(count) * size_t(components) * sizeof(float)));
}

}  // namespace

VertexArray::VertexArray(int32_t count, int32_t kind, int32_t components)
    : arrayKind(kind), componentCount(components) {
  if (count > 0 && validComponents(kind, components)) {
    elementData = allocElements(count, components);
    if (elementData != nullptr) elementCapacity = elementCount = count;
  }
  // An empty array also has a null drawPointer, but its bufferName is 0, which tells it apart from
  // an uploaded one.
  drawPointer = elementData;
}

// bufferName stays 0 in the copy, so two arrays never delete the same buffer object. The copy gets
// the full capacity, but only the elements in use are copied.
VertexArray::VertexArray(const VertexArray& other)
    : Component(), arrayKind(other.arrayKind), componentCount(other.componentCount) {
  if (other.elementCapacity > 0 && other.elementData != nullptr) {
    elementData = allocElements(other.elementCapacity, componentCount);
    if (elementData != nullptr) {
      elementCapacity = other.elementCapacity;
      elementCount = other.elementCount;
      std::memcpy(elementData, other.elementData, size_t(elementCount) * size_t(componentCount) * sizeof(float));
    }
  }
  drawPointer = elementData;
}

VertexArray::~VertexArray() {
  if (drawPointer == nullptr && bufferName != 0) {
    const GeometryGl& gl = geometry_gl();
    if (gl.deleteBuffers != nullptr) gl.deleteBuffers(1, &bufferName);
  }
  std::free(elementData);
}

bool VertexArray::setData(int32_t count, const float* source) {
  if (count < 0 || (count > 0 && source == nullptr) || !validComponents(arrayKind, componentCount)) return false;
  // The buffer object holds the data drawn from now on; a host change would
  // silently not reach the drawing.
  if (elementData != nullptr && drawPointer == nullptr) return false;
  if (count > elementCapacity) {
    // On an empty array realloc acts as malloc. When it fails the old block is still valid, so
    // returning before any member changes leaves the array as it was.
    void* grown = std::realloc(elementData, size_t(count) * size_t(componentCount) * sizeof(float));
    if (grown == nullptr) return false;
    elementData = static_cast<float*>(grown);
    elementCapacity = count;
    drawPointer = elementData;
  }
  // A smaller count keeps the capacity: going from 100 elements to 40 and back to 100 allocates
  // nothing.
  elementCount = count;
  if (count > 0) std::memcpy(elementData, source, size_t(count) * size_t(componentCount) * sizeof(float));
  return true;
}

void VertexArray::enableArray() {
  const GeometryGl& gl = geometry_gl();
  if (drawPointer == nullptr && bufferName != 0) {
    gl.bindBuffer(GL_ARRAY_BUFFER_ARB, bufferName);
  } else if (gl.uploadBuffers && elementCount > 0) {
    gl.genBuffers(1, &bufferName);
    gl.bindBuffer(GL_ARRAY_BUFFER_ARB, bufferName);
    gl.bufferData(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(elementCount) * componentCount * GLsizeiptrARB(sizeof(float)),
                  elementData, GL_STATIC_DRAW_ARB);
    // With a buffer bound, the pointer calls below read their pointer argument as a byte offset,
    // so null means the buffer's start.
    drawPointer = nullptr;
  } else if (gl.bindBuffer != nullptr) {
    // A buffer left bound by another array would turn this host pointer into
    // an offset.
    gl.bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
  }
  switch (arrayKind) {
    case kArrayPositions:
      glVertexPointer(componentCount, GL_FLOAT, 0, drawPointer);
      glEnableClientState(GL_VERTEX_ARRAY);
      break;
    case kArrayNormals:
      glNormalPointer(GL_FLOAT, 0, drawPointer);
      glEnableClientState(GL_NORMAL_ARRAY);
      break;
    case kArrayColours:
      glColorPointer(componentCount, GL_FLOAT, 0, drawPointer);
      glEnableClientState(GL_COLOR_ARRAY);
      break;
    default:
      if (arrayKind < kArrayTexCoords) break;
      if (gl.clientActiveTexture != nullptr) {
        // Kind 5 selects unit 5 - 3 = 2; kind 35 would be unit 32 and is left disabled.
        if (arrayKind - kArrayTexCoords >= 32) break;  // no such unit enumerant
        gl.clientActiveTexture(GLenum(GL_TEXTURE0_ARB + (arrayKind - kArrayTexCoords)));
      }
      glTexCoordPointer(componentCount, GL_FLOAT, 0, drawPointer);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      break;
  }
}

bool VertexArray::addToBounds(int32_t handle) const {
  if (arrayKind != kArrayPositions) return false;
  if (componentCount == 3) {
    bounds_fit_points(handle, elementData, elementCount);
    return true;
  }
  // Points go in one at a time because the packed data is not in threes: a two-component (5, 7) is
  // added as (5, 7, 0), and a fourth component is ignored.
  bounds_begin_points();
  // Positions of fewer than three components lie in z = 0 (and y = 0).
  for (int32_t i = 0; i < elementCount; ++i) {
    const float* p = elementData + size_t(i) * size_t(componentCount);
    bounds_add_point(p[0], componentCount > 1 ? p[1] : 0.0f, componentCount > 2 ? p[2] : 0.0f);
  }
  bounds_end_points(handle);
  return true;
}

// The pointer goes into elementData itself, so a setData call that grows the storage can
// invalidate it.
const float* VertexArray::element(int32_t i) const {
  if (i < 0 || i >= elementCount || elementData == nullptr) return nullptr;
  return elementData + size_t(i) * size_t(componentCount);
}
