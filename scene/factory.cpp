/*
 * Builds scene objects from the numbered calls of a model reader and keeps them in three
 * index-addressed tables. The reader allocates the tables, fills appearances and shapes, and
 * passes those objects to setEntity, which wraps them in an Object or a Group. A transform travels
 * separately: setTransform stores it in one scratch entity, which can be handed to setEntity as
 * the source to copy from. Entities and lights are also recorded in a creation list, because
 * replacing a slot or a table deletes no object. Mesh building assembles everything first and
 * fills the slot only on full success.
 */
#include "scene/factory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "scene/appearance.h"
#include "scene/group.h"
#include "scene/index_array.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/mesh.h"
#include "scene/texture.h"
#include "scene/vertex_array.h"

namespace {

// Filter settings that setTexture gives to each new texture.
struct TextureDefaults {
  GLenum minFilter = GL_NEAREST;
  GLenum magFilter = GL_NEAREST;
  bool mipmap = false;
};

// One instance serves all factories of the process; being a local static, it is constructed at
// first use.
TextureDefaults& textureDefaults() {
  static TextureDefaults d;
  return d;
}

// Where the factory's progress would be traced; the trace is switched off.
void traceHook(const char* /*format*/, const char* /*name*/) {}

// A table of count null entries; false when it cannot be allocated.
template <typename T>
bool allocateTable(T**& table, int32_t& count, int32_t n) {
  // A negative count is refused and leaves the old table in place, while 0 is valid and leaves a
  // null table with count 0.
  if (n < 0) return false;
  T** fresh = nullptr;
  if (n > 0) {
    fresh = static_cast<T**>(std::calloc(size_t(n), sizeof(T*)));
    if (fresh == nullptr) return false;
  }
  // The old table goes only after the new one exists, so a failed allocation keeps the old entries
  // usable. Only the pointers are dropped, not the objects behind them.
  std::free(table);
  table = fresh;
  count = n;
  return true;
}

// Bounds-checked read; unlike the slot functions it gives -1 no special meaning and answers null
// for it.
template <typename T>
T* tableEntry(T** table, int32_t count, int32_t index) {
  return index >= 0 && index < count ? table[index] : nullptr;
}

}  // namespace

Factory::Factory(const char* name) {
  // snprintf cuts a long name to 63 characters and always terminates it.
  std::snprintf(name_, sizeof name_, "%s", name != nullptr ? name : "");
}

Factory::~Factory() = default;

SceneFactory::SceneFactory() : Factory("Zant Factory") {}

SceneFactory::~SceneFactory() {
  // The tables come from calloc, so free matches them; the objects they refer to stay alive.
  std::free(shapes_);
  std::free(appearances_);
  std::free(entities_);
}

void SceneFactory::setTextureDefaults(GLenum minFilter, GLenum magFilter, bool mipmap) {
  textureDefaults() = {minFilter, magFilter, mipmap};
}

