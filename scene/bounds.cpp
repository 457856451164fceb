/*
 * Keeps bounding boxes and spheres in a growable array of tree entries linked by int32 indices,
 * and gives each volume its behaviour through function pointers chosen by kind. An entry is taken
 * from a free chain, linked under a parent, and filled from points that are either collected one
 * at a time or passed in packed. Changes to links or matrices clear the valid flags up the tree;
 * nothing here recomputes a parent from its children, so a caller reads the flags and does the
 * merging. The pool and the point collector are shared by all the functions, and pool growth may
 * move the entries, so a BoundsNode reference must not be held across bounds_create.
 */
#include "scene/bounds.h"

#include <GL/gl.h>
#include <GL/glut.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDefaultPoolLimit = int32_t(1) << 30;  // the last doubling an int32 handle allows

// freeHead starts the chain of free entries, linked through nextFree; -1 means that the next
// create has to grow the array.
struct Pool {
  BoundsNode* nodes = nullptr;
  int32_t capacity = 0;
  int32_t freeHead = -1;
  int32_t limit = kDefaultPoolLimit;
};

// The array outlives a collection: begin only resets count, so later collections reuse the memory
// until bounds_reset. count and capacity are in points, not floats.
struct PointCollector {
  bool active = false;
  int count = 0;
  int capacity = 0;
  float* points = nullptr;  // capacity * 3 floats
};

Pool g_pool;
PointCollector g_points;

// The range test must come first, since it keeps -1 and too large handles from indexing the array.
// A null volume marks a free entry.
bool live(int32_t h) {
  return h >= 0 && h < g_pool.capacity && g_pool.nodes[h].volume != nullptr;
}

// ---- box: data = minX, maxX, minY, maxY, minZ, maxZ ----

enum { kMinX, kMaxX, kMinY, kMaxY, kMinZ, kMaxZ };

// Inverted extremes let the first enclosed point replace all six values, so merging into an empty
// box needs no special case.
void boxClear(BoundingVolume* self) {
  float* b = self->data;
  b[kMinX] = b[kMinY] = b[kMinZ] = FLT_MAX;
  b[kMaxX] = b[kMaxY] = b[kMaxZ] = -FLT_MAX;
}

void boxInit(BoundingVolume* self) {
  self->data = static_cast<float*>(bounds_alloc(6 * sizeof(float)));
  boxClear(self);
}

void volumeRelease(BoundingVolume* self) {
  std::free(self->data);
  std::free(self);
}

// Looking at x alone is enough because clearing, fitting and merging treat the three axes
// together. A single point has min equal to max and is not empty.
int boxIsEmpty(const BoundingVolume* self) { return self->data[kMinX] > self->data[kMaxX] ? 1 : 0; }

// Min and max are tested independently, not with else: on a cleared box x = 5 must become both
// minX and maxX.
void boxEnclose(float* b, float x, float y, float z) {
  if (x < b[kMinX]) b[kMinX] = x;
  if (x > b[kMaxX]) b[kMaxX] = x;
  if (y < b[kMinY]) b[kMinY] = y;
  if (y > b[kMaxY]) b[kMaxY] = y;
  if (z < b[kMinZ]) b[kMinZ] = z;
  if (z > b[kMaxZ]) b[kMaxZ] = z;
}

// Exact box of n >= 1 points into b.
// The extremes live in locals: written through b, every store could alias p.
void fitBox(float* b, const float* p, int n) {
  float minX = p[0], maxX = p[0], minY = p[1], maxY = p[1], minZ = p[2], maxZ = p[2];
  for (int i = 1; i < n; ++i) {
    const float x = p[3 * i], y = p[3 * i + 1], z = p[3 * i + 2];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
    if (z < minZ) minZ = z;
    if (z > maxZ) maxZ = z;
  }
  b[kMinX] = minX, b[kMaxX] = maxX, b[kMinY] = minY, b[kMaxY] = maxY, b[kMinZ] = minZ, b[kMaxZ] = maxZ;
}

// Replaces the old box instead of extending it; without points the old box stays.
void boxFitPoints(BoundingVolume* self, const float* points, int n) {
  if (points == nullptr || n < 1) return;
  fitBox(self->data, points, n);
}

