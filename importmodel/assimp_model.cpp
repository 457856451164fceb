#include "importmodel/assimp_model.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <stb_image.h>
#include <strings.h>

#include <assimp/BaseImporter.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scene/appearance.h"
#include "scene/factory.h"
#include "scene/image_file.h"
#include "scene/material.h"
#include "scene/texture.h"

namespace {

// The reader's own check first, then ours (wellFormedFaces), and only then
// the steps that rework the meshes: Debian's library stops the program with
// an assertion when triangulation meets a face that is not well formed.
constexpr unsigned kCheckSteps = aiProcess_ValidateDataStructure;
constexpr unsigned kReadSteps = aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_JoinIdenticalVertices |
                                aiProcess_SortByPType | aiProcess_FindInvalidData | aiProcess_TransformUVCoords;

// Every face of every mesh names 1 or more vertices of its mesh, and a mesh
// with faces has vertices.
bool wellFormedFaces(const aiScene& scene, std::string* reason) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh == nullptr) continue;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      bool ok = face.mNumIndices >= 1 && face.mIndices != nullptr;
      for (unsigned i = 0; ok && i < face.mNumIndices; ++i) ok = face.mIndices[i] < mesh->mNumVertices;
      if (!ok) {
        *reason = "mesh " + std::to_string(m) + " has a face that names no vertex or one it does not have";
        return false;
      }
    }
  }
  return true;
}

// Deeper trees are refused: the scene graph draws and deletes them
// recursively, and no real model nests this far.
constexpr int kMaxDepth = 256;

// The texture's largest side, as Texture allows for image files.
constexpr int kMaxTextureSide = 8192;

// The canonical form of path (links and ".." resolved), "" when it does not
// exist.
std::string canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// folder is canonical; true when canonicalPath is inside it.
bool inside(const std::string& folder, const std::string& canonicalPath) {
  if (canonicalPath.empty()) return false;
  if (folder == "/") return canonicalPath[0] == '/';
  return canonicalPath.size() > folder.size() + 1 && canonicalPath.compare(0, folder.size(), folder) == 0 &&
         canonicalPath[folder.size()] == '/';
}

// The reader's file system, confined to the model's folder: a file outside it
// does not exist for the reader, and the first one asked for is remembered
// for the refusal's message.
class ConfinedFiles : public Assimp::DefaultIOSystem {
 public:
  explicit ConfinedFiles(std::string folder) : folder_(std::move(folder)) {}

  bool Exists(const char* file) const override { return allowed(file) && Assimp::DefaultIOSystem::Exists(file); }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!allowed(file)) return nullptr;
    return Assimp::DefaultIOSystem::Open(file, mode);
  }

  const std::string& refused() const { return refused_; }

 private:
  bool allowed(const char* file) const {
    if (file == nullptr) return false;
    const std::string c = canonical(file);
    // A file that does not exist is left to the reader to report.
    if (c.empty() || inside(folder_, c)) return true;
    if (refused_.empty()) refused_ = file;
    return false;
  }

  std::string folder_;
  mutable std::string refused_;
};

int roundUpPow2(int size) {
  int v = 1;
  while (v < size) v *= 2;
  return v;
}

int maxTextureSide() {
  if (glXGetCurrentContext() == nullptr) return kMaxTextureSide;
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  return most > 0 && most < kMaxTextureSide ? int(most) : kMaxTextureSide;
}

struct Rgb {
  std::vector<uint8_t> pixels;  // w * h * 3, rows bottom first
  int w = 0, h = 0;
};

