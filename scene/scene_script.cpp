#include "scene/scene_script.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "scene/appearance.h"
#include "scene/group.h"
#include "scene/text_sink.h"

namespace {

// Entities are the only nodes with appearances; of them only groups have
// children. className is the type test the scene graph allows.
void collect(const Node& node, std::vector<const Appearance*>& out) {
  const char* kind = node.className();
  const bool group = std::strcmp(kind, "Group") == 0;
  if (group || std::strcmp(kind, "Object") == 0 || std::strcmp(kind, "Entity") == 0) {
    const Appearance* a = static_cast<const Entity&>(node).getAppearance();
    if (a != nullptr && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  if (!group) return;
  for (PtrList::Cell* c = static_cast<const Group&>(node).children().nodes().begin(); c != nullptr; c = c->next)
    collect(*static_cast<const Node*>(c->value), out);
}

}  // namespace

bool writeSceneScript(const Node& root, TextSink& sink) {
  std::vector<const Appearance*> used;
  collect(root, used);
  std::sort(used.begin(), used.end(),
            [](const Appearance* a, const Appearance* b) { return a->registryIndex < b->registryIndex; });
  bool ok = sink.print("appearances = {}\n");
  for (const Appearance* a : used) {
    ok = sink.print("appearances[%d] = ", a->registryIndex + 1) && ok;
    a->write(sink);
    ok = sink.print("\n") && ok;
  }
  ok = sink.print("return ") && ok;
  root.write(sink);
  return sink.print("\n") && ok;
}
