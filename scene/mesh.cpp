/*
 * Draws a mesh and saves it as text through the same vertex arrays and index sets. drawShape first
 * works out how many vertices all arrays can supply, then passes that limit to every list. write
 * names a file from process-wide state, puts that name into the scene text and leaves the geometry
 * to writeMeshFile. The naming state is shared by all meshes, so the order in which meshes are
 * written decides their file names.
 */
#include "scene/mesh.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "scene/index_array.h"
#include "scene/text_sink.h"
#include "scene/vertex_array.h"

namespace {

struct MeshFileNaming {
  std::string prefix;
  bool hasPrefix = false;
  int32_t counter = 0;
};

MeshFileNaming& naming() {
  // Built on the first call, so the state is ready even if another static object's constructor
  // asks for it.
  static MeshFileNaming n;
  return n;
}

int primitivesOf(const PtrList& sets) {
  int n = 0;
  for (PtrList::Cell* c = sets.begin(); c != nullptr; c = c->next)
    n += static_cast<IndexArray*>(c->value)->getPrimitiveCount();
  return n;
}

// Deletes the sets while the cells still stand, because each step reads c->next; the list is
// emptied afterwards.
void deleteSets(PtrList& sets) {
  for (PtrList::Cell* c = sets.begin(); c != nullptr; c = c->next) delete static_cast<IndexArray*>(c->value);
  sets.clear();
}

// Turns a failed allocation into false, so the caller knows that the set is still its own to
// delete.
bool appendSet(PtrList& sets, IndexArray* set) {
  if (set == nullptr) return false;
  try {
    sets.append(set);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Draws the sets whose indices all address vertices the arrays hold.
void drawSets(const PtrList& sets, int32_t vertices) {
  for (PtrList::Cell* c = sets.begin(); c != nullptr; c = c->next) {
    auto* set = static_cast<IndexArray*>(c->value);
    // A set is drawn whole or not at all: with vertexBound 8 and only 6 vertices available it is
    // skipped.
    if (set->vertexBound <= vertices) set->drawPrimitives();
  }
}

bool allFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

void setMeshFilePrefix(const char* prefix) {
  MeshFileNaming& n = naming();
  n.hasPrefix = prefix != nullptr && prefix[0] != '\0';
  n.prefix = n.hasPrefix ? prefix : "";
}

// The pointer refers to the shared string, so it holds only until the next setMeshFilePrefix call.
const char* meshFilePrefix() { return naming().hasPrefix ? naming().prefix.c_str() : nullptr; }
int32_t meshFileCounter() { return naming().counter; }
void setMeshFileCounter(int32_t value) { naming().counter = value; }

const char* Mesh::className() const { return "Mesh"; }

Mesh::~Mesh() {
  deleteSets(triangleSets_);
  deleteSets(secondSets_);
  deleteSets(thirdSets_);
}

bool Mesh::addTriangleSet(TriangleSet* set) { return appendSet(triangleSets_, set); }
bool Mesh::addSecondSet(IndexArray* set) { return appendSet(secondSets_, set); }
bool Mesh::addThirdSet(IndexArray* set) { return appendSet(thirdSets_, set); }

// Counts i down while walking the list, so the cost grows with i. In a list of two sets, i = 2
// runs off the end and gives null.
TriangleSet* Mesh::getTriangleSet(int32_t i) const {
  if (i < 0) return nullptr;
  for (PtrList::Cell* c = triangleSets_.begin(); c != nullptr; c = c->next, --i)
    if (i == 0) return static_cast<TriangleSet*>(c->value);
  return nullptr;
}

int Mesh::getPrimitiveCount() const {
  return primitivesOf(triangleSets_) + primitivesOf(secondSets_) + primitivesOf(thirdSets_);
}

int Mesh::drawShape() {
  if (findArray(kArrayPositions) == nullptr) return 0;
  // An array changed after it was added may hold fewer elements than the shape.
  int32_t vertices = vertexCount;
  // Takes the smallest element count as the limit: with vertexCount 10 and arrays of 10 and 7
  // elements, only sets with a bound up to 7 are drawn.
  for (PtrList::Cell* c = shapeArrays.begin(); c != nullptr; c = c->next) {
    const int32_t n = static_cast<VertexArray*>(c->value)->elementCount;
    if (n < vertices) vertices = n;
  }
  // Returns before beginArrays, so no endArrays is owed on this path.
  if (vertices <= 0) return 0;
  beginArrays();
  drawSets(triangleSets_, vertices);
  drawSets(secondSets_, vertices);
  drawSets(thirdSets_, vertices);
  endArrays();
  return 0;
}

bool Mesh::write(TextSink& sink) const {
  MeshFileNaming& n = naming();
  char fileName[4096];
  if (n.hasPrefix)
    std::snprintf(fileName, sizeof fileName, "%s%d.msh", n.prefix.c_str(), n.counter);
  else
    std::snprintf(fileName, sizeof fileName, "mesh%d.msh", n.counter);
  sink.print("Mesh{");
  // The scene text gets the escaped name, while the file is opened under the plain one. With
  // prefix "out/" and counter 3 both start from "out/3.msh".
  sink.print("mshfile=\"%s\"", escapeText(fileName).c_str());
  // Raised before the file is attempted, so a failed write does not hand its name to the next
  // mesh.
  ++n.counter;
  sink.print("}");
  return writeMeshFile(fileName, &sink);
}

bool Mesh::writeMeshFile(const char* fileName, TextSink* sink) const {
  if (fileName == nullptr) return false;
  const VertexArray* positions = findArray(kArrayPositions);
  if (positions == nullptr) {
    if (sink) sink->fail("mesh file %s: the mesh has no vertex positions", fileName);
    return false;
  }
  FILE* f = std::fopen(fileName, "w");
  if (f == nullptr) {
    if (sink) sink->fail("cannot create mesh file %s: %s", fileName, std::strerror(errno));
    return false;
  }
  // The other arrays in list order, positions last.
  const VertexArray* order[64];
  int arrays = 0;
  // Stops at 63 other arrays, which keeps the last of the 64 places free for the positions.
  for (PtrList::Cell* c = shapeArrays.begin(); c != nullptr && arrays < 63; c = c->next)
    if (c->value != positions) order[arrays++] = static_cast<const VertexArray*>(c->value);
  order[arrays++] = positions;

  bool ok = true;
  // The positions set the number of vertices written; elements that a longer array holds beyond it
  // are left out.
  const int32_t vertices = positions->elementCount;
  for (int32_t v = 0; v < vertices && ok; ++v) {
    for (int k = 0; k < arrays; ++k) {
      const VertexArray* a = order[k];
      const float* e = a->element(v);
      if (e == nullptr) continue;  // an array shorter than the positions
      if (!allFinite(e, a->componentCount)) {
        if (a == positions) {
          if (sink) sink->fail("mesh file %s: vertex %d has a position that is not a finite number", fileName, v);
          ok = false;
          break;
        }
        // Drops only this line; the vertex keeps its other arrays.
        continue;
      }
      if (a->arrayKind == kArrayPositions) std::fputs("V", f);
      else if (a->arrayKind == kArrayNormals) std::fputs("N", f);
      else if (a->arrayKind == kArrayColours) std::fputs("C", f);
      else std::fprintf(f, "T%d", a->arrayKind - kArrayTexCoords);
      for (int i = 0; i < a->componentCount; ++i) std::fprintf(f, " %f", double(e[i]));
      std::fputs("\n", f);
    }
  }
  // After a bad position the index sections are skipped, but control still reaches fclose. The
  // partial file stays on disk.
  if (ok) {
    std::fputs("--\n", f);
    for (PtrList::Cell* c = triangleSets_.begin(); c != nullptr; c = c->next) {
      const auto* set = static_cast<const TriangleSet*>(c->value);
      for (int32_t t = 0; t < set->getPrimitiveCount(); ++t) {
        uint32_t a = 0, b = 0, d = 0;
        set->getTriangle(t, &a, &b, &d);
        std::fprintf(f, "T %u %u %u\n", a, b, d);
      }
    }
    std::fputs("--\n", f);
    for (PtrList::Cell* c = secondSets_.begin(); c != nullptr; c = c->next) {
      const auto* set = static_cast<const IndexArray*>(c->value);
      std::fputs("S ", f);
      for (int32_t i = 0; i < set->indexCount; ++i) std::fprintf(f, " %u", set->getIndex(i));
      std::fputs("\n", f);
    }
  }
  bool written = !std::ferror(f);
  // errno is saved at once because fclose may change it.
  int errorCode = errno;
  // Buffered output may reach the disk only now, so a full disk can first show up as a failing
  // fclose.
  if (std::fclose(f) != 0 && written) {
    written = false;
    errorCode = errno;
  }
  if (!written) {
    // When ok is false the bad position has already been reported, so the sink does not get a
    // second reason.
    if (ok && sink) sink->fail("cannot write mesh file %s: %s", fileName, std::strerror(errorCode));
    return false;
  }
  return ok;
}
