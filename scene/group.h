// Group and Object: the entities a loaded model is built from.
//
// Group   an Entity with an owning child list (NodeList): deleting the group
//         deletes its children. Reports node kind 3; both actions reach the
//         entity transform (kind 9) from it by default. Its transform places
//         the children's bounding volumes.
// Object  an Entity drawing one or more shared Shapes. Each use of a shape
//         holds one useCount of it and its own bounding-volume handle, fitted
//         to the shape's positions and placed by the object's matrix, so one
//         shape can be used by several objects. Reports node kind 8.
//
// accept (both): a disabled node answers 0; enter of its kind (1 stops, 2
// prunes); the appearance's enter kind 14; the children (Group) or each
// shape's accept (Object, answers ignored); the appearance's leave kind 14
// (also when a child stopped); then the answer of its leave, unless a child
// answered 1 (stop) or 2 (answer 0).
#pragma once

#include <cstdint>

#include "common/ptr_list.h"
#include "scene/entity.h"

class Shape;

class Group : public Entity {
 public:
  explicit Group(Appearance* appearance = nullptr);
  const char* className() const override;
  ~Group() override;
  // "Group{" entity part ";" each child's text followed by "," "}".
  bool write(TextSink& sink) const override;
  int accept(Action& action) override;
  // Passes localMatrix (or none when no bit is set) to the children's volumes.
  void transformChanged() override;

  // Takes ownership of node as the last child and links its bounding volume
  // under the group's. Refuses (false, nothing changed, caller keeps node)
  // null, a node that already has a parent, the group itself or one of its
  // ancestors.
  bool addChild(Node* node);

  const NodeList& children() const { return children_; }

 private:
  NodeList children_;
};

class Object : public Entity {
 public:
  struct ShapeUse {
    Shape* shape;
    int32_t bound;
  };

  explicit Object(Appearance* appearance = nullptr);
  const char* className() const override;
  // Releases each shape use (deleting shapes no one else holds) and its handle.
  ~Object() override;
  // "Object{" entity part ";" each shape's text followed by "," "}".
  bool write(TextSink& sink) const override;
  int accept(Action& action) override;
  // Places each use's volume by localMatrix (or none).
  void transformChanged() override;

  // Takes one use of shape with a fresh volume fitted to it. False (shape
  // untouched) for null or when the record cannot be allocated.
  bool addShape(Shape* shape);

  const PtrList& shapeUses() const { return uses_; }  // of ShapeUse*

 private:
  PtrList uses_;
};
