#include "import3ds/convert3ds.h"
#include "import3ds/model_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "importmodel/assimp_model.h"

#include "scene/appearance.h"
#include "scene/factory.h"
#include "scene/group.h"
#include "scene/shape.h"

namespace {

// A component that no holder took stays at use count 0: one use taken and
// released deletes it.
void deleteIfUnused(Component* c) {
  if (c == nullptr || c->useCount != 0) return;
  c->addUse();
  Component::releaseUse(c);
}

// Components nobody holds go first: unlinked entities release their own
// uses when they are deleted, which may delete what they held. Then every node
// the factory made that has no parent heads a subtree that no one owns: all
// of them are found before any is deleted, since deleting one deletes the
// nodes under it, which must not be looked at afterwards.
void deleteUnlinked(SceneFactory& factory, Group* root) {
  for (int32_t i = 0; i < factory.shapeCount(); ++i) deleteIfUnused(factory.getShape(i));
  deleteIfUnused(factory.getShape(-1));
  for (int32_t i = 0; i < factory.appearanceCount(); ++i) deleteIfUnused(factory.getAppearance(i));
  std::vector<Node*> unowned;
  for (Node* n : factory.createdNodes())
    if (n != root && n->getParent() == nullptr && std::find(unowned.begin(), unowned.end(), n) == unowned.end())
      unowned.push_back(n);
  for (Node* n : unowned) delete n;
}

bool endsWith3ds(const char* path) {
  const size_t n = std::strlen(path);
  if (n < 4) return false;
  const char* e = path + n - 4;
  return e[0] == '.' && (e[1] == '3') && (e[2] == 'd' || e[2] == 'D') && (e[3] == 's' || e[3] == 'S');
}

// A root named modelName, the model at path built under it through a scene
// factory by `convert` (false: refused, after its own message), and what
// the factory made but did not link deleted. Null when refused.
template <typename Convert>
Group* buildModel(const char* modelName, const char* path, bool skipLightsAndCameras, Convert convert) {
  Group* root = new (std::nothrow) Group();
  if (root == nullptr) return nullptr;
  root->setName(modelName);
  std::fprintf(stderr, "Loading model %s\n", path);
  SceneFactory factory;
  factory.setLoadLights(!skipLightsAndCameras);
  factory.setLoadCameras(!skipLightsAndCameras);
  factory.setRoot(root);
  const bool ok = convert(factory);
  deleteUnlinked(factory, root);
  if (!ok) {
    delete root;
    return nullptr;
  }
  return root;
}

}  // namespace

bool isModel3ds(const char* path) {
  if (path == nullptr) return false;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return endsWith3ds(path);
  uint8_t head[6] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const uint32_t length = uint32_t(head[2]) | uint32_t(head[3]) << 8 | uint32_t(head[4]) << 16 | uint32_t(head[5]) << 24;
  if (got == sizeof head && head[0] == 0x4D && head[1] == 0x4D && length >= 6) return true;
  return endsWith3ds(path);
}

Group* loadModelFile(const char* modelName, const char* path, const char* textureDirectory, bool skipLightsAndCameras) {
  if (isModel3ds(path)) return loadModel(modelName, path, textureDirectory, skipLightsAndCameras);
  return buildModel(modelName, path, skipLightsAndCameras, [&](SceneFactory& factory) {
    std::string reason;
    const bool ok = convertAssimpModel(factory, path, &reason);
    if (!ok) std::fprintf(stderr, "Cannot load model %s: %s\n", path, reason.c_str());
    return ok;
  });
}

Group* loadModel(const char* modelName, const char* path, const char* textureDirectory, bool skipLightsAndCameras) {
  return buildModel(modelName, path, skipLightsAndCameras, [&](SceneFactory& factory) {
    const bool ok = convert3ds(factory, path, textureDirectory);
    if (!ok) std::fprintf(stderr, "Error loading model file %s.\n", path);
    return ok;
  });
}
