/*
 * Turns a scene traversal into fixed-function OpenGL calls. The traversal hands in a node's kind,
 * a switch picks the virtual operation for it, and specific kinds fall back to more general ones
 * unless a subclass overrides them. State travels down the tree on OpenGL's own matrix and
 * attribute stacks, so what an enter pushes its matching leave must pop. For a lit subtree,
 * DrawAction first sends its LightAction over the same node to set up the lights, then draws with
 * them in effect.
 */
#include "scene/action.h"

#include <GL/gl.h>

#include <cmath>

#include "scene/appearance.h"
#include "scene/entity.h"
#include "scene/light.h"
#include "scene/reserved_nodes.h"
#include "scene/shape.h"

Action::~Action() = default;

// The switch ends in a virtual call, so a subclass changes a kind by overriding its operation. The
// operations downcast with static_cast, so a kind that does not match the object's class is
// undefined behaviour.
int Action::enter(int kind, Item* o) {
  switch (kind) {
    case kKindLitSubtree: return enterLitSubtree(o);
    case kKindMatrixRef: return enterMatrixRef(o);
    case kKindReservedEntity: return enterReservedEntity(o);
    case kKindGroup: return enterGroup(o);
    case kKindReservedNode: return enterReservedNode(o);
    case kKindCamera: return enterCamera(o);
    case kKindPlacedLight: return enterPlacedLight(o);
    case kKindMatrixTransform: return enterMatrixTransform(o);
    case kKindObject: return enterObject(o);
    case kKindEntity: return enterEntity(o);
    case kKindLight: return enterLight(o);
    case kKindNode: return enterNode(o);
    case kKindShape: return enterShape(o);
    case kKindReservedAppearance: return enterReservedAppearance(o);
    case kKindAppearance: return enterAppearance(o);
    case kKindItem: return enterItem(o);
    default: return kContinue;
  }
}

int Action::leave(int kind, Item* o) {
  switch (kind) {
    case kKindLitSubtree: return leaveLitSubtree(o);
    case kKindMatrixRef: return leaveMatrixRef(o);
    case kKindReservedEntity: return leaveReservedEntity(o);
    case kKindGroup: return leaveGroup(o);
    case kKindReservedNode: return leaveReservedNode(o);
    case kKindCamera: return leaveCamera(o);
    case kKindPlacedLight: return leavePlacedLight(o);
    case kKindMatrixTransform: return leaveMatrixTransform(o);
    case kKindObject: return leaveObject(o);
    case kKindEntity: return leaveEntity(o);
    case kKindLight: return leaveLight(o);
    case kKindNode: return leaveNode(o);
    case kKindShape: return leaveShape(o);
    case kKindReservedAppearance: return leaveReservedAppearance(o);
    case kKindAppearance: return leaveAppearance(o);
    case kKindItem: return leaveItem(o);
    default: return kContinue;
  }
}

// ---- defaults of the kind table ----

int Action::enterLitSubtree(Item*) { return kContinue; }
int Action::leaveLitSubtree(Item*) { return kContinue; }

int Action::enterMatrixRef(Item* o) {
  const float* ref = static_cast<MatrixRefNode*>(o)->matrixRef;
  if (ref != nullptr) {
    // The reference replaces the current matrix instead of multiplying it, so transforms of the
    // nodes above have no effect below until the pop.
    pushMatrix();
    loadMatrix(ref);
  }
  return kContinue;
}

int Action::leaveMatrixRef(Item* o) {
  // The pointer is tested again instead of remembering the push, so it must not turn null or
  // non-null while the subtree is traversed, or the matrix stack gets out of step.
  if (static_cast<MatrixRefNode*>(o)->matrixRef != nullptr) popMatrix();
  return kContinue;
}

// These forwards are virtual calls too, so overriding enterEntity or leaveEntity also changes
// reserved entities, groups and objects.
int Action::enterReservedEntity(Item* o) { return enterEntity(o); }
int Action::leaveReservedEntity(Item* o) { return leaveEntity(o); }
int Action::enterGroup(Item* o) { return enterEntity(o); }
int Action::leaveGroup(Item* o) { return leaveEntity(o); }
int Action::enterObject(Item* o) { return enterEntity(o); }
int Action::leaveObject(Item* o) { return leaveEntity(o); }

int Action::enterEntity(Item* o) {
  static_cast<Entity*>(o)->applyTransform(*this);
  return kContinue;
}