// An embedded texture as RGB rows bottom first; false with *reason.
bool decodeEmbedded(const aiTexture& t, Rgb* out, std::string* reason) {
  const int limit = maxTextureSide();
  if (t.pcData == nullptr) {
    *reason = "holds no pixels";
    return false;
  }
  if (t.mHeight == 0) {
    if (t.mWidth == 0 || t.mWidth > unsigned(INT_MAX)) {
      *reason = "holds no image";
      return false;
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(t.pcData);
    const int length = int(t.mWidth);
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes, length, &w, &h, &n)) {
      *reason = std::string("is not an image stb can read (") + stbi_failure_reason() + ")";
      return false;
    }
    if (w > limit || h > limit) {
      *reason = "is " + std::to_string(w) + " x " + std::to_string(h) + ", more than " + std::to_string(limit) +
                " pixels a side";
      return false;
    }
    stbi_set_flip_vertically_on_load_thread(1);
    stbi_uc* rgb = stbi_load_from_memory(bytes, length, &w, &h, &n, 3);
    stbi_set_flip_vertically_on_load_thread(0);
    if (rgb == nullptr) {
      *reason = std::string("cannot be decoded (") + stbi_failure_reason() + ")";
      return false;
    }
    try {
      out->pixels.assign(rgb, rgb + size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) {
      stbi_image_free(rgb);
      *reason = "does not fit in memory";
      return false;
    }
    stbi_image_free(rgb);
    out->w = w;
    out->h = h;
    return true;
  }
  if (t.mWidth > unsigned(limit) || t.mHeight > unsigned(limit)) {
    *reason = "is " + std::to_string(t.mWidth) + " x " + std::to_string(t.mHeight) + ", more than " +
              std::to_string(limit) + " pixels a side";
    return false;
  }
  // Texels (b, g, r, a), rows top first.
  out->w = int(t.mWidth);
  out->h = int(t.mHeight);
  out->pixels.resize(size_t(out->w) * size_t(out->h) * 3);
  for (int y = 0; y < out->h; ++y) {
    const aiTexel* row = t.pcData + size_t(out->h - 1 - y) * size_t(out->w);
    uint8_t* o = out->pixels.data() + size_t(y) * size_t(out->w) * 3;
    for (int x = 0; x < out->w; ++x, o += 3) o[0] = row[x].r, o[1] = row[x].g, o[2] = row[x].b;
  }
  return true;
}

// The decoded image as the texture's pixels, scaled to powers of two, and
// uploaded when a context is current.
bool fillTexture(Texture& texture, const Rgb& image) {
  const int tw = roundUpPow2(image.w), th = roundUpPow2(image.h);
  auto* data = static_cast<uint8_t*>(std::malloc(size_t(tw) * size_t(th) * 3));
  if (data == nullptr) return false;
  for (int y = 0; y < th; ++y) {
    const int sy = int(int64_t(y) * image.h / th);
    for (int x = 0; x < tw; ++x) {
      const int sx = int(int64_t(x) * image.w / tw);
      std::memcpy(data + (size_t(y) * tw + x) * 3, image.pixels.data() + (size_t(sy) * image.w + sx) * 3, 3);
    }
  }
  std::free(texture.pixelData);
  texture.pixelData = data;
  texture.format = texture.internalFormat = GL_RGB;
  texture.opaque = true;
  texture.width = tw;
  texture.height = th;
  // As Texture does for files: one pixel wide is a 1D texture of its height.
  if (texture.width == 1) std::swap(texture.width, texture.height);
  texture.target = texture.height != 1 ? GL_TEXTURE_2D : GL_TEXTURE_1D;
  texture.prepare();
  return true;
}

float clamp01(float v) { return std::isfinite(v) ? (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) : 1.0f; }