bool SceneFactory::qualifyName(const char* name, std::string& out) const {
  if (name == nullptr) return false;
  const char* rootName = root != nullptr ? root->getName() : nullptr;
  try {
    // The joined text is complete before it is assigned to out. With a root named "scene", "box"
    // becomes "scene.box".
    out = rootName != nullptr ? std::string(rootName) + "." + name : std::string(name);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Adds to the list behind createdNodes, through which a caller can still find nodes whose slot was
// overwritten.
void SceneFactory::noteCreated(Node* node) {
  try {
    created_.push_back(node);
  } catch (const std::bad_alloc&) {
    // Out of memory: the node is still reachable through its table slot.
  }
}

Shape** SceneFactory::shapeSlot(int32_t index) {
  // The current shape lives outside the table, so -1 works even before allocateShapes. The answer
  // is the slot's address, letting callers replace its content.
  if (index == -1) return &currentShape_;
  return index >= 0 && index < shapeCount_ ? &shapes_[index] : nullptr;
}

Entity** SceneFactory::entitySlot(int32_t index) {
  if (index == -1) return &currentEntity_;
  return index >= 0 && index < entityCount_ ? &entities_[index] : nullptr;
}

bool SceneFactory::addEntityToRoot(Node* node) { return root != nullptr && root->addChild(node); }

bool SceneFactory::addEntityToParent(int32_t parentIndex, Node* node) {
  // Entities are Groups or Objects; only a Group takes children.
  Entity* parent = tableEntry(entities_, entityCount_, parentIndex);
  // The class name is checked before the static_cast below, which is valid only for a real Group.
  // An Object, an empty slot or a bad index answers false.
  if (parent == nullptr || std::strcmp(parent->className(), "Group") != 0) return false;
  return static_cast<Group*>(parent)->addChild(node);
}

// Cameras are accepted and dropped: no node is linked for them.
void SceneFactory::addCameraToRoot(Node*) {}
void SceneFactory::addCameraToParent(int32_t, Node*) {}

bool SceneFactory::addLightToRoot(Node* light) { return addEntityToRoot(light); }
bool SceneFactory::addLightToParent(int32_t parentIndex, Node* light) { return addEntityToParent(parentIndex, light); }

bool SceneFactory::allocateAppearances(int32_t count) { return allocateTable(appearances_, appearanceCount_, count); }
bool SceneFactory::allocateShapes(int32_t count) { return allocateTable(shapes_, shapeCount_, count); }
bool SceneFactory::allocateEntities(int32_t count) { return allocateTable(entities_, entityCount_, count); }

Shape* SceneFactory::getShape(int32_t index) {
  Shape** slot = shapeSlot(index);
  return slot != nullptr ? *slot : nullptr;
}

// The same entity is returned each time, so its values last only until the next setTransform
// changes them.
Entity* SceneFactory::getTransformCarrier() { return &scratchEntity_; }
Node* SceneFactory::getCamera() { return camera_; }
Light* SceneFactory::getLight() { return currentLight_; }

Appearance* SceneFactory::getAppearance(int32_t index) { return tableEntry(appearances_, appearanceCount_, index); }
Appearance* SceneFactory::getDefaultAppearance() { return nullptr; }

Entity* SceneFactory::getEntity(int32_t index) {
  Entity** slot = entitySlot(index);
  return slot != nullptr ? *slot : nullptr;
}

// The shape decides the kind of entity: with one an Object is made, without one a Group. The
// slot's former entity is replaced, not deleted, and if creation fails the slot becomes null.
void SceneFactory::setEntity(int32_t index, const char* name, Shape* shape, const Entity* source,
                             Appearance* appearance) {
  traceHook("Setting entity name: %s\n", name);
  Entity** slot = entitySlot(index);
  if (slot == nullptr) return;
  Entity* entity = nullptr;
  if (shape != nullptr) {
    auto* object = new (std::nothrow) Object(appearance);
    // An Object that refuses its shape is discarded here, before it reaches the slot or the
    // creation list.
    if (object != nullptr && !object->addShape(shape)) {
      delete object;
      object = nullptr;
    }
    entity = object;
  } else {
    // A Group made as the current entity (-1) gets no appearance, even when the caller passes one.
    entity = new (std::nothrow) Group(index != -1 ? appearance : nullptr);
  }
  *slot = entity;
  if (entity == nullptr) return;
  noteCreated(entity);
  if (source != nullptr) {
    float angle = 0.0f, ax = 0.0f, ay = 0.0f, az = 0.0f;
    // getRotation yields the quaternion's stored x, y, z, which is the axis scaled by the sine of
    // half the angle. setRotation normalises it again: 90 degrees about z is stored as z = 0.707
    // and returns to 1.
    source->getRotation(&angle, &ax, &ay, &az);
    const Vec3 p = source->getPosition(), r = source->getReference(), s = source->getScale();
    entity->setPosition(p.x, p.y, p.z);
    entity->setReference(r.x, r.y, r.z);
    entity->setRotation(angle, ax, ay, az);
    entity->setScale(s.x, s.y, s.z);
  }
  std::string qualified;
  // A null name, or no memory for the joined one, leaves the entity unnamed but otherwise
  // complete.
  if (qualifyName(name, qualified)) entity->setName(qualified.c_str());
}

// Creates no camera; all arguments except the name are ignored.
int32_t SceneFactory::setCamera(const char* name, bool, const float*, const float*, const float*, float, float,
                                float) {
  // The first argument, as the producer may use the answer to tell cameras
  // apart; only its low 32 bits fit.
  return int32_t(reinterpret_cast<uintptr_t>(name));
}

void SceneFactory::setMaterial(int32_t index, const char* name, bool, const float ambient[4], const float diffuse[4],
                               float shininess, const float specular[4]) {
  traceHook("Setting material name: %s\n", name);
  // Appearances have no current slot, so -1 is refused here like any other index outside the
  // table.
  if (index < 0 || index >= appearanceCount_) return;
  auto* material = new (std::nothrow) Material;
  // Stored before the null test, so a failed allocation leaves null in the slot rather than the
  // previous appearance. Appearances are not put in the creation list.
  appearances_[index] = material;
  if (material == nullptr) return;
  std::string qualified;
  if (qualifyName(name, qualified)) material->setName(qualified.c_str());
  // A null colour is skipped, leaving the value the Material was constructed with.
  if (ambient) material->setAmbient(ambient[0], ambient[1], ambient[2], ambient[3]);
  if (diffuse) material->setDiffuse(diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
  if (specular) material->setSpecular(specular[0], specular[1], specular[2], specular[3]);
  material->setShininess(shininess);
}

void SceneFactory::setTexture(int32_t index, const char* name, bool, const char* path, const float*, const float*,
                              float, const float*) {
  traceHook("Setting texture name: %s\n", name);
  if (index < 0 || index >= appearanceCount_) return;
  auto* texture = new (std::nothrow) Texture;
  appearances_[index] = texture;
  if (texture == nullptr) return;
  texture->setFiles(path, nullptr);
  std::string qualified;
  if (qualifyName(name, qualified)) texture->setName(qualified.c_str());
  texture->setInternalFormat(GL_RGB);
  texture->setFormat(GL_RGB);
  texture->setEnvMode(GL_MODULATE);
  // The defaults are read at this moment; a later setTextureDefaults affects only textures set
  // after it.
  const TextureDefaults& d = textureDefaults();
  texture->setFilters(d.minFilter, d.magFilter, d.mipmap);
  // Called last, so that the file, formats, environment mode and filters are all set when it runs.
  texture->prepare();
}

void SceneFactory::setPointLight(const char* name, int32_t, bool enabled, const float ambient[4],
                                 const float diffuse[4], const float specular[4], const float position[3]) {
  traceHook("Setting pointlight name: %s\n", name);
  auto* light = position != nullptr ? new (std::nothrow) PLight(position[0], position[1], position[2])
                                    : new (std::nothrow) PLight();
  // Replaces the current light even when allocation failed, so getLight then answers null instead
  // of the preceding light.
  currentLight_ = light;
  if (light == nullptr) return;
  noteCreated(light);
  std::string qualified;
  if (qualifyName(name, qualified)) light->setName(qualified.c_str());
  if (ambient) light->setAmbient(ambient[0], ambient[1], ambient[2], ambient[3]);
  if (diffuse) light->setDiffuse(diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
  if (specular) light->setSpecular(specular[0], specular[1], specular[2], specular[3]);
  light->setLightEnabled(enabled);
}

// Follows the same course as setPointLight, adding direction, cutoff and exponent. A null position
// or direction keeps the constructor's value, but cutoff and exponent are always applied.
void SceneFactory::setSpotLight(const char* name, int32_t, bool enabled, const float ambient[4],
                                const float diffuse[4], const float specular[4], const float position[3],
                                const float direction[3], float exponent, float cutoff) {
  traceHook("Setting spotlight name: %s\n", name);
  auto* light = position != nullptr ? new (std::nothrow) SLight(position[0], position[1], position[2])
                                    : new (std::nothrow) SLight();
  currentLight_ = light;
  if (light == nullptr) return;
  noteCreated(light);
  std::string qualified;
  if (qualifyName(name, qualified)) light->setName(qualified.c_str());
  if (direction) light->setDirection(direction[0], direction[1], direction[2]);
  light->setCutoff(cutoff);
  light->setExponent(exponent);
  if (ambient) light->setAmbient(ambient[0], ambient[1], ambient[2], ambient[3]);
  if (diffuse) light->setDiffuse(diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
  if (specular) light->setSpecular(specular[0], specular[1], specular[2], specular[3]);
  light->setLightEnabled(enabled);
}

// Builds a Mesh with one triangle set and up to three arrays. The slot is cleared first, so after
// unusable input or any failure getShape answers null for this index; the former shape is not
// deleted.
void SceneFactory::createMesh(int32_t index, const void*, int32_t n, const float* positions, const float* normals,
                              int32_t t, const int32_t* triangles, const float* texCoords) {
  Shape** slot = shapeSlot(index);
  if (slot == nullptr) return;
  *slot = nullptr;
  if (t <= 0 || n <= 0 || positions == nullptr || triangles == nullptr) return;
  auto* mesh = new (std::nothrow) Mesh;
  if (mesh == nullptr) return;
  bool ok = true;
  // Adds one array of n elements to the mesh. An array that is incomplete or refused is deleted
  // here and clears ok; one the mesh accepted is left to the mesh.
  auto addArray = [&](int32_t kind, int32_t components, const float* data) {
    auto* array = new (std::nothrow) VertexArray(n, kind, components);
    if (array == nullptr || array->elementCount != n || !array->setData(n, data) || !mesh->addArray(array)) {
      delete array;
      ok = false;
    }
  };
  addArray(kArrayPositions, 3, positions);
  if (normals != nullptr) addArray(kArrayNormals, 3, normals);
  if (texCoords != nullptr) addArray(kArrayTexCoords, 2, texCoords);
  auto* set = new (std::nothrow) TriangleSet(t, n);
  // The capacity is checked as well as the pointer, so triangles are written only when there is
  // room for all 3 * t indexes.
  if (set == nullptr || set->indexCapacity != 3 * t) {
    ok = false;
  } else {
    // A triangle naming a vertex the mesh lacks is refused and stays (0, 0, 0),
    // which draws nothing.
    for (int32_t i = 0; i < t; ++i)
      set->setTriangle(i, uint32_t(triangles[3 * i]), uint32_t(triangles[3 * i + 1]), uint32_t(triangles[3 * i + 2]));
  }
  // The order of the test matters: after an earlier failure the set is never offered to the mesh
  // and still belongs to this function.
  if (ok && mesh->addTriangleSet(set)) {
    *slot = mesh;
    return;
  }
  // Reached only when the mesh did not take the set, so each is deleted separately; set may be
  // null.
  delete set;
  delete mesh;
}

// Makes a Mesh from chosen triangles of the source's first set. Vertex numbers are kept, not
// renumbered, so the new mesh needs the source's arrays unchanged. As in createMesh, the slot
// stays null unless everything succeeds.
void SceneFactory::createSubMesh(int32_t index, const void*, Shape* source, int32_t t,
                                 const uint16_t* triangleNumbers) {
  Shape** slot = shapeSlot(index);
  if (slot == nullptr) return;
  *slot = nullptr;
  if (t <= 0 || source == nullptr || triangleNumbers == nullptr) return;
  // Shapes of this factory are meshes; another kind has no triangle sets.
  if (std::strcmp(source->className(), "Mesh") != 0) return;
  const auto* sourceMesh = static_cast<const Mesh*>(source);
  const TriangleSet* from = sourceMesh->getTriangleSet(0);
  if (from == nullptr) return;
  // All numbers are checked before anything is allocated, so one bad entry rejects the whole
  // request with nothing to clean up.
  for (int32_t i = 0; i < t; ++i)
    if (triangleNumbers[i] >= from->getPrimitiveCount()) return;  // not a triangle of the source
  auto* mesh = new (std::nothrow) Mesh;
  // The vertex limit is the source's full count because the indexes still address its arrays,
  // however few triangles are taken.
  auto* set = new (std::nothrow) TriangleSet(t, source->getVertexCount());
  bool ok = mesh != nullptr && set != nullptr && set->indexCapacity == 3 * t;
  for (int32_t i = 0; ok && i < t; ++i) {
    uint32_t a = 0, b = 0, c = 0;
    // If triangleNumbers[0] is 7 and source triangle 7 is (4, 5, 6), triangle 0 of the new set
    // becomes (4, 5, 6).
    from->getTriangle(triangleNumbers[i], &a, &b, &c);
    set->setTriangle(i, a, b, c);
  }
  if (ok && mesh->addTriangleSet(set)) {
    // The mesh holds the set from here on. Clearing the pointer keeps the cleanup below from
    // deleting it a second time if copying the arrays fails.
    set = nullptr;
    ok = mesh->copyArraysFrom(*source);
  } else {
    ok = false;
  }
  if (ok) {
    *slot = mesh;
    return;
  }
  delete set;
  delete mesh;
}

// Null arguments leave that part as the previous call set it: after a position of (1, 2, 3), a
// call giving only a scale keeps (1, 2, 3). The angle counts only when an axis is given.
void SceneFactory::setTransform(const float reference[3], const float position[3], float angle, const float axis[3],
                                const float scale[3]) {
  if (position) scratchEntity_.setPosition(position[0], position[1], position[2]);
  if (reference) scratchEntity_.setReference(reference[0], reference[1], reference[2]);
  if (axis) scratchEntity_.setRotation(angle, axis[0], axis[1], axis[2]);
  if (scale) scratchEntity_.setScale(scale[0], scale[1], scale[2]);
}
