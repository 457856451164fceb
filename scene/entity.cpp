/*
 * Holds an entity's position, reference point, rotation and scale, and turns them into a local
 * matrix, into calls on an Action and into scene text. Each setter stores its value, records in
 * transformBits whether it differs from neutral, and rebuilds the matrix. The three outputs test
 * the same bits, and the matrix and the Action calls must keep the same step order, or drawing and
 * worldMatrix would disagree.
 */
#include "scene/entity.h"

#include "scene/appearance.h"
#include "scene/text_sink.h"

namespace {

void setBit(uint32_t& bits, uint32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }

}  // namespace

Entity::Entity(Appearance* a) : appearance(a) {
  localMatrix.identity();
  // Paired with releaseUse in the destructor.
  if (appearance != nullptr) appearance->addUse();
}

Entity::~Entity() { Component::releaseUse(appearance); }

const char* Entity::className() const { return "Entity"; }

void Entity::transformChanged() {}

void Entity::setReference(float x, float y, float z) {
  reference = {x, y, z};
  setBit(transformBits, kReference, x != 0.0f || y != 0.0f || z != 0.0f);
  rebuild();
}

void Entity::setPosition(float x, float y, float z) {
  position = {x, y, z};
  setBit(transformBits, kPosition, x != 0.0f || y != 0.0f || z != 0.0f);
  rebuild();
}

void Entity::setScale(float x, float y, float z) {
  scale = {x, y, z};
  // Neutral scale is 1, not 0, and the comparison is exact.
  setBit(transformBits, kScale, x != 1.0f || y != 1.0f || z != 1.0f);
  rebuild();
}

void Entity::setRotation(float angle, float x, float y, float z) {
  rotation = quatFromAngleAxis(angle, x, y, z);
  // A zero angle clears the bit whatever the axis.
  setBit(transformBits, kRotation, angle != 0.0f);
  rebuild();
}

// x, y and z are the stored quaternion's components; null pointers are skipped.
void Entity::getRotation(float* angle, float* x, float* y, float* z) const {
  if (angle) *angle = quatAngle(rotation);
  if (x) *x = rotation.x;
  if (y) *y = rotation.y;
  if (z) *z = rotation.z;
}

void Entity::rebuild() {
  localMatrix.identity();
  if (transformBits & kPosition) localMatrix.translate(position);
  // A reference alone would cancel itself out, so it counts only around a rotation or scale. It is
  // the point they leave fixed: with reference x = 1 and scale 2, x = 1 stays and x = 2 goes to 3.
  if (transformBits & (kScale | kRotation)) {
    if (transformBits & kReference) localMatrix.translate(reference);
    if (transformBits & kRotation) localMatrix.rotateQuaternion(rotation);
    if (transformBits & kScale) localMatrix.scale(scale);
    if (transformBits & kReference) localMatrix.translate(-reference);
  }
  // Called last so that the hook sees the finished matrix.
  transformChanged();
}

void Entity::applyTransform(Action& action) const {
  if (transformBits == 0) return;
  // Nothing here pops this matrix: the caller must, and only when transformBits is non-zero.
  action.pushMatrix();
  if (transformBits & kPosition) action.translate(position);
  if (transformBits & (kScale | kRotation)) {
    if (transformBits & kReference) action.translate(reference);
    if (transformBits & kRotation) action.rotateQuaternion(rotation);
    if (transformBits & kScale) action.scale(scale);
    if (transformBits & kReference) action.translate(-reference);
  }
}

Matrix4 Entity::worldMatrix() const {
  Matrix4 m = Node::worldMatrix();
  if (transformBits != 0) m.multiply(localMatrix);
  return m;
}

bool Entity::writeEntityPart(TextSink& sink) const {
  // Each print stands before && ok, so later parts are still written after a failure, and the
  // failure is kept.
  bool ok = Item::write(sink);
  if (appearance != nullptr)
    ok = sink.print("appearance = appearances[%d],", appearance->registryIndex + 1) && ok;
  if (transformBits == 0) return ok;
  ok = sink.print("transform={") && ok;
  if (transformBits & kPosition)
    ok = sink.print("position  = {%f,%f,%f},", position.x, position.y, position.z) && ok;
  if (transformBits & (kScale | kRotation)) {
    if (transformBits & kReference)
      ok = sink.print("reference = {%f,%f,%f},", reference.x, reference.y, reference.z) && ok;
    if (transformBits & kRotation)
      ok = sink.print("rotation  = {angle=%f, x=%f, y=%f, z=%f},", quatAngle(rotation), rotation.x, rotation.y,
                      rotation.z) && ok;
    if (transformBits & kScale) ok = sink.print("scale     = {%f,%f,%f},", scale.x, scale.y, scale.z) && ok;
  }
  return sink.print("},") && ok;
}

bool Entity::write(TextSink& sink) const { return writeEntityPart(sink); }