// What in a PLY file (by name, or by its first word, as the reader picks
// one) the reader of assimp 5.2 is known to misbehave on, as a reason to
// refuse it, or nothing:
// - a header without its end_header line: the reader reads such a file for
//   ever (found by fuzzing).
// - counts larger than the file can hold. The reader reserves an element's
//   rows, and a list's values, as the header or the list's count says before
//   reading them: a damaged file of 300 bytes whose face list counts
//   477218589 values took 13 GB (found by fuzzing). Each count is held
//   against what the rest of the file can hold: in text two bytes a value (a
//   digit and a space), in binary the values' sizes. The rows are walked as
//   the header describes them and the reader reads them; where the file
//   stops fitting that (a header this does not understand, data that ends
//   early) the reader is left to judge it.
std::optional<std::string> plyProblem(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[3] = {};
  const bool named = file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".ply") == 0;
  const bool ply = in.read(magic, 3) && std::memcmp(magic, "ply", 3) == 0;
  if (!named && !ply) return std::nullopt;
  in.clear();
  in.seekg(0);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The reader ends the header only at a line "end_header" followed by a
  // blank; the file's first line is "ply", so the line starts after a '\n'.
  static constexpr char kEnd[] = "\nend_header";
  constexpr size_t kEndLength = sizeof kEnd - 1;
  size_t headerEnd = bytes.find(kEnd);
  while (headerEnd != std::string::npos &&
         !(headerEnd + kEndLength < bytes.size() && std::strchr("\n\r \t", bytes[headerEnd + kEndLength]) != nullptr))
    headerEnd = bytes.find(kEnd, headerEnd + 1);
  if (headerEnd == std::string::npos) return "the PLY header has no end_header line (the file may be cut short)";
  if (!ply || (bytes[3] != '\n' && bytes[3] != '\r')) return std::nullopt;
  size_t at = bytes.find('\n', headerEnd + 1);
  if (at == std::string::npos) return std::nullopt;
  ++at;  // the data's first byte

  struct Property {
    int size = 0;       // a value's bytes in binary
    int countSize = 0;  // a list's count's bytes, 0 for a single value
  };
  struct Element {
    std::string name;
    unsigned long long count = 0;
    std::vector<Property> properties;
  };
  const auto typeSize = [](const std::string& t) {
    if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
    if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
    if (t == "int" || t == "uint" || t == "float" || t == "int32" || t == "uint32" || t == "float32") return 4;
    if (t == "double" || t == "float64") return 8;
    return 0;
  };
  std::vector<Element> elements;
  int format = -1;  // 0 text, 1 binary little-endian, 2 binary big-endian
  std::istringstream header(bytes.substr(0, headerEnd));
  std::string line;
  while (std::getline(header, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "format") {
      std::string f;
      words >> f;
      format = f == "ascii" ? 0 : f == "binary_little_endian" ? 1 : f == "binary_big_endian" ? 2 : -1;
      if (format < 0) return std::nullopt;
    } else if (word == "element") {
      Element e;
      if (!(words >> e.name >> e.count)) return std::nullopt;
      elements.push_back(e);
    } else if (word == "property") {
      if (elements.empty()) return std::nullopt;
      std::string type;
      words >> type;
      Property p;
      if (type == "list") {
        std::string countType, valueType;
        words >> countType >> valueType;
        p.countSize = typeSize(countType);
        p.size = typeSize(valueType);
        if (p.countSize == 0) return std::nullopt;
      } else {
        p.size = typeSize(type);
      }
      if (p.size == 0) return std::nullopt;
      elements.back().properties.push_back(p);
    }
  }
  if (format < 0) return std::nullopt;

  const auto tooMany = [](const Element& e, const std::string& what, unsigned long long count, size_t room) {
    return "the PLY file's " + e.name + " " + what + " " + std::to_string(count) + ", more than its " +
           std::to_string(room) + " bytes of data can hold (it may be damaged)";
  };
  // Text, as the reader takes it: a row is a line, its values separated by
  // spaces or tabs (a row short of values takes defaults); a list's count is
  // the digits its value begins with (none: 0; a '-' makes it huge, as the
  // reader's conversion to unsigned does).
  size_t lineEnd = at;
  const auto token = [&](size_t* from) {
    while (at < lineEnd && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r')) ++at;
    if (at >= lineEnd) return false;
    *from = at;
    while (at < lineEnd && bytes[at] != ' ' && bytes[at] != '\t' && bytes[at] != '\r') ++at;
    return true;
  };
  const auto textCount = [&](size_t from) {
    if (bytes[from] == '-') return ULLONG_MAX;
    unsigned long long v = 0;
    for (size_t k = from; k < at && std::isdigit(static_cast<unsigned char>(bytes[k])); ++k)
      v = v > ULLONG_MAX / 10 ? ULLONG_MAX : v * 10 + static_cast<unsigned>(bytes[k] - '0');
    return v;
  };
  const auto binaryCount = [&](int size, unsigned long long* value) {
    if (bytes.size() - at < static_cast<size_t>(size)) return false;
    unsigned long long v = 0;
    for (int i = 0; i < size; ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[at + (format == 1 ? size - 1 - i : i)]);
      v = v << 8 | b;
    }
    at += static_cast<size_t>(size);
    *value = v;  // a signed count's top bit makes it huge, as the reader takes it
    return true;
  };
  for (const Element& e : elements) {
    const size_t room = bytes.size() - at;
    // A row's fewest bytes. Rows of no values cost the reader a loop each
    // (100 million took 90 s): as many as the data has bytes are let by.
    unsigned long long least = e.properties.empty() ? 1 : 0;
    for (const Property& p : e.properties) least += format == 0 ? 2 : (p.countSize != 0 ? p.countSize : p.size);
    if (e.count > (room + 1) / least) return tooMany(e, "count is", e.count, room);
    for (unsigned long long row = 0; row < e.count; ++row) {
      if (format == 0) {
        if (at >= bytes.size()) return std::nullopt;
        lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string::npos) lineEnd = bytes.size();
      }
      for (const Property& p : e.properties) {
        unsigned long long values = 1;
        size_t from = 0;
        if (format == 0 && !token(&from)) break;
        if (p.countSize != 0) {
          if (format == 0) {
            values = textCount(from);
          } else if (!binaryCount(p.countSize, &values)) {
            return std::nullopt;
          }
          const size_t left = bytes.size() - at;
          if (values > (format == 0 ? (left + 1) / 2 : left / static_cast<size_t>(p.size)))
            return tooMany(e, "row " + std::to_string(row) + " lists", values, left);
          if (format == 0) {
            for (unsigned long long v = 0; v < values && token(&from); ++v) {
            }
          }
        }
        if (format != 0) {
          const unsigned long long need = values * static_cast<unsigned long long>(p.size);
          if (need > bytes.size() - at) return std::nullopt;
          at += static_cast<size_t>(need);
        }
      }
      if (format == 0) at = lineEnd < bytes.size() ? lineEnd + 1 : bytes.size();
    }
  }
  return std::nullopt;
}

