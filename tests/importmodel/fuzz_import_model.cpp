// libFuzzer target over the model path for formats other than 3D Studio: the
// first byte picks the file's extension (the reader is chosen by it first),
// the rest is the file, which goes through loadModelFile with lights and
// cameras on: the reader, the conversion into the scene graph and the
// deletion of the tree or of what a failed conversion left. Any input must be
// read or refused without a sanitizer report. The file lives in a folder of
// the process's own, so that the textures and buffers it names are looked up
// where nothing else is.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "import3ds/model_loader.h"
#include "scene/group.h"

namespace {

const char* const kExtensions[] = {"obj", "gltf", "glb", "ply", "stl", "fbx", "dae", "off"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

const std::string& folder() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/arviewer-fuzz-model-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = folder() + "/model." + kExtensions[data[0] % kExtensionCount];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
  std::fclose(f);
  Group* root = loadModelFile("Fuzz", path.c_str(), nullptr, false);
  delete root;
  unlink(path.c_str());
  return 0;
}