void boxMerge(BoundingVolume* self, const BoundingVolume* other) {
  if (other == nullptr || other->kind != kBoundsBox || boxIsEmpty(other)) return;
  const float* o = other->data;
  float* b = self->data;
  // Relies on the enum order: 2 * axis is an axis's minimum and 2 * axis + 1 its maximum.
  for (int axis = 0; axis < 3; ++axis) {
    if (o[2 * axis] < b[2 * axis]) b[2 * axis] = o[2 * axis];
    if (o[2 * axis + 1] > b[2 * axis + 1]) b[2 * axis + 1] = o[2 * axis + 1];
  }
}

// Affine part of a column-major matrix applied to (x, y, z, 1); the fourth row
// is not used.
void transformPoint(const float* m, float x, float y, float z, float* out) {
  out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
  out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
  out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// Box (6 floats) enclosing the eight transformed corners of box src.
void transformedCornersBox(const float* src, const float* m, float* out) {
  bool first = true;
  // The low three bits of i choose max or min for x, y and z: i = 5 (binary 101) is maxX, minY,
  // maxZ. The first corner initialises out, so callers may pass an uninitialised array. The result
  // is axis-aligned and may be looser than the turned box: a side of 2 turned 45 degrees about z
  // becomes about 2.83 wide in x and y.
  for (int i = 0; i < 8; ++i) {
    float p[3];
    transformPoint(m, src[(i & 1) ? kMaxX : kMinX], src[(i & 2) ? kMaxY : kMinY],
                   src[(i & 4) ? kMaxZ : kMinZ], p);
    if (first) {
      fitBox(out, p, 1);
      first = false;
    } else {
      boxEnclose(out, p[0], p[1], p[2]);
    }
  }
}

void boxMergeTransformed(BoundingVolume* self, const BoundingVolume* other, const float* m) {
  if (other == nullptr || m == nullptr || other->kind != kBoundsBox || boxIsEmpty(other)) return;
  float t[6];
  transformedCornersBox(other->data, m, t);
  // The minimum and maximum corners of t carry all six of its extremes, so enclosing these two
  // points encloses t.
  boxEnclose(self->data, t[kMinX], t[kMinY], t[kMinZ]);
  boxEnclose(self->data, t[kMaxX], t[kMaxY], t[kMaxZ]);
}

// The corner farthest along (a, b, c) decides "entirely negative"; the
// opposite corner decides "entirely positive".
int boxClassifyPlane(const BoundingVolume* self, float a, float b, float c, float d) {
  const float* v = self->data;
  // A zero coefficient may pick either corner, as its product is zero both ways. Example: box 0..2
  // on each axis and plane (1, 0, 0, -1): the far corner gives 1, not negative, the opposite one
  // gives -1, not positive, so the answer is 0. Both tests are strict, hence touching is also 0.
  const bool na = std::signbit(a), nb = std::signbit(b), nc = std::signbit(c);
  const float x = na ? v[kMinX] : v[kMaxX];
  const float y = nb ? v[kMinY] : v[kMaxY];
  const float z = nc ? v[kMinZ] : v[kMaxZ];
  if (a * x + b * y + c * z + d < 0) return -1;
  const float ox = na ? v[kMaxX] : v[kMinX];
  const float oy = nb ? v[kMaxY] : v[kMinY];
  const float oz = nc ? v[kMaxZ] : v[kMinZ];
  return a * ox + b * oy + c * oz + d > 0 ? 1 : 0;
}

// Output pointers may be null when a coordinate is not wanted. A cleared box answers 0 on each
// axis, because its extremes cancel.
void boxGetCentre(const BoundingVolume* self, float* x, float* y, float* z) {
  const float* b = self->data;
  if (x) *x = (b[kMinX] + b[kMaxX]) * 0.5f;
  if (y) *y = (b[kMinY] + b[kMaxY]) * 0.5f;
  if (z) *z = (b[kMinZ] + b[kMaxZ]) * 0.5f;
}

// Half the diagonal: every corner is equally far from the centre.
float halfDiagonal(const float* b) {
  // Doubles keep the differences and squares of large float extents from overflowing. A 2 x 3 x 6
  // box has diagonal 7 and so radius 3.5.
  const double dx = double(b[kMaxX]) - b[kMinX];
  const double dy = double(b[kMaxY]) - b[kMinY];
  const double dz = double(b[kMaxZ]) - b[kMinZ];
  return float(0.5 * std::sqrt(dx * dx + dy * dy + dz * dz));
}

float boxGetRadius(const BoundingVolume* self) {
  if (boxIsEmpty(self)) return -1.0f;
  return halfDiagonal(self->data);
}

void boxDrawWire(const BoundingVolume* self) {
  if (boxIsEmpty(self)) return;
  const float* b = self->data;
  glPushMatrix();
  // OpenGL applies the last call to the vertices first: the unit cube is scaled to the box's size
  // about the origin, then moved to its centre.
  glTranslatef((b[kMinX] + b[kMaxX]) * 0.5f, (b[kMinY] + b[kMaxY]) * 0.5f, (b[kMinZ] + b[kMaxZ]) * 0.5f);
  glScalef(b[kMaxX] - b[kMinX], b[kMaxY] - b[kMinY], b[kMaxZ] - b[kMinZ]);
  glutWireCube(1.0);
  glPopMatrix();
}

// Copies values into dest's own buffer, so the two volumes never share data; an empty box is
// copied as empty.
void boxCopyTo(const BoundingVolume* self, BoundingVolume* dest) {
  if (dest == nullptr || dest->kind != kBoundsBox) return;
  std::memcpy(dest->data, self->data, 6 * sizeof(float));
}

// ---- sphere: data = cx, cy, cz, r ----

void sphereClear(BoundingVolume* self) { self->data[3] = -1.0f; }

void sphereInit(BoundingVolume* self) {
  self->data = static_cast<float*>(bounds_alloc(4 * sizeof(float)));
  self->data[0] = self->data[1] = self->data[2] = 0.0f;
  sphereClear(self);
}

// Radius 0 is a single point and counts as not empty.
int sphereIsEmpty(const BoundingVolume* self) { return self->data[3] < 0 ? 1 : 0; }

// Sphere circumscribing box b.
void sphereAroundBox(const float* b, float* s) {
  s[0] = (b[kMinX] + b[kMaxX]) * 0.5f;
  s[1] = (b[kMinY] + b[kMaxY]) * 0.5f;
  s[2] = (b[kMinZ] + b[kMaxZ]) * 0.5f;
  s[3] = halfDiagonal(b);
}

// Contains all the points but need not be the smallest such sphere: (1,0,0), (-1,0,0), (0,1,0) and
// (0,-1,0) give a 2 x 2 x 0 box and radius about 1.41, where 1 would do.
void sphereFitPoints(BoundingVolume* self, const float* points, int n) {
  if (points == nullptr || n < 1) return;
  float b[6];
  fitBox(b, points, n);
  sphereAroundBox(b, self->data);
}

// Smallest sphere holding spheres s and o (o not empty), into s.
void mergeSpheres(float* s, const float* o) {
  // An empty s has no meaningful centre, so o replaces it whole.
  if (s[3] < 0) {
    std::memcpy(s, o, 4 * sizeof(float));
    return;
  }
  const double dx = double(o[0]) - s[0], dy = double(o[1]) - s[1], dz = double(o[2]) - s[2];
  const double dist2 = dx * dx + dy * dy + dz * dz;
  const double dr = double(s[3]) - o[3];
  // One sphere holds the other when the radii differ by at least the distance between centres;
  // squaring spares the root. Coinciding centres always end here, which keeps the division by dist
  // below away from zero.
  if (dr * dr >= dist2) {  // one contains the other
    if (dr < 0) std::memcpy(s, o, 4 * sizeof(float));
    return;
  }
  const double dist = std::sqrt(dist2);  // > |dr| >= 0 here
  // k is the fraction of the way from s to o at which the new centre lies. Radius 2 at x = 0 and
  // radius 1 at x = 5 give dr = 1, k = 0.4, centre 2 and radius 4, spanning -2 to 6 exactly.
  const double k = (dist - dr) / (2 * dist);
  s[3] = float((dist + s[3] + o[3]) / 2);
  s[0] = float(s[0] + dx * k);
  s[1] = float(s[1] + dy * k);
  s[2] = float(s[2] + dz * k);
}

void sphereMerge(BoundingVolume* self, const BoundingVolume* other) {
  if (other == nullptr || other->kind != kBoundsSphere || sphereIsEmpty(other)) return;
  mergeSpheres(self->data, other->data);
}

void sphereMergeTransformed(BoundingVolume* self, const BoundingVolume* other, const float* m) {
  if (other == nullptr || m == nullptr || other->kind != kBoundsSphere || sphereIsEmpty(other)) return;
  const float* o = other->data;
  // The sphere is transformed as its enclosing cube, so scaling and shear are covered, at the
  // price of a larger result: under the identity matrix radius 1 becomes about 1.73.
  const float cube[6] = {o[0] - o[3], o[0] + o[3], o[1] - o[3], o[1] + o[3], o[2] - o[3], o[2] + o[3]};
  float box[6];
  transformedCornersBox(cube, m, box);
  float tmp[4];
  sphereAroundBox(box, tmp);
  mergeSpheres(self->data, tmp);
}

int sphereClassifyPlane(const BoundingVolume* self, float a, float b, float c, float d) {
  const float* s = self->data;
  // e is the signed distance times the normal's length, so the other side is scaled by the squared
  // normal and the plane need not be normalised. Radius 1 at the origin against (0, 0, 2, -4)
  // compares 4 with 16 and answers -1.
  const float e = a * s[0] + b * s[1] + c * s[2] + d;
  if (s[3] * s[3] * (a * a + b * b + c * c) >= e * e) return 0;
  return e < 0 ? -1 : 1;
}

void sphereDrawWire(const BoundingVolume* self) {
  if (sphereIsEmpty(self)) return;
  const float* s = self->data;
  glPushMatrix();
  glTranslatef(s[0], s[1], s[2]);
  glutWireSphere(s[3], 32, 32);
  glPopMatrix();
}

void sphereCopyTo(const BoundingVolume* self, BoundingVolume* dest) {
  if (dest == nullptr || dest->kind != kBoundsSphere) return;
  std::memcpy(dest->data, self->data, 4 * sizeof(float));
}

void sphereGetCentre(const BoundingVolume* self, float* x, float* y, float* z) {
  if (x) *x = self->data[0];
  if (y) *y = self->data[1];
  if (z) *z = self->data[2];
}

// No empty test is needed: a cleared sphere already stores -1.
float sphereGetRadius(const BoundingVolume* self) { return self->data[3]; }

// ---- pool ----

bool growPool() {
  const int32_t oldCap = g_pool.capacity;
  // A limit set below the current capacity only stops growth; existing entries stay usable.
  if (oldCap >= g_pool.limit) return false;
  // Cannot overflow: oldCap is below the limit, which is at most 2^30.
  int32_t newCap = oldCap == 0 ? 1 : oldCap * 2;
  if (newCap > g_pool.limit) newCap = g_pool.limit;
  void* grown = std::realloc(g_pool.nodes, size_t(newCap) * sizeof(BoundsNode));
  if (grown == nullptr) return false;
  g_pool.nodes = static_cast<BoundsNode*>(grown);
  for (int32_t i = oldCap; i < newCap; ++i) {
    BoundsNode& n = g_pool.nodes[i];
    n.volume = nullptr;
    n.transform = nullptr;
    n.firstChild = n.nextSibling = n.parent = -1;
    // Chains the new entries in ascending order and hangs the old chain behind the last. Growing
    // from 2 to 4 gives 2 -> 3 -> old head, with 2 as the new head.
    n.nextFree = i + 1 < newCap ? i + 1 : g_pool.freeHead;
    n.valid = 0;
  }
  g_pool.freeHead = oldCap;
  g_pool.capacity = newCap;
  return true;
}

}  // namespace

