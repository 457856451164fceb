// The 3DS conversion through a factory that records every call, and the
// model loader on files it cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "import3ds/convert3ds.h"
#include "import3ds/model_loader.h"
#include "scene/factory.h"
#include "scene/group.h"
#include "scene/shape.h"
#include "tests/import3ds/writer3ds.h"
#include "tests/scratch_dir.h"

namespace {

using w3ds::Chunk;
using w3ds::Key;

// Every call as a line of text; entities and shapes are stand-in addresses
// numbered by what created them.
class RecordingFactory : public Factory {
 public:
  RecordingFactory() : Factory("Recorder") {}
  // Holds allocations, meshes, entities, links and the camera call in the order they arrive, so
  // one comparison checks both content and sequence. Materials, light values, submeshes and
  // transforms go to the other fields and leave no line here.
  std::vector<std::string> calls;
  std::vector<std::string> materials;  // "set material ..." and "set texture ..." lines
  struct Transform {
    float reference[3], position[3], angle, axis[3], scale[3];
  };
  // Filled by setTransform in call order. The entries carry no entity number, so a test pairs them
  // with entities by position: transforms[1] belongs to the second node converted.
  std::vector<Transform> transforms;
  struct Light {
    std::string kind;
    int32_t number;
    float diffuse[4];
    float exponent, cutoff;
    float direction[3];
  };
  std::vector<Light> lights;
  std::vector<float> cameraFov;
  int subMeshes = 0;

  // The link and allocation calls answer true through log(), so the conversion never meets a
  // refusal from this factory and runs to its end.
  bool addEntityToRoot(Node* node) override { return log("root " + id(node)); }
  bool addEntityToParent(int32_t p, Node* node) override { return log("parent " + std::to_string(p) + " " + id(node)); }
  void addCameraToRoot(Node*) override { log("camera to root"); }
  void addCameraToParent(int32_t p, Node*) override { log("camera to parent " + std::to_string(p)); }
  bool addLightToRoot(Node*) override { return log("light to root"); }
  bool addLightToParent(int32_t p, Node*) override { return log("light to parent " + std::to_string(p)); }
  bool allocateAppearances(int32_t n) override { return log("appearances " + std::to_string(n)); }
  bool allocateShapes(int32_t n) override { return log("shapes " + std::to_string(n)); }
  // Every slot starts as null. Until setEntity fills a slot, getEntity answers null for it, which
  // is how the conversion can tell that a parent node has produced no entity.
  bool allocateEntities(int32_t n) override {
    entities_.assign(static_cast<size_t>(n), nullptr);
    return log("entities " + std::to_string(n));
  }
  Shape* getShape(int32_t) override { return nullptr; }
  // A real Entity, unlike the fake addresses, so it can be used as an object. The setTransform
  // override records its arguments and leaves this one unchanged.
  Entity* getTransformCarrier() override { return &carrier_; }
  Node* getCamera() override { return nullptr; }
  ::Light* getLight() override { return nullptr; }
  Appearance* getAppearance(int32_t) override { return nullptr; }
  Appearance* getDefaultAppearance() override { return nullptr; }
  // Index -1 names a separate current entity outside the table. An index past the table gives null
  // instead of reading beyond the vector, so a parent number such as 40 in a three-node file is
  // harmless here.
  Entity* getEntity(int32_t i) override {
    if (i == -1) return current_;
    return i >= 0 && static_cast<size_t>(i) < entities_.size() ? entities_[static_cast<size_t>(i)] : nullptr;
  }
  // The counter is raised first, so the first entity is e1 and number 0 is unused. The entity is
  // numbered, named and logged even when its index fits no slot, so a wrong index still shows up
  // in the log.
  void setEntity(int32_t i, const char* name, Shape*, const Entity*, Appearance*) override {
    Entity* e = fake(++made_);
    if (i == -1) {
      current_ = e;
    } else if (i >= 0 && static_cast<size_t>(i) < entities_.size()) {
      entities_[static_cast<size_t>(i)] = e;
    }
    names_.push_back(name);
    log("entity " + std::to_string(i) + " '" + name + "' as " + id(e));
  }
  // Keeps the field of view alone of the camera's values. The vector's size doubles as the count
  // of cameras built, which is what the test with cameras switched off relies on.
  int32_t setCamera(const char*, bool, const float*, const float*, const float*, float fov, float, float) override {
    cameraFov.push_back(fov);
    log("set camera");
    return 0;
  }
  // Formats with %g, so 0.2f prints as 0.2 and 1.0f as 1, and the tests can compare plain text.
  // The line starts with "material" and a textured one with "texture", and the tests tell the two
  // apart by that first word.
  void setMaterial(int32_t i, const char* name, bool, const float* a, const float* d, float sh, const float* s) override {
    char line[256];
    std::snprintf(line, sizeof line, "material %d %s a %g %g %g %g d %g %g %g %g sh %g s %g %g %g %g", i, name, a[0],
                  a[1], a[2], a[3], d[0], d[1], d[2], d[3], sh, s[0], s[1], s[2], s[3]);
    materials.push_back(line);
  }
  // The second colour is left out of the line, so a texture record shows ambient, shininess and
  // specular only. The buffer is larger than that of setMaterial because the line includes a file
  // path.
  void setTexture(int32_t i, const char* name, bool, const char* path, const float* a, const float*, float sh,
                  const float* s) override {
    char line[1200];
    std::snprintf(line, sizeof line, "texture %d %s %s a %g %g %g %g sh %g s %g %g %g %g", i, name, path, a[0], a[1],
                  a[2], a[3], sh, s[0], s[1], s[2], s[3]);
    materials.push_back(line);
  }
  // A point light has no cone, so exponent, cutoff and direction are stored as zeros to fit the
  // record it shares with spotlights.
  void setPointLight(const char*, int32_t n, bool, const float*, const float* d, const float*, const float*) override {
    lights.push_back({"point", n, {d[0], d[1], d[2], d[3]}, 0, 0, {0, 0, 0}});
  }
  void setSpotLight(const char*, int32_t n, bool, const float*, const float* d, const float*, const float*,
                    const float* dir, float e, float c) override {
    lights.push_back({"spot", n, {d[0], d[1], d[2], d[3]}, e, c, {dir[0], dir[1], dir[2]}});
  }
  void createSubMesh(int32_t, const void*, Shape*, int32_t, const uint16_t*) override { ++subMeshes; }
  void createMesh(int32_t i, const void*, int32_t, const float*, const float*, int32_t t, const int32_t*,
                  const float*) override {
    log("mesh " + std::to_string(i) + " faces " + std::to_string(t));
  }
  // Copies the numbers out of the pointers, because the caller's arrays need not outlive the call
  // while the tests read the record after the conversion has ended.
  void setTransform(const float* r, const float* p, float angle, const float* axis, const float* s) override {
    transforms.push_back({{r[0], r[1], r[2]}, {p[0], p[1], p[2]}, angle, {axis[0], axis[1], axis[2]}, {s[0], s[1], s[2]}});
  }

