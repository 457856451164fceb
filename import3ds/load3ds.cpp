#include "import3ds/load3ds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import3ds/vector_helpers.h"

namespace {

// Sound files nest about six deep; the limit keeps a hostile file from
// exhausting the stack through chunks that may contain themselves.
constexpr int kMaxDepth = 64;

// Larger files are refused before anything is read: a model that big is not
// one this viewer can show, and reading it would hold that much memory.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

// One chunk being read: [start, end) in the buffer, header included.
struct Chunk {
  uint16_t id = 0;
  uint32_t length = 0;
  size_t start = 0;
  size_t end = 0;
};

enum class List { Main, Object, Light, Camera, Material, Keyframer, Node };

class Reader {
 public:
  Reader(const unsigned char* data, size_t size, const char* name, Model3ds& model, Load3dsReason* reason)
      : data_(data), size_(size), name_(name ? name : "(memory)"), model_(model), reason_(reason) {}

  bool readFile();

 private:
  // ---- failure --------------------------------------------------------------
  bool fail(const Chunk* chunk, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // ---- primitive reads; callers first make sure the bytes are there ---------
  uint16_t u16() {
    const unsigned char* p = data_ + pos_;
    pos_ += 2;
    return uint16_t(p[0] | (p[1] << 8));
  }
  uint32_t u32() {
    const unsigned char* p = data_ + pos_;
    pos_ += 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // (x, y, z) of the file's Z-up axes as (x, z, -y) of Y-up axes.
  void point(float* out) {
    const float x = f32(), y = f32(), z = f32();
    out[0] = x;
    out[1] = z;
    out[2] = -y;
  }
  size_t left(const Chunk& c) const { return c.end - pos_; }
  // Fails unless the `n` values at `v` are finite numbers: a NaN or infinity
  // would reach the scene's matrices, lights and texture coordinates.
  bool finite(const Chunk& c, const float* v, size_t n, const char* what);
  // Fails unless `n` more bytes of chunk `c` are there.
  bool need(const Chunk& c, size_t n, const char* what);

  // ---- structure --------------------------------------------------------------
  bool readHeader(const Chunk& parent, Chunk& c);
  bool readList(List list, const Chunk& parent);
  // After a handler has read the data it knows, the rest of the chunk is read
  // as further chunks of the same list (sub-chunks the handler leaves alone,
  // such as the face list's material groups and smoothing masks).
  bool readRest(List list, const Chunk& c) { return pos_ >= c.end || readList(list, c); }
  void skip(const Chunk& c) { pos_ = c.end; }
  bool readCString(const Chunk& c, char* out, size_t capacity);

  bool handleMain(const Chunk& c);
  bool handleObject(const Chunk& c);
  bool handleLight(const Chunk& c);
  bool handleCamera(const Chunk& c);
  bool handleMaterial(const Chunk& c);
  bool handleKeyframer(const Chunk& c);
  bool handleNode(const Chunk& c);

  bool readColor(const Chunk& c, float* rgb);
  bool readPercent(const Chunk& c, float* percent);
  bool readTrack(const Chunk& c, Track3dsKind kind);
  bool checkObject(const Chunk& c, const Object3ds& o);
  void toLocalFrame(Object3ds& o, const float* m);

  const unsigned char* data_;
  size_t size_;
  const char* name_;
  Model3ds& model_;
  Load3dsReason* reason_;
  size_t pos_ = 0;
  int depth_ = 0;
  // Material indices by name, so that a face group finds the first material
  // of its name in logarithmic time however many materials and groups a file
  // holds. Kept in step when a material is created (empty name) or named.
  std::map<std::string, std::set<int32_t>> materialsByName_;
  // Objects [0, sortedObjects_) are in name order; 0xB000 sorts only when
  // objects came after the last sort.
  size_t sortedObjects_ = 0;
  // The object count when the last singular-frame warning was printed; the
  // object being read is always the last one.
  size_t frameWarnedObjects_ = 0;
};

bool Reader::fail(const Chunk* chunk, const char* fmt, ...) {
  if (!reason_) return false;
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(reason_->what, sizeof reason_->what, fmt, args);
  va_end(args);
  if (chunk) {
    reason_->chunkId = chunk->id;
    reason_->offset = uint32_t(chunk->start);
    std::snprintf(reason_->text, sizeof reason_->text, "%s: chunk 0x%04X at offset %u: %s", name_,
                  unsigned(chunk->id), unsigned(chunk->start), reason_->what);
  } else {
    reason_->chunkId = 0;
    reason_->offset = 0;
    std::snprintf(reason_->text, sizeof reason_->text, "%s: %s", name_, reason_->what);
  }
  return false;
}

bool Reader::need(const Chunk& c, size_t n, const char* what) {
  if (n <= left(c)) return true;
  return fail(&c, "%s needs %zu bytes, the chunk has %zu left", what, n, left(c));
}

bool Reader::finite(const Chunk& c, const float* v, size_t n, const char* what) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return fail(&c, "%s has a non-finite value (%g)", what, double(v[i]));
  return true;
}

bool Reader::readHeader(const Chunk& parent, Chunk& c) {
  if (left(parent) < 6)
    return fail(&parent, "%zu bytes at offset %zu are too few for a chunk header", left(parent), pos_);
  c.start = pos_;
  c.id = u16();
  c.length = u32();
  if (c.length < 6) return fail(&c, "length %u is shorter than the 6-byte header", unsigned(c.length));
  // The enclosing chunk lies within the file, so this bounds both.
  const size_t room = parent.end - c.start;
  if (c.length > room)
    return fail(&c, "length %u exceeds the %zu bytes left in its enclosing chunk 0x%04X", unsigned(c.length),
                room, unsigned(parent.id));
  c.end = c.start + c.length;
  return true;
}

bool Reader::readList(List list, const Chunk& parent) {
  if (++depth_ > kMaxDepth) return fail(&parent, "chunks nested deeper than %d levels", kMaxDepth);
  while (pos_ < parent.end) {
    // Some exporters pad a chunk with a few bytes after its last sub-chunk;
    // fewer than a header's six end the list there.
    if (left(parent) < 6) {
      pos_ = parent.end;
      break;
    }
    Chunk c;
    if (!readHeader(parent, c)) return false;
    bool ok = false;
    switch (list) {
      case List::Main: ok = handleMain(c); break;
      case List::Object: ok = handleObject(c); break;
      case List::Light: ok = handleLight(c); break;
      case List::Camera: ok = handleCamera(c); break;
      case List::Material: ok = handleMaterial(c); break;
      case List::Keyframer: ok = handleKeyframer(c); break;
      case List::Node: ok = handleNode(c); break;
    }
    if (!ok) return false;
  }
  --depth_;
  return true;
}

bool Reader::readCString(const Chunk& c, char* out, size_t capacity) {
  const void* nul = std::memchr(data_ + pos_, 0, left(c));
  if (!nul) return fail(&c, "name at offset %zu is not ended within its chunk", pos_);
  const size_t length = size_t(static_cast<const unsigned char*>(nul) - (data_ + pos_));
  // A name longer than its field is cut to fit, ending zero included.
  const size_t kept = std::min(length, capacity - 1);
  std::memcpy(out, data_ + pos_, kept);
  out[kept] = '\0';
  pos_ += length + 1;
  return true;
}

// ---- main list: 0x4D4D, 0x3D3D ------------------------------------------------

bool Reader::handleMain(const Chunk& c) {
  switch (c.id) {
    case 0x0002: {
      if (!need(c, 4, "version")) return false;
      model_.version = u32();
      if (model_.version > 3) {
        std::fputs("This 3DS file is over version 3 so it may load incorrectly\n", stderr);
      }
      return readRest(List::Main, c);
    }
    case 0x0100:
      if (!need(c, 4, "master scale")) return false;
      model_.masterScale = f32();
      return readRest(List::Main, c);
    case 0x3D3D: {
      // Most exporters open the editor chunk with the mesh version; some begin
      // with a material or the master scale, which must then be read as chunks.
      if (left(c) >= 6 && (data_[pos_] | (data_[pos_ + 1] << 8)) == 0x3D3E) {
        Chunk version;
        if (!readHeader(c, version)) return false;
        if (!need(version, 4, "mesh version")) return false;
        model_.meshVersion = u32();
      }
      return readList(List::Main, c);
    }
    case 0x4000: {
      model_.objects.emplace_back();
      model_.objectCount = int32_t(model_.objects.size());
      if (!readCString(c, model_.objects.back().objectName, sizeof model_.objects.back().objectName)) return false;
      if (!readRest(List::Object, c)) return false;
      return checkObject(c, model_.objects.back());
    }
    case 0xAFFF:
      model_.materials.emplace_back();
      model_.materialCount = int32_t(model_.materials.size());
      materialsByName_[""].insert(model_.materialCount - 1);
      return readRest(List::Material, c);
    case 0xB000: {
      auto byName = [](const Object3ds& a, const Object3ds& b) { return std::strcmp(a.objectName, b.objectName) < 0; };
      auto& objects = model_.objects;
      if (sortedObjects_ < objects.size() &&
          !std::is_sorted(objects.begin() + std::ptrdiff_t(sortedObjects_ > 0 ? sortedObjects_ - 1 : 0), objects.end(),
                          byName))
        std::stable_sort(objects.begin(), objects.end(), byName);
      sortedObjects_ = objects.size();
      return readRest(List::Keyframer, c);
    }
    default:
      skip(c);
      return true;
  }
}

// ---- object list: 0x4000, 0x4100 ----------------------------------------------

bool Reader::handleObject(const Chunk& c) {
  Object3ds& o = model_.objects.back();
  switch (c.id) {
    case 0x4100:
      return readRest(List::Object, c);
    case 0x4110: {
      if (!need(c, 2, "point count")) return false;
      const uint16_t n = u16();
      if (left(c) < size_t(n) * 12)
        return fail(&c, "%u points need %zu bytes, the chunk has %zu left", unsigned(n), size_t(n) * 12, left(c));
      o.positions.resize(size_t(n) * 3);
      for (float& v : o.positions) v = f32();
      o.pointCount = o.pointCountAsRead = n;
      return readRest(List::Object, c);
    }
    case 0x4120: {
      if (!need(c, 2, "face count")) return false;
      const uint16_t n = u16();
      if (left(c) < size_t(n) * 8)
        return fail(&c, "%u faces need %zu bytes, the chunk has %zu left", unsigned(n), size_t(n) * 8, left(c));
      o.faces.resize(size_t(n) * 3);
      int32_t* f = o.faces.data();
      for (uint32_t i = 0; i < n; ++i) {
        f[3 * i] = u16();
        f[3 * i + 1] = u16();
        f[3 * i + 2] = u16();
        pos_ += 2;  // face flags (edge visibility, wrapping) are not used
      }
      o.faceCount = n;
      o.smoothingGroups.assign(n, 0u);
      o.hasSmoothing = false;
      return readRest(List::Object, c);
    }
    case 0x4130: {
      char name[sizeof(Material3ds::materialName)];
      if (!readCString(c, name, sizeof name)) return false;
      const auto named = materialsByName_.find(name);
      const int32_t index = named == materialsByName_.end() || named->second.empty() ? -1 : *named->second.begin();
      if (index < 0) {
        skip(c);  // a group naming no known material is dropped
        return true;
      }
      if (!need(c, 2, "group face count")) return false;
      const uint16_t n = u16();
      if (left(c) < size_t(n) * 2)
        return fail(&c, "%u group faces need %zu bytes, the chunk has %zu left", unsigned(n), size_t(n) * 2,
                    left(c));
      FaceGroup3ds group;
      group.materialIndex = index;
      group.groupFaceCount = n;
      group.groupFaces.resize(n);
      for (uint16_t& face : group.groupFaces) face = u16();
      o.faceGroups.push_back(std::move(group));
      o.faceGroupCount = uint32_t(o.faceGroups.size());
      return readRest(List::Object, c);
    }
    case 0x4140: {
      if (!need(c, 2, "texture coordinate count")) return false;
      const uint16_t n = u16();
      if (left(c) < size_t(n) * 8)
        return fail(&c, "%u texture coordinates need %zu bytes, the chunk has %zu left", unsigned(n),
                    size_t(n) * 8, left(c));
      o.texCoords.resize(size_t(n) * 2);
      for (float& v : o.texCoords) v = f32();
      for (size_t i = 0; i < o.texCoords.size(); i += 2) {
        if (std::isfinite(o.texCoords[i]) && std::isfinite(o.texCoords[i + 1])) continue;
        return fail(&c, "object \"%.40s\": texture coordinate %zu is not finite (%g, %g)", o.objectName, i / 2,
                    double(o.texCoords[i]), double(o.texCoords[i + 1]));
      }
      o.texCoordCount = o.texCoordCountAsRead = n;
      return readRest(List::Object, c);
    }
    case 0x4150: {
      if (left(c) < size_t(o.faceCount) * 4)
        return fail(&c, "smoothing masks of %u faces need %zu bytes, the chunk has %zu left", unsigned(o.faceCount),
                    size_t(o.faceCount) * 4, left(c));
      for (uint32_t& mask : o.smoothingGroups) mask = u32();
      o.hasSmoothing = true;
      return readRest(List::Object, c);
    }
    case 0x4160: {
      if (!need(c, 48, "local frame")) return false;
      float m[12];
      for (float& v : m) v = f32();
      toLocalFrame(o, m);
      return readRest(List::Object, c);
    }
    case 0x4600:
      if (!need(c, 12, "light position")) return false;
      point(o.light.position);
      if (!finite(c, o.light.position, 3, "light position")) return false;
      o.light.lightOff = false;
      o.light.buildCount = 0;
      return readRest(List::Light, c);
    case 0x4700:
      if (!need(c, 32, "camera")) return false;
      point(o.camera.position);
      point(o.camera.target);
      o.camera.bank = f32();
      o.camera.lens = f32();
      if (!finite(c, o.camera.position, 3, "camera position") || !finite(c, o.camera.target, 3, "camera target") ||
          !finite(c, &o.camera.bank, 1, "camera bank") || !finite(c, &o.camera.lens, 1, "camera lens"))
        return false;
      o.camera.nearRange = 0.01f;
      o.camera.farRange = 1000.0f;
      o.camera.buildCount = 0;
      return readRest(List::Camera, c);
    default:
      skip(c);
      return true;
  }
}

void Reader::toLocalFrame(Object3ds& o, const float* m) {
  // m holds the local X, Y and Z axes and the origin in file coordinates; as
  // columns of a 4 x 4 matrix they map local to file coordinates.
  float* f = o.localFrame;
  const float rows[16] = {m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11], 0, 0, 0, 1};
  std::memcpy(f, rows, sizeof rows);
  mat4_invert(o.localFrame, o.inverseLocalFrame);
  // A frame with a zero axis (flat objects from some exporters write a zero
  // scale) has determinant 0 and its "inverse" is infinities and NaNs, which
  // would make every vertex NaN. Such an object keeps its vertices in the
  // file's frame: both matrices become the identity, and the scale and the
  // change of axes below still apply.
  bool invertible = true;
  for (float v : o.inverseLocalFrame) invertible = invertible && std::isfinite(v);
  if (!invertible) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(o.localFrame, kIdentity, sizeof kIdentity);
    std::memcpy(o.inverseLocalFrame, kIdentity, sizeof kIdentity);
    // One warning per object, however many frames it holds.
    if (frameWarnedObjects_ != model_.objects.size()) {
      std::fprintf(stderr, "%s: object \"%s\": its local frame cannot be inverted; its vertices are kept as stored\n",
                   name_, o.objectName);
      frameWarnedObjects_ = model_.objects.size();
    }
  }
  if (o.pointCount == 0) return;

