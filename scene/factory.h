// Factory and SceneFactory: the builder half of model loading.
//
// A producer (the 3DS conversion, convert3ds) reads a model file and calls the
// operations of an abstract Factory, numbering everything itself: appearances,
// shapes and entities are addressed by index into tables it allocates first
// (allocate*), index -1 addressing the current entity or shape instead.
// SceneFactory builds scene-graph objects (Group, Object, Mesh, Material,
// Texture, PLight, SLight) and keeps them in its tables until the producer
// links them under the root or a parent (add*). The tables only refer: the
// factory deletes none of the objects, linked or not; createdNodes lists every
// entity and light it made, so that its caller can delete what stayed unlinked.
//
// Arguments: colours are 4 floats (r, g, b, a), points and vectors 3 floats,
// angles degrees. Where the producer passes one of its records the factory
// reads only the name the record begins with (a NUL-terminated text) or
// nothing. Flag arguments are accepted and ignored.
//
// Failure: a table index outside 0..count-1 (other than -1 where allowed)
// answers null or false and changes nothing; allocation failure answers false.
// Nothing throws.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scene/entity.h"

class Appearance;
class Group;
class Light;
class Node;
class Shape;

class Factory {
 public:
  explicit Factory(const char* name);
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;
  virtual ~Factory();

  // Operations in slot order (slot 0 is the destructor).
  virtual bool addEntityToRoot(Node* node) = 0;                                 // 1
  virtual bool addEntityToParent(int32_t parentIndex, Node* node) = 0;          // 2
  virtual void addCameraToRoot(Node* camera) = 0;                               // 3
  virtual void addCameraToParent(int32_t parentIndex, Node* camera) = 0;        // 4
  virtual bool addLightToRoot(Node* light) = 0;                                 // 5
  virtual bool addLightToParent(int32_t parentIndex, Node* light) = 0;          // 6
  virtual bool allocateAppearances(int32_t count) = 0;                          // 7
  virtual bool allocateShapes(int32_t count) = 0;                               // 8
  virtual bool allocateEntities(int32_t count) = 0;                             // 9
  virtual Shape* getShape(int32_t index) = 0;                                   // 10
  virtual Entity* getTransformCarrier() = 0;                                    // 11
  virtual Node* getCamera() = 0;                                                // 12
  virtual Light* getLight() = 0;                                                // 13
  virtual Appearance* getAppearance(int32_t index) = 0;                         // 14
  virtual Appearance* getDefaultAppearance() = 0;                               // 15
  virtual Entity* getEntity(int32_t index) = 0;                                 // 16
  virtual void setEntity(int32_t index, const char* name, Shape* shape, const Entity* transformSource,
                         Appearance* appearance) = 0;                           // 17
  virtual int32_t setCamera(const char* name, bool first, const float position[3], const float target[3],
                            const float up[3], float fieldOfView, float nearRange, float farRange) = 0;  // 18
  virtual void setMaterial(int32_t index, const char* name, bool flag, const float ambient[4],
                           const float diffuse[4], float shininess, const float specular[4]) = 0;  // 19
  virtual void setTexture(int32_t index, const char* name, bool flag, const char* path, const float ambient[4],
                          const float diffuse[4], float shininess, const float specular[4]) = 0;  // 20
  virtual void setPointLight(const char* name, int32_t flag, bool enabled, const float ambient[4],
                             const float diffuse[4], const float specular[4], const float position[3]) = 0;  // 21
  virtual void setSpotLight(const char* name, int32_t flag, bool enabled, const float ambient[4],
                            const float diffuse[4], const float specular[4], const float position[3],
                            const float direction[3], float exponent, float cutoff) = 0;  // 22
  // triangleNumbers: triangleCount entries, each a triangle of the source's
  // first triangle set.
  virtual void createSubMesh(int32_t index, const void* record, Shape* source, int32_t triangleCount,
                             const uint16_t* triangleNumbers) = 0;  // 23
  // positions and normals: vertexCount * 3 floats (normals may be null);
  // texCoords: vertexCount * 2 floats or null; triangles: triangleCount * 3
  // vertex numbers.
  virtual void createMesh(int32_t index, const void* record, int32_t vertexCount, const float* positions,
                          const float* normals, int32_t triangleCount, const int32_t* triangles,
                          const float* texCoords) = 0;  // 24
  virtual void setTransform(const float reference[3], const float position[3], float angle, const float axis[3],
                            const float scale[3]) = 0;  // 25

