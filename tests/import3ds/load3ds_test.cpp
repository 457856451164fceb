/*
 * Builds small 3DS files in memory chunk by chunk, reads them and compares the model, or the
 * reason for a refusal, with values worked out by hand. Most tests go through load(), which checks
 * the model's consistency after a successful read; refused loads are expected to leave the model
 * empty. Many expected numbers come from one change of axes, in which the file's (x, y, z) becomes
 * (x, z, -y); a mesh without a local frame keeps its vertices unturned. The tests of files on disk
 * create and remove their own temporary entries.
 */
#include "import3ds/load3ds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tests/import3ds/model_checks.h"
#include "tests/import3ds/writer3ds.h"

using namespace w3ds;

namespace {

// The name "t.3ds" opens the messages that tests compare, so changing it breaks them. The bytes
// are gone when this returns while the tests go on reading the model, so the model must hold its
// own copies.
bool load(const Chunk& file, Model3ds& m, Load3dsReason* reason = nullptr) {
  const Bytes b = file.bytes();
  const bool ok = load3dsFromMemory(b.data(), b.size(), "t.3ds", m, reason);
  if (ok) expectConsistent(m);
  return ok;
}

// Lies in the file's XY plane with corners in counter-clockwise order, so its normal is +Z as long
// as no local frame turns it.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

void expectTriple(const float* got, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

// ---- version and editor chunk ------------------------------------------------------

// Regression: the warning had no line end, so the next message ran on after it.
TEST(Load3dsVersion, AboveThreeWarnsOnALineOfItsOwnAndReadsOn) {
  // Version 4 draws the warning and is still read; version 3 is the highest that stays silent. The
  // same model takes both loads, so the second has to replace the first's contents.
  Model3ds m;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load(file3ds({cubeObject("c", 2)}, {}, 4), m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "This 3DS file is over version 3 so it may load incorrectly\n");
  EXPECT_EQ(m.version, 4u);
  EXPECT_EQ(m.objectCount, 1);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(load(file3ds({cubeObject("c", 2)}, {}, 3), m));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Regression: the editor chunk's first 10 bytes were taken as the mesh version
// whatever their ID, losing a leading material or master scale and then every
// chunk after it.
TEST(Load3dsEditor, MeshVersionNeedNotComeFirst) {
  // Put together by hand because file3ds writes a mesh version, as the last load of this test
  // shows by reading 3. With none in the file, the field stays 0.
  Chunk withMaterialFirst(0x4D4D);
  withMaterialFirst.add(Chunk(0x3D3D).add(material("m")).add(cubeObject("c", 2)));
  Model3ds m;
  ASSERT_TRUE(load(withMaterialFirst, m));
  EXPECT_EQ(m.materialCount, 1);
  EXPECT_STREQ(m.materials[0].materialName, "m");
  EXPECT_EQ(m.objectCount, 1);
  EXPECT_EQ(m.meshVersion, 0u);

  Chunk withScaleFirst(0x4D4D);
  // The scale shows only through a mesh that has a local frame: the second vertex (1, 0, 0)
  // becomes (4, 0, 0). Without identityFrame() the vertex would stay unscaled.
  withScaleFirst.add(
      Chunk(0x3D3D).add(masterScale(4)).add(meshObject("t", {points(kTriangle), identityFrame()})));
  ASSERT_TRUE(load(withScaleFirst, m));
  EXPECT_FLOAT_EQ(m.masterScale, 4.0f);
  expectTriple(&m.objects[0].positions[3], 4, 0, 0);

  ASSERT_TRUE(load(file3ds({cubeObject("c", 2)}), m));
  EXPECT_EQ(m.meshVersion, 3u);
}

TEST(Load3dsEditor, NoMasterScaleMeansOne) {
  Model3ds m;
  // The identity frame moves nothing but still starts the turn to Y-up: (5, 6, 7) times 1 becomes
  // (5, 7, -6).
  ASSERT_TRUE(load(file3ds({meshObject("t", {points({5, 6, 7}), identityFrame()})}), m));
  EXPECT_FLOAT_EQ(m.masterScale, 1.0f);
  expectTriple(m.objects[0].positions.data(), 5, 7, -6);
}

// ---- local frames ------------------------------------------------------------------

TEST(Load3dsFrame, MissingFrameKeepsVerticesAsRead) {
  Model3ds m;
  // Scaling and turning are part of applying a local frame. Without one the master scale of 2 has
  // no effect, and mirrorSign stays 0 to mark vertices that were left alone.
  ASSERT_TRUE(load(file3ds({masterScale(2), meshObject("t", {points(kTriangle), faces({0, 1, 2})})}), m));
  const Object3ds& o = m.objects[0];
  EXPECT_EQ(o.mirrorSign, 0.0f);
  expectTriple(&o.positions[3], 1, 0, 0);
  EXPECT_EQ(o.faces, (std::vector<int32_t>{0, 1, 2}));
}

TEST(Load3dsFrame, MovesScalesAndTurnsToYUp) {
  // Origin at (10, 0, 0): file (11, 2, 3) is local (1, 2, 3); scaled by 2 and
  // turned (x, y, z) -> (x, z, -y).
  Model3ds m;
  // Doubled, the local point is (2, 4, 6), and the turn makes it (2, 6, -4). The frame's twelve
  // floats are three axes followed by the origin.
  ASSERT_TRUE(load(file3ds({masterScale(2), meshObject("t", {points({11, 2, 3}),
                                                             localFrame({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0})})}),
                   m));
  const Object3ds& o = m.objects[0];
  EXPECT_EQ(o.mirrorSign, 1.0f);
  expectTriple(o.positions.data(), 2, 6, -4);
  EXPECT_FLOAT_EQ(o.localFrame[3], 10.0f);  // row 0 ends with the origin's x
  // The inverse takes the origin away again, which is how the file's x of 11 becomes the local x
  // of 1.
  EXPECT_FLOAT_EQ(o.inverseLocalFrame[3], -10.0f);
}

// A frame acts at the moment it is read, on the vertices present by then. Here there are none yet,
// so the later points stay as stored, although the frame itself is kept in the object.
TEST(Load3dsFrame, FrameBeforeVerticesTransformsNothing) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("t", {localFrame({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0}), points({11, 2, 3})})}),
                   m));
  const Object3ds& o = m.objects[0];
  EXPECT_EQ(o.mirrorSign, 0.0f);
  expectTriple(o.positions.data(), 11, 2, 3);
  EXPECT_FLOAT_EQ(o.localFrame[3], 10.0f);
}

