// importmodel_seed_corpus DIR: writes the fuzz target's seeds into DIR, one
// file per format: the extension byte the target reads, then a small model
// of that format (the test fixtures; the glTF with its buffer as a data URI,
// since the target writes one file only).
#include <cstdio>
#include <string>

#include "tests/importmodel/model_fixtures.h"
#include "tests/scratch_dir.h"

namespace {

std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 2]));
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: importmodel_seed_corpus DIR\n");
    return 2;
  }
  using namespace model_fixtures;
  const std::string out = argv[1];
  test_support::ScratchDir scratch("arviewer-seeds");
  const std::string d = scratch.path();
  // Selector bytes: the target's extension table (obj gltf glb ply stl fbx dae off).
  struct Seed {
    char selector;
    std::string name, bytes;
  } seeds[] = {
      {0, "quad.obj", readFile(quadObj(d))},
      {1, "tri.gltf",
       readFile(triangleGltf(d, "data:application/octet-stream;base64," + base64(triangleBuffer())))},
      {2, "quad.glb", quadGlbBytes()},
      {3, "tetra.ply", readFile(tetraPly(d))},
      {4, "square-ascii.stl", readFile(squareStl(d, false))},
      {4, "square-binary.stl", readFile(squareStl(d, true))},
      {7, "tetra.off", "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n"},
  };
  for (const Seed& s : seeds) writeFile(out + "/seed-" + s.name, std::string(1, s.selector) + s.bytes);
  return 0;
}