  const std::vector<std::string>& names() const { return names_; }

  // Lines naming the links only.
  std::vector<std::string> links() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      // rfind with start position 0 can match at the beginning of the string alone, which makes it
      // a prefix test. "light to parent 0" and "camera to root" therefore stay out of the result.
      if (c.rfind("root ", 0) == 0 || c.rfind("parent ", 0) == 0) out.push_back(c);
    }
    return out;
  }

 private:
  bool log(const std::string& s) {
    calls.push_back(s);
    return true;
  }
  // Addresses inside one buffer stand for entities; never dereferenced.
  Entity* fake(int n) { return reinterpret_cast<Entity*>(&storage_[static_cast<size_t>(n)]); }
  // Turns an address back into its number by searching those handed out so far, which makes the
  // text the same on every run. A pointer that setEntity did not make prints as "?", so a wrong
  // link appears as a plain text difference.
  std::string id(const Node* node) const {
    for (int n = 1; n <= made_; ++n) {
      if (reinterpret_cast<const void*>(node) == &storage_[static_cast<size_t>(n)]) return "e" + std::to_string(n);
    }
    return node == nullptr ? "null" : "?";
  }

  Entity carrier_;
  std::vector<Entity*> entities_;
  Entity* current_ = nullptr;
  std::vector<std::string> names_;
  // One byte per entity with index 0 unused, so a single factory can number at most 255 entities.
  // A test that builds larger scenes needs a larger buffer.
  char storage_[256] = {};
  int made_ = 0;
};

// mkstemp creates the file and writes the chosen name into the array, which is then copied into
// the result. An empty string means that the file could not be created or fully written; otherwise
// the caller has to unlink it.
std::string writeTemp(const w3ds::Bytes& bytes) {
  char pattern[] = "/tmp/convert3ds-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return "";
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok ? pattern : "";
}