TEST(Load3dsFrame, LeftHandedFrameMirrorsAndTurnsFacesRound) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("t", {points(kTriangle), faces({0, 1, 2}),
                                             localFrame({-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})})}),
                   m));
  const Object3ds& o = m.objects[0];
  // The x axis points backwards, which makes the frame left-handed, and -1 records that. Without
  // the sign the mesh would come out as its own mirror image.
  EXPECT_EQ(o.mirrorSign, -1.0f);
  // x' = -x by the inverse frame, times mirrorSign; then to Y-up.
  expectTriple(&o.positions[3], 1, 0, 0);
  expectTriple(&o.positions[6], 0, 0, -1);
  // Corners two and three change places and the first stays, so the winding is reversed without
  // renumbering any vertex.
  EXPECT_EQ(o.faces, (std::vector<int32_t>{0, 2, 1}));
  // The normal is that of the face before the exchange: (1,0,0) x (0,0,-1).
  for (int v = 0; v < 3; ++v) expectTriple(&o.vertexNormals[3 * v], 0, 1, 0);
}

// Regression: a local frame that cannot be inverted (all zero, or a zero
// scale on one axis as flat objects from some exporters have) gave NaN
// positions and the load reported success.
TEST(Load3dsFrame, SingularFrameKeepsVerticesAsStoredWithOneWarning) {
  // The rows cover a zero determinant in two forms and a NaN one. A plain comparison with zero
  // would miss the last, since NaN compares unequal to everything.
  struct Row {
    const char* name;
    std::initializer_list<float> frame;
  } rows[] = {
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"zero scale on Z", {1, 0, 0, 0, 1, 0, 0, 0, 0, 10, 0, 0}},
      {"NaN axis", {std::nanf(""), 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Two frames in one object still give one warning; the first, before
    // the vertices, moves nothing.
    const Chunk file = file3ds({masterScale(2), meshObject("flat", {localFrame(row.frame), points({0, 0, 0, 1, 2, 3, 0, 1, 0}),
                                                                    faces({0, 1, 2}), localFrame(row.frame)})});
    Model3ds m;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load(file, m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "t.3ds: object \"flat\": its local frame cannot be inverted; its vertices are kept as stored\n");
    const Object3ds& o = m.objects[0];
    // Sign 1, not 0: the object counts as having a frame, so scaling and turning still take place,
    // with the identity in place of the one that cannot be inverted.
    EXPECT_EQ(o.mirrorSign, 1.0f);
    // The file's (1, 2, 3), scaled by 2 and turned to Y-up.
    expectTriple(&o.positions[3], 2, 6, -4);
    // Both matrices are replaced by the identity. In a 4x4 matrix stored as 16 floats the diagonal
    // sits at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(o.localFrame[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
      EXPECT_EQ(o.inverseLocalFrame[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
  }
}

// Regression: a model could load "successfully" holding NaN or infinite
// vertices; now the load is refused, naming the object and the vertex.
TEST(Load3dsFrame, NonFinitePositionsAreRefused) {
  // Two rows hold the bad value in the file and two produce it by arithmetic. 1e20 divided by the
  // axis length 1e-20, and 1e10 times the scale 1e30, both give 1e40, beyond the largest float of
  // about 3.4e38. The check therefore has to come after the transformation.
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    Chunk file;
    const char* what;
  } rows[] = {
      {"NaN in the file", file3ds({meshObject("t", {points({0, 0, 0, 1, std::nanf(""), 0}), faces({0, 1, 1})})}),
       "object \"t\": vertex 1 has a non-finite position (1, nan, 0)"},
      {"infinity in the file", file3ds({meshObject("t", {points({-inf, 0, 0})})}),
       "object \"t\": vertex 0 has a non-finite position (-inf, 0, 0)"},
      {"frame that overflows", file3ds({meshObject("t", {points({0, 0, 0, 0, 0, 1e20f}),
                                                         localFrame({1, 0, 0, 0, 1, 0, 0, 0, 1e-20f, 0, 0, 0})})}),
       "object \"t\": vertex 1 has a non-finite position (0, inf, -0)"},
      {"master scale that overflows", file3ds({masterScale(1e30f), meshObject("t", {points({1e10f, 0, 0}), identityFrame()})}),
       "object \"t\": vertex 0 has a non-finite position (inf, 0, -0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model3ds m;
    Load3dsReason r;
    EXPECT_FALSE(load(row.file, m, &r));
    expectEmpty(m);
    EXPECT_STREQ(r.what, row.what);
    // This reason names the object and the vertex and has no chunk and offset in front, unlike the
    // refusals made while a chunk is being read.
    EXPECT_EQ(std::string(r.text), std::string("t.3ds: ") + row.what);
  }
}

// Regression: non-finite texture coordinates, light and camera values and
// keyframer keys were read as they came and reached the scene's lights,
// matrices and texture coordinates; they are refused like positions, naming
// the chunk.
TEST(Load3dsFrame, NonFiniteValuesBesidePositionsAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  const Chunk tri = meshObject("t", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), faces({0, 1, 2})});
  struct Row {
    const char* name;
    Chunk file;
    // The innermost chunk that holds the value is the one reported: a bad light colour names the
    // colour chunk 0x0010, not the light 0x4600 around it.
    uint16_t chunk;
    const char* what;
  } rows[] = {
      {"texture coordinate", file3ds({meshObject("t", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), texCoords({0, 0, nan, 1, 0, 1})})}),
       0x4140, "object \"t\": texture coordinate 1 is not finite (nan, 1)"},
      {"light position", file3ds({Chunk(0x4000).str("L").add(Chunk(0x4600).floats({0, inf, 0}))}), 0x4600,
       "light position has a non-finite value"},
      {"light colour", file3ds({Chunk(0x4000).str("L").add(Chunk(0x4600).floats({0, 0, 0}).add(Chunk(0x0010).floats({1, nan, 0})))}),
       0x0010, "light colour has a non-finite value"},
      {"spot target", file3ds({Chunk(0x4000).str("L").add(Chunk(0x4600).floats({0, 0, 0}).add(Chunk(0x4610).floats({0, 0, inf, 30, 40})))}),
       0x4610, "spot target has a non-finite value"},
      {"camera position", file3ds({Chunk(0x4000).str("C").add(Chunk(0x4700).floats({nan, 0, 0, 0, 0, 1, 0, 50}))}), 0x4700,
       "camera position has a non-finite value"},
      {"position key", file3ds({tri}, {node(0xB002, 0, "t", 0xFFFF, {track(0xB020, {Key(0, {0, -inf, 0})})})}), 0xB020,
       "key has a non-finite value"},
      {"rotation key", file3ds({tri}, {node(0xB002, 0, "t", 0xFFFF, {track(0xB021, {Key(0, {nan, 0, 0, 1})})})}), 0xB021,
       "key has a non-finite value"},
      {"pivot", file3ds({tri}, {node(0xB002, 0, "t", 0xFFFF, {}, {0, 0, inf})}), 0xB013,
       "pivot has a non-finite value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model3ds m;
    Load3dsReason r;
    EXPECT_FALSE(load(row.file, m, &r));
    expectEmpty(m);
    EXPECT_EQ(r.chunkId, row.chunk);
    // Matched as a part of the message, so words around it may change without breaking the row.
    EXPECT_NE(std::strstr(r.what, row.what), nullptr) << r.what;
  }
}