void* bounds_alloc(size_t bytes) {
  // malloc(0) may answer null without any failure, so one byte is requested to keep null meaning
  // out of memory.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) {
    std::fprintf(stderr, "bounds_alloc: out of memory allocating %zu bytes\n", bytes);
    std::fflush(stderr);
    std::exit(1);
  }
  return p;
}

BoundingVolume* volume_create(int32_t kind) {
  if (kind != kBoundsBox && kind != kBoundsSphere) return nullptr;
  BoundingVolume* v = static_cast<BoundingVolume*>(bounds_alloc(sizeof(BoundingVolume)));
  v->kind = kind;
  v->release = volumeRelease;
  v->data = nullptr;
  if (kind == kBoundsBox) {
    v->init = boxInit;
    v->clear = boxClear;
    v->isEmpty = boxIsEmpty;
    v->fitPoints = boxFitPoints;
    v->merge = boxMerge;
    v->mergeTransformed = boxMergeTransformed;
    v->classifyPlane = boxClassifyPlane;
    v->drawWire = boxDrawWire;
    v->copyTo = boxCopyTo;
    v->getCentre = boxGetCentre;
    v->getRadius = boxGetRadius;
  } else {
    v->init = sphereInit;
    v->clear = sphereClear;
    v->isEmpty = sphereIsEmpty;
    v->fitPoints = sphereFitPoints;
    v->merge = sphereMerge;
    v->mergeTransformed = sphereMergeTransformed;
    v->classifyPlane = sphereClassifyPlane;
    v->drawWire = sphereDrawWire;
    v->copyTo = sphereCopyTo;
    v->getCentre = sphereGetCentre;
    v->getRadius = sphereGetRadius;
  }
  // Must run last: it calls through to the kind's own allocation and clearing, which fill data.
  // The caller owns the result and frees it with its release pointer.
  v->init(v);
  return v;
}

