// Appearance: the drawing attributes (materials, textures) shared by entities,
// and the process-wide AppearanceRegistry that numbers them.
//
// Slots after Component's: apply (set the attribute's OpenGL state), restore
// (undo apply), isOpaque (true when no blending is needed). apply and restore
// answer a traversal result (0 to continue).
//
// Registry: slot 0 is reserved and always null; each appearance takes the
// lowest free slot from 1 up at construction (`registryIndex`) and frees it at
// destruction, so slots are reused. The capacity grows 0 -> 2 -> x2 ... The
// scene text calls an appearance registryIndex + 1. When the registry cannot
// grow, the appearance gets registryIndex -1 and is simply not numbered.
//
// The process-wide registry is made on first use and never destroyed as an
// object: at exit its array is freed and it is closed, after which releasing
// a slot does nothing and new appearances get -1. So an appearance destroyed
// by a later static destructor (a model kept in a static until exit) touches
// no freed memory, whatever the order of static destruction.
#pragma once

#include <cstdint>

#include "scene/item.h"

class Appearance;

class AppearanceRegistry {
 public:
  AppearanceRegistry() = default;
  AppearanceRegistry(const AppearanceRegistry&) = delete;
  AppearanceRegistry& operator=(const AppearanceRegistry&) = delete;
  ~AppearanceRegistry();

  // The registry every Appearance uses; closed at process exit.
  static AppearanceRegistry& global();

  // Frees the array; from then on take answers -1 and release does nothing.
  void close();
  bool closed() const { return closed_; }

  // Makes slots 0..n-1 addressable: grows the capacity (0 -> 2, then times
  // growthFactor, truncated, until it reaches n) and raises count to n.
  // Answers false, changing nothing, when the array cannot grow.
  bool ensure(int32_t n);
  // Takes the lowest free slot from 1 up for a; -1 when the registry cannot grow.
  int32_t take(Appearance* a);
  // Frees slot i (ignored outside 1..count-1).
  void release(int32_t i);

  int32_t capacity() const { return capacity_; }
  int32_t count() const { return count_; }
  // Slot i, or null outside 0..count-1.
  Appearance* at(int32_t i) const { return i >= 0 && i < count_ ? data_[i] : nullptr; }

  float growthFactor = 2.0f;

 private:
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  Appearance** data_ = nullptr;
  bool closed_ = false;
};

class Appearance : public Component {
 public:
  Appearance();
  const char* className() const override;
  ~Appearance() override;

  virtual int apply() = 0;
  virtual int restore() = 0;
  virtual bool isOpaque() const = 0;

  int32_t registryIndex;
};
