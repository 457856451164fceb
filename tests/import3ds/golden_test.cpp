// The generated fixtures written to files and read back through load3ds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "import3ds/load3ds.h"
#include "import3ds/model_loader.h"
#include "scene/group.h"
#include "scene/shape.h"
#include "tests/import3ds/model_checks.h"
#include "tests/import3ds/writer3ds.h"

namespace {

// One row per generated fixture. A sound file is judged by its counts, and a refused one by
// chunkId and what; the fields of the other kind stay 0 or empty and are not looked at.
struct Golden {
  const char* file;
  bool ok;
  int objects, materials, nodes;
  uint32_t firstObjectPoints;  // after the smoothing split
  uint16_t chunkId;            // for refused files
  const char* what;
};

// The point counts show the smoothing split: a cube has 12 triangles, so without smoothing groups
// each corner gets its own vertex, 12 x 3 = 36, while one group per side shares within the side, 6
// x 4 = 24.
const Golden kGolden[] = {
    {"cube_smooth.3ds", true, 1, 1, 1, 24, 0, ""},
    {"cube_flat.3ds", true, 1, 0, 0, 36, 0, ""},
    {"scene.3ds", true, 3, 1, 4, 8, 0, ""},
    {"editor_starts_with_material.3ds", true, 1, 1, 0, 8, 0, ""},
    {"version4.3ds", true, 1, 0, 0, 8, 0, ""},
    {"flat_object.3ds", true, 1, 0, 0, 3, 0, ""},
    {"mesh_node_with_children.3ds", true, 4, 2, 5, 12, 0, ""},
    {"faces_outside_groups.3ds", true, 1, 2, 1, 9, 0, ""},
    {"object_without_node.3ds", true, 2, 0, 1, 8, 0, ""},
    {"large_no_keyframer.3ds", true, 2, 3, 0, 1845, 0, ""},
    {"large.3ds", true, 2, 3, 3, 1845, 0, ""},
    {"truncated.3ds", false, 0, 0, 0, 0, 0x4D4D, "runs past the end of the file"},
    {"corner_beyond_points.3ds", false, 0, 0, 0, 0, 0x4000, "face 0 names vertex 3, the object has 3 points"},
    {"point_count_too_big.3ds", false, 0, 0, 0, 0, 0x4110, "900 points need 10800 bytes, the chunk has 24 left"},
    {"group_face_beyond_faces.3ds", false, 0, 0, 0, 0, 0x4000, "material group names face 4, the object has 1 faces"},
    {"not_3ds.3ds", false, 0, 0, 0, 0, 0, "not a 3DS file: the first chunk is 0x1234, not 0x4D4D"},
    {"nan_vertex.3ds", false, 0, 0, 0, 0, 0, "object \"tri\": vertex 1 has a non-finite position (nan, 0, 0)"},
};

TEST(Load3dsGolden, GeneratedFiles) {
  const std::vector<w3ds::Fixture> all = w3ds::fixtures();
  // Equal sizes, together with the lookup by name below, make a fixture added without a row here
  // fail the test.
  ASSERT_EQ(all.size(), sizeof kGolden / sizeof kGolden[0]);
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.file);
    const w3ds::Fixture* f = nullptr;
    for (const w3ds::Fixture& x : all)
      if (x.name == g.file) f = &x;
    ASSERT_NE(f, nullptr);
    // The prefix differs from the one in the scene test below, so the two tests do not write or
    // remove each other's files when they run at the same time.
    const std::string path = testing::TempDir() + "golden_" + g.file;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(f->bytes.data(), 1, f->bytes.size(), out), f->bytes.size());
    // Buffered bytes may reach the disk only at the close, so a write error can first show here.
    ASSERT_EQ(std::fclose(out), 0);

    Model3ds m;
    Load3dsReason r;
    testing::internal::CaptureStdout();  // the version warning
    testing::internal::CaptureStderr();  // the singular-frame warning
    const bool ok = load3ds(m, path.c_str(), &r);
    // Both captures end before the first check on the result, so that failure messages are printed
    // and not swallowed.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    ASSERT_EQ(ok, g.ok) << r.text;
    if (ok) {
      expectConsistent(m);
      EXPECT_EQ(m.objectCount, g.objects);
      EXPECT_EQ(m.materialCount, g.materials);
      EXPECT_EQ(m.nodeCount, g.nodes);
      // Reading a keyframer chunk sorts the objects by name, so in a file that has one this is the
      // first object by name.
      EXPECT_EQ(m.objects[0].pointCount, g.firstObjectPoints);
    } else {
      expectEmpty(m);
      EXPECT_EQ(r.chunkId, g.chunkId);
      // A part of the reason is enough for a match; the full text, with its path, is checked by
      // its start below.
      EXPECT_NE(std::strstr(r.what, g.what), nullptr) << r.what;
      EXPECT_EQ(std::string(r.text).rfind(path + ": ", 0), 0u) << r.text;
    }
  }
}