  float cross[3];
  const float triple = vec3_dot(vec3_cross(cross, f, f + 4), f + 8);
  o.mirrorSign = triple < 0.0f ? -1.0f : 1.0f;
  const float s = model_.masterScale;
  float* p = o.positions.data();
  for (uint32_t i = 0; i < o.pointCount; ++i, p += 3) {
    const float v[4] = {p[0], p[1], p[2], 1.0f};
    float t[4];
    mat4_transform(t, v, o.inverseLocalFrame);
    p[0] = o.mirrorSign * s * t[0] / t[3];
    p[1] = s * t[2] / t[3];
    p[2] = -s * t[1] / t[3];
  }
}

bool Reader::checkObject(const Chunk& c, const Object3ds& o) {
  const int32_t* f = o.faces.data();
  for (uint32_t i = 0; i < uint32_t(o.faceCount) * 3; ++i) {
    if (uint32_t(f[i]) >= o.pointCount)
      return fail(&c, "object \"%s\": face %u names vertex %d, the object has %u points", o.objectName, i / 3,
                  int(f[i]), unsigned(o.pointCount));
  }
  for (const FaceGroup3ds& g : o.faceGroups) {
    for (uint16_t face : g.groupFaces) {
      if (face >= o.faceCount)
        return fail(&c, "object \"%s\": material group names face %u, the object has %u faces", o.objectName,
                    unsigned(face), unsigned(o.faceCount));
    }
  }
  return true;
}

