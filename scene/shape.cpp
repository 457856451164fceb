#include "scene/shape.h"

const char* Shape::className() const { return "Shape"; }

int Shape::accept(Action& action) {
  action.enter(kKindShape, this);
  return action.leave(kKindShape, this);
}
