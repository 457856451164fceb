/*
 * Keeps the vertex arrays of a shape and switches them on and off around drawing. Arrays enter
 * through addArray, which sets vertexCount from the first one and takes a use that the destructor
 * gives back. Between beginArrays and endArrays the list and vertexCount must stay as they are.
 */
#include "scene/shape.h"

#include <new>

#include "scene/geometry_gl.h"
#include "scene/vertex_array.h"

const char* Shape::className() const { return "Shape"; }

Shape::~Shape() {
  for (PtrList::Cell* c = shapeArrays.begin(); c != nullptr; c = c->next)
    Component::releaseUse(static_cast<VertexArray*>(c->value));
  shapeArrays.clear();
}

int Shape::accept(Action& action) {
  action.enter(kKindShape, this);
  return action.leave(kKindShape, this);
}

VertexArray* Shape::findArray(int32_t kind) const {
  for (PtrList::Cell* c = shapeArrays.begin(); c != nullptr; c = c->next) {
    auto* a = static_cast<VertexArray*>(c->value);
    if (a->arrayKind == kind) return a;
  }
  return nullptr;
}

bool Shape::addArray(VertexArray* array) {
  if (array == nullptr || findArray(array->arrayKind) != nullptr) return false;
  if (arrayCount > 0 && array->elementCount != vertexCount) return false;
  try {
    // The append comes before the counts and the use because it can throw; a failure then leaves
    // nothing to undo.
    shapeArrays.append(array);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (arrayCount == 0) vertexCount = array->elementCount;
  ++arrayCount;
  array->addUse();
  return true;
}

bool Shape::copyArraysFrom(const Shape& other) {
  bool ok = true;
  for (PtrList::Cell* c = other.shapeArrays.begin(); c != nullptr; c = c->next) {
    const auto* source = static_cast<const VertexArray*>(c->value);
    auto* copy = new (std::nothrow) VertexArray(*source);
    if (copy == nullptr) {
      ok = false;
      continue;
    }
    if (copy->elementCount != source->elementCount || !addArray(copy)) {
      // addArray took no use of a refused copy, so it still belongs to this function. The loop
      // goes on with the remaining arrays.
      delete copy;
      ok = false;
    }
  }
  return ok;
}

bool Shape::computeBounds(int32_t handle) {
  for (PtrList::Cell* c = shapeArrays.begin(); c != nullptr; c = c->next)
    if (static_cast<VertexArray*>(c->value)->addToBounds(handle)) return true;
  return false;
}

void Shape::beginArrays() {
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  for (PtrList::Cell* c = shapeArrays.begin(); c != nullptr; c = c->next)
    static_cast<VertexArray*>(c->value)->enableArray();
  const GeometryGl& gl = geometry_gl();
  if (gl.lockArrays != nullptr && vertexCount > 0) gl.lockArrays(0, vertexCount);
}

void Shape::endArrays() {
  const GeometryGl& gl = geometry_gl();
  // Repeats the test of beginArrays so that each lock gets its unlock.
  if (gl.unlockArrays != nullptr && vertexCount > 0) gl.unlockArrays();
  glPopClientAttrib();
}
