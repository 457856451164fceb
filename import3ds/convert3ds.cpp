// convert3ds: a 3D Studio file through the factory's operations.
//
// Every animated value comes from the first key of its track, so the scene
// shows the model in the pose of its first keys. A track without keys gives
// the neutral value (position 0, rotation 0, scale 1; the object's own colour,
// hotspot, falloff and roll for lights and cameras, field of view 0).
//
// Linking: nodes are handled once each in file order and the entity of node n
// sits at entity index n. A node is linked under its parent only when the
// parent is an earlier node that produced an entity (an object node handled
// before it); any other parent (none, a light, camera or target node, a node
// switched off, a later node, itself, an index beyond the node count) puts it
// under the root, and its translation then takes no parent pivot. A link the
// factory refuses falls back to the root, so nothing created is left unlinked.
//
// Entities: an object node without children becomes an entity holding its
// object's shape (an Object in SceneFactory); one with children, or whose
// object has several material groups, becomes a Group holding one entity per
// group (and, for children, the whole shape), so that children always have a
// Group to go into. Faces that no material group of a grouped object lists go
// into one more sub-mesh with the default appearance.
//
// Objects without a node: a file without keyframer data (many exporters
// write none), or mesh objects that no object node names, would otherwise
// show nothing; each such object becomes an entity under the root with the
// identity frame, as a node without keys gives, at entity index nodeCount + k.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "import3ds/convert3ds.h"
#include "import3ds/load3ds.h"
#include "scene/factory.h"
#include "scene/light.h"
#include "import3ds/vector_helpers.h"

namespace {

constexpr uint16_t kNoParent = 0xFFFF;
constexpr uint16_t kNameIsObjectName = 0x4000;
constexpr size_t kPathBufferSize = 1024;

enum NodeType : uint32_t {
  kObjectNode = 0xB002,
  kCameraNode = 0xB003,
  kCameraTargetNode = 0xB004,
  kLightNode = 0xB005,
  kLightTargetNode = 0xB006,
  kSpotlightNode = 0xB007,
};

const Key3ds* firstKey(const Track3ds& track) { return track.keys.empty() ? nullptr : &track.keys[0]; }

void firstPosition(const Node3ds& node, float out[3]) {
  const Key3ds* k = firstKey(node.tracks[kTrackPosition]);
  for (int i = 0; i < 3; ++i) out[i] = k != nullptr ? k->values[i] : 0.0f;
}

float firstScalar(const Node3ds& node, Track3dsKind kind, float neutral) {
  const Key3ds* k = firstKey(node.tracks[kind]);
  return k != nullptr ? k->values[0] : neutral;
}

class Conversion {
 public:
  Conversion(Factory& factory, const Model3ds& model, std::vector<Object3ds>& objects)
      : factory_(factory),
        model_(model),
        objects_(objects),
        hasEntity_(model.nodes.size(), false),
        hasChildren_(model.nodes.size(), false) {
    for (size_t m = 0; m < model.nodes.size(); ++m)
      if (model.nodes[m].parentId < m) hasChildren_[model.nodes[m].parentId] = true;
  }

  bool materials(const char* textureDirectory);
  bool shapes();
  bool nodes();

 private:
  // Where node n links: its parent's index, or -1 for the root.
  int32_t parentOf(size_t n) const {
    const uint16_t p = model_.nodes[n].parentId;
    if (p == kNoParent || p >= n || !hasEntity_[p]) return -1;
    return p;
  }
  void objectNode(size_t n);
  // The entity at `index` for object `objectIndex`, transform from the carrier.
  void objectEntity(int32_t index, int32_t objectIndex, const char* name, bool group);
  void unnamedObjects(int32_t firstIndex, const std::vector<int32_t>& objects);
  void linkEntity(int32_t parent, Node* node);
  void cameraNode(size_t n);
  void pointLightNode(size_t n);
  void spotlightNode(size_t n);
  void linkLight(size_t n);