// ---- smoothing split and normals ---------------------------------------------------

TEST(Load3dsSplit, CubeVertexCountsBySmoothing) {
  // The cube has 8 corners and 12 triangles. One group per side gives 6 x 4 = 24 vertices, one
  // group for the whole cube lets the 8 corners be shared, and no smoothing chunk gives each
  // triangle its own three, 12 x 3 = 36.
  struct Row {
    const char* name;
    int mode;
    uint32_t points;
  } rows[] = {{"each side its own group", 1, 24}, {"one group", 2, 8}, {"no smoothing chunk", 0, 36}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model3ds m;
    ASSERT_TRUE(load(file3ds({cubeObject("c", row.mode)}), m));
    const Object3ds& o = m.objects[0];
    // The count from the file is kept beside the count after the split, so both can be checked.
    EXPECT_EQ(o.pointCountAsRead, 8u);
    EXPECT_EQ(o.pointCount, row.points);
    EXPECT_EQ(o.faceCount, 12u);
    // Every corner keeps its position through the split; without a local
    // frame positions stay as the file gives them.
    const int original[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                              2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    for (int i = 0; i < 36; ++i) {
      // A corner's number encodes its place: bit 0 is x, bit 1 is y and bit 2 is z, so corner 6 is
      // (0, 1, 1). Faces are compared by position because the split renumbers their vertices.
      const int v = original[i];
      expectTriple(&o.positions[3 * o.faces[i]], float(v & 1), float((v >> 1) & 1), float((v >> 2) & 1));
    }
    // Split sides have the side's normal; the one-group cube the corner diagonal.
    const float* n = &o.vertexNormals[3 * o.faces[0]];
    // Corner 0 touches the three sides facing -X, -Y and -Z, so their shared normal is (-1, -1,
    // -1) divided by the square root of 3. In the split modes its first copy belongs to the side
    // at z = 0 and gets (0, 0, -1).
    if (row.mode == 2) {
      const float d = 1.0f / std::sqrt(3.0f);
      expectTriple(n, -d, -d, -d);
    } else {
      expectTriple(n, 0, 0, -1);
    }
  }
}

// Two triangles of a quad sharing vertices 0 and 2, by their smoothing masks.
TEST(Load3dsSplit, SharedVerticesByMaskPair) {
  // In the disjoint case the second face cannot share corners 0 and 2, so copies are added behind
  // the four points as 4 and 5. Corner 3 was unused until then and keeps its number, which gives
  // 4, 5, 3. Masks 1 and 3 share bit 0, so nothing is copied there.
  const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  struct Row {
    const char* name;
    std::vector<uint32_t> masks;
    uint32_t points;
    std::vector<int32_t> faces;
  } rows[] = {
      {"mask 0 leaves the vertex free for the next face", {0, 2}, 4, {0, 1, 2, 0, 2, 3}},
      {"disjoint masks split", {1, 2}, 6, {0, 1, 2, 4, 5, 3}},
      {"masks sharing a bit without being equal share", {1, 3}, 4, {0, 1, 2, 0, 2, 3}},
      {"equal masks share", {4, 4}, 4, {0, 1, 2, 0, 2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model3ds m;
    ASSERT_TRUE(load(file3ds({meshObject("q", {points(quad), faces({0, 1, 2, 0, 2, 3}).add(smoothing(row.masks))})}), m));
    EXPECT_EQ(m.objects[0].pointCount, row.points);
    EXPECT_EQ(m.objects[0].faces, row.faces);
  }
}

// Without smoothing the two triangles part completely, 2 x 3 = 6 vertices, and the four coordinate
// pairs have to grow to six as well.
TEST(Load3dsSplit, TextureCoordinatesFollowTheirVertex) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("q", {points({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}),
                                             texCoords({0, 0, 1, 0, 1, 1, 0, 1}), faces({0, 1, 2, 0, 2, 3})})}),
                   m));
  const Object3ds& o = m.objects[0];
  EXPECT_EQ(o.texCoordCountAsRead, 4u);
  ASSERT_EQ(o.texCoordCount, 6u);
  // Goes from each face corner to its vertex and compares with the pair of the corner it was
  // copied from. Reading the pairs in vertex order would depend on how the split numbers the
  // copies.
  for (int i = 0; i < 6; ++i) {
    const int32_t v = o.faces[i];
    const int orig[6] = {0, 1, 2, 0, 2, 3};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_FLOAT_EQ(o.texCoords[2 * v], uv[orig[i]][0]);
    EXPECT_FLOAT_EQ(o.texCoords[2 * v + 1], uv[orig[i]][1]);
  }
}

