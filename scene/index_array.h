// IndexArray and TriangleSet: vertex indices drawn with glDrawElements.
//
// indexData holds indexCapacity indices of indexType's width: GL_UNSIGNED_BYTE
// when vertexBound <= 256, GL_UNSIGNED_SHORT when <= 65536, GL_UNSIGNED_INT
// above (the narrowest type that addresses vertices 0..vertexBound-1). reserve
// zeroes the storage and counts all of it as in use, so every index ever drawn
// is below vertexBound: entries not set yet address vertex 0.
//
// Two states as for vertex arrays: host memory (drawPointer == indexData) and
// uploaded into a buffer object at the first draw (drawPointer null). Host
// storage stays for the whole life.
//
// An index set is owned by exactly one mesh and is not an Item. TriangleSet
// reads indices 3t, 3t + 1, 3t + 2 as the corners of triangle t. Nothing
// throws; storage that cannot be allocated leaves the set as it was.
#pragma once

#include <cstdint>

class IndexArray {
 public:
  IndexArray() = default;
  IndexArray(const IndexArray&) = delete;
  IndexArray& operator=(const IndexArray&) = delete;
  // Deletes the buffer object when uploaded; frees indexData.
  virtual ~IndexArray();

  virtual int typeCode() const = 0;
  virtual int getPrimitiveCount() const = 0;
  virtual void drawPrimitives() = 0;

  // Storage for n indices addressing bound vertices. Only grows: nothing
  // happens when n <= indexCapacity. False when the storage cannot be
  // allocated (set unchanged) or the set was already uploaded.
  bool reserve(int32_t n, int32_t bound);
  // Index i widened to 32 bits; 0 outside 0..indexCount-1.
  uint32_t getIndex(int32_t i) const;
  // Bytes per index of indexType.
  int indexWidth() const;
  // glDrawElements(mode) over all indexCount indices, uploading them once
  // when buffer objects are available. Needs a current context.
  void drawElements(uint32_t mode);

  int32_t indexCount = 0;
  int32_t vertexBound = 0;
  int32_t indexCapacity = 0;
  uint32_t bufferName = 0;
  void* indexData = nullptr;
  const void* drawPointer = nullptr;
  uint32_t indexType = 0;

 protected:
  // Writes value at position i (cut to the index width). The caller checks.
  void putIndex(int32_t i, uint32_t value);
};

class TriangleSet : public IndexArray {
 public:
  // reserve(3 * triangles, vertexBound) when triangles > 0 (and fits).
  TriangleSet(int32_t triangles, int32_t vertexBound);

  int typeCode() const override { return 0; }
  // indexCount / 3, rounded down.
  int getPrimitiveCount() const override { return indexCount / 3; }
  // drawElements(GL_TRIANGLES).
  void drawPrimitives() override;

  // Stores triangle t and raises indexCount to at least 3t + 3. Refuses
  // (false, nothing written) a t outside the reserved storage or a vertex
  // number not below vertexBound.
  bool setTriangle(int32_t t, uint32_t a, uint32_t b, uint32_t c);
  // The three indices of triangle t; false (outputs untouched) when t is not
  // a triangle in use.
  bool getTriangle(int32_t t, uint32_t* a, uint32_t* b, uint32_t* c) const;
};