int Action::leaveEntity(Item* o) {
  // This pop answers a push left to applyTransform, as enterEntity makes none itself.
  // transformBits must therefore not change to or from zero between enter and leave.
  if (static_cast<Entity*>(o)->transformBits != 0) popMatrix();
  return kContinue;
}

int Action::enterReservedNode(Item* o) { return enterNode(o); }
int Action::leaveReservedNode(Item* o) { return leaveNode(o); }
int Action::enterCamera(Item* o) { return enterNode(o); }
int Action::leaveCamera(Item* o) { return leaveNode(o); }
int Action::enterPlacedLight(Item* o) { return enterNode(o); }
int Action::leavePlacedLight(Item* o) { return leaveNode(o); }
int Action::enterMatrixTransform(Item* o) { return enterNode(o); }
int Action::leaveMatrixTransform(Item* o) { return leaveNode(o); }
// DrawAction keeps this default, so a light node met while drawing applies nothing; its effect
// comes from the LightAction pass before it.
int Action::enterLight(Item* o) { return enterNode(o); }
int Action::leaveLight(Item* o) { return leaveNode(o); }

// The result of enterItem is dropped, so an override of it cannot stop or skip at a node. Shapes
// and appearances do pass that result on.
int Action::enterNode(Item* o) {
  enterItem(o);
  return kContinue;
}

int Action::leaveNode(Item* o) {
  leaveItem(o);
  return kContinue;
}

int Action::enterShape(Item* o) { return enterItem(o); }
int Action::leaveShape(Item* o) { return leaveItem(o); }
int Action::enterReservedAppearance(Item* o) { return enterItem(o); }
int Action::leaveReservedAppearance(Item* o) { return leaveItem(o); }
int Action::enterAppearance(Item* o) { return enterItem(o); }
int Action::leaveAppearance(Item* o) { return leaveItem(o); }
int Action::enterItem(Item*) { return kContinue; }
int Action::leaveItem(Item*) { return kContinue; }

// ---- matrix stack: OpenGL's current matrix mode ----

void Action::getModelviewMatrix(Matrix4& out) { glGetFloatv(GL_MODELVIEW_MATRIX, out.m); }
// Both getters name their matrix and work in any matrix mode, while the calls below act on
// whichever stack is current.
void Action::getProjectionMatrix(Matrix4& out) { glGetFloatv(GL_PROJECTION_MATRIX, out.m); }
void Action::pushMatrix() { glPushMatrix(); }
void Action::popMatrix() { glPopMatrix(); }
void Action::loadIdentity() { glLoadIdentity(); }
void Action::loadMatrix(const float* m) { glLoadMatrixf(m); }
void Action::translate(const Vec3& v) { glTranslatef(v.x, v.y, v.z); }
void Action::translate(float x, float y, float z) { glTranslatef(x, y, z); }

void Action::scaleAbout(const Vec3& s, const Vec3& c) { scaleAbout(s.x, s.y, s.z, c.x, c.y, c.z); }
// OpenGL applies the last call to a vertex first: move the centre to the origin, scale, move back.
// With sx = 2 and cx = 3, x = 5 becomes 2, then 4, then 7, while x = 3 stays put.
void Action::scaleAbout(float sx, float sy, float sz, float cx, float cy, float cz) {
  glTranslatef(cx, cy, cz);
  glScalef(sx, sy, sz);
  glTranslatef(-cx, -cy, -cz);
}

void Action::scale(const Vec3& s) { glScalef(s.x, s.y, s.z); }
void Action::scale(float x, float y, float z) { glScalef(x, y, z); }

void Action::rotateQuaternionAbout(const Quat& q, const Vec3& c) {
  glTranslatef(c.x, c.y, c.z);
  rotateQuaternion(q);
  glTranslatef(-c.x, -c.y, -c.z);
}

void Action::rotateAbout(float angle, const Vec3& axis, const Vec3& c) {
  rotateAbout(angle, axis.x, axis.y, axis.z, c.x, c.y, c.z);
}

// The angle is in degrees. Turning 90 about z around (1, 0, 0) takes (2, 0, 0) to (1, 0, 0), then
// (0, 1, 0), then (1, 1, 0).
void Action::rotateAbout(float angle, float ax, float ay, float az, float cx, float cy, float cz) {
  glTranslatef(cx, cy, cz);
  glRotatef(angle, ax, ay, az);
  glTranslatef(-cx, -cy, -cz);
}