// Regression: the split count was held in 16 bits, so an object of many faces
// without smoothing groups lost vertices past 65535.
TEST(Load3dsSplit, SplitBeyond65535KeepsEveryVertex) {
  // 30000 faces on the same three points need 90000 vertices, well past 65535, although the file
  // itself stores three. Cut to 16 bits, the count would be 24464.
  const int faceCount = 30000;
  std::vector<uint16_t> abc;
  for (int i = 0; i < faceCount; ++i) abc.insert(abc.end(), {0, 1, 2});
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("big", {points(kTriangle), faces(abc)})}), m));
  const Object3ds& o = m.objects[0];
  EXPECT_EQ(o.pointCount, uint32_t(3 * faceCount));
  EXPECT_EQ(o.faces.back(), 3 * faceCount - 1);
  // Vertex 89998 is the second corner of the last face and so a copy of point 1. Reading it shows
  // that the far end of the array was filled, not just counted.
  expectTriple(&o.positions[3 * (3 * faceCount - 2)], 1, 0, 0);
}

TEST(Load3dsNormals, UnusedVertexAndDegenerateFaceGetZeroNormals) {
  // Point 3 is used by a face with no area and point 4 by no face. Neither gathers a direction,
  // and dividing by a zero length would give NaN, so the normal has to stay zero.
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("t", {points({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 2, 0, 0}),
                                             faces({0, 1, 2, 3, 3, 3})})}),
                   m));
  const Object3ds& o = m.objects[0];
  expectTriple(&o.vertexNormals[0], 0, 0, 1);
  // Index 9 is where vertex 3 begins, since each normal takes three floats. The loop runs to the
  // end and so includes vertices added by the split.
  for (size_t i = 9; i < o.vertexNormals.size(); ++i) EXPECT_EQ(o.vertexNormals[i], 0.0f) << i;
}

// ---- materials ---------------------------------------------------------------------

TEST(Load3dsMaterial, ValuesDefaultsAndGammaColour) {
  // The colour chunk holds two colours, and the second, in a 0x0012 sub-chunk, must not replace
  // the first. The bytes 255, 0, 51 divided by 255 give 1, 0, 0.2.
  Chunk ambientWithGamma = color24(0xA010, 255, 0, 51);
  ambientWithGamma.add(Chunk(0x0012).u8(1).u8(2).u8(3));
  Model3ds m;
  ASSERT_TRUE(load(file3ds({material("full", {ambientWithGamma, color24(0xA020, 0, 255, 0), color24(0xA030, 0, 0, 255),
                                              percent(0xA040, 50), percent(0xA041, 30), percent(0xA050, 25),
                                              Chunk(0xA081), textureMap("tex.png")}),
                            material("bare")}),
                   m));
  ASSERT_EQ(m.materialCount, 2);
  const Material3ds& a = m.materials[0];
  expectTriple(a.ambient, 1, 0, 0.2f);
  expectTriple(a.diffuse, 0, 1, 0);
  expectTriple(a.specular, 0, 0, 1);
  // Percentages are stored in three ways: shininess as a share of 128, so 50 gives 64; strength as
  // the plain number 30; and transparency turned into opacity, 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(a.shininess, 64.0f);
  EXPECT_FLOAT_EQ(a.shininessStrength, 30.0f);
  EXPECT_FLOAT_EQ(a.opacity, 0.75f);
  EXPECT_TRUE(a.twoSided);
  EXPECT_TRUE(a.hasTexture);
  EXPECT_STREQ(a.textureFile, "tex.png");

  // A material with just a name keeps the defaults: dark grey ambient, light grey diffuse, no
  // highlight and fully opaque.
  const Material3ds& b = m.materials[1];
  expectTriple(b.ambient, 0.2f, 0.2f, 0.2f);
  expectTriple(b.diffuse, 0.8f, 0.8f, 0.8f);
  expectTriple(b.specular, 0, 0, 0);
  EXPECT_EQ(b.shininess, 0.0f);
  EXPECT_EQ(b.opacity, 1.0f);
  EXPECT_FALSE(b.twoSided);
  EXPECT_FALSE(b.hasTexture);
}

TEST(Load3dsMaterial, FloatColourAndPercentageSubChunks) {
  Model3ds m;
  // Float colours are taken as they are, without the division by 255 that byte colours need. The
  // float percentage 40 is a transparency again and leaves an opacity of 0.6.
  ASSERT_TRUE(load(file3ds({material("f", {Chunk(0xA020).add(Chunk(0x0010).floats({0.25f, 0.5f, 1})),
                                           Chunk(0xA050).add(Chunk(0x0031).f32(40))})}),
                   m));
  expectTriple(m.materials[0].diffuse, 0.25f, 0.5f, 1);
  EXPECT_FLOAT_EQ(m.materials[0].opacity, 0.6f);
}

TEST(Load3dsMaterial, FaceGroupsFindTheirMaterialOrAreDropped) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({material("a"), material("b"),
                            meshObject("t", {points(kTriangle),
                                             faces({0, 1, 2}).add(faceGroup("b", {0})).add(faceGroup("nope", {0}))})}),
                   m));
  const Object3ds& o = m.objects[0];
  // A group whose material does not exist is left out without failing the load. Its faces are
  // still in the mesh, and the remaining group keeps material index 1.
  ASSERT_EQ(o.faceGroupCount, 1u);
  EXPECT_EQ(o.faceGroups[0].materialIndex, 1);
  EXPECT_EQ(o.faceGroups[0].groupFaces, (std::vector<uint16_t>{0}));
}