class Conversion {
 public:
  Conversion(Factory& factory, const aiScene& scene, std::string folder)
      : factory_(factory), scene_(scene), folder_(std::move(folder)) {}

  bool materials(std::string* reason);
  bool shapes(std::string* reason);
  bool nodes(std::string* reason);

 private:
  bool texture(int32_t slot, const aiMaterial& m, const char* name, bool twoSided, std::string* reason);
  bool textured(unsigned material) const { return material < textured_.size() && textured_[material]; }
  Appearance* materialOf(unsigned material) { return factory_.getAppearance(2 * int32_t(material)); }
  Appearance* textureOf(unsigned material) { return factory_.getAppearance(2 * int32_t(material) + 1); }
  void link(int32_t parent, Node* node) {
    if (node == nullptr) return;
    if (parent >= 0 && factory_.addEntityToParent(parent, node)) return;
    factory_.addEntityToRoot(node);
  }
  void setTransform(const aiMatrix4x4& m);
  void placeMesh(int32_t group, unsigned mesh);

  Factory& factory_;
  const aiScene& scene_;
  std::string folder_;
  std::vector<bool> textured_;
  int32_t nextEntity_ = 0;
};

bool Conversion::texture(int32_t slot, const aiMaterial& m, const char* name, bool twoSided, std::string* reason) {
  aiString file;
  if (m.GetTexture(aiTextureType_DIFFUSE, 0, &file) != AI_SUCCESS &&
      m.GetTexture(aiTextureType_BASE_COLOR, 0, &file) != AI_SUCCESS)
    return true;
  std::string given = file.C_Str();
  if (given.empty()) return true;
  const float white[4] = {1, 1, 1, 1};
  const float black[4] = {0, 0, 0, 1};
  if (const aiTexture* embedded = scene_.GetEmbeddedTexture(given.c_str())) {
    Rgb image;
    std::string why;
    if (!decodeEmbedded(*embedded, &image, &why)) {
      *reason = "the embedded texture '" + given + "' " + why;
      return false;
    }
    factory_.setTexture(slot, name, twoSided, nullptr, white, white, 0.0f, black);
    Appearance* a = factory_.getAppearance(slot);
    if (a == nullptr || std::strcmp(a->className(), "Texture") != 0 ||
        !fillTexture(*static_cast<Texture*>(a), image)) {
      *reason = "the embedded texture '" + given + "' does not fit in memory";
      return false;
    }
    return true;
  }
  for (char& c : given)
    if (c == '\\') c = '/';
  const std::string path = canonical(given[0] == '/' ? given : folder_ + "/" + given);
  if (path.empty()) {
    *reason = "the texture '" + given + "' is missing from the model's folder " + folder_;
    return false;
  }
  if (!inside(folder_, path)) {
    *reason = "the texture '" + given + "' is outside the model's folder " + folder_;
    return false;
  }
  int w = 0, h = 0;
  if (image_file_size(path.c_str(), &w, &h) != 0) {
    *reason = "the texture '" + given + "' cannot be read: " + image_file_error();
    return false;
  }
  factory_.setTexture(slot, name, twoSided, path.c_str(), white, white, 0.0f, black);
  Appearance* a = factory_.getAppearance(slot);
  if (a == nullptr || (std::strcmp(a->className(), "Texture") == 0 && static_cast<Texture*>(a)->pixelData == nullptr)) {
    *reason = "the texture '" + given + "' cannot be used (see the message above)";
    return false;
  }
  return true;
}