// Triangles the tree draws, and its entities and lights by class name.
struct SceneCount {
  int faces = 0;
  int objects = 0;
  int groups = 0;
  int lights = 0;
};
// Walks the tree depth first and adds to c. The class name decides each cast, so a node of another
// class counts as nothing and its children are not visited.
void countScene(const Node& node, SceneCount& c) {
  const std::string kind = node.className();
  if (kind == "Group") {
    ++c.groups;
    for (PtrList::Cell* cell = static_cast<const Group&>(node).children().nodes().begin(); cell != nullptr;
         cell = cell->next)
      countScene(*static_cast<const Node*>(cell->value), c);
  } else if (kind == "Object") {
    ++c.objects;
    // Counts by use, not by shape: a shape of 12 triangles used twice by an object adds 24.
    for (PtrList::Cell* cell = static_cast<const Object&>(node).shapeUses().begin(); cell != nullptr; cell = cell->next)
      c.faces += static_cast<const Object::ShapeUse*>(cell->value)->shape->getPrimitiveCount();
  } else if (kind == "PLight" || kind == "SLight") {
    ++c.lights;
  }
}

// Regression: files without keyframer data, objects no node names, children of
// one-material mesh nodes and faces outside every material group were lost
// (an empty scene answered as a success). Every face of every sound fixture
// must reach the scene, with the lights when they are asked for.
TEST(Load3dsGolden, EveryFaceOfTheFileReachesTheScene) {
  struct Row {
    const char* file;
    int lights;  // built when lights are loaded
  };
  // These are the rows marked ok in kGolden. No size check ties the two lists, so a new sound
  // fixture has to be entered here by hand.
  const Row rows[] = {
      {"cube_smooth.3ds", 0}, {"cube_flat.3ds", 0}, {"scene.3ds", 1},
      {"editor_starts_with_material.3ds", 0}, {"version4.3ds", 0}, {"flat_object.3ds", 0},
      {"mesh_node_with_children.3ds", 1}, {"faces_outside_groups.3ds", 0}, {"object_without_node.3ds", 0},
      {"large_no_keyframer.3ds", 0}, {"large.3ds", 0},
  };
  const std::vector<w3ds::Fixture> all = w3ds::fixtures();
  for (const Row& r : rows) {
    for (bool lights : {false, true}) {
      SCOPED_TRACE(std::string(r.file) + (lights ? " with lights" : ""));
      const w3ds::Fixture* f = nullptr;
      for (const w3ds::Fixture& x : all)
        if (x.name == r.file) f = &x;
      ASSERT_NE(f, nullptr);
      const std::string path = testing::TempDir() + "faces_" + r.file;
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(f->bytes.data(), 1, f->bytes.size(), out), f->bytes.size());
      ASSERT_EQ(std::fclose(out), 0);

      Model3ds m;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      ASSERT_TRUE(load3ds(m, path.c_str()));
      // The same file is read twice: m gives the number of faces to expect, and this call builds
      // the tree to be counted. Its last argument is the negated flag, true when lights are to be
      // left out.
      Group* root = loadModel("M", path.c_str(), "/nonexistent", !lights);
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
      std::remove(path.c_str());
      ASSERT_NE(root, nullptr);
      int fileFaces = 0;
      for (const Object3ds& o : m.objects) fileFaces += o.faceCount;
      SceneCount c;
      countScene(*root, c);
      // Equality catches faces drawn twice as well as faces lost.
      EXPECT_EQ(c.faces, fileFaces);
      EXPECT_EQ(c.lights, lights ? r.lights : 0);
      // The tree belongs to the caller and is built anew for each pass.
      delete root;
    }
  }
}

}  // namespace