int32_t bounds_create(int32_t kind) {
  // Tested before the pool is touched, since an entry popped for an unknown kind would get a null
  // volume and be lost from the free chain.
  if (kind != kBoundsBox && kind != kBoundsSphere) return -1;
  if (g_pool.freeHead < 0 && !growPool()) return -1;
  const int32_t h = g_pool.freeHead;
  BoundsNode& n = g_pool.nodes[h];
  g_pool.freeHead = n.nextFree;
  n.volume = volume_create(kind);
  n.transform = nullptr;
  n.firstChild = n.nextSibling = n.parent = -1;
  n.nextFree = -1;
  n.valid = 1;
  return h;
}

void bounds_invalidate(int32_t h) {
  // Stops at the first entry already clear, so starting at an invalid entry does not reach its
  // ancestors. The -1 parent of a root fails live and ends the walk.
  while (live(h) && g_pool.nodes[h].valid == 1) {
    g_pool.nodes[h].valid = 0;
    h = g_pool.nodes[h].parent;
  }
}

namespace {

void unlinkFromParent(int32_t h) {
  BoundsNode& n = g_pool.nodes[h];
  const int32_t p = n.parent;
  if (live(p)) {
    // link points at the index that leads to h, whether firstChild or a sibling's nextSibling, so
    // removing the first child needs no separate case.
    int32_t* link = &g_pool.nodes[p].firstChild;
    while (*link >= 0 && *link != h) link = &g_pool.nodes[*link].nextSibling;
    if (*link == h) *link = n.nextSibling;
  }
  n.parent = -1;
  n.nextSibling = -1;
}

}  // namespace

