// Entity: the transformable node, base of Group and Object.
//
// transformBits: 1 reference in use, 2 position in use, 4 scale in use,
// 8 rotation in use (a value counts as in use when it differs from the neutral
// one; NaN always does). localMatrix is rebuilt by every transform setter as
//   T(position) * [T(reference)] * R(rotation) * S(scale) * [T(-reference)]
// with each factor present only when its bit is set, and the reference pair
// only when bit 1 and one of bits 4 and 8 are set; it is meaningful only while
// transformBits is not 0. applyTransform issues the same factors to an
// action's matrix stack, so drawing and the matrix agree.
//
// The appearance is a counted reference (Component::useCount): the constructor
// takes one use, the destructor releases it. Entity reports kind 11 (Node's
// accept); its transform is applied through kind 9, which Group and Object
// reach from their kinds 3 and 8 by the actions' defaults.
#pragma once

#include <cstdint>

#include "scene/item.h"

class Appearance;

class Entity : public Node {
 public:
  enum TransformBits : uint32_t { kReference = 1, kPosition = 2, kScale = 4, kRotation = 8 };

  explicit Entity(Appearance* appearance = nullptr);
  const char* className() const override;
  ~Entity() override;
  // The entity part of the scene text: name, appearance number, transform.
  bool write(TextSink& sink) const override;
  // The parent's world matrix times localMatrix (when any bit is set).
  Matrix4 worldMatrix() const override;
  // Called after every transform setter; containers pass the new matrix on.
  virtual void transformChanged();

  void setReference(float x, float y, float z);
  void setPosition(float x, float y, float z);
  void setScale(float x, float y, float z);
  // angle in degrees about the axis (normalised before use).
  void setRotation(float angle, float x, float y, float z);

  Vec3 getReference() const { return reference; }
  Vec3 getPosition() const { return position; }
  Vec3 getScale() const { return scale; }
  // Angle in degrees and the stored (x, y, z) of the quaternion.
  void getRotation(float* angle, float* x, float* y, float* z) const;

  // Pushes and applies the transform on the action's matrix stack when any
  // bit is set; the matching leave pops it.
  void applyTransform(Action& action) const;

  Appearance* getAppearance() const { return appearance; }

  uint32_t transformBits = 0;
  Vec3 reference{0.0f, 0.0f, 0.0f};
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 scale{1.0f, 1.0f, 1.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Matrix4 localMatrix;

 protected:
  // The write body without a block of its own (Group and Object wrap it).
  bool writeEntityPart(TextSink& sink) const;

  Appearance* appearance;

 private:
  void rebuild();
};