// ---- light and camera lists -------------------------------------------------

bool Reader::handleLight(const Chunk& c) {
  Light3ds& l = model_.objects.back().light;
  switch (c.id) {
    case 0x0010:
      if (!need(c, 12, "light colour")) return false;
      l.color[0] = f32();
      l.color[1] = f32();
      l.color[2] = f32();
      if (!finite(c, l.color, 3, "light colour")) return false;
      return readRest(List::Light, c);
    case 0x4610:
      if (!need(c, 20, "spotlight")) return false;
      point(l.spotTarget);
      l.hotspot = f32();
      l.falloff = f32();
      if (!finite(c, l.spotTarget, 3, "spot target") || !finite(c, &l.hotspot, 1, "spot hotspot") ||
          !finite(c, &l.falloff, 1, "spot falloff"))
        return false;
      return readRest(List::Light, c);
    case 0x4620:
      l.lightOff = true;
      return readRest(List::Light, c);
    case 0x465B:
      if (!need(c, 4, "light multiplier")) return false;
      l.lightMultiplier = f32();
      if (!finite(c, &l.lightMultiplier, 1, "light multiplier")) return false;
      return readRest(List::Light, c);
    default:
      skip(c);
      return true;
  }
}

bool Reader::handleCamera(const Chunk& c) {
  if (c.id != 0x4720) {
    skip(c);
    return true;
  }
  Camera3ds& cam = model_.objects.back().camera;
  if (!need(c, 8, "camera ranges")) return false;
  cam.nearRange = f32();
  cam.farRange = f32();
  if (!finite(c, &cam.nearRange, 1, "camera near range") || !finite(c, &cam.farRange, 1, "camera far range"))
    return false;
  return readRest(List::Camera, c);
}