// A group takes the first material of its name, as the file names them last.
TEST(Load3dsMaterial, GroupTakesTheFirstMaterialOfItsName) {
  // A second name chunk in a material replaces the first, and groups are matched against the final
  // names. In "renamed away" material 0 ends as "b", so "a" finds index 1; in "renamed to" both
  // end as "x" and the lower index wins.
  struct Row {
    const char* name;
    std::vector<Chunk> materials;
    const char* group;
    int32_t index;
  } rows[] = {
      {"duplicate names", {material("m"), material("m")}, "m", 0},
      {"renamed away", {material("a", {Chunk(0xA000).str("b")}), material("a")}, "a", 1},
      {"renamed to", {material("x"), material("b", {Chunk(0xA000).str("x")})}, "x", 0},
      {"unnamed material", {Chunk(0xAFFF), material("e")}, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Chunk> editor = row.materials;
    editor.push_back(meshObject("t", {points(kTriangle), faces({0, 1, 2}).add(faceGroup(row.group, {0}))}));
    Model3ds m;
    ASSERT_TRUE(load(file3ds(editor), m));
    ASSERT_EQ(m.objects[0].faceGroupCount, 1u);
    EXPECT_EQ(m.objects[0].faceGroups[0].materialIndex, row.index);
  }
}

TEST(Load3dsNames, LongNamesAreCutToTheirFields) {
  const std::string longName(400, 'n');
  Model3ds m;
  ASSERT_TRUE(load(file3ds({material(longName, {textureMap(longName)}), meshObject(longName, {})},
                           {node(0xB002, 0, longName, 0xFFFF)}),
                   m));
  // Material and texture names keep 254 characters, object and node names 255. The object's and
  // the node's names have to be cut alike, or the node would no longer find its object by name.
  EXPECT_EQ(std::string(m.materials[0].materialName), longName.substr(0, 254));
  EXPECT_EQ(std::string(m.materials[0].textureFile), longName.substr(0, 254));
  EXPECT_EQ(std::string(m.objects[0].objectName), longName.substr(0, 255));
  EXPECT_EQ(std::string(m.nodes[0].nodeName), longName.substr(0, 255));
  EXPECT_EQ(m.nodes[0].objectIndex, 0);
}

// ---- lights, cameras, keyframer ----------------------------------------------------

TEST(Load3dsLightCamera, AxesChangedAndDefaults) {
  // The position (1, 2, 3) turns into (1, 3, -2) and the target (4, 5, 6) into (4, 6, -5), for the
  // light as for the camera. The 0x4620 chunk has no content; its presence alone switches the
  // light off.
  Chunk light = Chunk(0x4000).str("l").add(Chunk(0x4600).floats({1, 2, 3})
                                               .add(Chunk(0x0010).floats({1, 0.5f, 0.25f}))
                                               .add(Chunk(0x4610).floats({4, 5, 6, 30, 40}))
                                               .add(Chunk(0x4620))
                                               .add(Chunk(0x465B).f32(2)));
  Chunk camera = Chunk(0x4000).str("c").add(Chunk(0x4700).floats({1, 2, 3, 4, 5, 6, 7, 35}));
  Model3ds m;
  ASSERT_TRUE(load(file3ds({light, camera}), m));
  const Light3ds& l = m.objects[0].light;
  expectTriple(l.position, 1, 3, -2);
  expectTriple(l.color, 1, 0.5f, 0.25f);
  expectTriple(l.spotTarget, 4, 6, -5);
  EXPECT_FLOAT_EQ(l.hotspot, 30);
  EXPECT_FLOAT_EQ(l.falloff, 40);
  EXPECT_TRUE(l.lightOff);
  EXPECT_FLOAT_EQ(l.lightMultiplier, 2);
  const Camera3ds& c = m.objects[1].camera;
  expectTriple(c.position, 1, 3, -2);
  expectTriple(c.target, 4, 6, -5);
  EXPECT_FLOAT_EQ(c.bank, 7);
  EXPECT_FLOAT_EQ(c.lens, 35);
  // The camera has no range sub-chunk, so these are the defaults for the near and far limits.
  EXPECT_FLOAT_EQ(c.nearRange, 0.01f);
  EXPECT_FLOAT_EQ(c.farRange, 1000.0f);
}

TEST(Load3dsKeyframer, SortsObjectsAndFindsNodesByName) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("zeta", {}), meshObject("alpha", {}), meshObject("\xE9t\xE9", {}),
                            Chunk(0x4000).str("cam").add(Chunk(0x4700).floats({0, 0, 0, 0, 0, -1, 0, 35}))},
                           {node(0xB002, 0, "zeta", 0xFFFF), node(0xB004, 1, "cam.", 0xFFFF),
                            node(0xB002, 2, "missing", 0), node(0xB006, 3, "", 0xFFFF)}),
                   m));
  // The byte 0xE9 is 233 unsigned and sorts after "z" at 122. Compared as signed characters it
  // would be negative and come first, and the indices below would all shift.
  const char* sorted[] = {"alpha", "cam", "zeta", "\xE9t\xE9"};  // bytes compare unsigned
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(m.objects[i].objectName, sorted[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(findObjectByName(m, sorted[i]), i);
  // A name that is not present answers -1, the same value that marks a node without an object.
  EXPECT_EQ(findObjectByName(m, "beta"), -1);
  ASSERT_EQ(m.nodeCount, 4);
  EXPECT_EQ(m.nodes[0].objectIndex, 2);
  // The first search for "cam." fails, so the last character is dropped and the search repeated.
  // The shortened name is also stored in the node.
  EXPECT_EQ(m.nodes[1].objectIndex, 1);  // found on the retry without the last character
  EXPECT_STREQ(m.nodes[1].nodeName, "cam");
  EXPECT_EQ(m.nodes[2].objectIndex, -1);
  EXPECT_EQ(m.nodes[2].parentId, 0);
  EXPECT_EQ(m.nodes[3].objectIndex, -1);
  EXPECT_EQ(m.nodes[1].nodeType, 0xB004u);
  EXPECT_EQ(m.nodes[1].nodeId, 1);
}

// The objects b and a are sorted to a, b before the first node is read, so "b" is found at 1. The
// second keyframer chunk sorts again with "0" added, which moves b to 2, while the first node
// keeps the index it was given.
TEST(Load3dsKeyframer, EachKeyframerChunkSortsTheObjectsBeforeIt) {
  Chunk main(0x4D4D);
  main.add(Chunk(0x3D3D).add(meshObject("b", {})).add(meshObject("a", {})));
  main.add(Chunk(0xB000).add(node(0xB002, 0, "b", 0xFFFF)));
  main.add(meshObject("0", {}));
  main.add(Chunk(0xB000).add(node(0xB002, 1, "0", 0xFFFF)));
  Model3ds m;
  ASSERT_TRUE(load(main, m));
  EXPECT_STREQ(m.objects[0].objectName, "0");
  EXPECT_STREQ(m.objects[1].objectName, "a");
  EXPECT_STREQ(m.objects[2].objectName, "b");
  EXPECT_EQ(m.nodes[0].objectIndex, 1);  // "b" where it stood when its node was read
  EXPECT_EQ(m.nodes[1].objectIndex, 0);
}

TEST(Load3dsKeyframer, DuplicateNamesFindOneOfThem) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({meshObject("a", {}), meshObject("d", {}), meshObject("d", {})},
                           {node(0xB002, 0, "d", 0xFFFF)}),
                   m));
  // Equal names have no defined order among themselves, so the test accepts either object and
  // checks the name reached through the index, not the index.
  EXPECT_STREQ(m.objects[m.nodes[0].objectIndex].objectName, "d");
}

