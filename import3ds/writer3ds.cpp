/*
 * Builds .3ds chunk trees in memory and turns them into bytes. The append methods return the chunk
 * itself, so calls chain, and the free functions use them to assemble common chunks, each parent
 * copying its children. Nothing is serialised until bytes() or write() walks the finished tree,
 * taking lengths from size(). Counts are not checked against what a reader would accept.
 */
#include "import3ds/writer3ds.h"

#include <cstring>

namespace w3ds {

Chunk& Chunk::u8(uint8_t v) {
  data_.push_back(v);
  return *this;
}
// Low byte first: 0x1234 is stored as 34 12.
Chunk& Chunk::u16(uint16_t v) {
  data_.push_back(uint8_t(v));
  data_.push_back(uint8_t(v >> 8));
  return *this;
}
Chunk& Chunk::i16(int16_t v) { return u16(uint16_t(v)); }
Chunk& Chunk::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}
// memcpy takes the bit pattern without breaking aliasing rules; 1.0f becomes 0x3F800000, stored as
// 00 00 80 3F.
Chunk& Chunk::f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}
Chunk& Chunk::floats(std::initializer_list<float> v) {
  for (float f : v) f32(f);
  return *this;
}
Chunk& Chunk::str(const std::string& s) {
  data_.insert(data_.end(), s.begin(), s.end());
  data_.push_back(0);
  return *this;
}
Chunk& Chunk::raw(const Bytes& b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}
// Stores a copy, so changes made to child afterwards do not reach this chunk.
Chunk& Chunk::add(const Chunk& child) {
  kids_.push_back(child);
  return *this;
}
Chunk& Chunk::length(uint32_t forced) {
  forced_ = true;
  forcedLength_ = forced;
  return *this;
}

// Six bytes of header (2 of ID, 4 of length) plus data and children: a chunk whose one child holds
// two data bytes measures 6 + (6 + 2) = 14. A forced length is ignored here, so the parents of
// such a chunk still count its true size.
size_t Chunk::size() const {
  size_t n = 6 + data_.size();
  for (const Chunk& k : kids_) n += k.size();
  return n;
}

void Chunk::write(Bytes& out, std::vector<size_t>* headers) const {
  // Recorded before the header goes out, parent before children; offsets count from the start of
  // out, including anything already in it.
  if (headers) headers->push_back(out.size());
  const uint32_t len = forced_ ? forcedLength_ : uint32_t(size());
  out.push_back(uint8_t(id_));
  out.push_back(uint8_t(id_ >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(len >> (8 * i)));
  out.insert(out.end(), data_.begin(), data_.end());
  for (const Chunk& k : kids_) k.write(out, headers);
}

Bytes Chunk::bytes(std::vector<size_t>* headers) const {
  Bytes out;
  out.reserve(size());
  write(out, headers);
  return out;
}

// ---- building blocks ------------------------------------------------------------

Chunk file3ds(std::vector<Chunk> editor, std::vector<Chunk> keyframer, uint32_t version) {
  Chunk main(0x4D4D);
  if (version != 0) main.add(Chunk(0x0002).u32(version));
  Chunk ed(0x3D3D);
  ed.add(Chunk(0x3D3E).u32(3));
  for (const Chunk& c : editor) ed.add(c);
  main.add(ed);
  if (!keyframer.empty()) {
    Chunk kf(0xB000);
    kf.add(Chunk(0xB00A).u16(5).str("MAXSCENE").u32(100));
    for (const Chunk& c : keyframer) kf.add(c);
    main.add(kf);
  }
  return main;
}

Chunk masterScale(float s) { return Chunk(0x0100).f32(s); }

Chunk points(const std::vector<float>& xyz) {
  Chunk c(0x4110);
  // Rounded down: 7 floats give a count of 2, though the loop still writes all seven.
  c.u16(uint16_t(xyz.size() / 3));
  for (float v : xyz) c.f32(v);
  return c;
}

Chunk faces(const std::vector<uint16_t>& abc) {
  Chunk c(0x4120);
  c.u16(uint16_t(abc.size() / 3));
  // Drops an incomplete last triple, matching the count: 7 indices make 2 faces. Each face gets a
  // fourth word, 7.
  for (size_t i = 0; i + 2 < abc.size(); i += 3) c.u16(abc[i]).u16(abc[i + 1]).u16(abc[i + 2]).u16(7);
  return c;
}

Chunk smoothing(const std::vector<uint32_t>& masks) {
  Chunk c(0x4150);
  for (uint32_t m : masks) c.u32(m);
  return c;
}

Chunk faceGroup(const std::string& material, const std::vector<uint16_t>& faceNumbers) {
  Chunk c(0x4130);
  c.str(material).u16(uint16_t(faceNumbers.size()));
  for (uint16_t f : faceNumbers) c.u16(f);
  return c;
}

Chunk texCoords(const std::vector<float>& uv) {
  Chunk c(0x4140);
  c.u16(uint16_t(uv.size() / 2));
  for (float v : uv) c.f32(v);
  return c;
}

Chunk localFrame(std::initializer_list<float> m12) { return Chunk(0x4160).floats(m12); }
Chunk identityFrame() { return localFrame({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}); }

Chunk meshObject(const std::string& name, std::vector<Chunk> mesh) {
  Chunk m(0x4100);
  for (const Chunk& c : mesh) m.add(c);
  // The name is data and the mesh a sub-chunk, so the name comes first in the output.
  return Chunk(0x4000).str(name).add(m);
}

Chunk material(const std::string& name, std::vector<Chunk> body) {
  Chunk m(0xAFFF);
  m.add(Chunk(0xA000).str(name));
  for (const Chunk& c : body) m.add(c);
  return m;
}

Chunk color24(uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
  return Chunk(id).add(Chunk(0x0011).u8(r).u8(g).u8(b));
}

Chunk percent(uint16_t id, int16_t p) { return Chunk(id).add(Chunk(0x0030).i16(p)); }

Chunk textureMap(const std::string& file) {
  return Chunk(0xA200).add(Chunk(0x0030).i16(100) /* map strength, not read */).add(Chunk(0xA300).str(file));
}

Chunk track(uint16_t id, const std::vector<Key>& keys) {
  Chunk c(id);
  // These fields take 14 bytes. Each key then adds 6 bytes plus 4 per spline or value float, so
  // one key with three values and no spline gives 32 data bytes.
  c.u16(0).u32(0).u32(0).u32(uint32_t(keys.size()));
  for (const Key& k : keys) {
    c.u32(k.frame).u16(k.flags);
    for (float s : k.spline) c.f32(s);
    for (float v : k.values) c.f32(v);
  }
  return c;
}

Chunk node(uint16_t type, uint16_t nodeId, const std::string& name, uint16_t parent, std::vector<Chunk> tracks,
           std::initializer_list<float> pivot) {
  Chunk n(type);
  n.add(Chunk(0xB030).u16(nodeId));
  n.add(Chunk(0xB010).str(name).u16(0x4000).u16(0).u16(parent));
  n.add(Chunk(0xB013).floats(pivot));
  for (const Chunk& t : tracks) n.add(t);
  return n;
}

}  // namespace w3ds
