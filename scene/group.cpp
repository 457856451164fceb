/*
 * Ties children and shape uses to an entity, places their bounding volumes by its matrix, and
 * carries actions and text output through them. Adding a child or a shape attaches its volume
 * under the entity's own, and transformChanged hands the matrix to those already held. accept
 * visits the contents between the appearance's enter and leave. A Group deletes its children,
 * while an Object only gives back its counted use of each shape.
 */
#include "scene/group.h"

#include <new>

#include "scene/appearance.h"
#include "scene/bounds.h"
#include "scene/shape.h"
#include "scene/text_sink.h"

Group::Group(Appearance* a) : Entity(a) {}

// The child list deletes the children, then Entity releases the appearance.
Group::~Group() = default;

const char* Group::className() const { return "Group"; }

bool Group::addChild(Node* node) {
  if (!children_.add(node, this)) return false;
  bounds_attach(bound, node->bound);
  // A node added after the transform was set needs the matrix here, because transformChanged
  // reaches only children already in the list.
  bounds_set_transform(node->bound, transformBits != 0 ? localMatrix.data() : nullptr);
  return true;
}

void Group::transformChanged() { children_.setChildTransforms(transformBits != 0 ? localMatrix.data() : nullptr); }

int Group::accept(Action& action) {
  if (!enabled) return kContinue;
  const int r = action.enter(kKindGroup, this);
  if (r == kStop) return kStop;
  // Answered as 0, not 2: the parent's acceptAll ends its walk on a 2 and would skip the later
  // siblings.
  if (r == kPrune) return kContinue;
  if (appearance != nullptr) action.enter(kKindAppearance, appearance);
  const int c = children_.acceptAll(action);
  if (appearance != nullptr) action.leave(kKindAppearance, appearance);
  if (c == kStop) return kStop;
  if (c == kPrune) return kContinue;
  return action.leave(kKindGroup, this);
}

bool Group::write(TextSink& sink) const {
  bool ok = sink.print("Group{");
  // The call stands left of && so that it still runs after an earlier refusal; swapped, the
  // remaining text would be dropped.
  ok = writeEntityPart(sink) && ok;
  ok = sink.print(";") && ok;
  children_.writeAll(sink);
  return sink.print("}") && ok;
}

Object::Object(Appearance* a) : Entity(a) {}

Object::~Object() {
  // Deleting a record leaves its cell intact, so c->next stays readable until clear.
  for (PtrList::Cell* c = uses_.begin(); c != nullptr; c = c->next) {
    auto* use = static_cast<ShapeUse*>(c->value);
    Component::releaseUse(use->shape);
    bounds_destroy(use->bound);
    delete use;
  }
  uses_.clear();
}

const char* Object::className() const { return "Object"; }

bool Object::addShape(Shape* shape) {
  if (shape == nullptr) return false;
  // The steps that can fail come first. The shape's count and the volume are touched only once the
  // record is in the list, so a failure has just the record to undo.
  auto* use = new (std::nothrow) ShapeUse{shape, -1};
  if (use == nullptr) return false;
  try {
    uses_.append(use);
  } catch (const std::bad_alloc&) {
    delete use;
    return false;
  }
  use->bound = bounds_create(kBoundsBox);
  shape->addUse();
  shape->computeBounds(use->bound);
  bounds_attach(bound, use->bound);
  if (transformBits != 0) bounds_set_transform(use->bound, localMatrix.data());
  return true;
}

void Object::transformChanged() {
  for (PtrList::Cell* c = uses_.begin(); c != nullptr; c = c->next)
    bounds_set_transform(static_cast<ShapeUse*>(c->value)->bound, transformBits != 0 ? localMatrix.data() : nullptr);
}

int Object::accept(Action& action) {
  if (!enabled) return kContinue;
  const int r = action.enter(kKindObject, this);
  if (r == kStop) return kStop;
  if (r == kPrune) return kContinue;
  if (appearance != nullptr) action.enter(kKindAppearance, appearance);
  for (PtrList::Cell* c = uses_.begin(); c != nullptr; c = c->next)
    static_cast<ShapeUse*>(c->value)->shape->accept(action);
  if (appearance != nullptr) action.leave(kKindAppearance, appearance);
  return action.leave(kKindObject, this);
}

bool Object::write(TextSink& sink) const {
  bool ok = sink.print("Object{");
  ok = writeEntityPart(sink) && ok;
  ok = sink.print(";") && ok;
  for (PtrList::Cell* c = uses_.begin(); c != nullptr; c = c->next) {
    static_cast<const ShapeUse*>(c->value)->shape->write(sink);
    sink.print(",");
  }
  return sink.print("}") && ok;
}
