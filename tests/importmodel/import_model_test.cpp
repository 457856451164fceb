// Models of other formats than 3D Studio through loadModelFile: one small
// file per format (written here, or exported by the reader's own exporter),
// what each becomes in the scene graph, and the files that must be refused.
#include <gtest/gtest.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import3ds/model_loader.h"
#include "importmodel/model_box.h"
#include "scene/group.h"
#include "scene/material.h"
#include "scene/shape.h"
#include "scene/texture.h"
#include "scene/vertex_array.h"
#include "tests/importmodel/model_fixtures.h"
#include "tests/scratch_dir.h"

namespace {

using namespace model_fixtures;

// What a loaded tree holds: entities by class, the vertices and triangles of
// the shapes the Objects draw, the appearances in the order met.
struct Summary {
  int groups = 0, objects = 0, vertices = 0, triangles = 0;
  bool normalsUnit = true;  // every normal of every shape has length 1
  std::vector<const Material*> materials;
  std::vector<const Texture*> textures;
};

void note(Summary& s, Appearance* a) {
  if (a == nullptr) return;
  if (std::string(a->className()) == "Material") s.materials.push_back(static_cast<const Material*>(a));
  if (std::string(a->className()) == "Texture") s.textures.push_back(static_cast<const Texture*>(a));
}

void summarise(const Node* node, Summary& s) {
  const std::string kind = node->className();
  if (kind == "Group") {
    const auto* g = static_cast<const Group*>(node);
    ++s.groups;
    note(s, g->getAppearance());
    for (const PtrList::Cell* c = g->children().nodes().begin(); c != nullptr; c = c->next)
      summarise(static_cast<const Node*>(c->value), s);
  } else if (kind == "Object") {
    const auto* o = static_cast<const Object*>(node);
    ++s.objects;
    note(s, o->getAppearance());
    for (const PtrList::Cell* c = o->shapeUses().begin(); c != nullptr; c = c->next) {
      const Shape* shape = static_cast<const Object::ShapeUse*>(c->value)->shape;
      s.vertices += shape->getVertexCount();
      s.triangles += const_cast<Shape*>(shape)->getPrimitiveCount();
      const VertexArray* normals = shape->findArray(kArrayNormals);
      if (normals == nullptr) {
        s.normalsUnit = false;
        continue;
      }
      for (int32_t i = 0; i < normals->elementCount; ++i) {
        const float* n = normals->element(i);
        if (std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1.0f) > 1e-4f) s.normalsUnit = false;
      }
    }
  }
}

struct Loaded {
  std::unique_ptr<Group> root;
  std::string out, err;
};

Loaded load(const std::string& path) {
  Loaded l;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  l.root.reset(loadModelFile("M", path.c_str(), nullptr, true));
  l.err = testing::internal::GetCapturedStderr();
  l.out = testing::internal::GetCapturedStdout();
  return l;
}

// The glTF triangle written again by the reader's exporter in `format`. Its
// root node goes under a new identity root first: the FBX exporter writes the
// root node as the file's own root and drops its transform.
std::string exported(const std::string& dir, const char* format, const char* extension) {
  const std::string source = triangleGltf(dir);
  Assimp::Importer importer;
  if (importer.ReadFile(source, 0) == nullptr) return "";
  std::unique_ptr<aiScene> scene(importer.GetOrphanedScene());
  auto* top = new aiNode("top");
  top->mNumChildren = 1;
  top->mChildren = new aiNode*[1]{scene->mRootNode};
  scene->mRootNode->mParent = top;
  scene->mRootNode = top;
  const std::string path = dir + "/exported." + extension;
  Assimp::Exporter exporter;
  if (exporter.Export(scene.get(), format, path) != AI_SUCCESS) return "";
  return path;
}

struct FormatCase {
  const char* name;
  std::string (*write)(const std::string& dir);
  int groups, objects, vertices, triangles;
  float diffuse[4];        // of the first material met; alpha < 0: not checked
  int textureW, textureH;  // 0: no texture
  // The model's box (its root's frame); lo[0] > hi[0]: not checked.
  float lo[3], hi[3];
};

