// VertexArray: one array of per-vertex floats, shared by shapes.
//
// Layout: elementData holds elementCapacity * componentCount floats, tightly
// packed; element i occupies floats [i * componentCount, (i + 1) *
// componentCount). elementCount elements are in use; every shape holding the
// array has that many vertices. componentCount is 1..4 (normals always 3).
//
// What the array holds (arrayKind) decides the OpenGL array it feeds and its
// letter in mesh files: 0 positions (vertex array, "V"), 1 normals (normal
// array, "N"), 2 colours (colour array, "C"), 3 + n texture coordinates of
// texture unit n (texture-coordinate array of client unit n, "T<n>").
//
// Two states: in host memory (drawPointer == elementData) and uploaded
// (drawPointer null, bufferName a buffer object holding a copy). The change
// happens at the first draw when buffer objects are available and is never
// undone; the host copy stays for bounds, copies and the mesh writer.
//
// Ownership: a Component counted by useCount; each holding shape takes one use.
// Storage comes from malloc; a construction whose storage cannot be allocated
// (or has a component count outside 1..4) leaves an empty array (capacity and
// count 0), which no shape's drawing reads. Nothing throws.
#pragma once

#include <cstdint>

#include "scene/item.h"

enum ArrayKind : int32_t {
  kArrayPositions = 0,
  kArrayNormals = 1,
  kArrayColours = 2,
  kArrayTexCoords = 3,  // + texture unit
};

class VertexArray : public Component {
 public:
  // Storage for count elements (contents undefined), all counted as in use.
  VertexArray(int32_t count, int32_t kind, int32_t componentCount);
  // Fresh host copy of other's elements in use; not uploaded, unnamed, no uses.
  explicit VertexArray(const VertexArray& other);
  VertexArray& operator=(const VertexArray&) = delete;
  // Deletes the buffer object when the array was uploaded, frees the storage.
  ~VertexArray() override;

  // Grows the storage to count elements when needed (contents kept), then
  // copies count * componentCount floats from source and sets elementCount.
  // False (nothing changed) for a negative count, a null source with count > 0,
  // an array already uploaded, or storage that cannot grow.
  bool setData(int32_t count, const float* source);

  // Points OpenGL's array of this kind at the data (uploading it once when
  // buffer objects are available) and enables it. Called by Shape's drawing
  // inside its client-state push. Needs a current context.
  void enableArray();

  // Fits the bounding volume of handle to the positions; false (handle left
  // alone) when this is not a position array.
  bool addToBounds(int32_t handle) const;

  // Element i's componentCount floats, or null outside 0..elementCount-1.
  const float* element(int32_t i) const;

  int32_t arrayKind;
  int32_t componentCount;
  int32_t elementCapacity = 0;
  int32_t elementCount = 0;
  float* elementData = nullptr;
  const float* drawPointer = nullptr;
  uint32_t bufferName = 0;
};