bool Conversion::materials(std::string* reason) {
  const unsigned count = scene_.mNumMaterials;
  if (count == 0) return true;
  if (count > unsigned(INT32_MAX / 2) || !factory_.allocateAppearances(int32_t(2 * count))) {
    *reason = "its materials do not fit in memory";
    return false;
  }
  textured_.assign(count, false);
  for (unsigned i = 0; i < count; ++i) {
    const aiMaterial* m = scene_.mMaterials[i];
    if (m == nullptr) continue;
    aiString nameText;
    const std::string name = m->Get(AI_MATKEY_NAME, nameText) == AI_SUCCESS ? nameText.C_Str() : "";
    aiColor4D diffuse(0.8f, 0.8f, 0.8f, 1.0f), ambient(0.2f, 0.2f, 0.2f, 1.0f), specular(0, 0, 0, 1),
        emission(0, 0, 0, 1);
    aiGetMaterialColor(m, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
    aiGetMaterialColor(m, AI_MATKEY_COLOR_AMBIENT, &ambient);
    aiGetMaterialColor(m, AI_MATKEY_COLOR_SPECULAR, &specular);
    aiGetMaterialColor(m, AI_MATKEY_COLOR_EMISSIVE, &emission);
    float opacity = diffuse.a, shininess = 0.0f, strength = 1.0f;
    aiGetMaterialFloat(m, AI_MATKEY_OPACITY, &opacity);
    aiGetMaterialFloat(m, AI_MATKEY_SHININESS, &shininess);
    aiGetMaterialFloat(m, AI_MATKEY_SHININESS_STRENGTH, &strength);
    int twoSidedValue = 0;
    aiGetMaterialInteger(m, AI_MATKEY_TWOSIDED, &twoSidedValue);
    const bool twoSided = twoSidedValue != 0;
    const float a = clamp01(opacity);
    if (!std::isfinite(strength) || strength < 0.0f) strength = 1.0f;
    shininess = std::isfinite(shininess) ? (shininess < 0.0f ? 0.0f : (shininess > 128.0f ? 128.0f : shininess)) : 0.0f;
    const float d[4] = {clamp01(diffuse.r), clamp01(diffuse.g), clamp01(diffuse.b), a};
    const float am[4] = {clamp01(ambient.r), clamp01(ambient.g), clamp01(ambient.b), a};
    const float s[4] = {clamp01(specular.r * strength), clamp01(specular.g * strength), clamp01(specular.b * strength),
                        a};
    factory_.setMaterial(2 * int32_t(i), name.c_str(), twoSided, am, d, shininess, s);
    Appearance* made = factory_.getAppearance(2 * int32_t(i));
    if (made != nullptr && std::strcmp(made->className(), "Material") == 0) {
      auto* material = static_cast<Material*>(made);
      const float e[4] = {clamp01(emission.r), clamp01(emission.g), clamp01(emission.b), 1.0f};
      std::memcpy(material->emission, e, sizeof e);
      if (e[0] != 0.0f || e[1] != 0.0f || e[2] != 0.0f) material->materialBits |= Material::kEmission;
    }
    if (!texture(2 * int32_t(i) + 1, *m, (name + ".texture").c_str(), twoSided, reason)) return false;
    textured_[i] = textureOf(i) != nullptr;
  }
  return true;
}

bool Conversion::shapes(std::string* reason) {
  const unsigned count = scene_.mNumMeshes;
  if (count > unsigned(INT32_MAX) || !factory_.allocateShapes(int32_t(count))) {
    *reason = "its meshes do not fit in memory";
    return false;
  }
  std::vector<float> positions, normals, texCoords;
  std::vector<int32_t> triangles;
  for (unsigned i = 0; i < count; ++i) {
    const aiMesh* mesh = scene_.mMeshes[i];
    if (mesh == nullptr || mesh->mVertices == nullptr || mesh->mNumVertices == 0 ||
        mesh->mNumVertices > unsigned(INT32_MAX / 3))
      continue;
    const unsigned n = mesh->mNumVertices;
    triangles.clear();
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3 || face.mIndices == nullptr) continue;
      if (face.mIndices[0] >= n || face.mIndices[1] >= n || face.mIndices[2] >= n) continue;
      for (int k = 0; k < 3; ++k) triangles.push_back(int32_t(face.mIndices[k]));
    }
    if (triangles.empty() || triangles.size() / 3 > size_t(INT32_MAX)) continue;
    positions.resize(size_t(n) * 3);
    for (unsigned v = 0; v < n; ++v) {
      positions[3 * v] = mesh->mVertices[v].x;
      positions[3 * v + 1] = mesh->mVertices[v].y;
      positions[3 * v + 2] = mesh->mVertices[v].z;
    }
    const bool hasNormals = mesh->mNormals != nullptr;
    if (hasNormals) {
      normals.resize(size_t(n) * 3);
      for (unsigned v = 0; v < n; ++v) {
        normals[3 * v] = mesh->mNormals[v].x;
        normals[3 * v + 1] = mesh->mNormals[v].y;
        normals[3 * v + 2] = mesh->mNormals[v].z;
      }
    }
    const bool hasTexCoords = mesh->mTextureCoords[0] != nullptr && mesh->mNumUVComponents[0] >= 2;
    if (hasTexCoords) {
      texCoords.resize(size_t(n) * 2);
      for (unsigned v = 0; v < n; ++v) {
        texCoords[2 * v] = mesh->mTextureCoords[0][v].x;
        texCoords[2 * v + 1] = mesh->mTextureCoords[0][v].y;
      }
    }
    factory_.createMesh(int32_t(i), mesh->mName.C_Str(), int32_t(n), positions.data(),
                        hasNormals ? normals.data() : nullptr, int32_t(triangles.size() / 3), triangles.data(),
                        hasTexCoords ? texCoords.data() : nullptr);
  }
  return true;
}