// Group counts include the loader's root. The triangle's box: (0 0 0) (1 0
// 0) (0 0 1) scaled by 2 and moved by (1 2 3).
const FormatCase kFormats[] = {
    {"ObjWithMtlAndTexture", [](const std::string& d) { return quadObj(d); }, 3, 1, 4, 2, {0.5f, 0.25f, 1.0f, 1.0f},
     4, 2, {0, 0, -1}, {2, 0, 0}},
    {"GltfWithBuffer", [](const std::string& d) { return triangleGltf(d); }, 2, 1, 3, 1, {0.2f, 0.4f, 0.6f, 1.0f}, 0, 0,
     {1, 2, 3}, {3, 2, 5}},
    {"GlbWithEmbeddedPng", [](const std::string& d) { return quadGlb(d); }, 2, 1, 4, 2, {1, 1, 1, 1}, 2, 2,
     {-1, -1, 0}, {1, 1, 0}},
    {"AsciiPly", [](const std::string& d) { return tetraPly(d); }, 1, 1, 4, 4, {0, 0, 0, -1}, 0, 0, {0, 0, 0},
     {1, 1, 1}},
    {"AsciiStl", [](const std::string& d) { return squareStl(d, false); }, 2, 1, 4, 2, {0, 0, 0, -1}, 0, 0, {0, 0, 0},
     {1, 1, 0}},
    {"BinaryStl", [](const std::string& d) { return squareStl(d, true); }, 2, 1, 4, 2, {0, 0, 0, -1}, 0, 0, {0, 0, 0},
     {1, 1, 0}},
    {"ColladaExported", [](const std::string& d) { return exported(d, "collada", "dae"); }, -1, 1, 3, 1,
     {0.2f, 0.4f, 0.6f, 1.0f}, 0, 0, {1, 2, 3}, {3, 2, 5}},
    {"FbxExported", [](const std::string& d) { return exported(d, "fbxa", "fbx"); }, -1, 1, 3, 1,
     {0.2f, 0.4f, 0.6f, 1.0f}, 0, 0, {1, 2, 3}, {3, 2, 5}},
    // PLY files as a program writes them, text and binary, whose counts the
    // loader holds against the file's size before the reader sees them.
    {"PlyExported", [](const std::string& d) { return exported(d, "ply", "ply"); }, -1, 1, 3, 1, {0, 0, 0, -1}, 0, 0,
     {1, 2, 3}, {3, 2, 5}},
    {"BinaryPlyExported", [](const std::string& d) { return exported(d, "plyb", "ply"); }, -1, 1, 3, 1,
     {0, 0, 0, -1}, 0, 0, {1, 2, 3}, {3, 2, 5}},
};

class ModelFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ModelFormats, LoadsToTheExpectedTree) {
  const FormatCase& c = GetParam();
  test_support::ScratchDir dir("arviewer-models");
  const std::string path = c.write(dir.path());
  ASSERT_FALSE(path.empty()) << "the fixture could not be written";
  EXPECT_FALSE(isModel3ds(path.c_str()));
  const Loaded l = load(path);
  ASSERT_NE(l.root, nullptr) << l.err;
  EXPECT_EQ(l.err.rfind("Loading model " + path + "\n", 0), 0u) << l.err;
  EXPECT_EQ(l.err.find("Cannot load"), std::string::npos) << l.err;
  EXPECT_EQ(l.out, "");
  Summary s;
  summarise(l.root.get(), s);
  if (c.groups >= 0) {
    EXPECT_EQ(s.groups, c.groups);
  }
  EXPECT_EQ(s.objects, c.objects);
  EXPECT_EQ(s.vertices, c.vertices);
  EXPECT_EQ(s.triangles, c.triangles);
  EXPECT_TRUE(s.normalsUnit) << "normals are there (made where the file has none) and of unit length";
  ASSERT_FALSE(s.materials.empty());
  if (c.diffuse[3] >= 0) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.materials[0]->diffuse[i], c.diffuse[i], 1e-4f) << i;
  }
  if (c.textureW == 0) {
    EXPECT_TRUE(s.textures.empty());
  } else {
    ASSERT_EQ(s.textures.size(), 1u);
    EXPECT_EQ(s.textures[0]->width, c.textureW);
    EXPECT_EQ(s.textures[0]->height, c.textureH);
    EXPECT_NE(s.textures[0]->pixelData, nullptr);
  }
  float lo[3], hi[3];
  ASSERT_TRUE(modelBox(*l.root, lo, hi));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(lo[i], c.lo[i], 1e-4f) << "axis " << i;
    EXPECT_NEAR(hi[i], c.hi[i], 1e-4f) << "axis " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModelFormats, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST(ModelMaterials, ObjColoursShininessAndEmission) {
  test_support::ScratchDir dir("arviewer-models");
  const Loaded l = load(quadObj(dir.path()));
  ASSERT_NE(l.root, nullptr) << l.err;
  Summary s;
  summarise(l.root.get(), s);
  ASSERT_EQ(s.materials.size(), 1u);
  const Material& m = *s.materials[0];
  const float ambient[3] = {0.1f, 0.2f, 0.3f}, specular[3] = {0.4f, 0.4f, 0.4f}, emission[3] = {0, 0.5f, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.ambient[i], ambient[i], 1e-5f);
    EXPECT_NEAR(m.specular[i], specular[i], 1e-5f);
    EXPECT_NEAR(m.emission[i], emission[i], 1e-5f);
  }
  EXPECT_TRUE(m.materialBits & Material::kEmission);
  EXPECT_FLOAT_EQ(m.shininess, 128.0f) << "Ns 200 is beyond OpenGL's 0..128";
  // The texture modulates the lit colour: it sits inside the material's group.
  ASSERT_EQ(s.textures.size(), 1u);
  EXPECT_NE(std::string(s.textures[0]->colourFile).find("/tex.png"), std::string::npos);
}