TEST(Load3dsKeyframer, TrackValuesByKind) {
  Model3ds m;
  ASSERT_TRUE(load(file3ds({}, {node(0xB002, 0, "n", 0xFFFF,
                                     {track(0xB020, {{5, {1, 2, 3}}}), track(0xB021, {{0, {3.14159265f, 1, 2, 3}}}),
                                      track(0xB022, {{0, {1, 2, 3}}}), track(0xB023, {{0, {60}}}),
                                      track(0xB025, {{0, {0.1f, 0.2f, 0.3f}}}), track(0xB028, {{0, {45}}})},
                                     {7, 8, 9})}),
                   m));
  const Node3ds& n = m.nodes[0];
  // Pivot, position and rotation axis all change axes with a sign, (7, 8, 9) to (7, 9, -8).
  // Colours, angles and fields of view are not directions and are left unturned.
  expectTriple(n.pivot, 7, 9, -8);
  ASSERT_EQ(n.positionTrack().keyCount, 1u);
  EXPECT_EQ(n.positionTrack().keys[0].frame, 5u);
  expectTriple(n.positionTrack().keys[0].values, 1, 3, -2);
  // The file stores the angle in radians and the key holds degrees, so pi becomes 180. The
  // tolerance is wider because the float pi is rounded before the multiplication.
  EXPECT_NEAR(n.rotationTrack().keys[0].values[0], 180.0f, 1e-3f);
  expectTriple(n.rotationTrack().keys[0].values + 1, 1, 3, -2);
  // Scales swap y and z but take no minus sign: they are sizes along the axes, and a negative one
  // would mirror the object.
  expectTriple(n.scaleTrack().keys[0].values, 1, 3, 2);
  EXPECT_FLOAT_EQ(n.tracks[kTrackFieldOfView].keys[0].values[0], 60);
  expectTriple(n.tracks[kTrackColor].keys[0].values, 0.1f, 0.2f, 0.3f);
  EXPECT_FLOAT_EQ(n.tracks[kTrackFalloff].keys[0].values[0], 45);
  // A track that the node does not have exists with a count of 0, so readers test keyCount before
  // they use a key.
  EXPECT_EQ(n.tracks[kTrackRoll].keyCount, 0u);
}

// Regression: keys with spline flags carry one float per flag bit 0..4 before
// their values; not reading them put every later key out of step.
TEST(Load3dsKeyframer, SplineParametersAreSkipped) {
  // 0x001F sets bits 0 to 4 and brings five floats; 0x0005 sets bits 0 and 2 and brings two. The
  // filler value 9 differs from the first values expected, so a float taken for a coordinate is
  // noticed at once.
  std::vector<Key> keys = {{0, {1, 2, 3}, 0x001F, {9, 9, 9, 9, 9}},
                           {10, {4, 5, 6}, 0x0005, {9, 9}},
                           {20, {7, 8, 9}, 0x0020 /* bit 5 carries nothing */, {}}};
  Model3ds m;
  ASSERT_TRUE(load(file3ds({}, {node(0xB002, 0, "n", 0xFFFF, {track(0xB020, keys)})}), m));
  const Track3ds& t = m.nodes[0].positionTrack();
  // The frames 10 and 20 are checked along with the values, because a miscount in one key would
  // show first in the frame number of the next.
  ASSERT_EQ(t.keyCount, 3u);
  expectTriple(t.keys[0].values, 1, 3, -2);
  EXPECT_EQ(t.keys[1].frame, 10u);
  expectTriple(t.keys[1].values, 4, 6, -5);
  EXPECT_EQ(t.keys[2].frame, 20u);
  expectTriple(t.keys[2].values, 7, 9, -8);
  EXPECT_EQ(m.nodes[0].nodeId, 0);
}

// ---- refusals ------------------------------------------------------------------------