  void setLoadLights(bool on) { loadLights = on; }
  void setLoadCameras(bool on) { loadCameras = on; }
  const char* factoryName() const { return name_; }

  bool loadLights = true;
  bool loadCameras = true;

 private:
  char name_[64];
};

class SceneFactory : public Factory {
 public:
  // Named "Zant Factory".
  SceneFactory();
  // Frees the tables (not what they refer to).
  ~SceneFactory() override;

  bool addEntityToRoot(Node* node) override;
  bool addEntityToParent(int32_t parentIndex, Node* node) override;
  void addCameraToRoot(Node* camera) override;
  void addCameraToParent(int32_t parentIndex, Node* camera) override;
  bool addLightToRoot(Node* light) override;
  bool addLightToParent(int32_t parentIndex, Node* light) override;
  bool allocateAppearances(int32_t count) override;
  bool allocateShapes(int32_t count) override;
  bool allocateEntities(int32_t count) override;
  Shape* getShape(int32_t index) override;
  Entity* getTransformCarrier() override;
  Node* getCamera() override;
  Light* getLight() override;
  Appearance* getAppearance(int32_t index) override;
  Appearance* getDefaultAppearance() override;
  Entity* getEntity(int32_t index) override;
  void setEntity(int32_t index, const char* name, Shape* shape, const Entity* transformSource,
                 Appearance* appearance) override;
  int32_t setCamera(const char* name, bool first, const float position[3], const float target[3],
                    const float up[3], float fieldOfView, float nearRange, float farRange) override;
  void setMaterial(int32_t index, const char* name, bool flag, const float ambient[4], const float diffuse[4],
                   float shininess, const float specular[4]) override;
  void setTexture(int32_t index, const char* name, bool flag, const char* path, const float ambient[4],
                  const float diffuse[4], float shininess, const float specular[4]) override;
  void setPointLight(const char* name, int32_t flag, bool enabled, const float ambient[4], const float diffuse[4],
                     const float specular[4], const float position[3]) override;
  void setSpotLight(const char* name, int32_t flag, bool enabled, const float ambient[4], const float diffuse[4],
                    const float specular[4], const float position[3], const float direction[3], float exponent,
                    float cutoff) override;
  void createSubMesh(int32_t index, const void* record, Shape* source, int32_t triangleCount,
                     const uint16_t* triangleNumbers) override;
  void createMesh(int32_t index, const void* record, int32_t vertexCount, const float* positions,
                  const float* normals, int32_t triangleCount, const int32_t* triangles,
                  const float* texCoords) override;
  void setTransform(const float reference[3], const float position[3], float angle, const float axis[3],
                    const float scale[3]) override;

  // The group that receives top-level nodes (not owned).
  void setRoot(Group* group) { root = group; }
  Group* getRoot() const { return root; }

  // "<root name>.<name>" when the root is named, name otherwise; false (out
  // untouched) for a null name.
  bool qualifyName(const char* name, std::string& out) const;

  int32_t appearanceCount() const { return appearanceCount_; }
  int32_t shapeCount() const { return shapeCount_; }
  int32_t entityCount() const { return entityCount_; }
  // Every entity and light made so far, in order (not owned; they belong to
  // whoever they were linked to, or to the caller while unlinked).
  const std::vector<Node*>& createdNodes() const { return created_; }

  // Process-wide filters used by setTexture (GL_NEAREST, GL_NEAREST, false at start).
  static void setTextureDefaults(GLenum minFilter, GLenum magFilter, bool mipmap);

 private:
  // Where index addresses a shape or entity slot: the table entry, the
  // current one for -1, null for anything else.
  Shape** shapeSlot(int32_t index);
  Entity** entitySlot(int32_t index);

  Group* root = nullptr;
  Shape** shapes_ = nullptr;
  Appearance** appearances_ = nullptr;
  Entity** entities_ = nullptr;
  int32_t shapeCount_ = 0;
  int32_t appearanceCount_ = 0;
  int32_t entityCount_ = 0;
  Node* camera_ = nullptr;
  Entity scratchEntity_;
  Light* currentLight_ = nullptr;
  Entity* currentEntity_ = nullptr;
  Shape* currentShape_ = nullptr;
  std::vector<Node*> created_;
  void noteCreated(Node* node);
};