// A file converted by a recording factory (lights and cameras as asked).
struct Converted {
  RecordingFactory factory;
  bool ok = false;
};
// The result goes into a parameter because ASSERT_FALSE returns from the function without a value
// and so needs a void one. That return ends this helper, not the test: the caller goes on with ok
// still false and nothing recorded.
void convert(Converted& c, const Chunk& file, bool lightsAndCameras = false, const char* dir = "/tex") {
  const std::string path = writeTemp(file.bytes());
  ASSERT_FALSE(path.empty());
  // Both switches have to be set before convert3ds runs, since it is the conversion that consults
  // the factory about lights and cameras.
  c.factory.setLoadLights(lightsAndCameras);
  c.factory.setLoadCameras(lightsAndCameras);
  c.ok = convert3ds(c.factory, path.c_str(), dir);
  unlink(path.c_str());
}

// The extra chunks are nested inside the face chunk, not beside it, because material groups and
// smoothing masks are sub-chunks of the face list they describe.
Chunk triangle(const std::string& name, std::vector<Chunk> extra = {}) {
  Chunk f = w3ds::faces({0, 1, 2});
  for (const Chunk& e : extra) f.add(e);
  return w3ds::meshObject(name, {w3ds::points({0, 0, 0, 1, 0, 0, 0, 1, 0}), f});
}

// Three faces, one per material when `groups` is 3, all in the first when 1.
Chunk threeFaces(const std::string& name, int groups) {
  // Three sides of a tetrahedron that meet at vertex 0. The numbers given to faceGroup are
  // positions in this list, so group B with {1} means the face 0, 2, 3. With groups at 0 no group
  // is added.
  Chunk f = w3ds::faces({0, 1, 2, 0, 2, 3, 0, 3, 1});
  if (groups == 3) {
    f.add(w3ds::faceGroup("A", {0})).add(w3ds::faceGroup("B", {1})).add(w3ds::faceGroup("C", {2}));
  } else if (groups == 1) {
    f.add(w3ds::faceGroup("A", {0, 1, 2}));
  }
  return w3ds::meshObject(name, {w3ds::points({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), f});
}

std::vector<Chunk> threeMaterials() { return {w3ds::material("A"), w3ds::material("B"), w3ds::material("C")}; }

Chunk posTrack(float x, float y, float z) { return w3ds::track(0xB020, {Key(0, {x, y, z})}); }

// Regression: a file without keyframer data (many exporters write none)
// converted "successfully" into an empty scene. Each mesh object becomes an
// entity under the root with the identity frame, after the nodes' entities.
TEST(Convert3ds, WithoutKeyframerEveryMeshObjectGoesUnderTheRoot) {
  // There is one material and there are two meshes, hence one appearance and two shapes. Both
  // shapes are built before the entity table is allocated, and each entity is linked right after
  // it is made.
  Converted c;
  convert(c, w3ds::file3ds({w3ds::material("A"), triangle("T"), triangle("U")}));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.factory.calls,
            (std::vector<std::string>{"appearances 1", "shapes 2", "mesh 0 faces 1", "mesh 1 faces 1", "entities 2",
                                      "entity 0 'T' as e1", "root e1", "entity 1 'U' as e2", "root e2"}));
  // The identity frame: no shift, no reference point, no turn and unit scale. The size is asserted
  // first so that the loop cannot pass by finding nothing to compare.
  ASSERT_EQ(c.factory.transforms.size(), 2u);
  for (const auto& t : c.factory.transforms) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t.position[i], 0.0f);
      EXPECT_EQ(t.reference[i], 0.0f);
      EXPECT_EQ(t.scale[i], 1.0f);
    }
    EXPECT_EQ(t.angle, 0.0f);
  }
}

// Regression: an object that no node names was dropped; a light or camera
// object (no faces) makes no entity.
TEST(Convert3ds, ObjectsThatNoNodeNamesFollowTheNodesEntities) {
  // The node names B although A comes first in the file, so the order B, A proves that entities
  // from nodes precede the leftover objects. Object L has no faces and adds neither a name nor a
  // link.
  Converted c;
  const Chunk light = Chunk(0x4000).str("L").add(Chunk(0x4600).floats({0, 0, 0}));
  convert(c, w3ds::file3ds({triangle("A"), triangle("B"), light}, {w3ds::node(0xB002, 0, "B", 0xFFFF)}));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.factory.links(), (std::vector<std::string>{"root e1", "root e2"}));
  EXPECT_EQ(c.factory.names(), (std::vector<std::string>{"B", "A"}));
}