  Factory& factory_;
  const Model3ds& model_;
  std::vector<Object3ds>& objects_;  // the model's objects: light and camera parts are filled in
  std::vector<bool> hasEntity_;
  std::vector<bool> hasChildren_;  // a later node names it as its parent
  int32_t lightNumber_ = 0;
  bool firstCamera_ = true;
  char pathBuffer_[kPathBufferSize] = {};
};

// Whether the texture file `name` of a model stays inside the model's
// `folder` once joined to it (as `joined`): no absolute name, no ".." part,
// and, when the folder and the file exist, the file's real path (symbolic
// links resolved) below the folder's. Null when it does; else the reason.
const char* textureOutsideFolder(const char* folder, const char* name, const char* joined) {
  if (name[0] == '/') return "is an absolute name";
  for (const char* part = name; *part != '\0';) {
    const size_t length = std::strcspn(part, "/");
    if (length == 2 && part[0] == '.' && part[1] == '.') return "climbs out with \"..\"";
    part += length;
    if (*part == '/') ++part;
  }
  std::unique_ptr<char, decltype(&std::free)> realFolder(realpath(folder, nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> realFile(realpath(joined, nullptr), &std::free);
  if (realFolder == nullptr || realFile == nullptr) return nullptr;  // nothing there to read
  const size_t n = std::strlen(realFolder.get());
  const bool below = std::strncmp(realFile.get(), realFolder.get(), n) == 0 &&
                     (realFile.get()[n] == '/' || (n == 1 && realFolder.get()[0] == '/'));
  return below ? nullptr : "is a link to a file outside it";
}

bool Conversion::materials(const char* textureDirectory) {
  if (model_.materialCount <= 0) return true;
  if (!factory_.allocateAppearances(model_.materialCount)) return false;
  for (int32_t i = 0; i < model_.materialCount; ++i) {
    const Material3ds& m = model_.materials[static_cast<size_t>(i)];
    const float a = m.opacity;
    bool textured = m.hasTexture;
    if (textured) {
      const int n = std::snprintf(pathBuffer_, sizeof pathBuffer_, "%s/%s", textureDirectory, m.textureFile);
      if (n < 0 || static_cast<size_t>(n) >= sizeof pathBuffer_) {
        std::fprintf(stderr,
                     "The texture path of material %s is longer than %zu characters; it is used without texture.\n",
                     m.materialName, kPathBufferSize - 1);
        textured = false;
      }
    }
    if (textured) {
      if (const char* why = textureOutsideFolder(textureDirectory, m.textureFile, pathBuffer_)) {
        std::printf("The texture %s of material %s %s, outside the model's folder %s; it is not read and the "
                    "material is used without texture.\n",
                    m.textureFile, m.materialName, why, textureDirectory);
        textured = false;
      }
    }
    if (textured) {
      const float white[4] = {1, 1, 1, a};
      const float black[4] = {0, 0, 0, a};
      factory_.setTexture(i, m.materialName, m.twoSided, pathBuffer_, white, white, 0.0f, black);
      continue;
    }
    const float ambient[4] = {m.ambient[0], m.ambient[1], m.ambient[2], a};
    const float diffuse[4] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], a};
    float specular[4] = {0, 0, 0, 1};
    float shininess = 0.0f;
    if (m.shininessStrength != 0.0f) {
      shininess = m.shininess;
      specular[0] = m.specular[0];
      specular[1] = m.specular[1];
      specular[2] = m.specular[2];
      specular[3] = a;
    }
    factory_.setMaterial(i, m.materialName, m.twoSided, ambient, diffuse, shininess, specular);
  }
  return true;
}

bool Conversion::shapes() {
  if (!factory_.allocateShapes(model_.objectCount)) return false;
  for (int32_t i = 0; i < model_.objectCount; ++i) {
    const Object3ds& o = objects_[static_cast<size_t>(i)];
    const bool hasTexCoords = o.texCoordCount > 0 && o.texCoordCount == o.pointCount;
    factory_.createMesh(i, &o, static_cast<int32_t>(o.pointCount), o.positions.data(), o.vertexNormals.data(),
                        o.faceCount, o.faces.data(), hasTexCoords ? o.texCoords.data() : nullptr);
  }
  return true;
}

bool Conversion::nodes() {
  // Mesh objects that no object node shows.
  std::vector<bool> shown(objects_.size(), false);
  for (const Node3ds& node : model_.nodes)
    if (node.nodeType == kObjectNode && node.objectIndex >= 0) shown[static_cast<size_t>(node.objectIndex)] = true;
  std::vector<int32_t> unnamed;
  for (size_t i = 0; i < objects_.size(); ++i)
    if (!shown[i] && objects_[i].faceCount > 0) unnamed.push_back(static_cast<int32_t>(i));
  if (!factory_.allocateEntities(model_.nodeCount + static_cast<int32_t>(unnamed.size()))) return false;
  for (size_t n = 0; n < model_.nodes.size(); ++n) {
    const Node3ds& node = model_.nodes[n];
    switch (node.nodeType) {
      case kObjectNode:
        objectNode(n);
        break;
      case kCameraNode:
      case kCameraTargetNode:
        if (factory_.loadCameras && node.objectIndex >= 0) cameraNode(n);
        break;
      case kLightNode:
        if (factory_.loadLights && node.objectIndex >= 0) pointLightNode(n);
        break;
      case kSpotlightNode:
      case kLightTargetNode:
        if (factory_.loadLights && node.objectIndex >= 0) spotlightNode(n);
        break;
      default:
        break;
    }
  }
  unnamedObjects(model_.nodeCount, unnamed);
  return true;
}

void Conversion::unnamedObjects(int32_t firstIndex, const std::vector<int32_t>& objects) {
  const float zero[3] = {0, 0, 0};
  const float yAxis[3] = {0, 1, 0};
  const float unitScale[3] = {1, 1, 1};
  for (size_t k = 0; k < objects.size(); ++k) {
    const int32_t index = firstIndex + static_cast<int32_t>(k);
    factory_.setTransform(zero, zero, 0.0f, yAxis, unitScale);
    objectEntity(index, objects[k], objects_[static_cast<size_t>(objects[k])].objectName, false);
    linkEntity(-1, factory_.getEntity(index));
  }
}

void Conversion::linkEntity(int32_t parent, Node* node) {
  if (node == nullptr) return;
  if (parent >= 0 && factory_.addEntityToParent(parent, node)) return;
  factory_.addEntityToRoot(node);
}

void Conversion::objectNode(size_t n) {
  const Node3ds& node = model_.nodes[n];
  const int32_t parent = parentOf(n);
  float d[3];
  firstPosition(node, d);
  for (int i = 0; i < 3; ++i) {
    d[i] -= node.pivot[i];
    if (parent >= 0) d[i] += model_.nodes[static_cast<size_t>(parent)].pivot[i];
  }
  const Key3ds* r = firstKey(node.tracks[kTrackRotation]);
  const float angle = r != nullptr ? -r->values[0] : 0.0f;
  const float yAxis[3] = {0, 1, 0};
  const float* axis = r != nullptr ? &r->values[1] : yAxis;
  const Key3ds* s = firstKey(node.tracks[kTrackScale]);
  const float unitScale[3] = {1, 1, 1};
  factory_.setTransform(node.pivot, d, angle, axis, s != nullptr ? s->values : unitScale);

  const int32_t index = static_cast<int32_t>(n);
  if (node.objectIndex < 0) {
    factory_.setEntity(index, node.instanceName, nullptr, factory_.getTransformCarrier(), nullptr);
  } else {
    const Object3ds& o = objects_[static_cast<size_t>(node.objectIndex)];
    const char* name = (node.nodeFlags1 & kNameIsObjectName) != 0 ? o.objectName : node.instanceName;
    objectEntity(index, node.objectIndex, name, hasChildren_[n]);
  }
  linkEntity(parent, factory_.getEntity(index));
  hasEntity_[n] = factory_.getEntity(index) != nullptr;
}

void Conversion::objectEntity(int32_t index, int32_t objectIndex, const char* name, bool group) {
  const Object3ds& o = objects_[static_cast<size_t>(objectIndex)];
  Shape* shape = factory_.getShape(objectIndex);
  Appearance* whole = o.faceGroups.size() == 1 ? factory_.getAppearance(o.faceGroups[0].materialIndex)
                                               : factory_.getDefaultAppearance();
  if (o.faceGroups.size() <= 1 && !group) {
    factory_.setEntity(index, name, shape, factory_.getTransformCarrier(), whole);
    return;
  }
  factory_.setEntity(index, name, nullptr, factory_.getTransformCarrier(), nullptr);
  if (o.faceGroups.size() <= 1) {
    // A node with children: its own shape goes into the group beside them.
    if (shape == nullptr) return;
    factory_.setEntity(-1, "", shape, nullptr, whole);
    linkEntity(index, factory_.getEntity(-1));
    return;
  }
  std::vector<bool> grouped(o.faceCount, false);
  for (const FaceGroup3ds& g : o.faceGroups) {
    for (uint16_t f : g.groupFaces) grouped[f] = true;
    factory_.createSubMesh(-1, &o, shape, g.groupFaceCount, g.groupFaces.data());
    factory_.setEntity(-1, "", factory_.getShape(-1), nullptr, factory_.getAppearance(g.materialIndex));
    linkEntity(index, factory_.getEntity(-1));
  }
  std::vector<uint16_t> rest;
  for (uint32_t f = 0; f < o.faceCount; ++f)
    if (!grouped[f]) rest.push_back(static_cast<uint16_t>(f));
  if (rest.empty()) return;
  factory_.createSubMesh(-1, &o, shape, static_cast<int32_t>(rest.size()), rest.data());
  factory_.setEntity(-1, "", factory_.getShape(-1), nullptr, factory_.getDefaultAppearance());
  linkEntity(index, factory_.getEntity(-1));
}

void Conversion::cameraNode(size_t n) {
  const Node3ds& node = model_.nodes[n];
  Camera3ds& c = objects_[static_cast<size_t>(node.objectIndex)].camera;
  if (node.nodeType == kCameraNode) {
    firstPosition(node, c.position);
    c.fieldOfView = firstScalar(node, kTrackFieldOfView, 0.0f);
    c.roll = firstScalar(node, kTrackRoll, c.bank);
  } else {
    firstPosition(node, c.target);
  }
  if (++c.buildCount != 2) return;
  camera_up_vector(c.position, c.target, c.roll, c.up);
  factory_.setCamera(objects_[static_cast<size_t>(node.objectIndex)].objectName, firstCamera_, c.position, c.target,
                     c.up, c.fieldOfView * 0.75f, c.nearRange, c.farRange);
  firstCamera_ = false;
  const int32_t parent = parentOf(n);
  if (parent < 0) {
    factory_.addCameraToRoot(factory_.getCamera());
  } else {
    factory_.addCameraToParent(parent, factory_.getCamera());
  }
}

void Conversion::linkLight(size_t n) {
  const int32_t parent = parentOf(n);
  Light* light = factory_.getLight();
  if (light == nullptr) return;
  if (parent >= 0 && factory_.addLightToParent(parent, light)) return;
  factory_.addLightToRoot(light);
}

void Conversion::pointLightNode(size_t n) {
  const Node3ds& node = model_.nodes[n];
  Object3ds& o = objects_[static_cast<size_t>(node.objectIndex)];
  const Key3ds* k = firstKey(node.tracks[kTrackColor]);
  const float* colour = k != nullptr ? k->values : o.light.color;
  const float m = o.light.lightMultiplier;
  const float black[4] = {0, 0, 0, 1};
  const float lit[4] = {colour[0] * m, colour[1] * m, colour[2] * m, 1};
  float position[3];
  firstPosition(node, position);
  factory_.setPointLight(o.objectName, lightNumber_, !o.light.lightOff, black, lit, lit, position);
  ++lightNumber_;
  linkLight(n);
}

void Conversion::spotlightNode(size_t n) {
  const Node3ds& node = model_.nodes[n];
  Object3ds& o = objects_[static_cast<size_t>(node.objectIndex)];
  Light3ds& l = o.light;
  if (node.nodeType == kSpotlightNode) {
    firstPosition(node, l.position);
    const Key3ds* k = firstKey(node.tracks[kTrackColor]);
    for (int i = 0; i < 3; ++i) l.color[i] = (k != nullptr ? k->values[i] : l.color[i]) * l.lightMultiplier;
    l.hotspot = firstScalar(node, kTrackHotspot, l.hotspot);
    l.falloff = firstScalar(node, kTrackFalloff, l.falloff);
  } else {
    firstPosition(node, l.spotTarget);
  }
  if (++l.buildCount != 2) return;
  const float black[4] = {0, 0, 0, 1};
  const float lit[4] = {l.color[0], l.color[1], l.color[2], 1};
  // Without a falloff cone the ratio has no meaning: a uniform spot.
  const float exponent = l.falloff > 0.0f ? (l.hotspot / l.falloff - 1.0f) * -128.0f : 0.0f;
  // OpenGL wants the direction the spot points in, from the light to its target.
  float direction[3] = {l.spotTarget[0] - l.position[0], l.spotTarget[1] - l.position[1],
                        l.spotTarget[2] - l.position[2]};
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  if (length > 0.0f && std::isfinite(length)) {
    for (float& d : direction) d /= length;
  } else {
    // A target on the light gives no direction: OpenGL's default, down -z.
    direction[0] = 0.0f, direction[1] = 0.0f, direction[2] = -1.0f;
  }
  factory_.setSpotLight(o.objectName, lightNumber_, !l.lightOff, black, lit, lit, l.position, direction, exponent,
                        l.falloff);
  ++lightNumber_;
  linkLight(n);
}

}  // namespace

bool convert3ds(Factory& factory, const char* path, const char* textureDirectory) {
  auto model = std::make_unique<Model3ds>();
  Load3dsReason reason;
  if (!load3ds(*model, path, &reason)) {
    std::fprintf(stderr, "%s\n", reason.text);
    return false;
  }
  if (model->objectCount == 0) {
    std::fprintf(stderr, "%s: the file holds no named object\n", path);
    return false;
  }
  Conversion conversion(factory, *model, model->objects);
  return conversion.materials(textureDirectory != nullptr ? textureDirectory : ".") && conversion.shapes() &&
         conversion.nodes();
}
