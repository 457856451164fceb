// Traversal actions: Action, DrawAction and LightAction.
//
// An Action has one enter and one leave operation per node kind (virtual slots
// 0-15 and 16-31, each taking the node, or the appearance or shape, as an
// Item*) and a matrix-stack interface (slots 32-50) that acts on OpenGL's
// current matrix mode; the destructor is the last slot. Results: 0 continue,
// 1 stop the traversal, 2 (from an enter) skip the subtree.
//
// Defaults of the base class: kinds 2, 3 and 8 forward to the entity kind 9;
// kinds 4, 5, 6, 7 and 10 to the node kind 11; kinds 12, 13 and 14 to the item
// kind 15; kind 11 forwards to 15 and answers 0; kind 15 does nothing. Kinds
// 0, 1 and 9 are shared by both concrete actions and live here: 0 does nothing,
// 1 loads a node's matrix reference, 9 applies an entity's transform.
//
// The object passed to a kind's operations is of the class that reports the
// kind (a Group for 3, an Entity for 9, a Light for 10, a Shape for 12, an
// Appearance for 13 and 14, and the carriers of reserved_nodes.h for 0, 1, 5,
// 6 and 7); the operations rely on that, there being no run-time type tests.
//
// DrawAction renders with OpenGL; LightAction is its light pre-pass over a lit
// subtree (kind 0). An action is made for one traversal. A traversal stopped by
// 1 leaves whatever its enters pushed on the OpenGL stacks. Nothing allocates
// per node. All calls need a current OpenGL context on the calling thread.
#pragma once

#include "scene/matrix4.h"

class Item;

class Action {
 public:
  Action() = default;
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  // Calls the enter (leave) slot of the kind; kinds outside 0..15 answer 0.
  int enter(int kind, Item* object);
  int leave(int kind, Item* object);

  virtual int enterLitSubtree(Item* object);
  virtual int enterMatrixRef(Item* object);
  virtual int enterReservedEntity(Item* object);
  virtual int enterGroup(Item* object);
  virtual int enterReservedNode(Item* object);
  virtual int enterCamera(Item* object);
  virtual int enterPlacedLight(Item* object);
  virtual int enterMatrixTransform(Item* object);
  virtual int enterObject(Item* object);
  virtual int enterEntity(Item* object);
  virtual int enterLight(Item* object);
  virtual int enterNode(Item* object);
  virtual int enterShape(Item* object);
  virtual int enterReservedAppearance(Item* object);
  virtual int enterAppearance(Item* object);
  virtual int enterItem(Item* object);

  virtual int leaveLitSubtree(Item* object);
  virtual int leaveMatrixRef(Item* object);
  virtual int leaveReservedEntity(Item* object);
  virtual int leaveGroup(Item* object);
  virtual int leaveReservedNode(Item* object);
  virtual int leaveCamera(Item* object);
  virtual int leavePlacedLight(Item* object);
  virtual int leaveMatrixTransform(Item* object);
  virtual int leaveObject(Item* object);
  virtual int leaveEntity(Item* object);
  virtual int leaveLight(Item* object);
  virtual int leaveNode(Item* object);
  virtual int leaveShape(Item* object);
  virtual int leaveReservedAppearance(Item* object);
  virtual int leaveAppearance(Item* object);
  virtual int leaveItem(Item* object);

  virtual void getModelviewMatrix(Matrix4& out);
  virtual void getProjectionMatrix(Matrix4& out);
  virtual void pushMatrix();
  virtual void popMatrix();
  virtual void loadIdentity();
  virtual void loadMatrix(const float* m);
  virtual void translate(const Vec3& v);
  virtual void translate(float x, float y, float z);
  // Scale about a centre: T(c) S T(-c).
  virtual void scaleAbout(const Vec3& s, const Vec3& c);
  virtual void scaleAbout(float sx, float sy, float sz, float cx, float cy, float cz);
  virtual void scale(const Vec3& s);
  virtual void scale(float x, float y, float z);
  virtual void rotateQuaternionAbout(const Quat& q, const Vec3& c);
  virtual void rotateAbout(float angle, const Vec3& axis, const Vec3& c);
  virtual void rotateAbout(float angle, float ax, float ay, float az, float cx, float cy, float cz);
  // glRotate by acos(w) * kQuatAngleScale degrees about (x, y, z) as stored.
  virtual void rotateQuaternion(const Quat& q);
  virtual void rotate(float angle, const Vec3& axis);
  virtual void rotate(float angle, float x, float y, float z);
  virtual void multMatrix(const float* m);

  virtual ~Action();
};

class LightAction : public Action {
 public:
  // Stops the pre-pass at once (1) when lightingOn is false.
  int enterLitSubtree(Item* object) override;
  // Enables OpenGL lighting when a light was applied below.
  int leaveLitSubtree(Item* object) override;
  // Sets the light's switches from this action's, applies it and notes that
  // a light was applied (not for a light that has no OpenGL light).
  int enterLight(Item* object) override;
  int leaveLight(Item* object) override;

  bool anyLight = false;
  bool lightingOn = true;
  bool ambientOn = true;
  bool diffuseOn = true;
  bool specularOn = true;
};

class DrawAction : public Action {
 public:
  // The pre-pass it runs over lit subtrees; a member, so nothing to allocate.
  // Lit subtree: saves the enable and lighting attributes and the modelview
  // matrix, then runs the light pre-pass over the same node.
  int enterLitSubtree(Item* object) override;
  int leaveLitSubtree(Item* object) override;
  int enterCamera(Item* object) override;
  int leaveCamera(Item* object) override;
  int enterPlacedLight(Item* object) override;
  int leavePlacedLight(Item* object) override;
  int enterMatrixTransform(Item* object) override;
  int leaveMatrixTransform(Item* object) override;
  int enterShape(Item* object) override;
  int enterReservedAppearance(Item* object) override;
  int leaveReservedAppearance(Item* object) override;
  int enterAppearance(Item* object) override;
  int leaveAppearance(Item* object) override;

  LightAction& lightAction() { return lightAction_; }

 private:
  LightAction lightAction_;
};