TEST(Load3dsRefuse, BrokenFilesAreRefusedWithAReason) {
  std::vector<Chunk> deep;
  Chunk nested(0x4100);
  // Wraps the chunk in itself from the inside outwards, 100 times, which is well past the 64
  // levels allowed. The limit keeps a small file from exhausting the stack of a reader that
  // recurses.
  for (int i = 0; i < 100; ++i) nested = Chunk(0x4100).add(nested);
  struct Row {
    const char* name;
    Chunk file;
    // A count too large for its chunk is reported on that chunk. A corner or group face out of
    // range is reported on the object 0x4000, because points and faces can come in either order
    // and are compared once the object is complete.
    uint16_t chunkId;
    // The sizes follow from the counts: 900 points x 12 bytes = 10800, and 2 faces x 8 bytes = 16.
    // The roll key with flags 0x0003 needs two spline floats and one value, 12 bytes, and has 4.
    // The unterminated name begins at 18, behind three 6-byte headers.
    const char* what;
  } rows[] = {
      {"point count beyond chunk", file3ds({meshObject("t", {Chunk(0x4110).u16(900).floats({1, 2, 3})})}), 0x4110,
       "900 points need 10800 bytes, the chunk has 12 left"},
      {"face count beyond chunk", file3ds({meshObject("t", {points(kTriangle), Chunk(0x4120).u16(2).u16(0)})}),
       0x4120, "2 faces need 16 bytes"},
      {"texture coordinates beyond chunk", file3ds({meshObject("t", {Chunk(0x4140).u16(3).floats({0, 0})})}), 0x4140,
       "3 texture coordinates need 24 bytes"},
      {"group faces beyond chunk",
       file3ds({material("m"), meshObject("t", {Chunk(0x4130).str("m").u16(70).u16(0)})}), 0x4130,
       "70 group faces need 140 bytes"},
      {"smoothing masks fewer than faces",
       file3ds({meshObject("t", {points(kTriangle), faces({0, 1, 2, 0, 1, 2}).add(smoothing({1}))})}), 0x4150,
       "smoothing masks of 2 faces"},
      {"key count beyond chunk",
       file3ds({}, {Chunk(0xB002).add(Chunk(0xB020).u16(0).u32(0).u32(0).u32(0x40000000).u32(0))}), 0xB020,
       "1073741824 keys need at least"},
      {"spline floats beyond chunk", file3ds({}, {node(0xB002, 0, "n", 0xFFFF, {track(0xB024, {{0, {}, 0x0003, {1}}})})}),
       0xB024, "key values needs 12 bytes, the chunk has 4 left"},
      {"corner beyond points", file3ds({meshObject("t", {points(kTriangle), faces({0, 1, 3})})}), 0x4000,
       "object \"t\": face 0 names vertex 3, the object has 3 points"},
      {"group face beyond faces",
       file3ds({material("m"), meshObject("t", {points(kTriangle), faces({0, 1, 2}).add(faceGroup("m", {1}))})}), 0x4000,
       "material group names face 1, the object has 1 faces"},
      {"chunk longer than its parent",
       file3ds({meshObject("t", {Chunk(0x4110).u16(0).length(400)})}), 0x4110,
       "length 400 exceeds the 8 bytes left in its enclosing chunk 0x4100"},
      {"chunk shorter than its header", file3ds({meshObject("t", {Chunk(0x4110).length(3)})}), 0x4110,
       "length 3 is shorter than the 6-byte header"},
      {"unterminated name", Chunk(0x4D4D).add(Chunk(0x3D3D).add(Chunk(0x4000).raw({'a', 'b'}))), 0x4000,
       "name at offset 18 is not ended within its chunk"},
      {"short local frame", file3ds({meshObject("t", {Chunk(0x4160).floats({1, 0, 0})})}), 0x4160,
       "local frame needs 48 bytes"},
      {"six stray bytes", Chunk(0x4D4D).raw({1, 2, 9, 0, 0, 0}), 0x0201,
       "length 9 exceeds the 6 bytes left in its enclosing chunk 0x4D4D"},
      // Each counted chunk one byte short of what its count needs.
      {"points one byte short", file3ds({meshObject("t", {Chunk(0x4110).u16(2).floats({1, 2, 3, 4, 5}).u8(0).u8(0).u8(0)})}),
       0x4110, "2 points need 24 bytes, the chunk has 23 left"},
      {"faces one byte short",
       file3ds({meshObject("t", {points(kTriangle), Chunk(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).u16(1).u16(2).u8(0)})}),
       0x4120, "2 faces need 16 bytes, the chunk has 15 left"},
      {"face group one byte short",
       file3ds({material("m"), meshObject("t", {points(kTriangle), faces({0, 1, 2, 0, 1, 2})
                                                                      .add(Chunk(0x4130).str("m").u16(2).u16(0).u8(1))})}),
       0x4130, "2 group faces need 4 bytes, the chunk has 3 left"},
      {"texture coordinates one byte short", file3ds({meshObject("t", {Chunk(0x4140).u16(2).floats({0, 0, 1}).u8(0).u8(0).u8(0)})}),
       0x4140, "2 texture coordinates need 16 bytes, the chunk has 15 left"},
      {"smoothing masks one byte short",
       file3ds({meshObject("t", {points(kTriangle), faces({0, 1, 2, 0, 1, 2}).add(Chunk(0x4150).u32(1).u16(1).u8(0))})}),
       0x4150, "smoothing masks of 2 faces need 8 bytes, the chunk has 7 left"},
      {"too deeply nested", file3ds({Chunk(0x4000).str("d").add(nested)}), 0x4100, "nested deeper than 64 levels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model3ds m;
    // Starting from a filled model shows that a refused load clears what the previous one left, so
    // expectEmpty below does not pass merely because nothing was ever read.
    ASSERT_TRUE(load(file3ds({cubeObject("c", 1)}), m));  // something to release
    Load3dsReason r;
    EXPECT_FALSE(load(row.file, m, &r));
    expectEmpty(m);
    EXPECT_EQ(r.chunkId, row.chunkId) << r.text;
    EXPECT_NE(std::strstr(r.what, row.what), nullptr) << r.what;
    // Rebuilds the prefix from the reason's own fields, which ties the text to chunkId and offset
    // without fixing an offset in each row.
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "t.3ds: chunk 0x%04X at offset %u: ", unsigned(r.chunkId),
                  unsigned(r.offset));
    EXPECT_EQ(std::string(r.text).rfind(prefix, 0), 0u) << r.text;
  }
}

TEST(Load3dsRefuse, EndsEarlyOrIsNot3ds) {
  // With the last byte missing, the main chunk claims one byte more than there is, so the refusal
  // is reported on 0x4D4D before its contents matter.
  Bytes b = file3ds({cubeObject("c", 1)}).bytes();
  Model3ds m;
  Load3dsReason r;
  EXPECT_FALSE(load3dsFromMemory(b.data(), b.size() - 1, "cut.3ds", m, &r));
  EXPECT_EQ(r.chunkId, 0x4D4D);
  EXPECT_NE(std::strstr(r.what, "the file ends early"), nullptr) << r.what;

  // IDs are stored with the low byte first, so changing byte 0 turns 0x4D4D into 0x4D3D.
  b[0] = 0x3D;
  EXPECT_FALSE(load3dsFromMemory(b.data(), b.size(), "x.3ds", m, &r));
  EXPECT_STREQ(r.text, "x.3ds: not a 3DS file: the first chunk is 0x4D3D, not 0x4D4D");

  // A null pointer is acceptable together with size 0, because the length is judged before a byte
  // is read.
  EXPECT_FALSE(load3dsFromMemory(nullptr, 0, "empty.3ds", m, &r));
  EXPECT_STREQ(r.text, "empty.3ds: 0 bytes are too few for a 3DS file");
  expectEmpty(m);
}

