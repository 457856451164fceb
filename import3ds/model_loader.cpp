#include "import3ds/convert3ds.h"
#include "import3ds/model_loader.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <new>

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

}  // namespace

Group* loadModel(const char* modelName, const char* path, const char* textureDirectory, bool skipLightsAndCameras) {
  Group* root = new (std::nothrow) Group();
  if (root == nullptr) return nullptr;
  root->setName(modelName);
  std::fprintf(stderr, "Loading model %s\n", path);
  SceneFactory factory;
  factory.setLoadLights(!skipLightsAndCameras);
  factory.setLoadCameras(!skipLightsAndCameras);
  factory.setRoot(root);
  const bool ok = convert3ds(factory, path, textureDirectory);
  if (!ok) std::fprintf(stderr, "Error loading model file %s.\n", path);
  deleteUnlinked(factory, root);
  if (!ok) {
    delete root;
    return nullptr;
  }
  return root;
}
