#include "tests/import3ds/writer3ds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace w3ds {

Chunk& Chunk::u8(uint8_t v) {
  data_.push_back(v);
  return *this;
}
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
Chunk& Chunk::add(const Chunk& child) {
  kids_.push_back(child);
  return *this;
}
Chunk& Chunk::length(uint32_t forced) {
  forced_ = true;
  forcedLength_ = forced;
  return *this;
}

size_t Chunk::size() const {
  size_t n = 6 + data_.size();
  for (const Chunk& k : kids_) n += k.size();
  return n;
}

void Chunk::write(Bytes& out, std::vector<size_t>* headers) const {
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
  c.u16(uint16_t(xyz.size() / 3));
  for (float v : xyz) c.f32(v);
  return c;
}

Chunk faces(const std::vector<uint16_t>& abc) {
  Chunk c(0x4120);
  c.u16(uint16_t(abc.size() / 3));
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

// ---- whole fixtures ---------------------------------------------------------------

Chunk cubeObject(const std::string& name, int smoothingMode) {
  // Vertex v = x + 2y + 4z over the unit cube; two outward-wound faces per side.
  std::vector<float> xyz;
  for (int v = 0; v < 8; ++v) {
    xyz.push_back(float(v & 1));
    xyz.push_back(float((v >> 1) & 1));
    xyz.push_back(float((v >> 2) & 1));
  }
  const std::vector<uint16_t> abc = {0, 2, 3, 0, 3, 1,   // -z
                                     4, 5, 7, 4, 7, 6,   // +z
                                     0, 1, 5, 0, 5, 4,   // -y
                                     2, 6, 7, 2, 7, 3,   // +y
                                     0, 4, 6, 0, 6, 2,   // -x
                                     1, 3, 7, 1, 7, 5};  // +x
  Chunk f = faces(abc);
  if (smoothingMode == 1) f.add(smoothing({1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}));
  if (smoothingMode == 2) f.add(smoothing(std::vector<uint32_t>(12, 1u)));
  return meshObject(name, {points(xyz), f});
}

namespace {

// One grid object of n x n quads bent into a wave, with three material groups,
// smoothing bands and texture coordinates.
Chunk gridObject(const std::string& name, int n, float offset) {
  std::vector<float> xyz, uv;
  const int side = n + 1;
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const float x = float(i) / float(n), y = float(j) / float(n);
      xyz.insert(xyz.end(), {x + offset, y, 0.1f * std::sin(6.0f * x) * std::cos(4.0f * y)});
      uv.insert(uv.end(), {x, y});
    }
  std::vector<uint16_t> abc;
  std::vector<uint32_t> masks;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const uint16_t a = uint16_t(j * side + i), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
      abc.insert(abc.end(), {a, b, d, a, d, c});
      // Bands of eight rows; neighbouring bands share no bit, so their border
      // vertices split.
      const uint32_t mask = 1u << ((j / 8) % 4);
      masks.insert(masks.end(), {mask, mask});
    }
  const int faceCount = int(abc.size() / 3);
  std::vector<uint16_t> g[3];
  for (int f = 0; f < faceCount; ++f) g[f * 3 / faceCount].push_back(uint16_t(f));
  Chunk fc = faces(abc);
  fc.add(faceGroup("metal", g[0])).add(faceGroup("glass", g[1])).add(faceGroup("paint", g[2]));
  fc.add(smoothing(masks));
  return meshObject(name, {points(xyz), texCoords(uv), fc,
                           localFrame({1, 0, 0, 0, 1, 0, 0, 0, 1, offset, 0, 0})});
}

}  // namespace

