// libFuzzer target: any bytes given to load3dsFromMemory must be read or
// refused without a sanitizer report, and a read model must be consistent:
// indices in range and every vertex position and normal finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "import3ds/load3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  return 0;
}