// ---- material list: 0xAFFF, 0xA200 ------------------------------------------

// A colour chunk holds a colour sub-chunk first: 24-bit (0x0011, and any other
// ID) or float (0x0010). Sub-chunks after it, such as the gamma-corrected
// colour, are read as further chunks of the material list.
bool Reader::readColor(const Chunk& c, float* rgb) {
  Chunk sub;
  if (!readHeader(c, sub)) return false;
  if (sub.id == 0x0010) {
    if (!need(sub, 12, "float colour")) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = f32();
  } else {
    if (!need(sub, 3, "24-bit colour")) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = float(data_[pos_++]) * 0.003921569f;
  }
  return true;
}

// A percentage chunk holds a signed 16-bit percentage sub-chunk (0x0030, and
// any other ID) or a float one (0x0031) first.
bool Reader::readPercent(const Chunk& c, float* percent) {
  Chunk sub;
  if (!readHeader(c, sub)) return false;
  if (sub.id == 0x0031) {
    if (!need(sub, 4, "float percentage")) return false;
    *percent = f32();
  } else {
    if (!need(sub, 2, "percentage")) return false;
    *percent = float(int16_t(u16()));
  }
  return true;
}

bool Reader::handleMaterial(const Chunk& c) {
  Material3ds& m = model_.materials.back();
  float p = 0;
  switch (c.id) {
    case 0xA000: {
      const int32_t index = model_.materialCount - 1;
      materialsByName_[m.materialName].erase(index);
      if (!readCString(c, m.materialName, sizeof m.materialName)) return false;
      materialsByName_[m.materialName].insert(index);
      break;
    }
    case 0xA010:
      if (!readColor(c, m.ambient)) return false;
      break;
    case 0xA020:
      if (!readColor(c, m.diffuse)) return false;
      break;
    case 0xA030:
      if (!readColor(c, m.specular)) return false;
      break;
    case 0xA040:
      if (!readPercent(c, &p)) return false;
      m.shininess = p * 1.28f;
      break;
    case 0xA041:
      if (!readPercent(c, &p)) return false;
      m.shininessStrength = p;
      break;
    case 0xA050:
      if (!readPercent(c, &p)) return false;
      m.opacity = 1.0f - p * 0.01f;
      break;
    case 0xA081:
      m.twoSided = true;
      break;
    case 0xA200:
      break;  // texture map 1: its sub-chunks are material chunks
    case 0xA300:
      if (!readCString(c, m.textureFile, sizeof m.textureFile)) return false;
      m.hasTexture = m.textureFile[0] != '\0';
      break;
    default:
      skip(c);
      return true;
  }
  return readRest(List::Material, c);
}