void bounds_attach(int32_t p, int32_t c) {
  if (!live(p) || !live(c)) return;
  // Starts at p itself, so attaching an entry to itself is refused too.
  for (int32_t a = p; a >= 0; a = g_pool.nodes[a].parent) {
    if (a == c) return;  // would close a cycle
  }
  if (g_pool.nodes[c].parent >= 0) {
    // The old parent has to be invalidated before unlinking, which erases the link to it.
    bounds_invalidate(g_pool.nodes[c].parent);
    unlinkFromParent(c);
  }
  g_pool.nodes[c].parent = p;
  g_pool.nodes[c].nextSibling = g_pool.nodes[p].firstChild;
  g_pool.nodes[p].firstChild = c;
  bounds_invalidate(p);
}

void bounds_set_transform(int32_t h, const float* m) {
  if (!live(h)) return;
  BoundsNode& n = g_pool.nodes[h];
  if (m != nullptr) {
    if (n.transform == nullptr) n.transform = static_cast<float*>(bounds_alloc(16 * sizeof(float)));
    // memmove permits m to overlap the stored matrix, for instance when it was obtained through
    // bounds_node.
    std::memmove(n.transform, m, 16 * sizeof(float));
  } else {
    std::free(n.transform);
    n.transform = nullptr;
  }
  // Starts at the parent: the matrix changes how the volume sits there, not the volume itself, so
  // the entry's own flag is kept.
  bounds_invalidate(n.parent);
}

