// Vertex and index arrays, shapes and meshes, groups and objects, textures
// and the factory: what needs no OpenGL context (drawing is in gl_test).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "scene/action.h"
#include "scene/appearance.h"
#include "scene/bounds.h"
#include "scene/factory.h"
#include "scene/group.h"
#include "scene/index_array.h"
#include "scene/material.h"
#include "scene/mesh.h"
#include "scene/text_sink.h"
#include "scene/texture.h"
#include "scene/vertex_array.h"

namespace {

// The element count is the number of floats divided by the components, so 72 floats at 3 each make
// 24 elements; a trailing partial element would be dropped. The array comes back belonging to no
// shape: the caller either gives it to a shape with addArray or deletes it.
VertexArray* makeArray(int32_t kind, int32_t components, std::vector<float> data) {
  const int32_t n = int32_t(data.size()) / components;
  auto* a = new VertexArray(n, kind, components);
  EXPECT_TRUE(a->setData(n, data.data()));
  return a;
}

// A mesh of one triangle set over n vertices: positions (i, 2i, 3i), normals
// (0, 0, 1) and texture coordinates (i, 0) when asked.
Mesh* makeMesh(int32_t n, const std::vector<uint32_t>& triangles, bool texCoords = false) {
  std::vector<float> p, nrm, t;
  for (int32_t i = 0; i < n; ++i) {
    p.insert(p.end(), {float(i), float(2 * i), float(3 * i)});
    nrm.insert(nrm.end(), {0.0f, 0.0f, 1.0f});
    t.insert(t.end(), {float(i), 0.0f});
  }
  auto* m = new Mesh;
  EXPECT_TRUE(m->addArray(makeArray(kArrayPositions, 3, p)));
  EXPECT_TRUE(m->addArray(makeArray(kArrayNormals, 3, nrm)));
  // The coordinates are computed either way but only become an array when asked for, so a mesh
  // made without them has two arrays and its file has no T0 lines.
  if (texCoords) {
    EXPECT_TRUE(m->addArray(makeArray(kArrayTexCoords, 2, t)));
  }
  // The vertex count is passed as the bound, so an index of n or more in the list would fail the
  // setTriangle expectation below.
  auto* set = new TriangleSet(int32_t(triangles.size() / 3), n);
  // The condition i + 2 < size skips an incomplete last triple, which matches the size / 3
  // triangles reserved above. Six indices give i = 0 and 3, hence triangles 0 and 1.
  for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    EXPECT_TRUE(set->setTriangle(int32_t(i / 3), triangles[i], triangles[i + 1], triangles[i + 2]));
  // From here on the tests delete only the mesh and never the set.
  EXPECT_TRUE(m->addTriangleSet(set));
  return m;
}

// Copies the six floats of a box, ordered min x, max x, min y, max y, min z, max z. Being a copy,
// the result can be compared with a later state of the same handle. A handle without a node gives
// an empty vector.
std::vector<float> boxOf(int32_t handle) {
  const BoundsNode* n = bounds_node(handle);
  if (n == nullptr) return {};
  return std::vector<float>(n->volume->data, n->volume->data + 6);
}

// Logs enters and leaves of groups, objects, shapes and appearances by name.
class Recorder : public Action {
 public:
  int enterGroup(Item* o) override { return log("+", o); }
  int leaveGroup(Item* o) override { return log("-", o); }
  int enterObject(Item* o) override { return log("+", o); }
  int leaveObject(Item* o) override { return log("-", o); }
  int enterShape(Item* o) override { return log("+", o); }
  int leaveShape(Item* o) override { return log("-", o); }
  int enterAppearance(Item* o) override { return log("+", o); }
  int leaveAppearance(Item* o) override { return log("-", o); }
  // Entries are separated by one space, with no space at either end, so a test can compare the
  // whole walk with one string.
  std::string text;
  // Name of the item whose enter call answers kStop. Leave calls ignore it.
  std::string stopAt;