// ---- keyframer: 0xB000 and the node tags --------------------------------------

bool Reader::handleKeyframer(const Chunk& c) {
  if (c.id >= 0xB002 && c.id <= 0xB007) {
    model_.nodes.emplace_back();
    model_.nodeCount = int32_t(model_.nodes.size());
    model_.nodes.back().nodeType = c.id;
    return readRest(List::Node, c);
  }
  skip(c);  // segment, current frame, header (0xB008 to 0xB00A) and unknown chunks
  return true;
}

bool Reader::handleNode(const Chunk& c) {
  Node3ds& n = model_.nodes.back();
  switch (c.id) {
    case 0xB010: {
      if (!readCString(c, n.nodeName, sizeof n.nodeName)) return false;
      if (!need(c, 6, "node flags and parent")) return false;
      n.nodeFlags1 = u16();
      n.nodeFlags2 = u16();
      n.parentId = u16();
      n.objectIndex = findObjectByName(model_, n.nodeName);
      // Target nodes are named after their camera or light plus one character.
      if (n.objectIndex == -1 && (n.nodeType == 0xB004 || n.nodeType == 0xB006)) {
        const size_t len = std::strlen(n.nodeName);
        if (len > 0) {
          n.nodeName[len - 1] = '\0';
          n.objectIndex = findObjectByName(model_, n.nodeName);
        }
      }
      break;
    }
    case 0xB011:
      if (!readCString(c, n.instanceName, sizeof n.instanceName)) return false;
      break;
    case 0xB013:
      if (!need(c, 12, "pivot")) return false;
      point(n.pivot);
      if (!finite(c, n.pivot, 3, "pivot")) return false;
      break;
    case 0xB020: if (!readTrack(c, kTrackPosition)) return false; break;
    case 0xB021: if (!readTrack(c, kTrackRotation)) return false; break;
    case 0xB022: if (!readTrack(c, kTrackScale)) return false; break;
    case 0xB023: if (!readTrack(c, kTrackFieldOfView)) return false; break;
    case 0xB024: if (!readTrack(c, kTrackRoll)) return false; break;
    case 0xB025: if (!readTrack(c, kTrackColor)) return false; break;
    case 0xB027: if (!readTrack(c, kTrackHotspot)) return false; break;
    case 0xB028: if (!readTrack(c, kTrackFalloff)) return false; break;
    case 0xB030:
      if (!need(c, 2, "node id")) return false;
      n.nodeId = u16();
      break;
    default:
      skip(c);
      return true;
  }
  return readRest(List::Node, c);
}