void Conversion::setTransform(const aiMatrix4x4& m) {
  aiVector3D scaling, position;
  aiQuaternion rotation;
  m.Decompose(scaling, rotation, position);
  // q = (cos(a/2), sin(a/2) axis).
  const float w = rotation.w < -1.0f ? -1.0f : (rotation.w > 1.0f ? 1.0f : rotation.w);
  const float half = std::sqrt(1.0f - w * w);
  float angle = 0.0f;
  float axis[3] = {0, 1, 0};
  if (half > 1e-6f && std::isfinite(half)) {
    angle = 2.0f * std::acos(w) * 180.0f / 3.14159265358979f;
    axis[0] = rotation.x / half, axis[1] = rotation.y / half, axis[2] = rotation.z / half;
  }
  const float zero[3] = {0, 0, 0};
  const float p[3] = {position.x, position.y, position.z};
  const float s[3] = {scaling.x, scaling.y, scaling.z};
  factory_.setTransform(zero, p, angle, axis, s);
}

void Conversion::placeMesh(int32_t group, unsigned mesh) {
  Shape* shape = factory_.getShape(int32_t(mesh));
  if (shape == nullptr) return;
  const unsigned material = scene_.mMeshes[mesh]->mMaterialIndex;
  if (!textured(material)) {
    factory_.setEntity(-1, "", shape, nullptr, materialOf(material));
    link(group, factory_.getEntity(-1));
    return;
  }
  const int32_t lit = nextEntity_++;
  factory_.setEntity(lit, "", nullptr, nullptr, materialOf(material));
  link(group, factory_.getEntity(lit));
  factory_.setEntity(-1, "", shape, nullptr, textureOf(material));
  link(lit, factory_.getEntity(-1));
}

