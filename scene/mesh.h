// Mesh: the concrete Shape, drawn as its vertex arrays through index sets.
//
// A mesh owns three ordered lists of index sets: triangleSets (TriangleSet),
// and secondSets and thirdSets (any IndexArray; nothing in the loaders fills
// them). Drawing, counting and destruction go through the three lists in that
// order. A set is drawn only when the mesh has a position array and the set's
// vertexBound does not exceed vertexCount, so no index can address a vertex
// the arrays lack.
//
// Scene text: write prints "Mesh{" "mshfile="<file>"" "}" and writes the mesh
// file <file> (writeMeshFile); its answer is that of the file writing. The file
// name is "mesh<counter>.msh", or "<prefix><counter>.msh" when a prefix is set;
// the counter is process-wide, starts at 0 and goes up by one per mesh
// written (also when the file fails). A failure is also reported to the sink
// (TextSink::fail) with the file name and the reason.
//
// Mesh file (text): for each vertex, one line per array (the position array
// last, the others in list order): the array's letter ("V", "N", "C", "T<n>")
// followed by " %f" per component, left out when a component is not finite
// (for positions the file is abandoned and the write answers false); then
// "--"; one "T a b c" line per triangle of triangleSets; "--"; one "S " line
// with " %u" per index for each set of secondSets.
#pragma once

#include <cstdint>

#include "common/ptr_list.h"
#include "scene/shape.h"

class IndexArray;
class TriangleSet;

class Mesh : public Shape {
 public:
  Mesh() = default;
  const char* className() const override;
  // Deletes the sets of the three lists, then releases the arrays.
  ~Mesh() override;
  bool write(TextSink& sink) const override;
  int typeCode() const override { return 0; }
  // Sum over the three lists.
  int getPrimitiveCount() const override;
  // beginArrays, each set's drawPrimitives, endArrays. Needs a current context.
  int drawShape() override;

  // Appends set; the mesh owns it from then on. False (caller keeps it) for
  // null or when the list cell cannot be allocated.
  bool addTriangleSet(TriangleSet* set);
  bool addSecondSet(IndexArray* set);
  bool addThirdSet(IndexArray* set);
  // The i-th triangle set from 0, or null.
  TriangleSet* getTriangleSet(int32_t i) const;

  // Writes the mesh file described above; false when it cannot be created,
  // there is no position array, a position is not finite or a write fails.
  // With a sink, the reason goes to sink->fail.
  bool writeMeshFile(const char* fileName, TextSink* sink = nullptr) const;

 private:
  PtrList triangleSets_;
  PtrList secondSets_;
  PtrList thirdSets_;
};

// Process-wide mesh-file naming (single-threaded, like all of the scene graph).
// The prefix is copied; null or "" removes it.
void setMeshFilePrefix(const char* prefix);
const char* meshFilePrefix();  // null when unset
int32_t meshFileCounter();
void setMeshFileCounter(int32_t value);
