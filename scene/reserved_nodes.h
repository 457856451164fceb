// Carriers of the reserved node kinds that the two actions handle.
//
// No model built by the factory contains them; they exist so that the
// actions' handlers for kinds 0, 1, 5, 6 and 7 have a defined object to read.
//   LitSubtree       kind 0: owns its children; the DrawAction runs the light
//                    pre-pass over it before drawing it, inside saved enable,
//                    lighting and modelview state.
//   MatrixRefNode    kind 1: loads the 16 floats it refers to (not owned) for
//                    its subtree; null means nothing is loaded.
//   CameraNode       kind 5: loads its projection and modelview matrices.
//   PlacedLight      kind 6: multiplies its matrix in and applies its light
//                    (not owned; null applies none).
//   MatrixTransform  kind 7: multiplies its matrix in.
// Each owns the children it is given (the single-parent rule of NodeList) and
// traverses them as its inner part. Matrices are column-major.
#pragma once

#include "scene/item.h"

class Light;

class ReservedContainer : public Node {
 public:
  // NodeList::add with this node as parent.
  bool addChild(Node* child) { return children.add(child, this); }

  NodeList children;

 protected:
  int acceptAs(NodeKind kind, Action& action) {
    return traverse(action, kind, [&] { return children.acceptAll(action); });
  }
};

class LitSubtree : public ReservedContainer {
 public:
  const char* className() const override;
  int accept(Action& action) override;
};

class MatrixRefNode : public ReservedContainer {
 public:
  const char* className() const override;
  int accept(Action& action) override;

  const float* matrixRef = nullptr;
};

class CameraNode : public ReservedContainer {
 public:
  CameraNode();
  const char* className() const override;
  int accept(Action& action) override;

  Matrix4 projection;
  Matrix4 modelview;
};

class PlacedLight : public ReservedContainer {
 public:
  PlacedLight();
  const char* className() const override;
  int accept(Action& action) override;

  Matrix4 matrix;
  Light* light = nullptr;
};

class MatrixTransform : public ReservedContainer {
 public:
  MatrixTransform();
  const char* className() const override;
  int accept(Action& action) override;

  Matrix4 matrix;
};