bool Conversion::nodes(std::string* reason) {
  // Entities needed, and the depth, before anything is made.
  int64_t entities = 0;
  bool anyShape = false;
  {
    std::vector<std::pair<const aiNode*, int>> stack{{scene_.mRootNode, 1}};
    while (!stack.empty()) {
      const aiNode* node = stack.back().first;
      const int depth = stack.back().second;
      stack.pop_back();
      if (depth > kMaxDepth) {
        *reason = "its nodes are nested more than " + std::to_string(kMaxDepth) + " deep";
        return false;
      }
      ++entities;
      for (unsigned k = 0; k < node->mNumMeshes; ++k) {
        const unsigned mesh = node->mMeshes[k];
        if (mesh >= scene_.mNumMeshes || factory_.getShape(int32_t(mesh)) == nullptr) continue;
        anyShape = true;
        if (textured(scene_.mMeshes[mesh]->mMaterialIndex)) ++entities;
      }
      for (unsigned c = 0; c < node->mNumChildren; ++c)
        if (node->mChildren[c] != nullptr) stack.push_back({node->mChildren[c], depth + 1});
    }
  }
  if (!anyShape) {
    *reason = "the model holds no triangles";
    return false;
  }
  if (entities > INT32_MAX || !factory_.allocateEntities(int32_t(entities))) {
    *reason = "its nodes do not fit in memory";
    return false;
  }
  // Depth first, each node after its parent: (node, parent's entity index).
  std::vector<std::pair<const aiNode*, int32_t>> stack{{scene_.mRootNode, -1}};
  while (!stack.empty()) {
    const aiNode* node = stack.back().first;
    const int32_t parent = stack.back().second;
    stack.pop_back();
    const int32_t index = nextEntity_++;
    setTransform(node->mTransformation);
    std::vector<unsigned> meshes;
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
      const unsigned mesh = node->mMeshes[k];
      if (mesh < scene_.mNumMeshes && factory_.getShape(int32_t(mesh)) != nullptr) meshes.push_back(mesh);
    }
    const char* name = node->mName.C_Str();
    if (node->mNumChildren == 0 && meshes.size() == 1) {
      const unsigned material = scene_.mMeshes[meshes[0]]->mMaterialIndex;
      Shape* shape = factory_.getShape(int32_t(meshes[0]));
      if (!textured(material)) {
        factory_.setEntity(index, name, shape, factory_.getTransformCarrier(), materialOf(material));
        link(parent, factory_.getEntity(index));
      } else {
        factory_.setEntity(index, name, nullptr, factory_.getTransformCarrier(), materialOf(material));
        link(parent, factory_.getEntity(index));
        factory_.setEntity(-1, "", shape, nullptr, textureOf(material));
        link(index, factory_.getEntity(-1));
      }
    } else {
      factory_.setEntity(index, name, nullptr, factory_.getTransformCarrier(), nullptr);
      link(parent, factory_.getEntity(index));
      for (unsigned mesh : meshes) placeMesh(index, mesh);
    }
    // Reversed, so that children come off the stack in the file's order.
    for (unsigned c = node->mNumChildren; c-- > 0;)
      if (node->mChildren[c] != nullptr) stack.push_back({node->mChildren[c], index});
  }
  return true;
}

// What in a glTF file (text, or the JSON chunk of a binary one) the readers
// of assimp 5.2 are known to crash on, as a reason to refuse it, or nothing:
// - a binary file whose header gives it more bytes, or its JSON more, than
//   the file holds: the reader allocates what the header says, 4 GB at most
//   (found by fuzzing). A whole file's length is its size, so only a damaged
//   or cut-off one is refused.
// - an embedded image whose media type is not empty and has no '/'
//   ("mimeType": "imagepng"): the readers take what follows the '/' as the
//   file type without looking for it. The scan decodes every JSON string, so
//   an escaped key or value is seen as the reader sees it; a key named so
//   anywhere counts, which errs on the side of refusing.
std::optional<std::string> gltfProblem(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[20] = {};
  in.read(head, sizeof head);
  std::string json;
  if (in.gcount() == sizeof head && std::memcmp(head, "glTF", 4) == 0) {
    // Both versions of the binary file: the whole length at byte 8, the
    // JSON's at 12, the JSON at 20.
    uint32_t total = 0, length = 0;
    std::memcpy(&total, head + 8, 4);
    std::memcpy(&length, head + 12, 4);
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    if (total > size || length > total - std::min<uint32_t>(total, 20))
      return "the binary glTF header gives the file " + std::to_string(total) + " bytes and its JSON " +
             std::to_string(length) + ", but the file has " + std::to_string(size) + " (it may be cut short)";
    in.seekg(20);
    json.resize(length);
    in.read(json.data(), static_cast<std::streamsize>(json.size()));
    json.resize(static_cast<size_t>(in.gcount()));
  } else {
    in.clear();
    in.seekg(0);
    int c = in.get();
    if (c == 0xEF && in.get() == 0xBB && in.get() == 0xBF) c = in.get();  // a UTF-8 byte-order mark
    while (c != EOF && std::isspace(c)) c = in.get();
    if (c != '{') return std::nullopt;  // not JSON: no glTF reader takes it
    json = "{";
    json.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bool afterMimeKey = false;  // the last token was the key "mimeType" and its ':'
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '"') {
      if (!std::isspace(static_cast<unsigned char>(json[i])) && json[i] != ':') afterMimeKey = false;
      continue;
    }
    std::string text;  // the string, decoded (a \u escape of '/' counts as '/')
    for (++i; i < json.size() && json[i] != '"'; ++i) {
      if (json[i] != '\\' || i + 1 >= json.size()) {
        text += json[i];
        continue;
      }
      const char e = json[++i];
      if (e == 'u' && i + 4 < json.size() && hex(json[i + 1]) >= 0 && hex(json[i + 2]) >= 0 && hex(json[i + 3]) >= 0 &&
          hex(json[i + 4]) >= 0) {
        const int code = hex(json[i + 1]) << 12 | hex(json[i + 2]) << 8 | hex(json[i + 3]) << 4 | hex(json[i + 4]);
        text += code < 0x80 ? static_cast<char>(code) : '\x80';  // only ASCII matters here
        i += 4;
      } else {
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
      }
    }
    size_t next = i + 1;
    while (next < json.size() && std::isspace(static_cast<unsigned char>(json[next]))) ++next;
    const bool key = next < json.size() && json[next] == ':';
    if (!key && afterMimeKey && !text.empty() && text.find('/') == std::string::npos) {
      for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
      return "an embedded image's media type \"" + text + "\" is not of the form type/subtype";
    }
    afterMimeKey = key && text == "mimeType";
  }
  return std::nullopt;
}

}  // namespace

