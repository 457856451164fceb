// An in-memory writer of 3D Studio (.3ds) chunk trees, with any contents,
// broken ones included: used by tools/make-helicopter, the tests, the
// benchmarks and the fuzz corpus.
//
// A Chunk is an ID, data bytes and sub-chunks written after the data; its
// length field is computed on output (6 + data + sub-chunks) unless forced
// with length(). All values are written little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace w3ds {

using Bytes = std::vector<unsigned char>;

class Chunk {
 public:
  explicit Chunk(uint16_t id) : id_(id) {}

  Chunk& u8(uint8_t v);
  Chunk& u16(uint16_t v);
  Chunk& i16(int16_t v);
  Chunk& u32(uint32_t v);
  Chunk& f32(float v);
  Chunk& floats(std::initializer_list<float> v);
  Chunk& str(const std::string& s);  // bytes and the ending zero
  Chunk& raw(const Bytes& b);
  Chunk& add(const Chunk& child);
  Chunk& length(uint32_t forced);  // write this length instead of the true one

  uint16_t id() const { return id_; }
  // The file bytes; when `headers` is given, the offset of every chunk header
  // written is appended to it (for tests that corrupt lengths and counts).
  Bytes bytes(std::vector<size_t>* headers = nullptr) const;
  void write(Bytes& out, std::vector<size_t>* headers = nullptr) const;
  size_t size() const;

 private:
  uint16_t id_;
  Bytes data_;
  std::vector<Chunk> kids_;
  bool forced_ = false;
  uint32_t forcedLength_ = 0;
};

// ---- building blocks ------------------------------------------------------------

// 0x4D4D holding a version chunk (when version != 0), then an editor chunk
// 0x3D3D opened by the mesh version and holding `editor`, then `keyframer`
// wrapped in 0xB000 when not empty.
Chunk file3ds(std::vector<Chunk> editor, std::vector<Chunk> keyframer = {}, uint32_t version = 3);

Chunk masterScale(float s);                                    // 0x0100
Chunk points(const std::vector<float>& xyz);                   // 0x4110
Chunk faces(const std::vector<uint16_t>& abc);                 // 0x4120, face flags 0
Chunk smoothing(const std::vector<uint32_t>& masks);           // 0x4150
Chunk faceGroup(const std::string& material, const std::vector<uint16_t>& faceNumbers);  // 0x4130
Chunk texCoords(const std::vector<float>& uv);                 // 0x4140
Chunk localFrame(std::initializer_list<float> m12);            // 0x4160
Chunk identityFrame();                                         // 0x4160 with the identity
// 0x4000 named `name` holding a 0x4100 mesh with `mesh` in it.
Chunk meshObject(const std::string& name, std::vector<Chunk> mesh);

Chunk material(const std::string& name, std::vector<Chunk> body = {});  // 0xAFFF with 0xA000 first
Chunk color24(uint16_t id, uint8_t r, uint8_t g, uint8_t b);           // id holding 0x0011
Chunk percent(uint16_t id, int16_t p);                                 // id holding 0x0030
Chunk textureMap(const std::string& file);                             // 0xA200 holding 0xA300

struct Key {
  Key(uint32_t frameNumber, std::vector<float> keyValues, uint16_t keyFlags = 0, std::vector<float> splineValues = {})
      : frame(frameNumber), values(std::move(keyValues)), flags(keyFlags), spline(std::move(splineValues)) {}
  uint32_t frame;
  std::vector<float> values;  // as stored in the file
  uint16_t flags;
  std::vector<float> spline;  // one float per set bit of flags & 0x1F
};
Chunk track(uint16_t id, const std::vector<Key>& keys);
// A node tag with 0xB030 id, 0xB010 header, 0xB013 pivot and the given tracks.
Chunk node(uint16_t type, uint16_t nodeId, const std::string& name, uint16_t parent,
           std::vector<Chunk> tracks = {}, std::initializer_list<float> pivot = {0, 0, 0});

}  // namespace w3ds
