// Shape: the geometry component drawn by objects (node kind 12).
//
// A shape holds an ordered list of vertex arrays (insertion order), at most
// one per ArrayKind, all with vertexCount elements (taken from the first array
// added). It holds one use of each array; several shapes may share an array.
// Virtual slots after Component's className ("Shape"), destructor and write
// (abstract here): computeBounds, accept, getVertexCount, typeCode,
// getPrimitiveCount, drawShape. drawShape answers a traversal result (0 to
// continue); the DrawAction calls it on entering a shape.
//
// Drawing (beginArrays/endArrays for subclasses): one glPushClientAttrib of the
// client vertex-array state, each array enabled in order, the arrays locked
// with the compiled-array extension when offered; afterwards unlock and one
// pop, so the client array state is as before.
#pragma once

#include <cstdint>

#include "common/ptr_list.h"
#include "scene/item.h"

class VertexArray;

class Shape : public Component {
 public:
  Shape() = default;
  const char* className() const override;
  // Releases one use of each array (deleting those no one else holds).
  ~Shape() override;
  bool write(TextSink& sink) const override = 0;
  // Asks each array in order to addToBounds(handle) and stops at the first
  // that answers true; false (handle left alone) when there is no position array.
  virtual bool computeBounds(int32_t handle);
  // Enter kind 12 (its result ignored), then the answer of leave kind 12.
  virtual int accept(Action& action);
  virtual int getVertexCount() const { return vertexCount; }
  virtual int typeCode() const = 0;
  virtual int getPrimitiveCount() const = 0;
  virtual int drawShape() = 0;

  // Takes one use of array and appends it. Refuses (false, nothing changed,
  // useCount untouched) null, a second array of the same kind, an array whose
  // elementCount differs from vertexCount, and a list cell that cannot be
  // allocated.
  bool addArray(VertexArray* array);
  // Adds a fresh copy of each of other's arrays in its order; the two shapes
  // then share no array. False when a copy could not be made or added.
  bool copyArraysFrom(const Shape& other);
  // The array of the kind, or null.
  VertexArray* findArray(int32_t kind) const;
  const PtrList& arrays() const { return shapeArrays; }

  int32_t vertexCount = 0;
  int32_t arrayCount = 0;

 protected:
  void beginArrays();
  void endArrays();

  PtrList shapeArrays;  // of VertexArray*
};
