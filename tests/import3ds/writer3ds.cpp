/*
 * Builds 3DS files in memory, sound and deliberately broken, as trees of chunks that are turned
 * into bytes at the end. The mesh helpers return object chunks, file3ds wraps them with materials
 * and keyframer nodes, and bytes() writes the tree and notes where the chunk headers landed. Those
 * offsets are kept in the fixture so that the robustness tests can aim their edits at headers.
 * Names tie the parts together: a face group names a material and a node names an object, so both
 * sides must be spelled alike.
 */
#include "tests/import3ds/writer3ds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace w3ds {

// ---- whole fixtures ---------------------------------------------------------------

Chunk cubeObject(const std::string& name, int smoothingMode) {
  // Vertex v = x + 2y + 4z over the unit cube; two outward-wound faces per side.
  std::vector<float> xyz;
  // The three low bits of v are the coordinates: v = 5 (binary 101) gives the point (1, 0, 1).
  for (int v = 0; v < 8; ++v) {
    xyz.push_back(float(v & 1));
    xyz.push_back(float((v >> 1) & 1));
    xyz.push_back(float((v >> 2) & 1));
  }
  // Winding can be checked with a cross product: face 0, 2, 3 has the edges (0, 1, 0) and (1, 1,
  // 0) from vertex 0, whose product (0, 0, -1) points out of the -z side.
  const std::vector<uint16_t> abc = {0, 2, 3, 0, 3, 1,   // -z
                                     4, 5, 7, 4, 7, 6,   // +z
                                     0, 1, 5, 0, 5, 4,   // -y
                                     2, 6, 7, 2, 7, 3,   // +y
                                     0, 4, 6, 0, 6, 2,   // -x
                                     1, 3, 7, 1, 7, 5};  // +x
  Chunk f = faces(abc);
  // One mask per face. The equal pairs rely on the list above keeping the two faces of a side next
  // to each other, so reordering the faces means reordering the masks.
  if (smoothingMode == 1) f.add(smoothing({1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}));
  if (smoothingMode == 2) f.add(smoothing(std::vector<uint32_t>(12, 1u)));
  return meshObject(name, {points(xyz), f});
}

namespace {

// One grid object of n x n quads bent into a wave, with three material groups,
// smoothing bands and texture coordinates.
Chunk gridObject(const std::string& name, int n, float offset) {
  std::vector<float> xyz, uv;
  // n quads need n + 1 points along an edge: n = 40 gives 41 x 41 = 1,681 points. Indices are
  // 16-bit, so the grid cannot grow beyond 65,536 points.
  const int side = n + 1;
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const float x = float(i) / float(n), y = float(j) / float(n);
      // The offset moves the part along x but stays out of the wave, so each part has the same
      // shape and differs only in position.
      xyz.insert(xyz.end(), {x + offset, y, 0.1f * std::sin(6.0f * x) * std::cos(4.0f * y)});
      uv.insert(uv.end(), {x, y});
    }
  std::vector<uint16_t> abc;
  std::vector<uint32_t> masks;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Corners of one quad, with c and d a row further on. For n = 40, j = 1, i = 0 they are 41,
      // 42, 82 and 83, giving the faces 41, 42, 83 and 41, 83, 82.
      const uint16_t a = uint16_t(j * side + i), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
      abc.insert(abc.end(), {a, b, d, a, d, c});
      // Bands of eight rows; neighbouring bands share no bit, so their border
      // vertices split.
      const uint32_t mask = 1u << ((j / 8) % 4);
      masks.insert(masks.end(), {mask, mask});
    }
  const int faceCount = int(abc.size() / 3);
  std::vector<uint16_t> g[3];
  // Splits the faces into three runs in file order. With 3,200 faces, 0 to 1066 go to the first
  // group, 1067 to 2133 to the second and 2134 to 3199 to the third.
  for (int f = 0; f < faceCount; ++f) g[f * 3 / faceCount].push_back(uint16_t(f));
  Chunk fc = faces(abc);
  // These three names must match the materials that largeModel writes.
  fc.add(faceGroup("metal", g[0])).add(faceGroup("glass", g[1])).add(faceGroup("paint", g[2]));
  fc.add(smoothing(masks));
  return meshObject(name, {points(xyz), texCoords(uv), fc,
                           localFrame({1, 0, 0, 0, 1, 0, 0, 0, 1, offset, 0, 0})});
}

}  // namespace

