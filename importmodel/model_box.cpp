/*
 * Measures the axis-aligned box around the Objects under a node and derives from it a scale that
 * brings the model to a wanted extent. The walk descends through Groups and puts each Object's
 * vertices through the matrices from the root down to it. Coordinates therefore include the root's
 * own transform but nothing above it. The scale falls back to 1 when there is no usable size.
 */
#include "importmodel/model_box.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "scene/group.h"
#include "scene/matrix4.h"
#include "scene/shape.h"
#include "scene/vertex_array.h"

namespace {

// The transforms from node up to and including root, as one matrix.
Matrix4 frameIn(const Node& root, const Node& node) {
  std::vector<const Entity*> chain;
  for (const Node* n = &node; n != nullptr; n = n->getParent()) {
    chain.push_back(static_cast<const Entity*>(n));
    if (n == &root) break;
  }
  Matrix4 m;
  m.identity();
  // The chain was gathered from node up to root, so it is read backwards to multiply the root's
  // matrix first and the node's last.
  for (size_t i = chain.size(); i-- > 0;)
    if (chain[i]->transformBits != 0) m.multiply(chain[i]->localMatrix);
  return m;
}

bool isNamed(const Node& n, const char* name) { return std::strcmp(n.className(), name) == 0; }

}  // namespace

bool modelBox(const Node& root, float min[3], float max[3]) {
  // Inverted bounds let the first finite vertex set both ends.
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (isNamed(*node, "Group")) {
      for (const PtrList::Cell* c = static_cast<const Group*>(node)->children().nodes().begin(); c != nullptr;
           c = c->next)
        stack.push_back(static_cast<const Node*>(c->value));
      continue;
    }
    if (!isNamed(*node, "Object")) continue;
    const Matrix4 m = frameIn(root, *node);
    for (const PtrList::Cell* c = static_cast<const Object*>(node)->shapeUses().begin(); c != nullptr; c = c->next) {
      const auto* use = static_cast<const Object::ShapeUse*>(c->value);
      const VertexArray* positions = use->shape != nullptr ? use->shape->findArray(kArrayPositions) : nullptr;
      if (positions == nullptr || positions->componentCount != 3) continue;
      for (int32_t i = 0; i < positions->elementCount; ++i) {
        const float* p = positions->element(i);
        float w[3];
        for (int r = 0; r < 3; ++r) w[r] = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
        // One NaN or infinite vertex is dropped whole, so it cannot stretch the box.
        if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2])) continue;
        for (int r = 0; r < 3; ++r) {
          lo[r] = std::fmin(lo[r], w[r]);
          hi[r] = std::fmax(hi[r], w[r]);
        }
        any = true;
      }
    }
  }
  // With no finite vertex, min and max stay unwritten.
  if (!any) return false;
  for (int r = 0; r < 3; ++r) min[r] = lo[r], max[r] = hi[r];
  return true;
}

float fitScale(const Node& root, float extent) {
  float lo[3], hi[3];
  if (!modelBox(root, lo, hi)) return 1.0f;
  // The larger of the x and z sizes decides: a 4 by 10 by 2 box with extent 8 gives 8 / 4 = 2,
  // whatever its height. Height (y) counts only when both others are zero.
  float size = std::fmax(hi[0] - lo[0], hi[2] - lo[2]);
  if (!(size > 0.0f)) size = hi[1] - lo[1];
  if (!(size > 0.0f) || !std::isfinite(size)) return 1.0f;
  const float s = extent / size;
  return std::isfinite(s) && s > 0.0f ? s : 1.0f;
}