TEST(ModelMaterials, GltfEmissionAndTheChildsTransform) {
  test_support::ScratchDir dir("arviewer-models");
  const Loaded l = load(triangleGltf(dir.path()));
  ASSERT_NE(l.root, nullptr) << l.err;
  Summary s;
  summarise(l.root.get(), s);
  ASSERT_EQ(s.materials.size(), 1u);
  EXPECT_NEAR(s.materials[0]->emission[0], 0.1f, 1e-5f);
  EXPECT_EQ(s.materials[0]->emission[1], 0.0f);
  // Fit: the largest horizontal extent (x and z, the model being y up) of 2
  // becomes the marker's 25.
  EXPECT_NEAR(fitScale(*l.root, 25.0f), 12.5f, 1e-4f);
}

// The embedded PNG decoded from memory, rows bottom first as texture rows.
TEST(ModelMaterials, GlbEmbeddedTexturePixels) {
  test_support::ScratchDir dir("arviewer-models");
  const Loaded l = load(quadGlb(dir.path()));
  ASSERT_NE(l.root, nullptr) << l.err;
  Summary s;
  summarise(l.root.get(), s);
  ASSERT_EQ(s.textures.size(), 1u);
  const Texture& t = *s.textures[0];
  ASSERT_EQ(t.format, GLenum(GL_RGB));
  const uint8_t* p = t.pixelData;
  const uint8_t expected[4][3] = {{0, 0, 255}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};  // BL, BR, TL, TR
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[3 * i + k], expected[i][k]) << "pixel " << i << " channel " << k;
}

TEST(ModelFileKind, ContentDecidesThenTheName) {
  test_support::ScratchDir dir("arviewer-models");
  const std::string d = dir.path();
  writeFile(d + "/helicopter.bin", readFile(ASSET_DIR "/helicoptero.3ds"));
  writeFile(d + "/named.3ds", "o not a 3ds\n");
  quadObj(d);
  struct {
    std::string path;
    bool is3ds;
  } rows[] = {
      {d + "/helicopter.bin", true}, {d + "/named.3ds", true},     {d + "/quad.obj", false},
      {d + "/missing.3DS", true},    {d + "/missing.obj", false},
  };
  for (const auto& r : rows) EXPECT_EQ(isModel3ds(r.path.c_str()), r.is3ds) << r.path;
  // A 3D Studio file under another name is read by our own reader.
  const Loaded l = load(d + "/helicopter.bin");
  ASSERT_NE(l.root, nullptr) << l.err;
  Summary s;
  summarise(l.root.get(), s);
  EXPECT_GT(s.triangles, 100);
}

struct BrokenCase {
  const char* name;
  // Writes the files; answers the model's path.
  std::string (*write)(const std::string& dir);
  const char* named;  // must be in the refusal besides the model's path
};

