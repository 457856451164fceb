// In-memory model of a 3D Studio (.3ds) file, as filled by load3ds.
//
// Coordinates: after loading, mesh vertices of an object with a local frame
// (chunk 0x4160) are in that frame, scaled by masterScale and turned from the
// file's Z-up axes to Y-up axes, (x, y, z) -> (x, z, -y). Lights, cameras,
// pivots and position keys are turned the same way; scale keys become (x, z, y).
// Rotation-key angles are degrees; every other angle is as the file gives it.
//
// Ownership: the Model3ds owns every record and array in it. Records live in
// std::vectors, so release3ds (or the destructor) frees everything; the count
// fields always equal the sizes of their vectors. Addresses of records are
// stable from the end of load3ds until the model is released or reloaded.
// Object3ds and Material3ds begin with their name, so the address of a record
// is also the address of its name.
//
// Counts and indices: faces hold 32-bit vertex indices below pointCount;
// groupFaces hold face numbers below faceCount; materialIndex indexes
// materials; objectIndex indexes objects (or is -1).
#pragma once

#include <cstdint>
#include <vector>

struct Key3ds {
  uint32_t frame = 0;
  uint16_t keyFlags = 0;
  // Position: x, y, z. Rotation: angle (degrees), axis x, y, z. Scale: x, y, z.
  // Colour: r, g, b. Field of view, roll, hotspot, falloff: values[0].
  float values[4] = {0, 0, 0, 0};
};

struct Track3ds {
  uint16_t trackFlags = 0;
  uint32_t reserved[2] = {0, 0};
  uint32_t keyCount = 0;
  std::vector<Key3ds> keys;  // keyCount keys
};

struct FaceGroup3ds {
  int32_t materialIndex = 0;
  uint16_t groupFaceCount = 0;
  std::vector<uint16_t> groupFaces;  // groupFaceCount face numbers
};

struct Light3ds {
  bool lightOff = false;
  float position[3] = {0, 0, 0};
  float color[3] = {0, 0, 0};
  float lightMultiplier = 0;
  float spotTarget[3] = {0, 0, 0};
  float hotspot = 0;
  float falloff = 0;
  int32_t buildCount = 0;
};

struct Camera3ds {
  float position[3] = {0, 0, 0};
  float target[3] = {0, 0, 0};
  float bank = 0;
  float lens = 0;
  float nearRange = 0;
  float farRange = 0;
  float up[3] = {0, 0, 0};
  float fieldOfView = 0;
  float roll = 0;
  int32_t buildCount = 0;
};

struct Object3ds {
  char objectName[256] = {};

  // After loading, pointCount is the vertex count after the smoothing split
  // (it can exceed 65535, hence 32 bits) and texCoordCount equals it when the
  // object has texture coordinates, 0 otherwise. The counts as the file gave
  // them are kept in pointCountAsRead and texCoordCountAsRead.
  uint32_t pointCount = 0;
  uint16_t faceCount = 0;
  uint32_t texCoordCount = 0;
  uint32_t faceGroupCount = 0;
  uint16_t pointCountAsRead = 0;
  uint16_t texCoordCountAsRead = 0;

  float localFrame[16] = {};         // row-major, file coordinates
  float inverseLocalFrame[16] = {};
  float mirrorSign = 0;              // 1 or -1 once vertices were moved to the frame, else 0

  std::vector<float> positions;      // pointCount * 3
  std::vector<float> vertexNormals;  // pointCount * 3, unit length or zero
  std::vector<float> texCoords;      // texCoordCount * 2 (u, v)
  std::vector<int32_t> faces;        // faceCount * 3 vertex indices

  bool hasSmoothing = false;
  std::vector<uint32_t> smoothingGroups;  // faceCount masks (0 until chunk 0x4150)

  std::vector<FaceGroup3ds> faceGroups;  // faceGroupCount

  Light3ds light;
  Camera3ds camera;
};

struct Material3ds {
  char materialName[255] = {};
  char textureFile[255] = {};
  bool hasTexture = false;
  // A material without colour, shininess or opacity chunks keeps OpenGL's
  // material defaults: ambient 0.2, diffuse 0.8, specular 0, shininess 0.
  float ambient[3] = {0.2f, 0.2f, 0.2f};
  float diffuse[3] = {0.8f, 0.8f, 0.8f};
  float specular[3] = {0.0f, 0.0f, 0.0f};
  float shininess = 0;          // file percentage * 1.28 (0 to 128)
  float shininessStrength = 0;  // file percentage
  float opacity = 1;            // 1 - transparency percentage * 0.01
  bool twoSided = false;
};

enum Track3dsKind {
  kTrackPosition,
  kTrackRotation,
  kTrackScale,
  kTrackFieldOfView,
  kTrackRoll,
  kTrackColor,
  kTrackHotspot,
  kTrackFalloff,
  kTrackKindCount
};

struct Node3ds {
  uint32_t nodeType = 0;  // tag chunk ID, 0xB002 to 0xB007
  uint16_t nodeId = 0;
  int32_t objectIndex = 0;
  char nodeName[256] = {};
  uint16_t nodeFlags1 = 0;
  uint16_t nodeFlags2 = 0;
  uint16_t parentId = 0;  // 0xFFFF: no parent
  char instanceName[256] = {};
  float pivot[3] = {0, 0, 0};
  Track3ds tracks[kTrackKindCount];  // indexed by Track3dsKind

  Track3ds& positionTrack() { return tracks[kTrackPosition]; }
  Track3ds& rotationTrack() { return tracks[kTrackRotation]; }
  Track3ds& scaleTrack() { return tracks[kTrackScale]; }
  const Track3ds& positionTrack() const { return tracks[kTrackPosition]; }
  const Track3ds& rotationTrack() const { return tracks[kTrackRotation]; }
  const Track3ds& scaleTrack() const { return tracks[kTrackScale]; }
};

struct Model3ds {
  uint32_t version = 0;      // chunk 0x0002, 0 when absent
  uint32_t meshVersion = 0;  // chunk 0x3D3E, 0 when absent
  float masterScale = 1;     // chunk 0x0100; 1 when absent (0 would collapse every vertex)
  int32_t objectCount = 0;
  int32_t materialCount = 0;
  int32_t nodeCount = 0;
  std::vector<Object3ds> objects;  // file order, sorted by name at chunk 0xB000
  std::vector<Material3ds> materials;
  std::vector<Node3ds> nodes;
};

// Frees every record and array and sets the counts to 0; the model can be
// loaded again afterwards.
void release3ds(Model3ds& model);

// Binary search over the objects (sorted by name, byte-wise unsigned) for
// `name`; answers its index or -1. With several objects of that name, one of them.
int32_t findObjectByName(const Model3ds& model, const char* name);

// Splits each object's vertices so that a vertex is shared only by faces whose
// smoothing masks share a bit (every corner after a vertex's first use gets its
// own vertex when the object has no smoothing groups). Positions and texture
// coordinates are copied to the new vertices; faces are renumbered.
// Precondition: every face corner is below pointCount (load3ds ensures it).
void splitBySmoothingGroups(Model3ds& model);

// Per-vertex normals: the mean of the unnormalised face vectors (b - a) x (c - a)
// of the faces using the vertex, scaled to unit length. A vertex no face uses,
// or whose face vectors cancel, gets a zero normal. With mirrorSign -1 corners
// 1 and 2 of every face are exchanged after its face vector has been formed.
void computeVertexNormals(Model3ds& model);