 private:
  int log(const char* sign, Item* o) {
    // An item without a name answers null, and a std::string must not be built from null, so such
    // an item is logged as "?".
    const std::string name = o->getName() ? o->getName() : "?";
    text += (text.empty() ? "" : " ") + std::string(sign) + name;
    // The sign is tested as well as the name, because the same item is logged on entering and on
    // leaving and only the entering may stop the walk.
    return (sign[0] == '+' && name == stopAt) ? kStop : kContinue;
  }
};

// Counts destructions in a static member, which can still be read once the object is gone. The
// count runs across tests, so a test sets it to zero before it relies on it.
class CountedMaterial : public Material {
 public:
  // The override compiles only because the base destructor is virtual, so deleting through a
  // Material pointer is counted too.
  ~CountedMaterial() override { ++destroyed; }
  static int destroyed;
};
int CountedMaterial::destroyed = 0;

// Runs body with the working directory set to a fresh directory.
struct InDirectory {
  // The directory has to exist already. A failed chdir is recorded but does not end the test,
  // since a constructor cannot use the fatal ASSERT macros.
  explicit InDirectory(const std::string& dir) {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // Restoring in the destructor also covers a test that returns early from an ASSERT. The working
  // directory belongs to the whole process, so later tests would otherwise run in the wrong place.
  ~InDirectory() { EXPECT_EQ(chdir(old.c_str()), 0); }
  std::string old;
};

}  // namespace

// ---- index arrays ----

TEST(TriangleSet, IndexTypeIsTheNarrowestForTheBound) {
  struct Row {
    const char* name;
    int32_t triangles, bound;
    GLenum type;
    int width;
  };
  // The bound is a number of vertices, so the largest index is one less: 256 vertices need at most
  // 255, which fits a byte, and 65536 need at most 65535, which fits a short. Each pair of rows
  // sits on both sides of such a limit.
  const Row rows[] = {
      {"256 vertices fit bytes", 100, 256, GL_UNSIGNED_BYTE, 1},
      {"257 need shorts", 100, 257, GL_UNSIGNED_SHORT, 2},
      {"65536 still fit shorts", 100, 65536, GL_UNSIGNED_SHORT, 2},
      {"65537 need ints", 100, 65537, GL_UNSIGNED_INT, 4},
  };
  for (const Row& r : rows) {
    TriangleSet set(r.triangles, r.bound);
    EXPECT_EQ(set.indexType, r.type) << r.name;
    EXPECT_EQ(set.indexWidth(), r.width) << r.name;
    EXPECT_EQ(set.indexCount, 3 * r.triangles) << r.name << ": the reserved range counts as in use";
    EXPECT_EQ(set.getPrimitiveCount(), r.triangles) << r.name;
    // Writes the last reserved triangle, number 99, so the largest index lands at the far end of
    // the storage.
    ASSERT_TRUE(set.setTriangle(r.triangles - 1, 0, uint32_t(r.bound - 1), 1)) << r.name;
    // Starting at 9 makes a getTriangle that writes nothing visible, since no row expects 9 for b.
    uint32_t a = 9, b = 9, c = 9;
    ASSERT_TRUE(set.getTriangle(r.triangles - 1, &a, &b, &c));
    // With bound 257 the value is 256, which would come back as 0 from a byte; with bound 65537 it
    // is 65536, which would come back as 0 from a short.
    EXPECT_EQ(b, uint32_t(r.bound - 1)) << r.name << ": the largest vertex number survives its width";
  }
  // A set of no triangles is valid and allocates no index storage.
  TriangleSet empty(0, 10);
  EXPECT_EQ(empty.indexData, nullptr);
  EXPECT_EQ(empty.getPrimitiveCount(), 0);
}

TEST(TriangleSet, SetTriangleRefusesIndexBeyondCapacityOrVertexBeyondBound) {
  struct Row {
    const char* name;
    int32_t t;
    uint32_t a, b, c;
  };
  // The set below holds triangles 0 to 3 over vertices 0 to 299. The row with 300 puts the bad
  // vertex last, so a version that stored a and b before checking c would change the data and be
  // caught.
  const Row rows[] = {
      {"triangle after the last", 4, 0, 1, 2},
      {"far beyond the storage", 1000000, 0, 1, 2},
      {"negative triangle", -1, 0, 1, 2},
      {"vertex equal to the bound", 0, 0, 1, 300},
      {"vertex far beyond the bound", 1, 70000, 1, 2},
      {"negative vertex number", 2, uint32_t(-1), 0, 0},
  };
  for (const Row& r : rows) {
    TriangleSet set(4, 300);
    // The cast to uint16_t is right only because a bound of 300 selects shorts. Twelve is 4
    // triangles times 3 indices; a change to the set's size or bound has to be carried over here.
    const std::vector<uint16_t> before(static_cast<uint16_t*>(set.indexData),
                                       static_cast<uint16_t*>(set.indexData) + 12);
    EXPECT_FALSE(set.setTriangle(r.t, r.a, r.b, r.c)) << r.name;
    EXPECT_EQ(std::vector<uint16_t>(static_cast<uint16_t*>(set.indexData), static_cast<uint16_t*>(set.indexData) + 12),
              before)
        << r.name;
    EXPECT_EQ(set.indexCount, 12) << r.name;
  }
}

TEST(TriangleSet, UnsetTrianglesAddressVertexZero) {
  TriangleSet set(3, 5);
  // Three triangles reserve nine indices, 0 to 8, all zero before any setTriangle. A set that is
  // only partly filled therefore still names an existing vertex.
  for (int32_t i = 0; i < set.indexCount; ++i) EXPECT_EQ(set.getIndex(i), 0u);
  EXPECT_EQ(set.getIndex(9), 0u) << "outside the set";
  // Triangle 3 is one past the last, so the call must answer false without writing through the
  // null pointers.
  EXPECT_FALSE(set.getTriangle(3, nullptr, nullptr, nullptr));
}

// ---- shapes ----

TEST(Shape, AddArrayRules) {
  // The sizes are chosen by component count: 72 / 3 and 48 / 2 both give 24 elements, while 69 / 3
  // gives 23.
  const std::vector<float> p24(72, 1.0f), t24(48, 0.5f), c23(69, 1.0f);
  Mesh mesh;
  auto* positions = makeArray(kArrayPositions, 3, p24);
  ASSERT_TRUE(mesh.addArray(positions));
  ASSERT_TRUE(mesh.addArray(makeArray(kArrayNormals, 3, p24)));
  ASSERT_TRUE(mesh.addArray(makeArray(kArrayTexCoords, 2, t24)));
  EXPECT_EQ(mesh.arrayCount, 3);
  EXPECT_EQ(mesh.getVertexCount(), 24);

  // These two are kept in variables because addArray will refuse them, and a refused array stays
  // the caller's to delete.
  auto* secondPositions = makeArray(kArrayPositions, 3, p24);
  auto* shortColours = makeArray(kArrayColours, 3, c23);
  EXPECT_FALSE(mesh.addArray(secondPositions)) << "a second array of a kind";
  EXPECT_FALSE(mesh.addArray(shortColours)) << "23 elements in a 24-vertex shape";
  EXPECT_FALSE(mesh.addArray(nullptr));
  EXPECT_EQ(mesh.arrayCount, 3);
  // A refusal must not count as a use. The accepted positions array keeps exactly one use, so the
  // refused second one did not replace it.
  EXPECT_EQ(secondPositions->useCount, 0);
  EXPECT_EQ(shortColours->useCount, 0);
  EXPECT_EQ(positions->useCount, 1);
  delete secondPositions;
  delete shortColours;
}

TEST(Shape, ComputeBoundsUsesThePositionsWhereverTheyAre) {
  Mesh mesh;
  // The normals come first and reach from -9 to 9, so bounds taken from the first array instead of
  // the positions would give a plainly different box.
  mesh.addArray(makeArray(kArrayNormals, 3, {9, 9, 9, -9, -9, -9}));
  mesh.addArray(makeArray(kArrayPositions, 3, {1, 2, 3, -1, 5, 0}));
  const int32_t h = bounds_create(kBoundsBox);
  EXPECT_TRUE(mesh.computeBounds(h));
  // The points (1, 2, 3) and (-1, 5, 0) span x -1 to 1, y 2 to 5 and z 0 to 3.
  EXPECT_EQ(boxOf(h), (std::vector<float>{-1, 1, 2, 5, 0, 3}));

  Mesh noPositions;
  noPositions.addArray(makeArray(kArrayNormals, 3, {9, 9, 9}));
  // Used for both failing cases, a shape with normals only and one with no arrays: computeBounds
  // must answer false and leave the volume as it was.
  const int32_t untouched = bounds_create(kBoundsBox);
  const std::vector<float> before = boxOf(untouched);
  EXPECT_FALSE(noPositions.computeBounds(untouched));
  EXPECT_FALSE(Mesh().computeBounds(untouched));
  EXPECT_EQ(boxOf(untouched), before);
  // These handles were created here and belong to no shape or node, so the test has to destroy
  // them itself.
  bounds_destroy(h);
  bounds_destroy(untouched);
}

TEST(Shape, SharedArraysLiveUntilTheirLastShapeGoes) {
  auto* positions = makeArray(kArrayPositions, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  auto* a = new Mesh;
  auto* b = new Mesh;
  ASSERT_TRUE(a->addArray(positions));
  ASSERT_TRUE(b->addArray(positions));
  EXPECT_EQ(positions->useCount, 2);
  // Deleting a shape gives back one use of each of its arrays; the array itself goes only with the
  // last one.
  delete a;
  EXPECT_EQ(positions->useCount, 1);
  EXPECT_EQ(positions->element(2)[1], 1.0f) << "still readable (the sanitizer watches)";
  // The count falls from 1 to 0 here, which frees the array. That is why the test has no delete
  // for positions.
  delete b;
}

TEST(Shape, CopyArraysFromSharesNothing) {
  Mesh* source = makeMesh(4, {0, 1, 2, 1, 2, 3}, true);
  Mesh copy;
  ASSERT_TRUE(copy.copyArraysFrom(*source));
  EXPECT_EQ(copy.arrayCount, 3);
  EXPECT_EQ(copy.getVertexCount(), 4);
  for (int32_t kind : {kArrayPositions, kArrayNormals, kArrayTexCoords}) {
    const VertexArray* from = source->findArray(kind);
    const VertexArray* to = copy.findArray(kind);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(to, nullptr);
    EXPECT_NE(to, from);
    EXPECT_NE(to->elementData, from->elementData);
    // Four vertices times the component count: 12 floats for positions and normals, 8 for texture
    // coordinates.
    EXPECT_EQ(std::vector<float>(to->elementData, to->elementData + 4 * to->componentCount),
              std::vector<float>(from->elementData, from->elementData + 4 * from->componentCount));
    EXPECT_EQ(to->useCount, 1);
  }
  // The source goes first on purpose, so the read below works only if the copy has storage of its
  // own. Vertex 3 is (3, 6, 9), hence the 9.
  delete source;
  EXPECT_EQ(copy.findArray(kArrayPositions)->element(3)[2], 9.0f);
}

TEST(VertexArray, EmptyArrayHasNoStorage) {
  VertexArray empty(0, kArrayPositions, 3);
  EXPECT_EQ(empty.elementData, nullptr);
  EXPECT_EQ(empty.drawPointer, nullptr);
  EXPECT_EQ(empty.bufferName, 0u);
  // A constructor has no result to report a refusal with, so a wrong component count shows as an
  // array with no elements.
  VertexArray badComponents(4, kArrayNormals, 2);
  EXPECT_EQ(badComponents.elementCount, 0) << "normals are always three floats";
}

TEST(VertexArray, SetDataGrowsAndKeepsTheDrawPointerOnTheStorage) {
  // Room for one element only, so that the setData of three below has to enlarge the storage.
  VertexArray a(1, kArrayTexCoords, 2);
  const float data[] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(a.setData(3, data));
  EXPECT_EQ(a.elementCapacity, 3);
  EXPECT_EQ(a.elementCount, 3);
  // Growing may move the storage, so the draw pointer has to be set again with it; otherwise it
  // would point at the old block.
  EXPECT_EQ(a.drawPointer, a.elementData);
  // Element 2 of a two-component array starts at float 4, so its second component is float 5, the
  // value 6.
  EXPECT_EQ(a.element(2)[1], 6.0f);
  EXPECT_FALSE(a.setData(-1, data));
  EXPECT_FALSE(a.setData(2, nullptr));
}

TEST(Mesh, PrimitiveCountSumsItsSets) {
  Mesh mesh;
  mesh.addTriangleSet(new TriangleSet(100, 10));
  mesh.addTriangleSet(new TriangleSet(10, 10));
  EXPECT_EQ(mesh.getPrimitiveCount(), 110);
  // Valid set numbers are 0 and 1. The number equal to the count and a negative one both answer
  // null.
  EXPECT_NE(mesh.getTriangleSet(1), nullptr);
  EXPECT_EQ(mesh.getTriangleSet(2), nullptr);
  EXPECT_EQ(mesh.getTriangleSet(-1), nullptr);
}

// ---- mesh files and the mesh block ----

TEST(MeshFile, LinesPerVertexThenTrianglesThenIndexSets) {
  // Two vertices with texture coordinates keep the expected text short while still giving all
  // three line types for each vertex.
  Mesh* mesh = makeMesh(2, {0, 1, 1}, true);
  auto* extra = new TriangleSet(1, 2);
  extra->setTriangle(0, 1, 0, 1);
  // Sets added this way are written after the second "--" as S lines, while those from
  // addTriangleSet come before it as T lines.
  mesh->addSecondSet(extra);
  const std::string path = fixtureDir() + "/lines.msh";
  ASSERT_TRUE(mesh->writeMeshFile(path.c_str()));
  // The comparison is exact, so the order N, T0, V within a vertex, the six decimals and the two
  // spaces after S are all fixed by it.
  EXPECT_EQ(readText(path),
            "N 0.000000 0.000000 1.000000\n"
            "T0 0.000000 0.000000\n"
            "V 0.000000 0.000000 0.000000\n"
            "N 0.000000 0.000000 1.000000\n"
            "T0 1.000000 0.000000\n"
            "V 1.000000 2.000000 3.000000\n"
            "--\n"
            "T 0 1 1\n"
            "--\n"
            "S  1 0 1\n");
  delete mesh;
}

TEST(MeshFile, NonFiniteValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Mesh* mesh = makeMesh(2, {0, 1, 0});
  // Float 4 is the y component of normal 1, since each normal takes three floats (1 * 3 + 1).
  mesh->findArray(kArrayNormals)->elementData[4] = nan;
  const std::string path = fixtureDir() + "/nan-normal.msh";
  ASSERT_TRUE(mesh->writeMeshFile(path.c_str()));
  EXPECT_EQ(readText(path),
            "N 0.000000 0.000000 1.000000\nV 0.000000 0.000000 0.000000\n"
            "V 1.000000 2.000000 3.000000\n--\nT 0 1 0\n--\n")
      << "the NaN normal loses its line, its vertex keeps the V line";

  // Float 3 is the x of position 1. A non-finite normal only costs its own line, but a non-finite
  // position makes the whole write fail, and the message names the vertex.
  mesh->findArray(kArrayPositions)->elementData[3] = std::numeric_limits<float>::infinity();
  StringSink sink;
  EXPECT_FALSE(mesh->writeMeshFile((fixtureDir() + "/inf-position.msh").c_str(), &sink));
  EXPECT_EQ(sink.failureCount(), 1);
  EXPECT_NE(sink.firstFailure().find("vertex 1"), std::string::npos) << sink.firstFailure();
  delete mesh;
}

TEST(MeshFile, TwoMeshesAreNumberedZeroAndOneInTheWorkingDirectory) {
  const std::string dir = fixtureDir() + "/numbered";
  // This must come before InDirectory, whose chdir needs the directory. The -p option lets the
  // command succeed when the directory is left from an earlier run.
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  InDirectory in(dir);
  // The prefix and the counter are shared by all meshes and outlast a test, so both are set to a
  // known start. A null prefix selects the name "mesh".
  setMeshFilePrefix(nullptr);
  setMeshFileCounter(0);
  Mesh* a = makeMesh(3, {0, 1, 2});
  Mesh* b = makeMesh(3, {2, 1, 0});
  StringSink sink;
  EXPECT_TRUE(a->write(sink));
  EXPECT_TRUE(b->write(sink));
  EXPECT_EQ(sink.text(), "Mesh{mshfile=\"mesh0.msh\"}Mesh{mshfile=\"mesh1.msh\"}");
  // The triangle 2 1 0 exists only in the second mesh, which shows that the numbers follow the
  // order of writing. The relative path works because of the changed directory.
  EXPECT_NE(readText("mesh1.msh").find("T 2 1 0\n"), std::string::npos);
  // A new prefix does not restart the numbering: two files have been written, so the next one is
  // part2.msh and the counter ends at 3.
  setMeshFilePrefix("part");
  sink.clear();
  a->write(sink);
  EXPECT_EQ(sink.text(), "Mesh{mshfile=\"part2.msh\"}");
  EXPECT_EQ(meshFileCounter(), 3);
  // Put back for the tests that follow, which expect the default name.
  setMeshFilePrefix(nullptr);
  delete a;
  delete b;
}

TEST(MeshFile, FileThatCannotBeCreatedIsReportedToTheSink) {
  // The prefix may hold a path. The directory in it is missing, so creating the file fails
  // whatever number the counter gives.
  setMeshFilePrefix((fixtureDir() + "/no-such-dir/mesh").c_str());
  Mesh* mesh = makeMesh(3, {0, 1, 2});
  StringSink sink;
  EXPECT_FALSE(mesh->write(sink));
  // A result of 0 from rfind with start 0 means the text begins with this string. The rest is not
  // compared because the counter is not reset here and the number may vary.
  EXPECT_EQ(sink.text().rfind("Mesh{mshfile=", 0), 0u) << "the text is written as the format wants";
  EXPECT_EQ(sink.failureCount(), 1);
  EXPECT_NE(sink.firstFailure().find("no-such-dir/mesh"), std::string::npos) << sink.firstFailure();
  EXPECT_NE(sink.firstFailure().find("No such file or directory"), std::string::npos) << sink.firstFailure();
  setMeshFilePrefix(nullptr);
  delete mesh;
}

// ---- groups and objects ----

TEST(Group, AcceptWrapsChildrenInTheAppearance) {
  struct Row {
    const char* name;
    std::string stopAt;
    const char* log;
    int answer;
  };
  // When obj stops the walk there is no "-obj" and no "-root", yet "-look" still comes, so an
  // appearance that was entered is always left again. A stop at mesh changes nothing in the log or
  // in the answer, because the object does not pass it on.
  const Row rows[] = {
      {"whole tree", "", "+root +look +obj +look +mesh -mesh -look -obj -look -root", 0},
      {"an object ignores its shapes' answers", "mesh",
       "+root +look +obj +look +mesh -mesh -look -obj -look -root", 0},
      {"a stop below still leaves the group's appearance", "obj", "+root +look +obj -look", 1},
  };
  for (const Row& r : rows) {
    auto* look = new Material;
    look->setName("look");
    // The root lives on the stack and takes obj with it at the end of each pass. The same
    // appearance is used by root and obj, so it is entered twice in a full walk.
    Group root(look);
    root.setName("root");
    auto* obj = new Object(look);
    obj->setName("obj");
    Mesh* mesh = makeMesh(3, {0, 1, 2});
    mesh->setName("mesh");
    obj->addShape(mesh);
    ASSERT_TRUE(root.addChild(obj));
    Recorder rec;
    rec.stopAt = r.stopAt;
    EXPECT_EQ(root.accept(rec), r.answer) << r.name;
    EXPECT_EQ(rec.text, r.log) << r.name;
  }
}

TEST(Group, DisabledGroupIsSkipped) {
  Group g;
  g.setName("g");
  g.enabled = false;
  Recorder rec;
  // The answer equals that of a completed walk, so a skipped group does not look like a stop. The
  // empty log shows that not even enterGroup was called.
  EXPECT_EQ(g.accept(rec), 0);
  EXPECT_EQ(rec.text, "");
}

TEST(Group, ChildBoundsFollowTheGroupTransform) {
  Group g;
  auto* child = new Group;
  ASSERT_TRUE(g.addChild(child));
  // A null transform stands for a group that has not been moved, both before the first setPosition
  // and after moving back to the origin below.
  EXPECT_EQ(bounds_node(child->bound)->transform, nullptr) << "no transform yet";
  EXPECT_EQ(bounds_node(child->bound)->parent, g.bound);
  g.setPosition(1, 2, 3);
  ASSERT_NE(bounds_node(child->bound)->transform, nullptr);
  // In OpenGL's column-major layout elements 12 to 14 hold the translation, so element 12 is x.
  EXPECT_EQ(bounds_node(child->bound)->transform[12], 1.0f);
  g.setPosition(0, 0, 0);
  EXPECT_EQ(bounds_node(child->bound)->transform, nullptr);
  EXPECT_FALSE(g.addChild(child)) << "already parented";
  EXPECT_FALSE(g.addChild(nullptr));
  // The group g is already the parent of child. Accepting it as a child would make a tree walk, or
  // the deletion of the tree, run in a circle.
  EXPECT_FALSE(child->addChild(&g)) << "would close a cycle";
}

TEST(Object, ShapeUsesHaveTheirOwnPlacedVolumes) {
  Mesh* mesh = makeMesh(3, {0, 1, 2});
  auto* a = new Object;
  auto* b = new Object;
  // The position is set before the shape is added, so the new use has to pick up a transform that
  // already exists.
  a->setPosition(10, 0, 0);
  ASSERT_TRUE(a->addShape(mesh));
  ASSERT_TRUE(b->addShape(mesh));
  EXPECT_EQ(mesh->useCount, 2);
  const auto* useA = static_cast<Object::ShapeUse*>(a->shapeUses().begin()->value);
  const auto* useB = static_cast<Object::ShapeUse*>(b->shapeUses().begin()->value);
  EXPECT_NE(useA->bound, useB->bound);
  // The vertices are (0, 0, 0), (1, 2, 3) and (2, 4, 6). The box stays in the shape's own
  // coordinates; the shift by 10 appears only in the transform.
  EXPECT_EQ(boxOf(useA->bound), (std::vector<float>{0, 2, 0, 4, 0, 6}));
  ASSERT_NE(bounds_node(useA->bound)->transform, nullptr);
  EXPECT_EQ(bounds_node(useA->bound)->transform[12], 10.0f);
  EXPECT_EQ(bounds_node(useB->bound)->transform, nullptr);
  EXPECT_EQ(bounds_node(useA->bound)->parent, a->bound);
  // Copied before the delete because useA belongs to a and must not be read afterwards.
  const int32_t handleA = useA->bound;
  delete a;
  EXPECT_EQ(bounds_node(handleA), nullptr) << "the use's handle goes with it";
  EXPECT_EQ(mesh->useCount, 1);
  EXPECT_FALSE(b->addShape(nullptr));
  delete b;
}

TEST(Object, SharedAppearanceAndShapeOutliveTheFirstHolder) {
  CountedMaterial::destroyed = 0;
  auto* look = new CountedMaterial;
  Mesh* mesh = makeMesh(3, {0, 1, 2});
  auto* group = new Group(look);
  auto* obj = new Object(look);
  obj->addShape(mesh);
  auto* other = new Object;
  other->addShape(mesh);
  group->addChild(obj);
  // The appearance is used by group and obj, the mesh by obj and other. Deleting the group tree
  // therefore ends all uses of the first but only one of the second.
  EXPECT_EQ(look->useCount, 2);
  delete group;  // deletes obj too
  // Exactly 1: the material has gone with its second holder and was not destroyed once for each.
  EXPECT_EQ(CountedMaterial::destroyed, 1);
  EXPECT_EQ(mesh->useCount, 1);
  EXPECT_EQ(mesh->getPrimitiveCount(), 1) << "still alive for the other object";
  delete other;
}

// ---- scene text ----

TEST(SceneText, GroupsObjectsAndMaterials) {
  const std::string dir = fixtureDir() + "/text";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  InDirectory in(dir);
  // The mesh in the last row is the only one written in this test, so it has to get the number 0
  // for the expected text to match.
  setMeshFileCounter(0);
  struct Row {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. The casts to Node* give
    // both return statements the exact type the pointer needs, and nothing is built until its row
    // runs.
    Node* (*make)();
    const char* text;
  };
  const Row rows[] = {
      {"bare group", [] { return static_cast<Node*>(new Group); }, "Group{;}"},
      {"reference-only transform",
       [] {
         auto* g = new Group;
         g->setReference(1, 0, 0);
         return static_cast<Node*>(g);
       },
       "Group{transform={},;}"},
      {"named group with children",
       [] {
         auto* g = new Group;
         g->setName("G");
         g->addChild(new Group);
         auto* o = new Object;
         o->setPosition(0, 0, 1);
         o->addShape(makeMesh(3, {0, 1, 2}));
         g->addChild(o);
         return static_cast<Node*>(g);
       },
       "Group{name = \"G\",;Group{;},Object{transform={position  = {0.000000,0.000000,1.000000},},;"
       "Mesh{mshfile=\"mesh0.msh\"},},}"},
  };
  for (const Row& r : rows) {
    Node* n = r.make();
    StringSink sink;
    n->write(sink);
    EXPECT_EQ(sink.text(), r.text) << r.name;
    delete n;
  }
  // Only ambient and diffuse are set, and only these two appear in the text.
  Material m;
  m.setAmbient(0.5f, 0.25f, 0, 1);
  m.setDiffuse(0.5f, 0.25f, 0, 1);
  StringSink sink;
  m.write(sink);
  EXPECT_EQ(sink.text(),
            "Material{ambient  = {0.500000,0.250000,0.000000,1.000000},"
            "diffuse  = {0.500000,0.250000,0.000000,1.000000},}");
}

TEST(SceneText, Texture) {
  const std::string file = writeSolidPpm("wood.ppm", 4, 4, 10, 20, 30);
  struct Row {
    const char* name;
    void (*set)(Texture&);
    std::string text;
  };
  // Values left at their defaults are not written. Wrap, filter and environment modes appear as
  // decimal OpenGL constants: GL_CLAMP is 10496, GL_LINEAR 9729 and GL_BLEND 3042. Texgen modes
  // appear by name, with index 1 as t and 3 as q, and only the object-linear one lists its plane a
  // to d.
  const Row rows[] = {
      {"defaults write only the name and file", [](Texture&) {},
       "Texture{name = \"T\",color_file = \"" + file + "\",}"},
      {"changed parameters",
       [](Texture& t) {
         t.setFilters(GL_LINEAR, GL_LINEAR, true);
         t.setEnvMode(GL_BLEND);
         t.wrapS = GL_CLAMP;
         t.texgenMode[1] = GL_SPHERE_MAP;
         t.texgenMode[3] = GL_OBJECT_LINEAR;
         t.planes[3][0] = 1;
       },
       "Texture{name = \"T\",color_file = \"" + file +
           "\",gen_tex_t = {mode = GL_SPHERE_MAP,},gen_tex_q = {mode = GL_OBJECT_LINEAR,a    = 1.000000,"
           "b    = 0.000000,c    = 0.000000,d    = 0.000000,},wrap_s         = 10496,min_filter     = 9729,"
           "mag_filter     = 9729,mipmap         = true,env_mode       = 3042,"
           "env_color      = { 0.000000, 0.000000, 0.000000, 1.000000 },}"},
  };
  for (const Row& r : rows) {
    Texture t;
    t.setName("T");
    ASSERT_TRUE(t.setFiles(file.c_str(), nullptr));
    r.set(t);
    StringSink sink;
    t.write(sink);
    EXPECT_EQ(sink.text(), r.text) << r.name;
  }
}

TEST(SceneText, UnsetPaletteOrIndexPathWritesNothing) {
  Texture t;
  StringSink sink;
  t.write(sink);
  EXPECT_EQ(sink.text(), "Texture{}");
  Texture withIndex;
  // The field is set directly, so no file is read; the text needs only the path.
  withIndex.indexFile = strdup("pixels.idx");
  sink.clear();
  withIndex.write(sink);
  EXPECT_EQ(sink.text(), "Texture{index_file   = \"pixels.idx\",}");
}

// ---- textures ----

TEST(Texture, ImageSizesAndTargets) {
  struct Row {
    const char* name;
    int w, h;
    int32_t width, height;
    GLenum target;
  };
  // The stored size is the next power of two in each direction. An image one pixel wide is turned
  // on its side, 1 x 32 becoming 32 x 1, to suit a 1D texture.
  const Row rows[] = {
      {"100 x 60 rounds up to 128 x 64", 100, 60, 128, 64, GL_TEXTURE_2D},
      {"1 x 32 becomes a 32-texel 1D texture", 1, 32, 32, 1, GL_TEXTURE_1D},
      {"powers of two stay", 16, 8, 16, 8, GL_TEXTURE_2D},
  };
  for (const Row& r : rows) {
    const std::string file = writeSolidPpm("size.ppm", r.w, r.h, 200, 100, 50);
    Texture t;
    ASSERT_TRUE(t.setFiles(file.c_str(), nullptr)) << r.name;
    EXPECT_EQ(t.width, r.width) << r.name;
    EXPECT_EQ(t.height, r.height) << r.name;
    EXPECT_EQ(t.target, r.target) << r.name;
    EXPECT_EQ(t.format, GLenum(GL_RGB));
    ASSERT_NE(t.pixelData, nullptr);
    // Offset of the last RGB texel. For 128 x 64 it is 8192 * 3 - 3 = 24573, so last + 2 is the
    // final byte and the check reaches the end of the rescaled image.
    const size_t last = size_t(r.width) * r.height * 3 - 3;
    EXPECT_EQ(t.pixelData[last], 200) << r.name << ": rescaled planes keep a solid colour";
    EXPECT_EQ(t.pixelData[last + 2], 50) << r.name;
  }
}

TEST(Texture, RowsAreStoredBottomFirst) {
  // Top row red, bottom row blue.
  const std::string file = writePpm("rows.ppm", 2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255});
  Texture t;
  ASSERT_TRUE(t.setFiles(file.c_str(), nullptr));
  // Byte 2 is the blue of the first texel. A row of two RGB texels takes 6 bytes, so byte 6 is the
  // red that starts the second row.
  EXPECT_EQ(t.pixelData[2], 255) << "first row is the bottom (blue) one";
  EXPECT_EQ(t.pixelData[6], 255) << "second row is the top (red) one";
}

TEST(Texture, AlphaImage) {
  const std::string colour = writeSolidPpm("c.ppm", 2, 2, 1, 2, 3);
  const std::string white = writeSolidPpm("white.ppm", 2, 2, 255, 255, 255);
  // Pixels are listed from the top left, so the grey one is third: left in the bottom row, which
  // is stored first.
  const std::string grey = writePpm("grey.ppm", 2, 2, {255, 255, 255, 255, 255, 255, 100, 100, 100, 255, 255, 255});
  const std::string small = writeSolidPpm("small.ppm", 1, 2, 255, 255, 255);
  struct Row {
    const char* name;
    std::string alpha;
    bool loads, opaque;
  };
  // The failing row still expects the RGBA format and opaque: the format follows from an alpha
  // path being given, and opaque is cleared only by a pixel that was read.
  const Row rows[] = {
      {"all white stays opaque", white, true, true},
      {"one grey pixel clears opaque", grey, true, false},
      {"an alpha image of another size fails", small, false, true},
  };
  for (const Row& r : rows) {
    Texture t;
    EXPECT_EQ(t.setFiles(colour.c_str(), r.alpha.c_str()), r.loads) << r.name;
    EXPECT_EQ(t.isOpaque(), r.opaque) << r.name;
    EXPECT_EQ(t.format, GLenum(GL_RGBA)) << r.name;
    if (!r.loads) continue;
    // The grey pixel is the bottom-left one, the first stored:
    // 0.3 * 100 + 0.59 * 100 + 0.11 * 100 = 100.
    EXPECT_EQ(t.pixelData[3], r.opaque ? 255 : 100) << r.name;
    // Byte 7 is the alpha of the second texel, which is white in both alpha images.
    EXPECT_EQ(t.pixelData[7], 255) << r.name;
  }
}

TEST(Texture, SetFilesWithoutColourFileChangesNothing) {
  Texture t;
  // A value that differs from the RGB and RGBA formats the other tests see, so any change made by
  // setFiles would show.
  t.format = GL_LUMINANCE;
  EXPECT_FALSE(t.setFiles(nullptr, "a.ppm"));
  EXPECT_EQ(t.format, GLenum(GL_LUMINANCE));
  EXPECT_EQ(t.colourFile, nullptr);
}

TEST(Texture, UnreadableImageLeavesNoPixels) {
  const std::string garbage = fixtureDir() + "/garbage.jpg";
  FILE* f = std::fopen(garbage.c_str(), "w");
  std::fputs("not an image", f);
  std::fclose(f);
  // Three ways to fail: a file that holds no image, a path that does not exist, and a directory.
  for (const std::string& path : {garbage, fixtureDir() + "/missing.png", fixtureDir()}) {
    Texture t;
    EXPECT_FALSE(t.setFiles(path.c_str(), nullptr)) << path;
    EXPECT_EQ(t.pixelData, nullptr) << path;
    EXPECT_STREQ(t.colourFile, path.c_str()) << "the path is kept for the text";
  }
}

TEST(Texture, ImageSizeWhoseByteCountOverflowsIsRefused) {
  // Only the header is read before the size is refused.
  const std::string path = fixtureDir() + "/huge.ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  // At three bytes a pixel this is 10,800,000,000 bytes, more than 32 bits can count. A wrapped
  // product would ask for a block much smaller than the image.
  std::fputs("P6\n60000 60000\n255\n", f);
  std::fclose(f);
  Texture t;
  EXPECT_FALSE(t.setFiles(path.c_str(), nullptr));
  EXPECT_EQ(t.pixelData, nullptr);
}

TEST(Texture, DirectoryIsJoinedToThePaths) {
  writeSolidPpm("joined.ppm", 2, 2, 0, 0, 0);
  setTextureDirectory(fixtureDir().c_str());
  Texture t;
  EXPECT_TRUE(t.setFiles("joined.ppm", nullptr));
  EXPECT_EQ(std::string(t.colourFile), fixtureDir() + "/joined.ppm");
  // The directory applies to every later setFiles, and the other tests pass full paths, so it is
  // cleared again.
  setTextureDirectory(nullptr);
}

// ---- factory ----

TEST(SceneFactory, BuildsASmallSceneByHand) {
  // Declared before the factory, so the root is destroyed after it and the pointer given to
  // setRoot stays valid for the factory's whole life.
  Group root;
  root.setName("Helicoptero");
  SceneFactory f;
  f.setRoot(&root);
  EXPECT_STREQ(f.factoryName(), "Zant Factory");
  // The three tables have to be allocated before any slot is set, since a write to a slot that
  // does not exist is dropped.
  ASSERT_TRUE(f.allocateAppearances(2));
  ASSERT_TRUE(f.allocateShapes(2));
  ASSERT_TRUE(f.allocateEntities(3));

  const float amb[4] = {0.1f, 0.2f, 0.3f, 1}, dif[4] = {0.4f, 0.5f, 0.6f, 1}, spe[4] = {0, 0, 0, 1};
  f.setMaterial(0, "Paint", false, amb, dif, 0, spe);
  const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const float nrm[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
  // Two triangles that share the edge from 1 to 2 and cover the unit square.
  const int32_t tris[] = {0, 1, 2, 1, 3, 2};
  f.createMesh(0, nullptr, 4, pos, nrm, 2, tris, uv);
  f.createMesh(1, nullptr, 4, pos, nrm, 2, tris, nullptr);

  const float ref[3] = {0, 0, 0}, at[3] = {1, 2, 3}, axis[3] = {0, 1, 0}, one[3] = {1, 1, 1};
  // The transform is loaded into a carrier first, and setEntity then takes it from the carrier, so
  // one call serves both Body and Rotor.
  f.setTransform(ref, at, 90, axis, one);
  // The shape argument decides the type: without one the entity is a Group that can take children,
  // with one it is an Object.
  f.setEntity(0, "Body", nullptr, f.getTransformCarrier(), nullptr);
  f.setEntity(1, "Rotor", f.getShape(0), f.getTransformCarrier(), f.getAppearance(0));
  f.setEntity(2, "Tail", f.getShape(1), nullptr, nullptr);
  ASSERT_TRUE(f.addEntityToRoot(f.getEntity(0)));
  ASSERT_TRUE(f.addEntityToParent(0, f.getEntity(1)));
  EXPECT_FALSE(f.addEntityToParent(1, f.getEntity(2))) << "an Object takes no children";
  EXPECT_FALSE(f.addEntityToRoot(f.getEntity(1))) << "already parented";
  ASSERT_TRUE(f.addEntityToRoot(f.getEntity(2)));

  Entity* body = f.getEntity(0);
  Entity* rotor = f.getEntity(1);
  EXPECT_STREQ(body->className(), "Group");
  EXPECT_STREQ(rotor->className(), "Object");
  EXPECT_STREQ(body->getName(), "Helicoptero.Body");
  EXPECT_STREQ(rotor->getName(), "Helicoptero.Rotor");
  EXPECT_STREQ(f.getAppearance(0)->getName(), "Helicoptero.Paint");
  // Only Rotor was given this appearance, so setting an entity adds one use; the table slot itself
  // adds none.
  EXPECT_EQ(f.getAppearance(0)->useCount, 1);
  EXPECT_EQ(f.getShape(0)->useCount, 1);
  EXPECT_EQ(f.getShape(0)->arrays().count(), 3);
  EXPECT_EQ(f.getShape(1)->arrays().count(), 2) << "no texture coordinates, two arrays";
  EXPECT_EQ(rotor->getPosition().y, 2.0f);
  float angle = 0;
  rotor->getRotation(&angle, nullptr, nullptr, nullptr);
  EXPECT_NEAR(angle, 90.0f, 1e-3f);
  EXPECT_EQ(f.getEntity(2)->transformBits, 0u) << "no transform source";
  // Body and Tail. Rotor hangs under Body and is not counted.
  EXPECT_EQ(root.children().nodes().count(), 2);
}

TEST(SceneFactory, NamesUnderAnUnnamedRootAndIndexMinusOne) {
  Group root;
  SceneFactory f;
  f.setRoot(&root);
  ASSERT_TRUE(f.allocateEntities(1));
  // Index -1 addresses a current entity kept apart from the table, which is why slot 0 stays empty
  // below.
  f.setEntity(-1, "Rotor", nullptr, nullptr, nullptr);
  Entity* current = f.getEntity(-1);
  ASSERT_NE(current, nullptr);
  EXPECT_STREQ(current->getName(), "Rotor");
  EXPECT_EQ(f.getEntity(0), nullptr) << "the table is unchanged";
  std::string q;
  // With neither a root name nor a name there is nothing to build. Once the root is named, even an
  // empty name gives a result, the prefix with its dot.
  EXPECT_FALSE(f.qualifyName(nullptr, q));
  root.setName("M");
  EXPECT_TRUE(f.qualifyName("", q));
  EXPECT_EQ(q, "M.");
  EXPECT_TRUE(f.addEntityToRoot(current));
}

TEST(SceneFactory, CreateMeshWithNothingToDrawClearsTheSlot) {
  SceneFactory f;
  ASSERT_TRUE(f.allocateShapes(1));
  const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int32_t t[] = {0, 1, 2};
  f.createMesh(0, nullptr, 3, p, p, 1, t, nullptr);
  // Remembered because the next call clears the slot without deleting the mesh that was in it.
  Shape* first = f.getShape(0);
  ASSERT_NE(first, nullptr);
  f.createMesh(0, nullptr, 3, p, p, 0, t, nullptr);
  EXPECT_EQ(f.getShape(0), nullptr) << "zero triangles";
  f.createMesh(-1, nullptr, 0, p, p, 1, t, nullptr);
  EXPECT_EQ(f.getShape(-1), nullptr) << "zero vertices";
  // Missing normals do not prevent a mesh: it is made with the positions array alone, hence the
  // count of 1.
  f.createMesh(-1, nullptr, 3, p, nullptr, 1, t, nullptr);
  ASSERT_NE(f.getShape(-1), nullptr) << "no normals given";
  EXPECT_EQ(f.getShape(-1)->arrayCount, 1);
  delete f.getShape(-1);
  delete first;  // never linked: its creator's to delete
}

TEST(SceneFactory, TableIndexOutsideTheAllocatedCountAnswersNullOrFalse) {
  Group root;
  SceneFactory f;
  f.setRoot(&root);
  const float c[4] = {1, 1, 1, 1};
  const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int32_t t[] = {0, 1, 2};
  // Nothing allocated yet, then one slot each. The rows include the
  // boundary itself, an index equal to the allocated count, and each is read
  // back after the writes (regression: a bound loosened to <= handed out the
  // slot one past the table, which a write then filled).
  for (int allocated = 0; allocated < 2; ++allocated) {
    // The first pass tries 0, 1, -2 and 1000000, the second 1, 2, -2 and 1000000. Index -1 is left
    // out because it is valid and means the current item.
    for (int32_t index : {allocated, allocated + 1, -2, 1000000}) {
      EXPECT_EQ(f.getShape(index), nullptr) << index;
      EXPECT_EQ(f.getAppearance(index), nullptr) << index;
      EXPECT_EQ(f.getEntity(index), nullptr) << index;
      // Lives on the stack, so it must be refused: a parent that accepted it would later delete
      // it.
      Group orphan;
      EXPECT_FALSE(f.addEntityToParent(index, &orphan)) << index;
      f.setMaterial(index, "m", false, c, c, 0, c);
      f.createMesh(index, nullptr, 3, p, p, 1, t, nullptr);
      f.setEntity(index, "e", nullptr, nullptr, nullptr);
      EXPECT_EQ(f.getShape(index), nullptr) << "after the write, " << index;
      EXPECT_EQ(f.getAppearance(index), nullptr) << "after the write, " << index;
      EXPECT_EQ(f.getEntity(index), nullptr) << "after the write, " << index;
    }
    // Allocated at the end of the pass, so the first pass runs against empty tables and the second
    // against one slot each.
    ASSERT_TRUE(f.allocateAppearances(1));
    ASSERT_TRUE(f.allocateShapes(1));
    ASSERT_TRUE(f.allocateEntities(1));
  }
  EXPECT_FALSE(f.allocateShapes(-1));
}

TEST(SceneFactory, CreateSubMeshBeyondTheSourceTrianglesIsRefused) {
  SceneFactory f;
  ASSERT_TRUE(f.allocateShapes(2));
  const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  const int32_t t[] = {0, 1, 2, 1, 3, 2};
  const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
  f.createMesh(0, nullptr, 4, p, p, 2, t, uv);
  Shape* source = f.getShape(0);

  // The source has triangles 0 and 1. Index 1 is valid and 2 is not, and the whole request is
  // refused, with no smaller mesh made from the valid part.
  const uint16_t beyond[] = {1, 2};
  f.createSubMesh(1, nullptr, source, 2, beyond);
  EXPECT_EQ(f.getShape(1), nullptr);

  const uint16_t second[] = {1};
  f.createSubMesh(-1, nullptr, source, 1, second);
  auto* sub = static_cast<Mesh*>(f.getShape(-1));
  ASSERT_NE(sub, nullptr);
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(sub->getTriangleSet(0)->getTriangle(0, &a, &b, &c));
  // The picked triangle keeps its vertex numbers. All four vertices are copied, so nothing has to
  // be renumbered even though vertex 0 is unused.
  EXPECT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({1, 3, 2}));
  EXPECT_EQ(sub->arrayCount, 3);
  EXPECT_NE(sub->findArray(kArrayPositions), static_cast<Mesh*>(source)->findArray(kArrayPositions));
  EXPECT_EQ(sub->getVertexCount(), 4);
  // Either order of deletion would do, because the sub-mesh has arrays of its own.
  delete sub;
  delete source;
}

TEST(SceneFactory, TriangleNamingAMissingVertexIsRefused) {
  SceneFactory f;
  ASSERT_TRUE(f.allocateShapes(1));
  const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The second triangle names vertex 7 of three and the third a negative one. The mesh is still
  // created, with room for all three triangles.
  const int32_t t[] = {0, 1, 2, 0, 1, 7, -1, 0, 1};
  f.createMesh(0, nullptr, 3, p, p, 3, t, nullptr);
  auto* mesh = static_cast<Mesh*>(f.getShape(0));
  ASSERT_NE(mesh, nullptr);
  for (int32_t i = 0; i < 3; ++i) {
    // The result of getTriangle is not checked, but a call that wrote nothing would leave 9 and
    // fail the comparison with 3.
    uint32_t a = 9, b = 9, c = 9;
    mesh->getTriangleSet(0)->getTriangle(i, &a, &b, &c);
    EXPECT_LT(std::max({a, b, c}), 3u) << "triangle " << i;
  }
  delete mesh;
}
