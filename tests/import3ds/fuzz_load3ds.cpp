// libFuzzer target over the whole model path: any bytes given to
// load3dsFromMemory must be read or refused without a sanitizer report, and a
// read model must be consistent (indices in range, every vertex position and
// normal finite). The same bytes then go through loadModel as a file, with
// lights and cameras built: reading, the conversion into the scene graph and
// the deletion of the tree (or of what a failed conversion left), so that
// faults of the conversion and of its clean-up are found as well as those of
// the reader. The file lives in memory (memfd); texture files are looked up in
// a folder that does not exist, so no image is read.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "import3ds/load3ds.h"
#include "import3ds/model_loader.h"
#include "scene/group.h"

namespace {

// The in-memory file and its path; the process keeps it open.
const std::string& modelFile(int* fd) {
  static int file = memfd_create("fuzz.3ds", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  *fd = file;
  return path;
}

void checkModel(const uint8_t* data, size_t size) {
  Model3ds model;
  Load3dsReason reason;
  if (load3dsFromMemory(data, size, "fuzz", model, &reason)) {
    for (const Object3ds& o : model.objects) {
      if (o.positions.size() != size_t(o.pointCount) * 3 || o.vertexNormals.size() != o.positions.size()) abort();
      for (int32_t v : o.faces)
        if (v < 0 || uint32_t(v) >= o.pointCount) abort();
      for (float v : o.positions)
        if (!std::isfinite(v)) abort();
      for (float v : o.vertexNormals)
        if (!std::isfinite(v)) abort();
    }
  } else if (model.objectCount != 0 || model.materialCount != 0 || model.nodeCount != 0) {
    abort();
  }
}

void checkScene(const uint8_t* data, size_t size) {
  int fd = -1;
  const std::string& path = modelFile(&fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  Group* root = loadModel("Fuzz", path.c_str(), "/nonexistent-texture-folder", false);
  delete root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkModel(data, size);
  checkScene(data, size);
  return 0;
}
