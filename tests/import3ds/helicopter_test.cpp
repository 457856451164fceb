// The committed helicopter: make-helicopter reproduces it byte for byte, and
// it is the model the viewer expects (Z up on the skids, about 350 units
// along x, several materials with one texture map, rotors under the body).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import3ds/load3ds.h"

#ifndef MAKE_HELICOPTER
#error "MAKE_HELICOPTER names the tool under test"
#endif
#ifndef ASSET_DIR
#error "ASSET_DIR names the committed helicopter's folder"
#endif

namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers must tell that case
// apart themselves.
std::vector<unsigned char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Helicopter, ToolReproducesTheCommittedFilesByteForByte) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/make-helicopter-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string command = std::string("'") + MAKE_HELICOPTER + "' --output '" + dir + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"helicoptero.3ds", "helicoptero.png"}) {
    const std::vector<unsigned char> fresh = readAll(dir + "/" + name);
    const std::vector<unsigned char> committed = readAll(std::string(ASSET_DIR) + "/" + name);
    // Two unreadable files would compare equal as empty vectors; this check keeps that from
    // passing.
    EXPECT_FALSE(fresh.empty()) << name;
    EXPECT_TRUE(fresh == committed) << name << ": run make-helicopter --output assets/helicoptero and commit";
    std::remove((dir + "/" + name).c_str());
  }
  // rmdir removes only an empty directory, hence the removal of both files in the loop.
  rmdir(dir.c_str());
}

// The vertices as the file holds them (file coordinates, Z up), by object:
// a walk of main 0x4D4D, editor 0x3D3D, object 0x4000, mesh 0x4100, points 0x4110.
struct FileObject {
  std::string name;
  std::vector<float> xyz;
};
// Steps through the chunks in [begin, end) and calls itself for those that hold others. A length
// counts its own 6-byte header: a chunk at 0 of length 20 has its body in 6..19 and the next chunk
// at 20. Other IDs are stepped over.
void walk(const std::vector<unsigned char>& b, size_t begin, size_t end, std::vector<FileObject>& out) {
  for (size_t at = begin; at + 6 <= end;) {
    uint16_t id;
    uint32_t length;
    std::memcpy(&id, &b[at], 2);
    std::memcpy(&length, &b[at + 2], 4);
    // A length below 6 is no valid chunk, and 0 would keep the loop at the same place for ever.
    if (length < 6 || at + length > end) return;
    size_t body = at + 6;
    if (id == 0x4000) {
      out.push_back({reinterpret_cast<const char*>(&b[body]), {}});
      // The sub-chunks start after the name's closing zero: "Skids" takes 6 bytes.
      body += out.back().name.size() + 1;
    }
    if (id == 0x4110) {
      uint16_t n;
      std::memcpy(&n, &b[body], 2);
      // Points go to the object opened last, so a point chunk must lie inside an object chunk.
      // Each takes 3 floats, 12 bytes.
      out.back().xyz.resize(3u * n);
      std::memcpy(out.back().xyz.data(), &b[body + 2], 12u * n);
    } else if (id == 0x4D4D || id == 0x3D3D || id == 0x4000 || id == 0x4100) {
      walk(b, body, at + length, out);
    }
    at += length;
  }
}

// The bounds come from the raw file, because load3ds may turn positions to Y-up. The length check
// allows about 336 to 379 units: 23.5 / 0.07 to 26.5 / 0.07.
TEST(Helicopter, StandsOnItsSkidsAlongXAboutAsLongAsTheMarker) {
  const std::vector<unsigned char> bytes = readAll(std::string(ASSET_DIR) + "/helicoptero.3ds");
  std::vector<FileObject> objects;
  walk(bytes, 0, bytes.size(), objects);
  // Inverted bounds, so the first vertex sets both; i % 3 below picks the axis.
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  float skidsLowest = 1e9f;
  for (const FileObject& o : objects) {
    for (size_t i = 0; i < o.xyz.size(); ++i) {
      lo[i % 3] = std::min(lo[i % 3], o.xyz[i]);
      hi[i % 3] = std::max(hi[i % 3], o.xyz[i]);
      if (o.name == "Skids" && i % 3 == 2) skidsLowest = std::min(skidsLowest, o.xyz[i]);
    }
  }
  EXPECT_EQ(objects.size(), 6u);
  EXPECT_EQ(lo[2], 0.0f) << "the lowest point is on z = 0";
  EXPECT_EQ(skidsLowest, 0.0f) << "and it is the skids'";
  // 0.07 x the length is about the marker's 25 units.
  EXPECT_NEAR((hi[0] - lo[0]) * 0.07f, 25.0f, 1.5f);
  EXPECT_GT(hi[0] - lo[0], hi[1] - lo[1]) << "longest along x";

  Model3ds model;
  ASSERT_TRUE(load3ds(model, (std::string(ASSET_DIR) + "/helicoptero.3ds").c_str()));
  int textured = 0;
  for (const Material3ds& m : model.materials) textured += m.hasTexture ? 1 : 0;
  EXPECT_GE(model.materialCount, 4);
  EXPECT_EQ(textured, 1);
  long faces = 0;
  for (const Object3ds& o : model.objects) faces += o.faceCount;
  EXPECT_GT(faces, 2000);
  EXPECT_LT(faces, 10000);
  // Both rotors are children of the fuselage's node.
  int body = -1;
  for (int i = 0; i < model.nodeCount; ++i) {
    // The node's ID is kept, not its index, since parentId refers to IDs.
    if (std::strcmp(model.nodes[i].nodeName, "Fuselage") == 0) body = model.nodes[i].nodeId;
  }
  ASSERT_GE(body, 0);
  for (const Node3ds& n : model.nodes) {
    if (std::strcmp(n.nodeName, "MainRotor") == 0 || std::strcmp(n.nodeName, "TailRotor") == 0) {
      EXPECT_EQ(n.parentId, body) << n.nodeName;
    }
  }
}

}  // namespace