bool convertAssimpModel(Factory& factory, const char* path, std::string* reason) {
  try {
    const std::string given = path != nullptr ? path : "";
    const std::string file = canonical(given);
    if (file.empty()) {
      *reason = std::strerror(errno);
      return false;
    }
    const std::string folder = folderOf(file);
    if (std::optional<std::string> problem = plyProblem(file)) {
      *reason = std::move(*problem);
      return false;
    }
    if (std::optional<std::string> problem = gltfProblem(file)) {
      *reason = std::move(*problem);
      return false;
    }
    Assimp::Importer importer;
    // Readers of assimp 5.2 that a damaged file makes misbehave (found by
    // fuzzing: OpenGEX reads past its buffer, Quick3D allocates what a count
    // says), which the importer also picks by the content for a file of
    // another name that its own reader refused: they read only files named
    // as theirs. Unregistered, a reader is no longer the importer's to delete.
    const size_t nameDot = file.rfind('.');
    std::string extension =
        nameDot != std::string::npos && file.find('/', nameDot) == std::string::npos ? file.substr(nameDot + 1) : "";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"ogex", "q3o"}) {
      Assimp::BaseImporter* reader = importer.GetImporter(name);
      if (reader == nullptr) continue;
      std::set<std::string> own;
      reader->GetExtensionList(own);
      if (own.count(extension) == 0 && importer.UnregisterLoader(reader) == aiReturn_SUCCESS) delete reader;
    }
    auto* files = new ConfinedFiles(folder);
    importer.SetIOHandler(files);  // the importer owns it
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(file, kCheckSteps);
    if (scene != nullptr && !wellFormedFaces(*scene, reason)) return false;
    if (scene != nullptr) scene = importer.ApplyPostProcessing(kReadSteps);
    if (scene == nullptr) {
      *reason = importer.GetErrorString();
      if (reason->empty()) *reason = "the file cannot be read";
      // The reader answers so also for a broken file of a format it reads.
      const size_t dot = file.rfind('.');
      if (reason->compare(0, 25, "No suitable reader found ") == 0 && dot != std::string::npos &&
          file.find('/', dot) == std::string::npos && importer.IsExtensionSupported(file.substr(dot)))
        *reason = "the file is not a valid " + file.substr(dot) + " file (" + *reason + ")";
      if (!files->refused().empty())
        *reason += " (the file " + files->refused() + " is outside the model's folder " + folder + ")";
      for (char& c : *reason)
        if (c == '\n' || c == '\r') c = ' ';
      while (!reason->empty() && reason->back() == ' ') reason->pop_back();
      return false;
    }
    if (scene->mRootNode == nullptr) {
      *reason = "the model holds no nodes";
      return false;
    }
    Conversion conversion(factory, *scene, folder);
    return conversion.materials(reason) && conversion.shapes(reason) && conversion.nodes(reason);
  } catch (const std::bad_alloc&) {
    *reason = "the model does not fit in memory";
  } catch (const std::exception& e) {
    *reason = e.what();
  }
  return false;
}
