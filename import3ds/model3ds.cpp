#include "import3ds/model3ds.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "import3ds/vector_helpers.h"

// The conversion hands a record's address to the factory as its name.
static_assert(std::is_standard_layout<Object3ds>::value && offsetof(Object3ds, objectName) == 0,
              "Object3ds must begin with its name");
static_assert(std::is_standard_layout<Material3ds>::value && offsetof(Material3ds, materialName) == 0,
              "Material3ds must begin with its name");

void release3ds(Model3ds& model) {
  // Swapping with empty vectors gives the memory back; clear() would keep it.
  std::vector<Object3ds>().swap(model.objects);
  std::vector<Material3ds>().swap(model.materials);
  std::vector<Node3ds>().swap(model.nodes);
  model.objectCount = 0;
  model.materialCount = 0;
  model.nodeCount = 0;
}

int32_t findObjectByName(const Model3ds& model, const char* name) {
  int32_t lo = 0, hi = model.objectCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    // strcmp compares as unsigned char, the byte-wise unsigned order of the sort.
    const int c = std::strcmp(name, model.objects[mid].objectName);
    if (c == 0) return mid;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

namespace {

void splitObject(Object3ds& o) {
  const uint32_t readCount = o.pointCount;
  const uint32_t faceCount = o.faceCount;

  // One link record per vertex; copies are appended behind the originals.
  // usedMask 0 means "not yet used"; origin is the vertex at the head of the
  // chain whose position a copy takes; lastCopy (kept for heads only) makes
  // appending to a chain constant time.
  std::vector<int32_t> nextCopy(readCount, -1);
  std::vector<uint32_t> usedMask(readCount, 0);
  std::vector<int32_t> origin(readCount);
  std::vector<int32_t> lastCopy(readCount);
  for (uint32_t v = 0; v < readCount; ++v) origin[v] = lastCopy[v] = static_cast<int32_t>(v);

  int32_t* faces = o.faces.data();
  for (uint32_t i = 0; i < faceCount; ++i) {
    const uint32_t mask = o.hasSmoothing ? o.smoothingGroups[i] : 1u;
    for (int k = 0; k < 3; ++k) {
      const int32_t v = faces[3 * i + k];
      if (usedMask[v] == 0) {
        usedMask[v] = mask;
        continue;
      }
      if (o.hasSmoothing) {
        if (usedMask[v] & mask) continue;
        int32_t fit = -1;
        for (int32_t c = nextCopy[v]; c != -1; c = nextCopy[c]) {
          if (usedMask[c] & mask) {
            fit = c;
            break;
          }
        }
        if (fit != -1) {
          faces[3 * i + k] = fit;
          continue;
        }
      }
      const int32_t copy = static_cast<int32_t>(nextCopy.size());
      nextCopy.push_back(-1);
      usedMask.push_back(mask);
      origin.push_back(v);
      nextCopy[lastCopy[v]] = copy;
      lastCopy[v] = copy;
      faces[3 * i + k] = copy;
    }
  }

  const uint32_t count = static_cast<uint32_t>(nextCopy.size());
  if (count != readCount) {
    o.positions.resize(size_t(count) * 3);
    float* p = o.positions.data();
    for (uint32_t v = readCount; v < count; ++v) std::memcpy(p + 3 * v, p + 3 * origin[v], 3 * sizeof(float));
  }
  if (!o.texCoords.empty()) {
    // One (u, v) pair per vertex as read; a file giving fewer pairs has the
    // missing ones as (0, 0), extra pairs belong to no vertex.
    o.texCoords.resize(size_t(count) * 2, 0.0f);
    float* t = o.texCoords.data();
    for (uint32_t v = readCount; v < count; ++v) std::memcpy(t + 2 * v, t + 2 * origin[v], 2 * sizeof(float));
    o.texCoordCount = count;
  } else {
    o.texCoordCount = 0;
  }
  o.pointCount = count;
}

void normalsOfObject(Object3ds& o) {
  const uint32_t n = o.pointCount;
  o.vertexNormals.assign(size_t(n) * 3, 0.0f);
  std::vector<uint32_t> uses(n, 0);
  float* normals = o.vertexNormals.data();
  const float* p = o.positions.data();
  int32_t* faces = o.faces.data();
  for (uint32_t i = 0; i < o.faceCount; ++i) {
    int32_t* f = faces + 3 * i;
    const int32_t a = f[0], b = f[1], c = f[2];
    float ab[3], ac[3], fv[3];
    vec3_sub(ab, p + 3 * b, p + 3 * a);
    vec3_sub(ac, p + 3 * c, p + 3 * a);
    vec3_cross(fv, ab, ac);
    // A mirrored frame turns the winding round; the face vector above is the
    // one of the file's winding.
    if (o.mirrorSign == -1.0f) {
      f[1] = c;
      f[2] = b;
    }
    for (int32_t v : {a, b, c}) {
      normals[3 * v] += fv[0];
      normals[3 * v + 1] += fv[1];
      normals[3 * v + 2] += fv[2];
      ++uses[v];
    }
  }
  for (uint32_t v = 0; v < n; ++v) {
    if (uses[v] == 0) continue;  // used by no face: zero normal
    float* nv = normals + 3 * v;
    const float inv = 1.0f / float(uses[v]);
    nv[0] *= inv;
    nv[1] *= inv;
    nv[2] *= inv;
    const float len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    if (len > 0.0f && std::isfinite(len)) {
      nv[0] /= len;
      nv[1] /= len;
      nv[2] /= len;
    } else {
      // Face vectors that cancel (or degenerate faces only) have no direction.
      nv[0] = nv[1] = nv[2] = 0.0f;
    }
  }
}

}  // namespace

void splitBySmoothingGroups(Model3ds& model) {
  for (Object3ds& o : model.objects) splitObject(o);
}

void computeVertexNormals(Model3ds& model) {
  for (Object3ds& o : model.objects) normalsOfObject(o);
}