Bytes largeModel(int faceTarget, std::vector<size_t>* headers) {
  const int n = 40;  // 3,200 faces and 1,681 vertices per object
  const int objects = std::max(1, int(std::lround(double(faceTarget) / (2 * n * n))));
  std::vector<Chunk> editor = {
      masterScale(1.0f),
      material("metal", {color24(0xA010, 40, 40, 40), color24(0xA020, 150, 150, 160), color24(0xA030, 255, 255, 255),
                         percent(0xA040, 40), percent(0xA041, 80)}),
      material("glass", {color24(0xA020, 30, 60, 90), percent(0xA050, 60), Chunk(0xA081)}),
      material("paint", {color24(0xA020, 200, 20, 20), textureMap("paint.png")}),
  };
  std::vector<Chunk> kf = {node(0xB002, 0, "$$$DUMMY", 0xFFFF,
                                {track(0xB020, {{0, {0, 0, 0}}}), track(0xB021, {{0, {0, 0, 0, 1}}}),
                                 track(0xB022, {{0, {1, 1, 1}}})})};
  kf.back().add(Chunk(0xB011).str("root"));
  for (int o = 0; o < objects; ++o) {
    char name[32];
    std::snprintf(name, sizeof name, "part%03d", o);
    editor.push_back(gridObject(name, n, float(o)));
    Key rot{0, {0.5f, 0, 0, 1}, 0x0003, {0.2f, 0.1f}};  // with tension and continuity
    kf.push_back(node(0xB002, uint16_t(o + 1), name, 0,
                      {track(0xB020, {{0, {float(o), 0, 0}}, {10, {float(o), 1, 0}}}), track(0xB021, {rot}),
                       track(0xB022, {{0, {1, 1, 1}}})},
                      {0.5f, 0.5f, 0}));
  }
  return file3ds(editor, kf).bytes(headers);
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  auto add = [&](const char* name, const Chunk& c) {
    Fixture f{name, {}, {}};
    f.bytes = c.bytes(&f.headers);
    out.push_back(std::move(f));
  };

  // Sound files.
  add("cube_smooth.3ds",
      file3ds({material("red", {color24(0xA020, 255, 0, 0)}), cubeObject("cube", 1)},
              {node(0xB002, 0, "cube", 0xFFFF, {track(0xB020, {{0, {1, 2, 3}}})})}));
  add("cube_flat.3ds", file3ds({cubeObject("box", 0)}));
  {
    Chunk light = Chunk(0x4000).str("spot").add(
        Chunk(0x4600).floats({0, 0, 10}).add(Chunk(0x0010).floats({1, 0.5f, 0.25f}))
            .add(Chunk(0x4610).floats({0, 0, 0, 30, 40}))
            .add(Chunk(0x465B).f32(2)));
    Chunk camera = Chunk(0x4000).str("cam").add(
        Chunk(0x4700).floats({0, -10, 0, 0, 0, 0, 0, 35}).add(Chunk(0x4720).floats({1, 500})));
    Key fov{0, {60}};
    add("scene.3ds",
        file3ds({masterScale(2), material("wood", {textureMap("wood.jpg"), Chunk(0xA081)}), cubeObject("box", 2),
                 light, camera},
                {node(0xB003, 0, "cam", 0xFFFF, {track(0xB020, {{0, {0, -10, 0}}}), track(0xB023, {fov}),
                                                 track(0xB024, {{0, {0}}})}),
                 node(0xB004, 1, "cam.", 0xFFFF, {track(0xB020, {{0, {0, 0, 0}}})}),
                 node(0xB007, 2, "spot", 0xFFFF, {track(0xB025, {{0, {1, 1, 1}}}), track(0xB027, {{0, {30}}}),
                                                  track(0xB028, {{0, {40}}})}),
                 node(0xB006, 3, "spot.", 0xFFFF, {track(0xB020, {{0, {0, 0, 0}}})})}));
  }
  {
    Chunk main(0x4D4D);
    main.add(Chunk(0x0002).u32(3));
    main.add(Chunk(0x3D3D).add(material("first")).add(masterScale(0.5f)).add(cubeObject("late_version", 2)));
    add("editor_starts_with_material.3ds", main);
  }
  add("version4.3ds", file3ds({cubeObject("v4", 2)}, {}, 4));
  // A flat object whose frame has a zero Z axis: read with a warning.
  add("flat_object.3ds",
      file3ds({meshObject("flat", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), faces({0, 1, 2}),
                                   localFrame({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})})}));
  {
    Fixture f{"large.3ds", {}, {}};
    f.bytes = largeModel(6400, &f.headers);
    out.push_back(std::move(f));
  }

  // Broken files.
  {
    Bytes cut = file3ds({cubeObject("cube", 1)}).bytes();
    cut.resize(cut.size() - 5);
    out.push_back({"truncated.3ds", cut, {}});
  }
  add("corner_beyond_points.3ds", file3ds({meshObject("tri", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), faces({0, 1, 3})})}));
  add("point_count_too_big.3ds",
      file3ds({meshObject("tri", {Chunk(0x4110).u16(900).floats({0, 0, 0, 1, 0, 0})})}));
  add("group_face_beyond_faces.3ds",
      file3ds({material("m"),
               meshObject("tri", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), faces({0, 1, 2}).add(faceGroup("m", {0, 4}))})}));
  add("not_3ds.3ds", Chunk(0x1234).u32(0));
  add("nan_vertex.3ds",
      file3ds({meshObject("tri", {points({0, 0, 0, std::nanf(""), 0, 0, 0, 1, 0}), faces({0, 1, 2})})}));
  return out;
}

}  // namespace w3ds