void bounds_destroy(int32_t h) {
  if (!live(h)) return;
  bounds_invalidate(g_pool.nodes[h].parent);
  unlinkFromParent(h);
  BoundsNode& n = g_pool.nodes[h];
  n.volume->release(n.volume);
  n.volume = nullptr;
  std::free(n.transform);
  n.transform = nullptr;
  // Children stay live as roots with their own handles. next is read before the link is cleared,
  // or the walk would end after one child.
  for (int32_t c = n.firstChild; c >= 0;) {
    BoundsNode& child = g_pool.nodes[c];
    const int32_t next = child.nextSibling;
    child.parent = -1;
    child.nextSibling = -1;
    c = next;
  }
  n.firstChild = -1;
  n.valid = 0;
  n.nextFree = g_pool.freeHead;
  g_pool.freeHead = h;
}

void bounds_begin_points() {
  // A second begin is ignored and keeps the points gathered so far.
  if (g_points.active) return;
  g_points.active = true;
  g_points.count = 0;
}

int bounds_add_point(float x, float y, float z) {
  if (!g_points.active) return -1;
  if (g_points.count == g_points.capacity) {
    // Capacity is a power of two, so it stops at 2^29 points, where the int index 3 * count still
    // fits.
    if (g_points.capacity > (1 << 28)) return -1;
    const int newCap = g_points.capacity == 0 ? 1 : g_points.capacity * 2;
    void* grown = std::realloc(g_points.points, size_t(newCap) * 3 * sizeof(float));
    if (grown == nullptr) return -1;
    g_points.points = static_cast<float*>(grown);
    g_points.capacity = newCap;
  }
  float* p = g_points.points + 3 * g_points.count++;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return 0;
}

void bounds_end_points(int32_t h) {
  if (!g_points.active) return;
  // Ended before the handle is checked, so a dead handle cannot leave the collection open.
  g_points.active = false;
  if (!live(h)) return;
  BoundsNode& n = g_pool.nodes[h];
  // Only this entry is marked; its ancestors' flags are untouched, so a caller changing a fitted
  // volume must invalidate the parent itself.
  n.valid = 1;
  if (g_points.count > 0) n.volume->fitPoints(n.volume, g_points.points, g_points.count);
}

void bounds_fit_points(int32_t h, const float* points, int n) {
  if (!live(h)) return;
  BoundsNode& node = g_pool.nodes[h];
  node.valid = 1;
  if (points != nullptr && n > 0) node.volume->fitPoints(node.volume, points, n);
}

const BoundsNode* bounds_node(int32_t h) { return live(h) ? &g_pool.nodes[h] : nullptr; }

int32_t bounds_capacity() { return g_pool.capacity; }

void bounds_set_pool_limit(int32_t maxEntries) {
  g_pool.limit = maxEntries < 0 ? 0 : (maxEntries > kDefaultPoolLimit ? kDefaultPoolLimit : maxEntries);
}

void bounds_reset() {
  // Free entries are visited too; their volume and transform are null, and free ignores null.
  for (int32_t i = 0; i < g_pool.capacity; ++i) {
    BoundsNode& n = g_pool.nodes[i];
    if (n.volume != nullptr) n.volume->release(n.volume);
    std::free(n.transform);
  }
  std::free(g_pool.nodes);
  // Also puts the pool limit back to its default.
  g_pool = Pool();
  std::free(g_points.points);
  g_points = PointCollector();
}