bool Reader::readTrack(const Chunk& c, Track3dsKind kind) {
  static const int kValues[kTrackKindCount] = {3, 4, 3, 1, 1, 3, 1, 1};
  const int values = kValues[kind];
  if (!need(c, 14, "track header")) return false;
  Track3ds& t = model_.nodes.back().tracks[kind];
  t.trackFlags = u16();
  t.reserved[0] = u32();
  t.reserved[1] = u32();
  const uint32_t count = u32();
  // Each key takes at least its frame, flags and values.
  const size_t minKey = 6 + 4 * size_t(values);
  if (count > left(c) / minKey)
    return fail(&c, "%u keys need at least %zu bytes, the chunk has %zu left", unsigned(count),
                size_t(count) * minKey, left(c));
  t.keys.assign(count, Key3ds());
  t.keyCount = count;
  for (Key3ds& k : t.keys) {
    if (!need(c, 6, "key")) return false;
    k.frame = u32();
    k.keyFlags = u16();
    // Flag bits 0 to 4 announce tension, continuity, bias, ease to and ease
    // from, one float each, before the values; they are not used.
    int spline = 0;
    for (int bit = 0; bit < 5; ++bit) spline += (k.keyFlags >> bit) & 1;
    if (!need(c, 4 * size_t(spline + values), "key values")) return false;
    pos_ += 4 * size_t(spline);
    switch (kind) {
      case kTrackPosition:
        point(k.values);
        break;
      case kTrackRotation:
        k.values[0] = f32() * 57.29578f;  // radians to degrees
        point(k.values + 1);
        break;
      case kTrackScale: {
        const float x = f32(), y = f32(), z = f32();
        k.values[0] = x;
        k.values[1] = z;
        k.values[2] = y;
        break;
      }
      default:
        for (int i = 0; i < values; ++i) k.values[i] = f32();
        break;
    }
    if (!finite(c, k.values, size_t(values), "key")) return false;
  }
  return true;
}