const BrokenCase kBroken[] = {
    {"TruncatedGlb",
     [](const std::string& d) {
       const std::string bytes = quadGlbBytes();
       writeFile(d + "/cut.glb", bytes.substr(0, bytes.size() / 2));
       return d + "/cut.glb";
     },
     ""},
    {"GarbageGlb",
     [](const std::string& d) {
       writeFile(d + "/noise.glb", std::string("glTF\x02\0\0\0\xff\xff\xff\x7f garbage", 21));
       return d + "/noise.glb";
     },
     ""},
    {"GarbageFbx",
     [](const std::string& d) {
       writeFile(d + "/noise.fbx", std::string(300, '\x9c'));
       return d + "/noise.fbx";
     },
     ""},
    {"GltfThatIsNoJson",
     [](const std::string& d) {
       writeFile(d + "/bad.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [");
       return d + "/bad.gltf";
     },
     ""},
    {"TruncatedBinaryStl",
     [](const std::string& d) {
       const std::string bytes = readFile(squareStl(d, true));
       writeFile(d + "/cut.stl", bytes.substr(0, 120));
       return d + "/cut.stl";
     },
     ""},
    {"MissingTexture", [](const std::string& d) { return quadObj(d, "missing.png", false); }, "missing.png"},
    {"TextureThatIsNoImage",
     [](const std::string& d) {
       const std::string path = quadObj(d, "notimage.png", false);
       writeFile(d + "/notimage.png", "text, not pixels");
       return path;
     },
     "notimage.png"},
    {"TextureOutsideTheFolder",
     [](const std::string& d) {
       std::filesystem::create_directory(d + "/sub");
       writeFile(d + "/outside.png", png(1, 1, {1, 2, 3}));
       return quadObj(d + "/sub", "../outside.png", false);
     },
     "../outside.png"},
    {"GltfBufferOutsideTheFolder",
     [](const std::string& d) {
       std::filesystem::create_directory(d + "/sub");
       writeFile(d + "/outside.bin", triangleBuffer());
       return triangleGltf(d + "/sub", "../outside.bin");
     },
     "outside.bin"},
    {"PlyWithoutFaces",
     [](const std::string& d) {
       writeFile(d + "/points.ply",
                 "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                 "end_header\n0 0 0\n1 1 1\n");
       return d + "/points.ply";
     },
     ""},
    {"MissingFile", [](const std::string& d) { return d + "/absent.obj"; }, ""},
    // Regression: a PLY file that ends inside its header made the reader
    // loop for ever (found by fuzzing); it is refused before reading.
    {"PlyEndingInsideItsHeader",
     [](const std::string& d) {
       writeFile(d + "/cut.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty flo");
       return d + "/cut.ply";
     },
     "end_header"},
    {"PlyWhoseEndHeaderLineHasMore",
     [](const std::string& d) {
       writeFile(d + "/more.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header1\n0\n");
       return d + "/more.ply";
     },
     "end_header"},
    // Found by fuzzing: the reader reads the face lines of a second header
    // as faces, and triangulating them stopped the program.
    {"PlyFaceNamingAVertexItHasNot",
     [](const std::string& d) {
       writeFile(d + "/faces.ply",
                 "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                 "element face 4\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                 "3 0 2 1\n\x03ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                 "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_3 0 1 3\n3 0 3 2\n"
                 "3 1 2 3\n");
       return d + "/faces.ply";
     },
     "face"},
    // Regression: an embedded image whose media type has no '/' crashed the
    // glTF reader (found by fuzzing with the decoders instrumented); it is
    // refused before reading, however the JSON spells it.
    {"GlbImageTypeWithoutSlash",
     [](const std::string& d) {
       std::string bytes = quadGlbBytes();
       bytes.replace(bytes.find("image/png"), 9, "image?png");
       writeFile(d + "/slashless.glb", bytes);
       return d + "/slashless.glb";
     },
     "image?png"},
    {"GlbImageTypeWithoutSlashUnderAnEscapedKey",
     [](const std::string& d) {
       // The key spelt with an escape; as many blanks dropped as that adds, so
       // that the chunk's lengths still hold.
       std::string bytes = quadGlbBytes();
       const std::pair<const char*, const char*> edits[] = {
           {"\"mimeType\": \"image/png\"", "\"mime\\u0054ype\":\"image?png\""},
           {"\"images\": [{\"bufferView\": 3, ", "\"images\":[{\"bufferView\":3,"},
           {"{\"source\": 0}", "{\"source\":0}"},
       };
       for (const auto& [from, to] : edits) bytes.replace(bytes.find(from), std::strlen(from), to);
       EXPECT_EQ(bytes.size(), quadGlbBytes().size());
       writeFile(d + "/escaped.glb", bytes);
       return d + "/escaped.glb";
     },
     "image?png"},
    // Regression: a binary glTF file whose header gives it far more bytes
    // than it holds made the reader allocate what the header says, 4 GB
    // (found by fuzzing); it is refused before reading.
    {"GlbHeaderGivingMoreThanTheFileHas",
     [](const std::string& d) {
       std::string bytes = quadGlbBytes();
       const uint32_t length = 0xfff9040cu;
       bytes.replace(8, 4, reinterpret_cast<const char*>(&length), 4);
       bytes.replace(12, 4, reinterpret_cast<const char*>(&length), 4);
       writeFile(d + "/long.glb", bytes);
       return d + "/long.glb";
     },
     "cut short"},
    // Regression: a file of another name with an OpenGEX keyword, or the
    // Quick3D magic, was read by that reader, which read past its buffer or
    // asked for terabytes (found by fuzzing).
    {"GlbThatTheOpenGexReaderWouldTake",
     [](const std::string& d) {
       writeFile(d + "/ddl.glb", std::string("glTgeometrynode\0\0{\0{", 20));
       return d + "/ddl.glb";
     },
     ""},
    {"GltfThatTheQuick3dReaderWouldTake",
     [](const std::string& d) {
       writeFile(d + "/q3d.gltf", "quick3do\xfd" + std::string(76, '\xfc') + std::string(8, '\xfd') + "r");
       return d + "/q3d.gltf";
     },
     ""},
    // Regression: the reader reserved what a count said before reading it,
    // and a damaged 300-byte file whose face list counted 477 million values
    // took 13 GB (found by fuzzing); rows of no values took a loop each.
    {"PlyListCountingMoreThanTheFileHolds",
     [](const std::string& d) {
       writeFile(d + "/list.ply",
                 "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                 "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n"
                 "4444444444 0 1 2\n");
       return d + "/list.ply";
     },
     "face row 0 lists 4444444444"},
    {"BinaryPlyCountingMoreRowsThanTheFileHolds",
     [](const std::string& d) {
       writeFile(d + "/rows.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
                                  "property float y\nproperty float z\nend_header\n" + std::string(24, '\0'));
       return d + "/rows.ply";
     },
     "vertex count is 4000000000"},
    {"BinaryPlyListCountingMoreThanTheFileHolds",
     [](const std::string& d) {
       writeFile(d + "/blist.ply", "ply\nformat binary_big_endian 1.0\nelement face 1\n"
                                   "property list uint int vertex_indices\nend_header\n" +
                                       std::string("\x10\0\0\0", 4) + std::string(12, '\0'));
       return d + "/blist.ply";
     },
     "face row 0 lists 268435456"},
    {"PlyEndingBeforeAnElementsRows",
     [](const std::string& d) {
       writeFile(d + "/short.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                                   "property float z\nelement face 2\nproperty list uchar int vertex_indices\n"
                                   "end_header\n0 0 0");
       return d + "/short.ply";
     },
     "face count is 2, more than its 0 bytes"},
    {"PlyRowsOfNothing",
     [](const std::string& d) {
       writeFile(d + "/empty.ply", "ply\nformat ascii 1.0\nelement vertex 100000000\nend_header\n");
       return d + "/empty.ply";
     },
     "vertex count is 100000000"},
    {"PlyHeaderCutUnderAnotherName",
     [](const std::string& d) {
       writeFile(d + "/cut.obj", "ply\nformat ascii 1.0\nelement vertex 4\nproperty flo");
       return d + "/cut.obj";
     },
     "end_header"},
};

class BrokenModels : public testing::TestWithParam<BrokenCase> {};

// After the "Loading model" line, one line on standard error, naming the
// file (and the texture or buffer at fault), no tree, no sanitizer report.
TEST_P(BrokenModels, RefusedInOneLineNamingTheFile) {
  const BrokenCase& c = GetParam();
  test_support::ScratchDir dir("arviewer-models");
  const std::string path = c.write(dir.path());
  Loaded l = load(path);
  EXPECT_EQ(l.root, nullptr);
  const std::string loading = "Loading model " + path + "\n";
  ASSERT_EQ(l.err.compare(0, loading.size(), loading), 0) << l.err;
  l.err.erase(0, loading.size());
  const std::string head = "Cannot load model " + path + ": ";
  EXPECT_EQ(l.err.compare(0, head.size(), head), 0) << l.err;
  EXPECT_GT(l.err.size(), head.size() + 1) << "a reason follows";
  EXPECT_EQ(std::count(l.err.begin(), l.err.end(), '\n'), 1) << l.err;
  EXPECT_EQ(l.err.back(), '\n');
  EXPECT_NE(l.err.find(c.named), std::string::npos) << l.err;
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenModels, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

}  // namespace