Bytes largeModel(int faceTarget, std::vector<size_t>* headers, bool keyframer) {
  const int n = 40;  // 3,200 faces and 1,681 vertices per object
  // Rounds to whole objects of 3,200 faces and writes at least one: 6,400 gives 2, 4,800 gives 2
  // and 1,000 still gives 1.
  const int objects = std::max(1, int(std::lround(double(faceTarget) / (2 * n * n))));
  std::vector<Chunk> editor = {
      masterScale(1.0f),
      material("metal", {color24(0xA010, 40, 40, 40), color24(0xA020, 150, 150, 160), color24(0xA030, 255, 255, 255),
                         percent(0xA040, 40), percent(0xA041, 80)}),
      material("glass", {color24(0xA020, 30, 60, 90), percent(0xA050, 60), Chunk(0xA081)}),
      material("paint", {color24(0xA020, 200, 20, 20), textureMap("paint.png")}),
  };
  // The dummy root takes node number 0 and has no parent (0xFFFF). The parts below therefore start
  // at number 1 and name 0 as their parent.
  std::vector<Chunk> kf = {node(0xB002, 0, "$$$DUMMY", 0xFFFF,
                                {track(0xB020, {{0, {0, 0, 0}}}), track(0xB021, {{0, {0, 0, 0, 1}}}),
                                 track(0xB022, {{0, {1, 1, 1}}})})};
  kf.back().add(Chunk(0xB011).str("root"));
  for (int o = 0; o < objects; ++o) {
    char name[32];
    // The same string names the mesh and its node, which is what links the two.
    std::snprintf(name, sizeof name, "part%03d", o);
    editor.push_back(gridObject(name, n, float(o)));
    Key rot{0, {0.5f, 0, 0, 1}, 0x0003, {0.2f, 0.1f}};  // with tension and continuity
    kf.push_back(node(0xB002, uint16_t(o + 1), name, 0,
                      {track(0xB020, {{0, {float(o), 0, 0}}, {10, {float(o), 1, 0}}}), track(0xB021, {rot}),
                       track(0xB022, {{0, {1, 1, 1}}})},
                      {0.5f, 0.5f, 0}));
  }
  // The nodes are built in either case and dropped here, which leaves file3ds an empty list.
  if (!keyframer) kf.clear();
  return file3ds(editor, kf).bytes(headers);
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  // Suits fixtures that are one chunk tree. Three of the names added below are looked up by the
  // robustness tests, which also draw from the headers list, so those names and offsets must stay.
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
    // Nested by hand instead of through file3ds, so that the material comes ahead of the master
    // scale in the editor chunk.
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
  // Hierarchies the scene must keep whole.
  {
    // A one-material mesh node with children: a dummy holding a two-material
    // mesh, a mesh without groups, and a point light.
    Chunk light = Chunk(0x4000).str("lamp").add(Chunk(0x4600).floats({0, 0, 5}).add(Chunk(0x465B).f32(1)));
    // The four faces of a tetrahedron, all in one group below. The wing leaves out the last face
    // and divides the other three between two groups.
    Chunk body = faces({0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2});
    body.add(faceGroup("red", {0, 1, 2, 3}));
    Chunk wing = faces({0, 1, 2, 0, 2, 3, 0, 3, 1});
    wing.add(faceGroup("red", {0})).add(faceGroup("blue", {1, 2}));
    const std::vector<float> tetra = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The second argument numbers a node and the fourth names its parent: wing (2) hangs under the
    // dummy (1), while the dummy, skid (3) and lamp (4) hang under body (0).
    add("mesh_node_with_children.3ds",
        file3ds({material("red", {color24(0xA020, 255, 0, 0)}), material("blue", {color24(0xA020, 0, 0, 255)}),
                 meshObject("body", {points(tetra), body}), meshObject("wing", {points(tetra), wing}),
                 cubeObject("skid", 2), light},
                {node(0xB002, 0, "body", 0xFFFF, {track(0xB020, {{0, {0, 0, 1}}})}),
                 node(0xB002, 1, "$$$DUMMY", 0, {track(0xB020, {{0, {1, 0, 0}}})}),
                 node(0xB002, 2, "wing", 1), node(0xB002, 3, "skid", 0), node(0xB005, 4, "lamp", 0)}));
  }
  {
    // Groups cover faces 0 and 1 of three; face 2 is in none.
    Chunk f = faces({0, 1, 2, 0, 2, 3, 0, 3, 1});
    f.add(faceGroup("red", {0})).add(faceGroup("blue", {1}));
    add("faces_outside_groups.3ds",
        file3ds({material("red"), material("blue"),
                 meshObject("part", {points({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), f})},
                {node(0xB002, 0, "part", 0xFFFF)}));
  }
  // Keyframer nodes name only one of the two objects.
  add("object_without_node.3ds",
      file3ds({cubeObject("alpha", 2), cubeObject("beta", 1)}, {node(0xB002, 0, "alpha", 0xFFFF)}));
  {
    // largeModel returns finished bytes rather than a chunk, so the add helper cannot be used
    // here.
    Fixture f{"large_no_keyframer.3ds", {}, {}};
    f.bytes = largeModel(6400, &f.headers, false);
    out.push_back(std::move(f));
  }
  {
    Fixture f{"large.3ds", {}, {}};
    f.bytes = largeModel(6400, &f.headers);
    out.push_back(std::move(f));
  }

  // Broken files.
  {
    // Five bytes are missing while the main chunk's length still gives the full size. No header
    // offsets are kept for this one.
    Bytes cut = file3ds({cubeObject("cube", 1)}).bytes();
    cut.resize(cut.size() - 5);
    out.push_back({"truncated.3ds", cut, {}});
  }
  // Three points allow the corners 0 to 2; corner 3 is the first one out of range.
  add("corner_beyond_points.3ds", file3ds({meshObject("tri", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), faces({0, 1, 3})})}));
  // Announces 900 points, which would take 10,800 bytes, but only two points (24 bytes) follow.
  add("point_count_too_big.3ds",
      file3ds({meshObject("tri", {Chunk(0x4110).u16(900).floats({0, 0, 0, 1, 0, 0})})}));
  // The mesh has one face, so entry 0 of the group is valid and entry 4 is not.
  add("group_face_beyond_faces.3ds",
      file3ds({material("m"),
               meshObject("tri", {points({0, 0, 0, 1, 0, 0, 0, 1, 0}), faces({0, 1, 2}).add(faceGroup("m", {0, 4}))})}));
  add("not_3ds.3ds", Chunk(0x1234).u32(0));
  // The x of the second point is not a number; the lengths and counts around it are correct.
  add("nan_vertex.3ds",
      file3ds({meshObject("tri", {points({0, 0, 0, std::nanf(""), 0, 0, 0, 1, 0}), faces({0, 1, 2})})}));
  return out;
}

}  // namespace w3ds