// ---- the file -------------------------------------------------------------------

bool Reader::readFile() {
  if (size_ < 6) return fail(nullptr, "%zu bytes are too few for a 3DS file", size_);
  Chunk main;
  pos_ = 0;
  main.start = 0;
  main.id = u16();
  main.length = u32();
  if (main.id != 0x4D4D)
    return fail(nullptr, "not a 3DS file: the first chunk is 0x%04X, not 0x4D4D", unsigned(main.id));
  if (main.length < 6) return fail(&main, "length %u is shorter than the 6-byte header", unsigned(main.length));
  if (main.length > size_)
    return fail(&main, "length %u runs past the end of the file (%zu bytes): the file ends early",
                unsigned(main.length), size_);
  main.end = main.length;
  return readList(List::Main, main);
}

// Every vertex position and normal of a read model must be a finite number;
// a NaN or infinity from the file (or from a frame or scale that overflows)
// would reach the renderer's bounding volumes and matrices. Copies made by
// the smoothing split follow the vertices as read and repeat their
// positions, so the first vertex named is one the file holds.
bool checkFinite(const Model3ds& model, const char* name, Load3dsReason* reason) {
  for (const Object3ds& o : model.objects) {
    const std::vector<float>* arrays[2] = {&o.positions, &o.vertexNormals};
    const char* what[2] = {"position", "normal"};
    for (int a = 0; a < 2; ++a) {
      const std::vector<float>& v = *arrays[a];
      for (size_t i = 0; i + 2 < v.size(); i += 3) {
        if (std::isfinite(v[i]) && std::isfinite(v[i + 1]) && std::isfinite(v[i + 2])) continue;
        if (reason) {
          *reason = Load3dsReason();
          std::snprintf(reason->what, sizeof reason->what, "object \"%.40s\": vertex %zu has a non-finite %s (%g, %g, %g)",
                        o.objectName, i / 3, what[a], double(v[i]), double(v[i + 1]), double(v[i + 2]));
          std::snprintf(reason->text, sizeof reason->text, "%s: %s", name, reason->what);
        }
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool load3dsFromMemory(const unsigned char* bytes, size_t size, const char* name, Model3ds& model,
                       Load3dsReason* reason) {
  release3ds(model);
  model.version = 0;
  model.meshVersion = 0;
  model.masterScale = 1.0f;
  if (reason) *reason = Load3dsReason();
  bool ok = false;
  try {
    Reader reader(bytes ? bytes : reinterpret_cast<const unsigned char*>(""), bytes ? size : 0, name, model,
                  reason);
    ok = reader.readFile();
    if (ok) {
      splitBySmoothingGroups(model);
      computeVertexNormals(model);
      ok = checkFinite(model, name ? name : "(memory)", reason);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    if (reason) {
      std::snprintf(reason->what, sizeof reason->what, "out of memory");
      std::snprintf(reason->text, sizeof reason->text, "%s: out of memory", name ? name : "(memory)");
    }
  }
  if (!ok) release3ds(model);
  return ok;
}

namespace {

// The reason for refusing a path that is not a regular file: what it is.
const char* notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace

bool load3ds(Model3ds& model, const char* path, Load3dsReason* reason) {
  auto failOpen = [&](const char* what) {
    release3ds(model);
    if (reason) {
      *reason = Load3dsReason();
      std::snprintf(reason->what, sizeof reason->what, "%s", what);
      std::snprintf(reason->text, sizeof reason->text, "%s: %s", path ? path : "(null)", reason->what);
    }
    return false;
  };
  if (!path) return failOpen("no file name");
  // Non-blocking, so that opening a FIFO with no writer does not wait; the
  // flag changes nothing for a regular file.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failOpen(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return failOpen(std::strerror(e));
  }
  // Only a regular file has an end to read to: a FIFO or a device could
  // deliver bytes without limit.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return failOpen(notRegular(st.st_mode));
  }
  if (uint64_t(st.st_size) > kMaxFileBytes) {
    close(fd);
    char what[96];
    std::snprintf(what, sizeof what, "is %llu bytes, more than the 1 GiB a model file may have",
                  (unsigned long long)st.st_size);
    return failOpen(what);
  }
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    close(fd);
    return failOpen("out of memory");
  }
  // A file that changes while it is read: what is there up to the size seen
  // is read; a shorter file is read to its end.
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      return failOpen(std::strerror(e));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  close(fd);
  bytes.resize(got);
  return load3dsFromMemory(bytes.data(), bytes.size(), path, model, reason);
}
