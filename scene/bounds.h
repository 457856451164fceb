// Bounding volumes and the process-wide handle pool.
//
// The scene graph keeps a tree of bounding volumes parallel to its node tree.
// Each entry of the pool is addressed by an int32 handle (its array index) and
// holds one owned volume, an optional owned 16-float matrix and its tree links.
//
//   Pool growth    the array grows only when the free chain is empty: capacity
//                  doubles (0 -> 1 -> 2 -> 4 ...), new entries are chained with
//                  the lowest new index at the head. Destroyed entries are
//                  pushed on the head, so the next create reuses the most
//                  recently destroyed handle.
//   Handles        valid from bounds_create to bounds_destroy. Every bounds_*
//                  operation given -1, an index outside the pool or a free
//                  handle does nothing (and bounds_end_points still ends the
//                  collection), so a -1 from a failed create is harmless.
//   transform      column-major: element (row i, column j) at index 4*j + i. It
//                  places this entry's volume inside its parent's volume.
//   valid          1 when the entry's bounds are up to date; cleared on the
//                  entry and its ancestors by attach, set_transform and destroy.
//
// Volumes: a kind code (0 box, 1 sphere), twelve operations and the kind's data
//   box    6 floats minX, maxX, minY, maxY, minZ, maxZ; empty when minX > maxX
//          (cleared state: minima +FLT_MAX, maxima -FLT_MAX)
//   sphere 4 floats cx, cy, cz, r; empty when r < 0 (cleared state: r = -1)
//
// Memory: the pool array, volumes, their data and matrices come from malloc.
// A volume, its data or a matrix that cannot be allocated ends the process with
// exit status 1 after printing what failed (bounds_alloc); growing the pool
// array or the point collector fails softly (-1).
//
// Not thread-safe: the pool and the point collector are process-wide and are
// used from the OpenGL thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum BoundsKind : int32_t { kBoundsBox = 0, kBoundsSphere = 1 };

struct BoundingVolume {
  int32_t kind;
  void (*init)(BoundingVolume* self);
  void (*release)(BoundingVolume* self);  // frees the data and the volume itself
  void (*clear)(BoundingVolume* self);
  int (*isEmpty)(const BoundingVolume* self);
  // n >= 1 points of three floats each; n < 1 leaves the volume unchanged.
  void (*fitPoints)(BoundingVolume* self, const float* points, int n);
  // other must be of the same kind; a volume of another kind is ignored.
  void (*merge)(BoundingVolume* self, const BoundingVolume* other);
  void (*mergeTransformed)(BoundingVolume* self, const BoundingVolume* other, const float* m);
  // -1 entirely on the negative side of a*x+b*y+c*z+d, 1 entirely on the
  // positive side, 0 straddling or touching.
  int (*classifyPlane)(const BoundingVolume* self, float a, float b, float c, float d);
  void (*drawWire)(const BoundingVolume* self);  // needs a current context and glutInit
  void (*copyTo)(const BoundingVolume* self, BoundingVolume* dest);
  void (*getCentre)(const BoundingVolume* self, float* x, float* y, float* z);
  float (*getRadius)(const BoundingVolume* self);  // -1 for an empty volume
  float* data;
};

struct BoundsNode {
  BoundingVolume* volume;  // null exactly while the entry is free
  float* transform;
  int32_t firstChild;
  int32_t nextSibling;
  int32_t parent;
  int32_t nextFree;
  uint8_t valid;
};

// Takes a free entry holding a new volume of the kind. Answers -1 when the
// pool cannot grow (pool unchanged) or the kind is neither 0 nor 1.
int32_t bounds_create(int32_t kind);
// Unlinks the entry from its parent, orphans its children, frees its volume
// and matrix and puts it on the head of the free chain.
void bounds_destroy(int32_t handle);
// Makes child the first child of parent. A child that already has a parent is
// moved; an attach that would close a cycle (child == parent, or parent inside
// the child's subtree) is refused.
void bounds_attach(int32_t parent, int32_t child);
// Copies the 16 floats (or drops the matrix for null) and invalidates the parent.
void bounds_set_transform(int32_t handle, const float* matrix);
// Clears valid on the entry and its ancestors up to the first one already clear.
void bounds_invalidate(int32_t handle);

// Point collector: begin, add points, end on a handle to fit its volume.
void bounds_begin_points();
// 0, or -1 when no collection is active or the array cannot grow (the point
// is dropped and the collection stays active).
int bounds_add_point(float x, float y, float z);
// Marks the entry valid and fits its volume to the points when there are any;
// ends the collection in every case.
void bounds_end_points(int32_t handle);
// The same for n points already packed as (x, y, z) floats, without the
// collector's copy; n < 1 only marks the entry valid.
void bounds_fit_points(int32_t handle, const float* points, int n);

// New volume in its cleared state, or null for a kind other than 0 and 1.
BoundingVolume* volume_create(int32_t kind);
// malloc that never answers null: prints the failure to stderr and exits(1).
void* bounds_alloc(size_t bytes);

// Read-only view of an entry in use, or null for -1, out-of-range or free
// handles. The pointer is good until the next bounds_create (growth moves the pool).
const BoundsNode* bounds_node(int32_t handle);
int32_t bounds_capacity();
// Upper bound on the pool's capacity (default: the largest the int32 handles
// allow). Growth beyond it fails like an allocation failure.
void bounds_set_pool_limit(int32_t maxEntries);
// Releases every entry and the pool array, and resets the collector. All
// handles become invalid. For process teardown and tests only.
void bounds_reset();
