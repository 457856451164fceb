// The generated fixtures written to files and read back through load3ds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "import3ds/load3ds.h"
#include "tests/import3ds/model_checks.h"
#include "tests/import3ds/writer3ds.h"

namespace {

struct Golden {
  const char* file;
  bool ok;
  int objects, materials, nodes;
  uint32_t firstObjectPoints;  // after the smoothing split
  uint16_t chunkId;            // for refused files
  const char* what;
};

const Golden kGolden[] = {
    {"cube_smooth.3ds", true, 1, 1, 1, 24, 0, ""},
    {"cube_flat.3ds", true, 1, 0, 0, 36, 0, ""},
    {"scene.3ds", true, 3, 1, 4, 8, 0, ""},
    {"editor_starts_with_material.3ds", true, 1, 1, 0, 8, 0, ""},
    {"version4.3ds", true, 1, 0, 0, 8, 0, ""},
    {"flat_object.3ds", true, 1, 0, 0, 3, 0, ""},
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
  ASSERT_EQ(all.size(), sizeof kGolden / sizeof kGolden[0]);
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.file);
    const w3ds::Fixture* f = nullptr;
    for (const w3ds::Fixture& x : all)
      if (x.name == g.file) f = &x;
    ASSERT_NE(f, nullptr);
    const std::string path = testing::TempDir() + "golden_" + g.file;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(f->bytes.data(), 1, f->bytes.size(), out), f->bytes.size());
    ASSERT_EQ(std::fclose(out), 0);

    Model3ds m;
    Load3dsReason r;
    testing::internal::CaptureStdout();  // the version warning
    testing::internal::CaptureStderr();  // the singular-frame warning
    const bool ok = load3ds(m, path.c_str(), &r);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    ASSERT_EQ(ok, g.ok) << r.text;
    if (ok) {
      expectConsistent(m);
      EXPECT_EQ(m.objectCount, g.objects);
      EXPECT_EQ(m.materialCount, g.materials);
      EXPECT_EQ(m.nodeCount, g.nodes);
      EXPECT_EQ(m.objects[0].pointCount, g.firstObjectPoints);
    } else {
      expectEmpty(m);
      EXPECT_EQ(r.chunkId, g.chunkId);
      EXPECT_NE(std::strstr(r.what, g.what), nullptr) << r.what;
      EXPECT_EQ(std::string(r.text).rfind(path + ": ", 0), 0u) << r.text;
    }
  }
}

}  // namespace