// With three groups the named entity e1 takes slot 0 and becomes the parent of the unnamed e2 to
// e4, one per material. The children are linked to it before it is linked to the root, so "root
// e1" comes last.
TEST(Convert3ds, FaceGroupsChooseTheEntitysShapeAndAppearance) {
  struct Row {
    const char* name;
    int groups;
    std::vector<std::string> links;
    int subMeshes;
  };
  const Row rows[] = {
      {"three materials: three unnamed children", 3, {"parent 0 e2", "parent 0 e3", "parent 0 e4", "root e1"}, 3},
      {"one material: the whole mesh", 1, {"root e1"}, 0},
      {"no group: default appearance", 0, {"root e1"}, 0},
  };
  for (const Row& r : rows) {
    Converted c;
    convert(c, w3ds::file3ds({threeMaterials()[0], threeMaterials()[1], threeMaterials()[2], threeFaces("Obj", r.groups)},
                             {w3ds::node(0xB002, 0, "Obj", 0xFFFF, {posTrack(0, 0, 0)})}));
    EXPECT_TRUE(c.ok) << r.name;
    EXPECT_EQ(c.factory.links(), r.links) << r.name;
    // A single group that covers the whole mesh needs no submesh, because the entity can use the
    // full shape. Three groups need one submesh each.
    EXPECT_EQ(c.factory.subMeshes, r.subMeshes) << r.name;
    EXPECT_EQ(c.factory.names()[0], "Obj") << r.name;
    for (size_t i = 1; i < c.factory.names().size(); ++i) EXPECT_EQ(c.factory.names()[i], "") << r.name;
  }
}

TEST(Convert3ds, MaterialsTexturePathAndSpecularStrength) {
  // Wood: 25 percent transparency gives alpha 0.75, and the textured material gets white ambient.
  // Dull: strength 0 turns off the highlight, so its white specular colour and its shininess both
  // become 0. Shiny: strength 80 leaves the colour red unscaled, and 50 percent of 128 gives
  // shininess 64.
  Converted c;
  convert(c, w3ds::file3ds({w3ds::material("Wood", {w3ds::textureMap("wood.jpg"), w3ds::percent(0xA050, 25)}),
                            w3ds::material("Dull", {w3ds::color24(0xA030, 255, 255, 255), w3ds::percent(0xA040, 50),
                                                    w3ds::percent(0xA041, 0)}),
                            w3ds::material("Shiny", {w3ds::color24(0xA030, 255, 0, 0), w3ds::percent(0xA040, 50),
                                                     w3ds::percent(0xA041, 80)}),
                            triangle("T")}),
          false, "\\tex");
  ASSERT_EQ(c.factory.materials.size(), 3u);
  EXPECT_EQ(c.factory.materials[0], "texture 0 Wood \\tex/wood.jpg a 1 1 1 0.75 sh 0 s 0 0 0 0.75");
  EXPECT_EQ(c.factory.materials[1], "material 1 Dull a 0.2 0.2 0.2 1 d 0.8 0.8 0.8 1 sh 0 s 0 0 0 1");
  EXPECT_EQ(c.factory.materials[2], "material 2 Shiny a 0.2 0.2 0.2 1 d 0.8 0.8 0.8 1 sh 64 s 1 0 0 1");
}

// Regression: a texture path longer than the join buffer must not be cut
// or overflow; the material is named and used without its texture.
TEST(Convert3ds, TexturePathLongerThanItsBufferLeavesTheMaterialUntextured) {
  Converted c;
  // The joined path would take 1100 + 1 + 8 = 1109 characters. The recorder's texture line has
  // room for 1200, so a path that got through would show up as a "texture" record and fail the
  // test.
  const std::string dir(1100, 'd');
  testing::internal::CaptureStderr();
  convert(c, w3ds::file3ds({w3ds::material("Long", {w3ds::textureMap("wood.jpg")}), triangle("T")}), false,
          dir.c_str());
  const std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(c.factory.materials.size(), 1u);
  EXPECT_EQ(c.factory.materials[0].rfind("material 0 Long", 0), 0u) << c.factory.materials[0];
  EXPECT_NE(out.find("material Long"), std::string::npos) << out;
}

