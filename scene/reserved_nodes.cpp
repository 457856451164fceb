/*
 * Gives each container its name and its node kind. Every accept passes its own kind to acceptAs,
 * which runs the shared traversal over the children, so the kind is what tells an action which
 * handling applies.
 */
#include "scene/reserved_nodes.h"

const char* LitSubtree::className() const { return "LitSubtree"; }
int LitSubtree::accept(Action& action) { return acceptAs(kKindLitSubtree, action); }

const char* MatrixRefNode::className() const { return "MatrixRefNode"; }
int MatrixRefNode::accept(Action& action) { return acceptAs(kKindMatrixRef, action); }

CameraNode::CameraNode() {
  // Matrix4 starts uninitialised, so both matrices are set here to have no effect until changed.
  projection.identity();
  modelview.identity();
}
const char* CameraNode::className() const { return "CameraNode"; }
int CameraNode::accept(Action& action) { return acceptAs(kKindCamera, action); }

PlacedLight::PlacedLight() { matrix.identity(); }
const char* PlacedLight::className() const { return "PlacedLight"; }
int PlacedLight::accept(Action& action) { return acceptAs(kKindPlacedLight, action); }

MatrixTransform::MatrixTransform() { matrix.identity(); }
const char* MatrixTransform::className() const { return "MatrixTransform"; }
int MatrixTransform::accept(Action& action) { return acceptAs(kKindMatrixTransform, action); }
