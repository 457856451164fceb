// Regression: an appearance held by a static object made before the
// appearance registry is destroyed after the registry's exit-time teardown.
// It used to write into the registry's freed array; the sanitizers catch that.
#include <cstdio>

#include "scene/appearance.h"
#include "scene/group.h"
#include "scene/material.h"

namespace {

// Constructed before main, so destroyed after everything main made first.
struct KeptUntilExit {
  Group* model = nullptr;
  ~KeptUntilExit() { delete model; }
} kept;

}  // namespace

int main() {
  kept.model = new Group(new Material);
  kept.model->addChild(new Object(new Material));
  if (kept.model->getAppearance()->registryIndex != 1) {
    std::fprintf(stderr, "expected the first registry slot\n");
    return 1;
  }
  return 0;
}