// Regression: a texture named "../outside1.png" read a file outside the
// model's folder. Names are resolved inside the folder only: an absolute
// name, a ".." part or a link leading out is refused, naming the texture.
TEST(Convert3ds, TextureNamesLeadingOutOfTheModelsFolderAreRefused) {
  // outside1.png lies beside the model's folder, and wood.png and maps/bark.png lie inside it.
  // Each refused relative name leads to a file that exists, so the refusal cannot come from a
  // failed lookup.
  test_support::ScratchDir dir;
  const std::string model = dir.file("model");
  ASSERT_EQ(mkdir(model.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((model + "/maps").c_str(), 0700), 0);
  // Opening for writing and closing at once leaves empty files. That is enough, because the
  // recording factory notes the path and reads no image.
  for (const std::string& f : {dir.file("outside1.png"), model + "/wood.png", model + "/maps/bark.png"})
    std::fclose(std::fopen(f.c_str(), "w"));
  // A relative link target is resolved from the folder that holds the link, so this one climbs
  // from model/ to outside1.png, while the next stays below model/.
  ASSERT_EQ(symlink("../outside1.png", (model + "/escape.png").c_str()), 0);
  ASSERT_EQ(symlink("maps/bark.png", (model + "/bark.png").c_str()), 0);
  struct Row {
    const char* texture;
    const char* why;  // nullptr: read
  };
  const Row rows[] = {
      {"wood.png", nullptr},
      {"maps/bark.png", nullptr},
      {"bark.png", nullptr},         // a link that stays inside
      {"missing.png", nullptr},      // the texture reader names it
      {"../outside1.png", "climbs out with \"..\""},
      {"maps/../../outside1.png", "climbs out with \"..\""},
      {"/etc/passwd", "is an absolute name"},
      {"escape.png", "is a link to a file outside it"},
  };
  for (const Row& r : rows) {
    Converted c;
    testing::internal::CaptureStdout();
    convert(c, w3ds::file3ds({w3ds::material("Wood", {w3ds::textureMap(r.texture)}), triangle("T")}), false,
            model.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.factory.materials.size(), 1u) << r.texture;
    // An accepted texture is passed on as folder, slash and the name from the file. For bark.png
    // that is the link's own path, not the maps/bark.png it points to.
    if (r.why == nullptr) {
      EXPECT_EQ(c.factory.materials[0].rfind("texture 0 Wood " + model + "/" + r.texture, 0), 0u)
          << r.texture << ": " << c.factory.materials[0];
      continue;
    }
    // A refusal costs the texture alone: the material keeps its index and name, so face groups
    // that refer to it still find an appearance.
    EXPECT_EQ(c.factory.materials[0].rfind("material 0 Wood", 0), 0u) << r.texture << ": " << c.factory.materials[0];
    EXPECT_NE(out.find(std::string("The texture ") + r.texture + " of material Wood " + r.why +
                       ", outside the model's folder " + model),
              std::string::npos)
        << r.texture << ": " << out;
  }
}

TEST(Convert3ds, TransformsFromTheFirstKeys) {
  Converted c;
  // The second key has another angle and another axis, so a conversion that took the last key or
  // blended the two would miss the expected values.
  const Chunk rotation = w3ds::track(0xB021, {Key(0, {0.5f, 0, 0, 1}), Key(10, {1.0f, 1, 0, 0})});
  convert(c, w3ds::file3ds({triangle("A"), triangle("B")},
                           {w3ds::node(0xB002, 0, "A", 0xFFFF, {posTrack(10, 20, 30)}, {1, 2, 3}),
                            w3ds::node(0xB002, 1, "B", 0, {posTrack(5, 5, 5), rotation}, {4, 0, 0})}));
  ASSERT_EQ(c.factory.transforms.size(), 2u);
  // The file's (x, y, z) is the scene's (x, z, -y).
  const auto& root = c.factory.transforms[0];
  // In file axes the key (10, 20, 30) less the pivot (1, 2, 3) is (9, 18, 27), which becomes (9,
  // 27, -18) in the scene.
  EXPECT_FLOAT_EQ(root.position[0], 10 - 1);
  EXPECT_FLOAT_EQ(root.position[1], 30 - 3);
  EXPECT_FLOAT_EQ(root.position[2], -20 + 2);
  const auto& child = c.factory.transforms[1];  // own key - own pivot + parent's pivot
  // In file axes (5, 5, 5) - (4, 0, 0) + (1, 2, 3) = (2, 7, 8), which becomes (2, 8, -7). The
  // parent's pivot is added back because the parent's own position had it subtracted.
  EXPECT_FLOAT_EQ(child.position[0], 5 - 4 + 1);
  EXPECT_FLOAT_EQ(child.position[1], 5 - 0 + 3);
  EXPECT_FLOAT_EQ(child.position[2], -5 + 0 - 2);
  EXPECT_NEAR(child.angle, -0.5f * 57.29578f, 1e-4);  // negated, degrees, first key
  EXPECT_FLOAT_EQ(child.axis[1], 1);                   // file z is the scene's y
  EXPECT_EQ(c.factory.links(), (std::vector<std::string>{"root e1", "parent 0 e2"}));
}

// A node whose parent produced no entity is linked to the root, and a track
// without keys gives the neutral value.
TEST(Convert3ds, NodesWhoseParentHasNoEntityGoToTheRoot) {
  struct Row {
    const char* name;
    uint16_t parent;
  };
  // Node 0 is the light L, node 1 is A and node 2 is B. A's parent is in turn A itself, B before
  // it has an entity, a number past the three nodes, and L, which gives no entity while lights are
  // off.
  const Row rows[] = {{"itself", 1}, {"a later node", 2}, {"beyond the node count", 40}, {"a light node", 0}};
  for (const Row& r : rows) {
    Converted c;
    Chunk light = Chunk(0x4000).str("L").add(Chunk(0x4600).floats({0, 0, 0}));
    convert(c, w3ds::file3ds({triangle("A"), triangle("B"), light},
                             {w3ds::node(0xB005, 0, "L", 0xFFFF), w3ds::node(0xB002, 1, "A", r.parent),
                              w3ds::node(0xB002, 2, "B", 0xFFFF)}));
    EXPECT_TRUE(c.ok) << r.name;
    EXPECT_EQ(c.factory.links(), (std::vector<std::string>{"root e1", "root e2"})) << r.name;
    ASSERT_EQ(c.factory.transforms.size(), 2u) << r.name;
    const auto& t = c.factory.transforms[0];
    EXPECT_EQ(t.angle, 0.0f) << r.name;
    EXPECT_EQ(t.scale[0], 1.0f) << r.name;
    EXPECT_EQ(t.position[0], 0.0f) << r.name;
  }
}

// The spot chunk carries the target (0, 0, -1), then hotspot 30 and falloff 40. The optional
// 0x465B chunk sets the multiplier to 2.
Chunk spotObject(bool multiplier) {
  Chunk spot = Chunk(0x4600).floats({0, 0, 0});
  spot.add(Chunk(0x4610).floats({0, 0, -1, 30, 40}));
  if (multiplier) spot.add(Chunk(0x465B).f32(2.0f));
  return Chunk(0x4000).str("S").add(spot);
}

TEST(Convert3ds, LightsAndCameras) {
  const Chunk camera = Chunk(0x4000).str("Cam").add(Chunk(0x4700).floats({0, 0, 0, 0, 0, 1, 0, 50}));
  const Chunk point = Chunk(0x4000).str("P").add(Chunk(0x4600).floats({0, 0, 0}));
  const std::vector<Chunk> editor = {triangle("A"), camera, point, spotObject(true)};
  // A camera and a spotlight each have two nodes of the same name, one for the object and one for
  // its target: 0xB003 with 0xB004, and 0xB007 with 0xB006. The target nodes add no camera or
  // light, so one camera and two lights are expected.
  const std::vector<Chunk> nodes = {
      w3ds::node(0xB003, 0, "Cam", 0xFFFF, {posTrack(0, 0, 0), w3ds::track(0xB023, {Key(0, {60})})}),
      w3ds::node(0xB004, 1, "Cam", 0xFFFF, {posTrack(0, 10, 0)}),
      w3ds::node(0xB005, 2, "P", 0xFFFF, {posTrack(1, 1, 1), w3ds::track(0xB025, {Key(0, {0.5f, 0.5f, 0.5f})})}),
      w3ds::node(0xB007, 3, "S", 0xFFFF,
                 {posTrack(0, 0, 5), w3ds::track(0xB025, {Key(0, {1, 1, 1})}), w3ds::track(0xB027, {Key(0, {30})}),
                  w3ds::track(0xB028, {Key(0, {40})})}),
      w3ds::node(0xB006, 4, "S", 0xFFFF, {posTrack(0, 0, 0)}),
  };
  {
    SCOPED_TRACE("skipped");
    Converted c;
    convert(c, w3ds::file3ds(editor, nodes), false);
    EXPECT_TRUE(c.ok);
    EXPECT_TRUE(c.factory.lights.empty());
    EXPECT_TRUE(c.factory.cameraFov.empty());
    // Only the mesh, which no node names.
    EXPECT_EQ(c.factory.links(), (std::vector<std::string>{"root e1"}));
  }
  Converted c;
  convert(c, w3ds::file3ds(editor, nodes), true);
  ASSERT_EQ(c.factory.cameraFov.size(), 1u);
  // The field of view key of 60 reaches the factory as 45, three quarters of it. The lens value 50
  // in the camera object does not decide the result.
  EXPECT_FLOAT_EQ(c.factory.cameraFov[0], 45.0f);
  ASSERT_EQ(c.factory.lights.size(), 2u);
  // No multiplier chunk: multiplier 0, black.
  EXPECT_EQ(c.factory.lights[0].kind, "point");
  EXPECT_EQ(c.factory.lights[0].number, 0);
  EXPECT_EQ(c.factory.lights[0].diffuse[0], 0.0f);
  EXPECT_EQ(c.factory.lights[1].kind, "spot");
  EXPECT_EQ(c.factory.lights[1].number, 1);
  // The colour key (1, 1, 1) times the multiplier 2 gives 2, so the product is not clamped to 1.
  // The cutoff below is the falloff key 40 passed on as it is.
  EXPECT_FLOAT_EQ(c.factory.lights[1].diffuse[0], 2.0f);
  EXPECT_FLOAT_EQ(c.factory.lights[1].exponent, 32.0f);
  EXPECT_FLOAT_EQ(c.factory.lights[1].cutoff, 40.0f);
}

// Regression: a spotlight without a falloff cone divided by zero and passed
// a non-finite exponent to OpenGL.
TEST(Convert3ds, SpotlightWithoutFalloffGetsAFiniteExponent) {
  Chunk spot = Chunk(0x4600).floats({0, 0, 0});
  spot.add(Chunk(0x4610).floats({0, 0, -1, 0, 0}));
  Converted c;
  // Neither node has a track, so no falloff key can replace the zero hotspot and zero falloff of
  // the object.
  convert(c, w3ds::file3ds({triangle("A"), Chunk(0x4000).str("S").add(spot)},
                           {w3ds::node(0xB007, 0, "S", 0xFFFF), w3ds::node(0xB006, 1, "S", 0xFFFF)}),
          true);
  ASSERT_EQ(c.factory.lights.size(), 1u);
  EXPECT_TRUE(std::isfinite(c.factory.lights[0].exponent));
}

// Regression: the spotlight's target was passed where its direction goes.
TEST(Convert3ds, SpotlightIsGivenTheUnitDirectionToItsTarget) {
  Converted c;
  // The light object holds its own target, straight down in the scene. Had that been used, the
  // direction would be (0, -1, 0), so the expected values also show that the target node's key is
  // the one that counts.
  convert(c, w3ds::file3ds({triangle("A"), spotObject(true)},
                           {w3ds::node(0xB007, 0, "S", 0xFFFF, {posTrack(0, 0, 5), w3ds::track(0xB028, {Key(0, {40})})}),
                            w3ds::node(0xB006, 1, "S", 0xFFFF, {posTrack(3, 0, 1)})}),
          true);
  ASSERT_EQ(c.factory.lights.size(), 1u);
  // From (0, 5, 0) to (3, 1, 0) in the scene's axes: (3, -4, 0) / 5.
  EXPECT_FLOAT_EQ(c.factory.lights[0].direction[0], 0.6f);
  EXPECT_FLOAT_EQ(c.factory.lights[0].direction[1], -0.8f);
  EXPECT_FLOAT_EQ(c.factory.lights[0].direction[2], 0.0f);
}

// The tree a SceneFactory built, as text: Group[...], Object(faces, a when it
// has an appearance), PLight, SLight.
std::string describe(const Node& node) {
  // The class name decides the casts below, so a Group or an Object is read as such only after its
  // name has matched. Other nodes contribute their class name alone, and groups recurse in child
  // order.
  const std::string kind = node.className();
  if (kind == "Group") {
    std::string out = "Group[";
    bool first = true;
    for (PtrList::Cell* cell = static_cast<const Group&>(node).children().nodes().begin(); cell != nullptr;
         cell = cell->next) {
      out += (first ? "" : ",") + describe(*static_cast<const Node*>(cell->value));
      first = false;
    }
    return out + "]";
  }
  if (kind == "Object") {
    const auto& object = static_cast<const Object&>(node);
    // An Object can use several shapes, so their primitive counts are added. The number makes a
    // lost face visible in the text, and the missing "a" marks a part drawn with the default
    // appearance.
    int faces = 0;
    for (PtrList::Cell* cell = object.shapeUses().begin(); cell != nullptr; cell = cell->next)
      faces += static_cast<const Object::ShapeUse*>(cell->value)->shape->getPrimitiveCount();
    return "Object(" + std::to_string(faces) + (object.getAppearance() != nullptr ? "a" : "") + ")";
  }
  return kind;
}

const w3ds::Fixture& fixture(const char* name) {
  // Built on first use and kept for the whole run, so the returned references stay valid. An
  // unknown name records a failure and still returns the first fixture, because a reference has to
  // refer to something.
  static const std::vector<w3ds::Fixture> all = w3ds::fixtures();
  for (const w3ds::Fixture& f : all)
    if (f.name == name) return f;
  ADD_FAILURE() << "no fixture " << name;
  return all.front();
}

// Regressions, each shown by the tree the loader builds:
// - a one-material mesh node with children became an Object, which holds no
//   children, so a dummy child was left unlinked and the clean-up freed it and
//   then read its freed children (heap use-after-free in loadModel); a mesh
//   child was dropped and a light child neither linked nor freed;
// - faces outside every material group vanished;
// - an object no node names was dropped.
TEST(LoadModel, HierarchiesAndFacesReachTheScene) {
  struct Row {
    const char* name;
    const char* fixture;
    bool lights;
    std::string tree;
  };
  const Row rows[] = {
      {"mesh node with children, lights skipped", "mesh_node_with_children.3ds", false,
       "Group[Group[Object(4a),Group[Group[Object(1a),Object(2a)]],Object(12)]]"},
      {"mesh node with children and a light", "mesh_node_with_children.3ds", true,
       "Group[Group[Object(4a),Group[Group[Object(1a),Object(2a)]],Object(12),PLight]]"},
      {"faces outside the groups: default appearance", "faces_outside_groups.3ds", false,
       "Group[Group[Object(1a),Object(1a),Object(1)]]"},
      {"object without a node", "object_without_node.3ds", false, "Group[Object(12),Object(12)]"},
      {"nodes only for the light and camera", "scene.3ds", false, "Group[Object(12)]"},
  };
  for (const Row& r : rows) {
    const w3ds::Fixture& f = fixture(r.fixture);
    const std::string path = writeTemp(f.bytes);
    testing::internal::CaptureStderr();
    // The last argument asks for lights and cameras to be skipped, hence the negation. Standard
    // error is captured around the call and thrown away, since this test judges the tree alone.
    Group* root = loadModel("M", path.c_str(), "/nonexistent", !r.lights);
    testing::internal::GetCapturedStderr();
    unlink(path.c_str());
    ASSERT_NE(root, nullptr) << r.name;
    EXPECT_EQ(describe(*root), r.tree) << r.name;
    // The tree belongs to the caller. Deleting it here also runs the destruction of each
    // hierarchy, which matters because the earlier failures lay in how nodes were linked and
    // freed.
    delete root;
  }
}

TEST(LoadModel, UnreadableFilePrintsBothMessagesAndAnswersNull) {
  struct Row {
    const char* name;
    std::string path;
  };
  // Three stages of failure: a path that cannot be opened, seven bytes that do not start with the
  // main chunk, and a well-formed file that has a material but no object.
  const std::string notThreeDs = writeTemp(w3ds::Bytes{'n', 'o', 't', ' ', '3', 'd', 's'});
  const std::string noObjects = writeTemp(w3ds::file3ds({w3ds::material("A")}).bytes());
  const Row rows[] = {{"missing", "/nonexistent/model.3ds"}, {"not a 3DS file", notThreeDs}, {"no objects", noObjects}};
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    Group* root = loadModel("M", r.path.c_str(), "/tex", true);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(root, nullptr) << r.name;
    // All on standard error: the two messages around the reason, which names the file.
    const std::string opening = "Loading model " + r.path + "\n";
    const std::string closing = "Error loading model file " + r.path + ".\n";
    // Must hold before the substr calls: with a shorter text the unsigned subtraction of
    // closing.size() would wrap round to a huge offset and substr would throw.
    ASSERT_GT(out.size(), opening.size() + closing.size()) << r.name << ": " << out;
    EXPECT_EQ(out.substr(0, opening.size()), opening) << r.name;
    EXPECT_EQ(out.substr(out.size() - closing.size()), closing) << r.name;
    // What remains between the two messages is the reader's reason. It has to begin with the path
    // and contain exactly one line end, so each failure is explained on a single line.
    const std::string reason = out.substr(opening.size(), out.size() - opening.size() - closing.size());
    EXPECT_EQ(reason.rfind(r.path + ": ", 0), 0u) << r.name << ": " << reason;
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << r.name << ": " << reason;
  }
  unlink(notThreeDs.c_str());
  unlink(noObjects.c_str());
}

}  // namespace