// glRotatef normalizes its axis, so the quaternion's vector part needs no scaling to unit length.
void Action::rotateQuaternion(const Quat& q) { glRotatef(quatAngle(q), q.x, q.y, q.z); }
void Action::rotate(float angle, const Vec3& axis) { glRotatef(angle, axis.x, axis.y, axis.z); }
void Action::rotate(float angle, float x, float y, float z) { glRotatef(angle, x, y, z); }
void Action::multMatrix(const float* m) { glMultMatrixf(m); }

// ---- DrawAction ----

int DrawAction::enterLitSubtree(Item* o) {
  // Saved before the light pass, so that the lights and the lighting switch it sets are undone
  // when this subtree is left.
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Runs to its end before any child is drawn, so a light also reaches shapes that come before it
  // in the subtree. The result is ignored: a kStop from LightAction ends only this pass, and
  // drawing goes on.
  static_cast<Node*>(o)->accept(lightAction_);
  return kContinue;
}

int DrawAction::leaveLitSubtree(Item*) {
  // The entry pushed the modelview stack; whatever ran below may have left
  // another matrix mode current.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  return kContinue;
}

// Loads both matrices outright, so the camera does not inherit the transforms above it. Modelview
// is made current last because the transforms below act on the current mode.
int DrawAction::enterCamera(Item* o) {
  const CameraNode* cam = static_cast<CameraNode*>(o);
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(cam->projection.m);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(cam->modelview.m);
  return kContinue;
}

int DrawAction::leaveCamera(Item*) {
  // glPopMatrix pops the stack of the current mode, so each pop needs its mode set first.
  // Modelview is left current for the siblings that follow.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  return kContinue;
}

// The matrix goes on before the light because OpenGL transforms a light's position by the
// modelview in force when it is set. The leave pops only the matrix, so lighting stays enabled
// until an enclosing lit subtree or camera restores its attributes.
int DrawAction::enterPlacedLight(Item* o) {
  PlacedLight* p = static_cast<PlacedLight*>(o);
  glEnable(GL_LIGHTING);
  pushMatrix();
  multMatrix(p->matrix.m);
  if (p->light != nullptr) p->light->applyLight();
  return kContinue;
}

int DrawAction::leavePlacedLight(Item*) {
  popMatrix();
  return kContinue;
}

int DrawAction::enterMatrixTransform(Item* o) {
  pushMatrix();
  multMatrix(static_cast<MatrixTransform*>(o)->matrix.m);
  return kContinue;
}

int DrawAction::leaveMatrixTransform(Item*) {
  popMatrix();
  return kContinue;
}

// The shape's own result goes back to the traversal, so a shape can stop it.
int DrawAction::enterShape(Item* o) { return static_cast<Shape*>(o)->drawShape(); }
int DrawAction::enterReservedAppearance(Item* o) { return static_cast<Appearance*>(o)->apply(); }
int DrawAction::leaveReservedAppearance(Item* o) { return static_cast<Appearance*>(o)->restore(); }
int DrawAction::enterAppearance(Item* o) { return static_cast<Appearance*>(o)->apply(); }
int DrawAction::leaveAppearance(Item* o) { return static_cast<Appearance*>(o)->restore(); }

// ---- LightAction ----

int LightAction::enterLitSubtree(Item*) {
  if (!lightingOn) return kStop;
  // DrawAction uses one LightAction for all its lit subtrees, so a light noted under an earlier
  // one must not count here.
  anyLight = false;
  return kContinue;
}

int LightAction::leaveLitSubtree(Item*) {
  if (anyLight) glEnable(GL_LIGHTING);
  return kContinue;
}

int LightAction::enterLight(Item* o) {
  Light* light = static_cast<Light*>(o);
  // The switches are set before applyLight so that they are in place when the light is applied.
  light->setAmbientOn(ambientOn);
  light->setDiffuseOn(diffuseOn);
  light->setSpecularOn(specularOn);
  light->applyLight();
  // A light without an OpenGL light applied nothing; it must not switch
  // lighting on by itself.
  if (light->hasSlot()) anyLight = true;
  return kContinue;
}

// Turns all three switches on whatever they were before enterLight, as the earlier values are not
// kept.
int LightAction::leaveLight(Item* o) {
  Light* light = static_cast<Light*>(o);
  light->setAmbientOn(true);
  light->setDiffuseOn(true);
  light->setSpecularOn(true);
  return kContinue;
}