TEST(Load3dsFile, UnopenableFilesGiveTheSystemsReason) {
  Model3ds m;
  Load3dsReason r;
  EXPECT_FALSE(load3ds(m, "/nonexistent/dir/model.3ds", &r));
  EXPECT_STREQ(r.text, "/nonexistent/dir/model.3ds: No such file or directory");
  // Opening a directory for reading can succeed on Linux, so the system gives no error at that
  // point and the loader has to recognise the directory itself.
  EXPECT_FALSE(load3ds(m, "/", &r));
  EXPECT_STREQ(r.text, "/: is a directory");
  // The reason is optional, so the refusal path has to work without a place to write it.
  EXPECT_FALSE(load3ds(m, "/nonexistent"));  // no reason wanted
  expectEmpty(m);
}

// Regression: one to five bytes of padding after the last sub-chunk of a
// list (some exporters write them) refused the whole file.
TEST(Load3dsFile, PaddingAfterTheLastSubChunkEndsTheList) {
  // Chunk `id` holding `name` (when not empty), then `kids`, then `pad` zero bytes.
  auto padded = [](uint16_t id, const std::string& name, std::vector<Chunk> kids, size_t pad) {
    Chunk c(id);
    if (!name.empty()) c.str(name);
    Bytes body;
    for (const Chunk& k : kids) k.write(body);
    // The padding is added to the body before the chunk is made, so the chunk's length covers it.
    // Bytes outside that length would belong to the parent's list and test something else.
    body.resize(body.size() + pad, 0);
    return c.raw(body);
  };
  const Chunk triangle = padded(0x4100, "", {points(kTriangle), faces({0, 1, 2})}, 0);
  // One to five bytes are too few for a 6-byte header, so they can only be filler. The limit is
  // exact: six stray bytes do form a header and are refused in the test of broken files. The
  // vertex row uses non-zero bytes, so the filler need not be zeros.
  struct Row {
    const char* name;
    Chunk file;
  } rows[] = {
      {"1 byte after the mesh list",
       file3ds({padded(0x4000, "t", {padded(0x4100, "", {points(kTriangle), faces({0, 1, 2})}, 1)}, 0)})},
      {"5 bytes after the vertex data",
       file3ds({meshObject("t", {points(kTriangle).raw({1, 2, 3, 4, 5}), faces({0, 1, 2})})})},
      {"3 bytes after the object list", file3ds({padded(0x4000, "t", {triangle}, 3)})},
      {"4 bytes after the material list", file3ds({padded(0xAFFF, "", {Chunk(0xA000).str("m")}, 4),
                                                   padded(0x4000, "t", {triangle}, 0)})},
      {"5 bytes after the editor list",
       Chunk(0x4D4D).add(padded(0x3D3D, "", {Chunk(0x3D3E).u32(3), padded(0x4000, "t", {triangle}, 0)}, 5))},
      {"2 bytes after the main list",
       padded(0x4D4D, "", {Chunk(0x3D3D).add(padded(0x4000, "t", {triangle}, 0))}, 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Model3ds m;
    Load3dsReason r;
    ASSERT_TRUE(load(row.file, m, &r)) << r.text;
    ASSERT_EQ(m.objectCount, 1);
    // Three points and one face show that reading went on behind the padding; in the vertex row
    // the face chunk comes after it.
    EXPECT_EQ(m.objects[0].pointCount, 3u);
    EXPECT_EQ(m.objects[0].faceCount, 1u);
  }
}

// Regression: a FIFO or a device was read without limit (a FIFO without a
// writer even blocked the open); only regular files are read now.
TEST(Load3dsFile, NonRegularFilesAreRefusedWithWhatTheyAre) {
  char dir[] = "/tmp/load3ds_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Nobody opens the FIFO for writing, so a loader that opened it in blocking mode would hang here
  // instead of failing.
  const std::string fifo = std::string(dir) + "/model.3ds";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path;
    std::string text;
  } rows[] = {
      {fifo, fifo + ": is a FIFO, not a regular file"},
      {"/dev/zero", "/dev/zero: is a character device, not a regular file"},
      {dir, std::string(dir) + ": is a directory"},
  };
  for (const Row& row : rows) {
    Model3ds m;
    Load3dsReason r;
    EXPECT_FALSE(load3ds(m, row.path.c_str(), &r));
    EXPECT_EQ(std::string(r.text), row.text);
    expectEmpty(m);
  }
  // The FIFO has to go first, because rmdir removes empty directories only.
  std::remove(fifo.c_str());
  rmdir(dir);
}

TEST(Load3dsFile, FilesAboveOneGiBAreRefusedBeforeReading) {
  char dir[] = "/tmp/load3ds_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/huge.3ds";
  // Sparse: the size is there, the bytes are not.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // 2 to the power of 30, plus 1, is 1073741825, a single byte above the limit. Because the file
  // is sparse the test takes almost no disk space or time, as long as the size is judged before
  // the contents are read.
  ASSERT_EQ(ftruncate(fd, (off_t(1) << 30) + 1), 0);
  close(fd);
  Model3ds m;
  Load3dsReason r;
  EXPECT_FALSE(load3ds(m, path.c_str(), &r));
  EXPECT_EQ(std::string(r.text), path + ": is 1073741825 bytes, more than the 1 GiB a model file may have");
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(Load3dsFile, UnknownChunksAreSkippedAndTrailingBytesIgnored) {
  // The unknown chunk stands before the cube, and its 50 bytes of 0xFF would be nonsense as chunk
  // headers, so the cube is found only if the whole length is skipped.
  Chunk main = file3ds({Chunk(0x1234).raw(Bytes(50, 0xFF)), cubeObject("c", 2)});
  main.add(Chunk(0x7777).u32(1));
  Bytes b = main.bytes();
  // These two bytes lie beyond the length of the main chunk, unlike the padding in the earlier
  // test, and the file may be longer than that chunk says.
  b.insert(b.end(), {0xDE, 0xAD});
  Model3ds m;
  ASSERT_TRUE(load3dsFromMemory(b.data(), b.size(), "t.3ds", m));
  EXPECT_EQ(m.objectCount, 1);
  EXPECT_EQ(m.objects[0].pointCount, 8u);
}

}  // namespace
