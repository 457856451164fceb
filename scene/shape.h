// Shape: the abstract geometry component drawn by objects (kind 12).
//
// This header fixes the virtual slots that the actions and objects call; the
// geometry layer (vertex arrays, Mesh) derives from it. Slots after
// Component's className, destructor and write (abstract here):
// computeBounds, accept, getVertexCount, typeCode, getPrimitiveCount,
// drawShape. drawShape answers a traversal result (0 to continue).
#pragma once

#include <cstdint>

#include "scene/item.h"

class Shape : public Component {
 public:
  const char* className() const override;
  bool write(TextSink& sink) const override = 0;
  // Fits the bounding volume of the handle to the shape's positions; false
  // when the shape has none.
  virtual bool computeBounds(int32_t handle) = 0;
  // Enter kind 12 (its result ignored), then the answer of leave kind 12.
  virtual int accept(Action& action);
  virtual int getVertexCount() const = 0;
  virtual int typeCode() const = 0;
  virtual int getPrimitiveCount() const = 0;
  virtual int drawShape() = 0;
};
