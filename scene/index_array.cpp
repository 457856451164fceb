/*
 * Keeps vertex indices in the narrowest width their vertex bound allows and draws them from host
 * memory or a buffer object. reserve must succeed before setTriangle can store anything. The first
 * draw may upload the indices, and from then on growing and setting are refused, while getIndex
 * still reads the host copy. drawPointer carries this state: it is null before any storage exists
 * and again after the upload.
 */
#include "scene/index_array.h"

#include <cstdint>
#include <cstdlib>

#include "scene/geometry_gl.h"

IndexArray::~IndexArray() {
  // A set that never got storage also has a null drawPointer, so the buffer name is tested too.
  if (drawPointer == nullptr && bufferName != 0) {
    const GeometryGl& gl = geometry_gl();
    if (gl.deleteBuffers != nullptr) gl.deleteBuffers(1, &bufferName);
  }
  std::free(indexData);
}

int IndexArray::indexWidth() const {
  switch (indexType) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_INT: return 4;
    default: return 0;
  }
}

bool IndexArray::reserve(int32_t n, int32_t bound) {
  // Zero and negative n end here as well, so the allocation below sees only positive counts.
  if (n <= indexCapacity) return true;
  // Uploaded sets have data but no drawPointer; a fresh set has neither and passes.
  if (indexData != nullptr && drawPointer == nullptr) return false;
  GLenum type = GL_UNSIGNED_INT;
  size_t width = 4;
  // The limit counts vertices, not the highest index: 256 vertices end at index 255, which still
  // fits a byte, while 257 need 16 bits.
  if (bound <= 256) {
    type = GL_UNSIGNED_BYTE;
    width = 1;
  } else if (bound <= 65536) {
    type = GL_UNSIGNED_SHORT;
    width = 2;
  }
  // Zeroed, so that a triangle never set addresses vertex 0 rather than
  // whatever the allocator left.
  void* data = std::calloc(size_t(n), width);
  if (data == nullptr) return false;
  // The wider type may change, so earlier indices are carried over one by one.
  void* old = indexData;
  const uint32_t oldType = indexType;
  const int32_t oldCount = indexCount;
  // putIndex writes through these members, so they must be switched before the loop; the old
  // storage is read through the locals.
  indexData = data;
  indexType = type;
  for (int32_t i = 0; i < oldCount; ++i) {
    uint32_t v = 0;
    if (oldType == GL_UNSIGNED_BYTE) v = static_cast<const uint8_t*>(old)[i];
    else if (oldType == GL_UNSIGNED_SHORT) v = static_cast<const uint16_t*>(old)[i];
    else v = static_cast<const uint32_t*>(old)[i];
    // Every stored index stays below the bound.
    putIndex(i, bound > 0 && v < uint32_t(bound) ? v : 0);
  }
  std::free(old);
  vertexBound = bound;
  drawPointer = indexData;
  // The zeroed tail counts as in use. With 12 indices reserved and only triangle 0 set, four
  // triangles are drawn, three of them collapsed onto vertex 0.
  indexCount = indexCapacity = n;
  return true;
}

void IndexArray::putIndex(int32_t i, uint32_t value) {
  switch (indexType) {
    case GL_UNSIGNED_BYTE: static_cast<uint8_t*>(indexData)[i] = uint8_t(value); break;
    case GL_UNSIGNED_SHORT: static_cast<uint16_t*>(indexData)[i] = uint16_t(value); break;
    default: static_cast<uint32_t*>(indexData)[i] = value; break;
  }
}

uint32_t IndexArray::getIndex(int32_t i) const {
  if (i < 0 || i >= indexCount || indexData == nullptr) return 0;
  switch (indexType) {
    case GL_UNSIGNED_BYTE: return static_cast<const uint8_t*>(indexData)[i];
    case GL_UNSIGNED_SHORT: return static_cast<const uint16_t*>(indexData)[i];
    default: return static_cast<const uint32_t*>(indexData)[i];
  }
}

void IndexArray::drawElements(uint32_t mode) {
  if (indexCount <= 0 || indexData == nullptr) return;
  const GeometryGl& gl = geometry_gl();
  if (drawPointer == nullptr && bufferName != 0) {
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, bufferName);
  } else if (gl.uploadBuffers) {
    gl.genBuffers(1, &bufferName);
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, bufferName);
    gl.bufferData(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indexCount) * indexWidth(), indexData,
                  GL_STATIC_DRAW_ARB);
    // With a buffer bound, glDrawElements takes its pointer as a byte offset, so null means the
    // buffer's start. It also marks the set as uploaded.
    drawPointer = nullptr;
  } else if (gl.bindBuffer != nullptr) {
    // A buffer left bound by another set would make GL read the host address below as an offset.
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  }
  glDrawElements(mode, indexCount, indexType, drawPointer);
}

TriangleSet::TriangleSet(int32_t triangles, int32_t bound) {
  // Keeps 3 * triangles within int32_t: the largest accepted count, 715827882, gives 2147483646. A
  // refused count leaves the set empty, and setTriangle then answers false.
  if (triangles > 0 && triangles <= INT32_MAX / 3) reserve(3 * triangles, bound);
}

void TriangleSet::drawPrimitives() { drawElements(GL_TRIANGLES); }

bool TriangleSet::setTriangle(int32_t t, uint32_t a, uint32_t b, uint32_t c) {
  if (t < 0 || t >= indexCapacity / 3) return false;
  if (vertexBound <= 0) return false;
  const uint32_t bound = uint32_t(vertexBound);
  if (a >= bound || b >= bound || c >= bound) return false;
  if (drawPointer == nullptr) return false;  // uploaded: the change would not be drawn
  const size_t i = 3 * size_t(t);
  switch (indexType) {
    case GL_UNSIGNED_BYTE: {
      uint8_t* p = static_cast<uint8_t*>(indexData) + i;
      p[0] = uint8_t(a), p[1] = uint8_t(b), p[2] = uint8_t(c);
      break;
    }
    case GL_UNSIGNED_SHORT: {
      uint16_t* p = static_cast<uint16_t*>(indexData) + i;
      p[0] = uint16_t(a), p[1] = uint16_t(b), p[2] = uint16_t(c);
      break;
    }
    default: {
      uint32_t* p = static_cast<uint32_t*>(indexData) + i;
      p[0] = a, p[1] = b, p[2] = c;
      break;
    }
  }
  // Triangle 4 needs a count of at least 15; a higher count is never lowered.
  if (indexCount < 3 * t + 3) indexCount = 3 * t + 3;
  return true;
}

bool TriangleSet::getTriangle(int32_t t, uint32_t* a, uint32_t* b, uint32_t* c) const {
  // Goes by the indices in use, not the capacity: a count of 7 gives triangles 0 and 1.
  if (t < 0 || t >= indexCount / 3) return false;
  if (a) *a = getIndex(3 * t);
  if (b) *b = getIndex(3 * t + 1);
  if (c) *c = getIndex(3 * t + 2);
  return true;
}
