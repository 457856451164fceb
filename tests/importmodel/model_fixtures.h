// Small model files of several formats, written by the tests themselves.
//
// Each function writes its file (and what it refers to) into `dir` and
// answers the model file's path. Geometry, in the files' own units:
//   quadObj   a 2 x 1 quad in the y = 0 plane, x 0..2, z -1..0, normal +y,
//             texture coordinates, material "painted" (Ka 0.1 0.2 0.3,
//             Kd 0.5 0.25 1, Ks 0.4, Ke 0 0.5 0, Ns 200) with map_Kd
//             `texture` (written as a 3 x 2 PNG when writeTexture).
//   triangleGltf  node "parent" (translation 1 2 3) holding node "child"
//             (scale 2) with one triangle (0 0 0) (1 0 0) (0 0 1) without
//             normals, material "paint" (base colour 0.2 0.4 0.6, emission
//             0.1 0 0); the buffer in tri.bin, or at `bufferUri`.
//   quadGlb   node "quad": a 2 x 2 quad in the z = 0 plane facing +z, its
//             corners' texture coordinates glTF's (0, 0 at the image's top
//             left), textured with an embedded 2 x 2 PNG: top left red, top
//             right green, bottom left blue, bottom right white.
//   tetraPly  an ASCII PLY tetrahedron, 4 vertices, 4 faces, no normals.
//   squareStl two facets making the unit square in z = 0 (ASCII or binary).
#pragma once

#include <stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace model_fixtures {

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// rgb: w * h * 3 bytes, rows top first.
inline std::string png(int w, int h, const std::vector<uint8_t>& rgb) {
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size_t(size)); },
      &out, w, h, 3, rgb.data(), w * 3);
  return out;
}

inline std::string quadObj(const std::string& dir, const std::string& texture = "tex.png", bool writeTexture = true,
                           const std::string& name = "quad") {
  writeFile(dir + "/" + name + ".obj",
            "mtllib " + name +
                ".mtl\n"
                "o quad\n"
                "v 0 0 0\nv 2 0 0\nv 2 0 -1\nv 0 0 -1\n"
                "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                "vn 0 1 0\n"
                "usemtl painted\n"
                "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
  writeFile(dir + "/" + name + ".mtl",
            "newmtl painted\nKa 0.1 0.2 0.3\nKd 0.5 0.25 1.0\nKs 0.4 0.4 0.4\nKe 0 0.5 0\nNs 200\nd 1\nmap_Kd " + texture +
                "\n");
  if (writeTexture) writeFile(dir + "/" + texture, png(3, 2, std::vector<uint8_t>(3 * 2 * 3, 200)));
  return dir + "/" + name + ".obj";
}

inline void appendFloats(std::string& out, std::initializer_list<float> values) {
  for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
}
inline void appendShorts(std::string& out, std::initializer_list<uint16_t> values) {
  for (uint16_t v : values) out.append(reinterpret_cast<const char*>(&v), 2);
}
inline void appendU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

inline std::string triangleBuffer() {
  std::string bin;
  appendFloats(bin, {0, 0, 0, 1, 0, 0, 0, 0, 1});
  appendShorts(bin, {0, 1, 2, 0});
  return bin;  // 36 bytes of positions, 6 of indices, 2 of padding
}

inline std::string triangleGltf(const std::string& dir, const std::string& bufferUri = "tri.bin") {
  if (bufferUri == "tri.bin") writeFile(dir + "/tri.bin", triangleBuffer());
  writeFile(dir + "/tri.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "parent", "translation": [1, 2, 3], "children": [1]},
            {"name": "child", "mesh": 0, "scale": [2, 2, 2]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
  "materials": [{"name": "paint", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 0.6, 1.0]},
                 "emissiveFactor": [0.1, 0.0, 0.0]}],
  "buffers": [{"uri": ")" + bufferUri + R"(", "byteLength": 44}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 0, 1]},
                {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}]
})");
  return dir + "/tri.gltf";
}

// The embedded image: top left red, top right green, bottom left blue,
// bottom right white.
inline std::string cornersPng() {
  return png(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
}

inline std::string quadGlbBytes() {
  std::string bin;
  appendFloats(bin, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});  // 48 bytes
  appendFloats(bin, {0, 1, 1, 1, 1, 0, 0, 0});                  // 32 bytes
  appendShorts(bin, {0, 1, 2, 0, 2, 3});                        // 12 bytes
  const std::string image = cornersPng();
  const size_t imageOffset = bin.size();
  bin += image;
  while (bin.size() % 4 != 0) bin.push_back('\0');
  std::string json = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "quad", "mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
  "materials": [{"name": "skin", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"bufferView": 3, "mimeType": "image/png"}],
  "buffers": [{"byteLength": )" + std::to_string(bin.size()) + R"(}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                  {"buffer": 0, "byteOffset": 48, "byteLength": 32},
                  {"buffer": 0, "byteOffset": 80, "byteLength": 12},
                  {"buffer": 0, "byteOffset": )" + std::to_string(imageOffset) + R"(, "byteLength": )" +
                     std::to_string(image.size()) + R"(}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                 "min": [-1, -1, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
                {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}]})";
  while (json.size() % 4 != 0) json.push_back(' ');
  std::string out = "glTF";
  appendU32(out, 2);
  appendU32(out, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
  appendU32(out, uint32_t(json.size()));
  appendU32(out, 0x4E4F534A);  // JSON
  out += json;
  appendU32(out, uint32_t(bin.size()));
  appendU32(out, 0x004E4942);  // BIN
  out += bin;
  return out;
}

inline std::string quadGlb(const std::string& dir) {
  writeFile(dir + "/quad.glb", quadGlbBytes());
  return dir + "/quad.glb";
}

inline std::string tetraPly(const std::string& dir) {
  writeFile(dir + "/tetra.ply",
            "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
            "0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
            "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n");
  return dir + "/tetra.ply";
}

inline std::string squareStl(const std::string& dir, bool binary) {
  const float facets[2][3][3] = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
  std::string out;
  if (binary) {
    out.assign(80, ' ');
    appendU32(out, 2);
    for (const auto& f : facets) {
      appendFloats(out, {0, 0, 1});
      for (const auto& v : f) appendFloats(out, {v[0], v[1], v[2]});
      out.append(2, '\0');
    }
  } else {
    out = "solid square\n";
    for (const auto& f : facets) {
      out += " facet normal 0 0 1\n  outer loop\n";
      for (const auto& v : f)
        out += "   vertex " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
      out += "  endloop\n endfacet\n";
    }
    out += "endsolid square\n";
  }
  const std::string path = dir + (binary ? "/square-binary.stl" : "/square-ascii.stl");
  writeFile(path, out);
  return path;
}

}  // namespace model_fixtures
