// The bounding-volume pool, the point collector and the two volume kinds,
// without OpenGL.
#include "scene/bounds.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

// bounds_alloc's failure path is reached with an impossible size; the
// sanitizer's allocator must answer null for it like the C library does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The pool is shared by the whole process, so each test is bracketed by bounds_reset. The literal
// handles and capacities below count on starting from handle 0 and capacity 0.
class BoundsPool : public ::testing::Test {
 protected:
  void SetUp() override { bounds_reset(); }
  void TearDown() override { bounds_reset(); }

  // A missing handle is recorded as a test failure, and a static blank entry is returned so that
  // the caller still has something to read from.
  static const BoundsNode& node(int32_t h) {
    const BoundsNode* n = bounds_node(h);
    EXPECT_NE(n, nullptr) << "handle " << h;
    static const BoundsNode kNone{};
    return n ? *n : kNone;
  }
  static std::vector<int32_t> children(int32_t h) {
    std::vector<int32_t> out;
    // Follows the sibling chain until a negative link. The limit of 100 makes a chain that loops
    // back on itself end in a failed comparison instead of a hang.
    for (int32_t c = node(h).firstChild; c >= 0 && out.size() < 100; c = node(c).nextSibling) out.push_back(c);
    return out;
  }
};

TEST_F(BoundsPool, CapacityDoublesAndDestroyedHandleIsReusedFirst) {
  struct Step {
    const char* what;
    int32_t destroy;  // -1: create instead
    int32_t expectHandle;
    int32_t expectCapacity;
  };
  // The capacity goes 1, 2, 4, 8, and only when no freed entry is left. Destroying 1 frees a place
  // inside capacity 4, so the next two creates answer 1 and 3 without growth; handle 4 is the
  // first that needs 8.
  const Step steps[] = {
      {"first create", -1, 0, 1},  {"second create", -1, 1, 2}, {"third create", -1, 2, 4},
      {"destroy 1", 1, -1, 4},     {"create reuses 1", -1, 1, 4}, {"create takes 3", -1, 3, 4},
      {"fifth grows", -1, 4, 8},
  };
  for (const Step& s : steps) {
    // In a destroy row expectHandle is not compared; only the capacity is, which shows that
    // destroying does not shrink the pool.
    if (s.destroy >= 0) {
      bounds_destroy(s.destroy);
    } else {
      EXPECT_EQ(bounds_create(kBoundsBox), s.expectHandle) << s.what;
    }
    EXPECT_EQ(bounds_capacity(), s.expectCapacity) << s.what;
  }
}

TEST_F(BoundsPool, DestroyedEntriesAreReusedMostRecentFirst) {
  for (int i = 0; i < 4; ++i) bounds_create(kBoundsBox);
  // The free entries behave as a stack: 0 goes in, then 2, so 2 comes out first and 0 second. With
  // the stack empty the next handle is 4.
  bounds_destroy(0);
  bounds_destroy(2);
  EXPECT_EQ(bounds_create(kBoundsBox), 2);
  // Entry 0 held a box before. Creating it again with the other kind must give it a new volume and
  // not hand back the old one.
  EXPECT_EQ(bounds_create(kBoundsSphere), 0);
  EXPECT_EQ(node(0).volume->kind, kBoundsSphere);
  EXPECT_EQ(bounds_create(kBoundsBox), 4);
}

TEST_F(BoundsPool, NewEntryIsValidUnlinkedWithoutMatrix) {
  const int32_t h = bounds_create(kBoundsSphere);
  const BoundsNode& n = node(h);
  // A new entry counts as valid although its volume is still empty; -1 stands for "no link" in the
  // three link fields.
  EXPECT_EQ(n.valid, 1);
  EXPECT_EQ(n.transform, nullptr);
  EXPECT_EQ(n.parent, -1);
  EXPECT_EQ(n.firstChild, -1);
  EXPECT_EQ(n.nextSibling, -1);
  EXPECT_TRUE(n.volume->isEmpty(n.volume));
}

TEST_F(BoundsPool, AttachPrependsChildrenAndInvalidatesParent) {
  for (int i = 0; i < 3; ++i) bounds_create(kBoundsBox);
  bounds_attach(0, 1);
  bounds_attach(0, 2);
  // The newest child goes to the head of the chain, so attaching 1 and then 2 reads back as 2, 1.
  // Only the parent's volume is out of date afterwards; the child's own stays valid.
  EXPECT_EQ(children(0), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(node(1).parent, 0);
  EXPECT_EQ(node(2).parent, 0);
  EXPECT_EQ(node(0).valid, 0);
  EXPECT_EQ(node(1).valid, 1);
}

TEST_F(BoundsPool, InvalidateStopsAtFirstInvalidAncestor) {
  for (int i = 0; i < 3; ++i) bounds_create(kBoundsBox);
  bounds_attach(0, 1);
  bounds_attach(1, 2);  // 0 and 1 now invalid
  bounds_begin_points();
  // Ending an empty collection on entry 0 marks that entry alone as valid. This builds a state of
  // valid root above invalid child, which makes the early stop visible.
  bounds_end_points(0);  // root valid again, 1 still invalid
  ASSERT_EQ(node(0).valid, 1);
  ASSERT_EQ(node(1).valid, 0);
  // The walk marks 2, finds 1 already invalid and ends there. Stopping early is sound only while
  // the ancestors of an invalid entry are invalid too, a rule this test breaks on purpose.
  bounds_invalidate(2);
  EXPECT_EQ(node(2).valid, 0);
  EXPECT_EQ(node(0).valid, 1) << "the walk must stop at entry 1";
}

TEST_F(BoundsPool, SetTransformCopiesOrDropsTheMatrixAndInvalidatesOnlyTheParent) {
  bounds_create(kBoundsBox);
  bounds_create(kBoundsBox);
  bounds_attach(0, 1);
  // Attaching left entry 0 invalid. It is made valid again here, so that the 0 expected further
  // down can only come from bounds_set_transform.
  bounds_begin_points();
  bounds_end_points(0);
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i);
  bounds_set_transform(1, m);
  m[3] = 99.0f;  // the entry holds a copy
  ASSERT_NE(node(1).transform, nullptr);
  EXPECT_EQ(node(1).transform[3], 3.0f);
  EXPECT_EQ(node(1).transform[15], 15.0f);
  // The matrix affects how the child counts towards its parent, not the child's own volume, hence
  // child valid and parent invalid.
  EXPECT_EQ(node(1).valid, 1);
  EXPECT_EQ(node(0).valid, 0);
  bounds_set_transform(1, nullptr);
  EXPECT_EQ(node(1).transform, nullptr);
}

TEST_F(BoundsPool, DestroyUnlinksFromParentAndOrphansChildren) {
  for (int i = 0; i < 5; ++i) bounds_create(kBoundsBox);
  bounds_attach(0, 1);
  bounds_attach(0, 2);
  bounds_attach(0, 3);  // chain 3, 2, 1
  bounds_attach(2, 4);
  bounds_begin_points();
  bounds_end_points(0);
  // Entry 2 sits in the middle of the chain 3, 2, 1, so 3 has to be linked on to 1. Its child 4 is
  // not destroyed with it but becomes a root.
  bounds_destroy(2);
  EXPECT_EQ(children(0), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(node(0).valid, 0);
  EXPECT_EQ(node(4).parent, -1);
  EXPECT_EQ(bounds_node(2), nullptr);
}

TEST_F(BoundsPool, AttachMovesAChildThatAlreadyHasAParent) {
  for (int i = 0; i < 3; ++i) bounds_create(kBoundsBox);
  bounds_attach(0, 2);
  // Entry 2 must leave the chain of 0 before it joins that of 1. It has a single nextSibling link,
  // so it cannot stand in two chains.
  bounds_attach(1, 2);
  EXPECT_TRUE(children(0).empty());
  EXPECT_EQ(children(1), (std::vector<int32_t>{2}));
  EXPECT_EQ(node(2).parent, 1);
}

TEST_F(BoundsPool, AttachRefusesCycles) {
  for (int i = 0; i < 3; ++i) bounds_create(kBoundsBox);
  bounds_attach(0, 1);
  bounds_attach(1, 2);
  // With 0 above 1 above 2, putting 0 below 2 would close a loop that has no end for a walk along
  // the parent links. A refused attach, like the self-attach after it, leaves the existing links
  // as they were.
  bounds_attach(2, 0);  // 0 is 2's ancestor
  bounds_attach(1, 1);
  EXPECT_EQ(node(0).parent, -1);
  EXPECT_EQ(node(1).parent, 0);
  EXPECT_EQ(children(1), (std::vector<int32_t>{2}));
}

// Regression: handles that are -1, beyond the pool or free used to index
// outside the pool or corrupt the free chain.
TEST_F(BoundsPool, OperationsOnMissingOrFreeHandlesDoNothing) {
  bounds_create(kBoundsBox);
  bounds_create(kBoundsBox);
  bounds_destroy(1);  // free
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The handles cover a negative one, the freed entry 1, the first one past capacity 2, one far
  // outside and the smallest int32_t.
  for (int32_t bad : {-1, 1, 2, 1000, INT32_MIN}) {
    SCOPED_TRACE(bad);
    bounds_destroy(bad);
    // The bad handle is tried as child and as parent, since either position could damage the links
    // of the live entry 0.
    bounds_attach(0, bad);
    bounds_attach(bad, 0);
    bounds_set_transform(bad, m);
    bounds_invalidate(bad);
    bounds_begin_points();
    EXPECT_EQ(bounds_add_point(1, 2, 3), 0);
    // A bad handle still ends the collection. Were it left active, the points would leak into the
    // next one, and the add below would answer 0 instead of -1.
    bounds_end_points(bad);
    EXPECT_EQ(bounds_add_point(1, 2, 3), -1) << "the collection must have ended";
    EXPECT_EQ(bounds_node(bad), nullptr);
  }
  EXPECT_EQ(node(0).firstChild, -1);
  EXPECT_EQ(node(0).parent, -1);
  EXPECT_EQ(bounds_capacity(), 2);
  // The free chain is intact: 1 comes back once, then the pool grows.
  EXPECT_EQ(bounds_create(kBoundsBox), 1);
  // Destroying the free entry 1 again must not put it on the free chain twice, or this create
  // would answer 1 a second time instead of 2.
  EXPECT_EQ(bounds_create(kBoundsBox), 2);
}

// Regression: a pool that cannot grow answers -1 and stays unchanged.
TEST_F(BoundsPool, CreateAnswersMinusOneWhenThePoolCannotGrow) {
  // With a limit of 2 the third create fails and the capacity stays 2. The limit concerns growth
  // only: once 0 is destroyed, a create succeeds by reusing it.
  bounds_set_pool_limit(2);
  EXPECT_EQ(bounds_create(kBoundsBox), 0);
  EXPECT_EQ(bounds_create(kBoundsBox), 1);
  EXPECT_EQ(bounds_create(kBoundsBox), -1);
  EXPECT_EQ(bounds_capacity(), 2);
  bounds_destroy(0);
  EXPECT_EQ(bounds_create(kBoundsBox), 0);
}

TEST_F(BoundsPool, UnknownKindTakesNoEntry) {
  // The kind is refused before the pool is touched, which the capacity of 0 proves. A refused kind
  // therefore costs neither a handle nor memory.
  EXPECT_EQ(bounds_create(2), -1);
  EXPECT_EQ(bounds_create(-1), -1);
  EXPECT_EQ(bounds_capacity(), 0);
  EXPECT_EQ(volume_create(2), nullptr);
}

TEST_F(BoundsPool, PointCollectionFitsTheEntry) {
  const int32_t h = bounds_create(kBoundsBox);
  EXPECT_EQ(bounds_add_point(0, 0, 0), -1) << "no collection active";
  bounds_begin_points();
  // The points run from (0, 0, 2) to (4, -4, 2). With (-1, 7, 2) added later, x spans -1 to 4, y
  // spans -4 to 7 and z is flat at 2, which gives the six values expected below.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(bounds_add_point(float(i), float(-i), 2.0f), 0);
  bounds_begin_points();  // already active: keeps the points
  ASSERT_EQ(bounds_add_point(-1, 7, 2), 0);
  bounds_end_points(h);
  const float* b = node(h).volume->data;
  EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-1, 4, -4, 7, 2, 2}));
  EXPECT_EQ(bounds_add_point(0, 0, 0), -1) << "the collection has ended";
}

TEST_F(BoundsPool, EndPointsWithoutPointsKeepsTheVolumeButMarksValid) {
  bounds_create(kBoundsBox);
  const int32_t h = bounds_create(kBoundsBox);
  bounds_attach(h, 0);
  bounds_begin_points();
  bounds_add_point(1, 1, 1);
  bounds_end_points(h);
  // Attaching one more child makes h invalid but leaves its box at the point (1, 1, 1). The empty
  // collection that follows must flip the flag without clearing or refitting that box.
  bounds_attach(h, bounds_create(kBoundsBox));
  ASSERT_EQ(node(h).valid, 0);
  bounds_begin_points();
  bounds_end_points(h);
  EXPECT_EQ(node(h).valid, 1);
  EXPECT_EQ(node(h).volume->data[0], 1.0f);
  EXPECT_EQ(node(h).volume->data[1], 1.0f);
}

TEST(BoundsAllocDeathTest, FailurePrintsWhatFailedAndExitsWithStatus1) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
  // pattern is matched against what that process wrote to stderr.
  EXPECT_EXIT(bounds_alloc(SIZE_MAX), ::testing::ExitedWithCode(1), "bounds_alloc.*out of memory");
}

// ---- volumes ----

struct VolumePtr {
  BoundingVolume* v;
  // Takes ownership of a new volume. The destructor calls release through the pointer without a
  // null check, so the kind must be one that volume_create knows.
  explicit VolumePtr(int32_t kind) : v(volume_create(kind)) {}
  ~VolumePtr() { v->release(v); }
  BoundingVolume* operator->() const { return v; }
};

// Writes the data directly, without fitting. The layout is a minimum and maximum pair per axis,
// not two corner points.
void setBox(BoundingVolume* v, float minX, float maxX, float minY, float maxY, float minZ, float maxZ) {
  const float b[6] = {minX, maxX, minY, maxY, minZ, maxZ};
  for (int i = 0; i < 6; ++i) v->data[i] = b[i];
}

// The centre comes first, then the radius; a radius of -1 makes the sphere empty.
void setSphere(BoundingVolume* v, float x, float y, float z, float r) {
  v->data[0] = x;
  v->data[1] = y;
  v->data[2] = z;
  v->data[3] = r;
}

std::vector<float> values(const BoundingVolume* v) {
  return std::vector<float>(v->data, v->data + (v->kind == kBoundsBox ? 6 : 4));
}

TEST(Volume, ClearedStates) {
  VolumePtr box(kBoundsBox), sphere(kBoundsSphere);
  // A cleared box is inside out, with each minimum at FLT_MAX and each maximum at -FLT_MAX. Taking
  // the minimum and maximum with a real point then yields just that point.
  EXPECT_EQ(values(box.v), (std::vector<float>{FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX}));
  EXPECT_EQ(box->isEmpty(box.v), 1);
  EXPECT_EQ(sphere->data[3], -1.0f);
  EXPECT_EQ(sphere->isEmpty(sphere.v), 1);
  setSphere(sphere.v, 1, 2, 3, 4);
  sphere->clear(sphere.v);
  EXPECT_EQ(values(sphere.v), (std::vector<float>{1, 2, 3, -1})) << "clearing keeps the centre";
}

TEST(Volume, BoxFitsOnePointExactly) {
  VolumePtr box(kBoundsBox);
  const float p[3] = {1, 2, 3};
  box->fitPoints(box.v, p, 1);
  EXPECT_EQ(values(box.v), (std::vector<float>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(box->getRadius(box.v), 0.0f);
  // A box around one point has no extent but is not empty. Empty means minimum above maximum, so
  // radius 0 and radius -1 must be told apart.
  EXPECT_EQ(box->isEmpty(box.v), 0);
  box->clear(box.v);
  EXPECT_EQ(box->isEmpty(box.v), 1);
}

TEST(Volume, SphereCircumscribesThePointsBox) {
  VolumePtr sphere(kBoundsSphere);
  // The box of these points has its centre at (1, 0, 0) and a half diagonal of 1. For the corners
  // (0, 0, 0) and (2, 2, 2) further down, the half diagonal is sqrt(12) / 2, which is sqrt(3).
  const float two[6] = {0, 0, 0, 2, 0, 0};
  sphere->fitPoints(sphere.v, two, 2);
  EXPECT_EQ(values(sphere.v), (std::vector<float>{1, 0, 0, 1}));
  const float cube[6] = {0, 0, 0, 2, 2, 2};
  sphere->fitPoints(sphere.v, cube, 2);
  EXPECT_FLOAT_EQ(sphere->getRadius(sphere.v), std::sqrt(3.0f));
}

TEST(Volume, SphereMerge) {
  struct Row {
    const char* name;
    float a[4];
    float b[4];
    float expect[4];
  };
  // In the first row the spheres reach from x = -3 to x = 11, so the result has diameter 14,
  // radius 7 and centre 4. With equal centres the distance is 0 and gives no direction to move
  // along, so that case needs its own answer.
  const Row rows[] = {
      {"disjoint spheres touch the far sides", {0, 0, 0, 3}, {10, 0, 0, 1}, {4, 0, 0, 7}},
      {"other inside stays", {0, 0, 0, 5}, {1, 0, 0, 1}, {0, 0, 0, 5}},
      {"this inside becomes other", {1, 0, 0, 1}, {0, 0, 0, 5}, {0, 0, 0, 5}},
      {"same centre keeps the larger", {2, 2, 2, 1}, {2, 2, 2, 3}, {2, 2, 2, 3}},
      {"empty this copies other", {9, 9, 9, -1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"empty other changes nothing", {1, 2, 3, 4}, {0, 0, 0, -1}, {1, 2, 3, 4}},
  };
  for (const Row& r : rows) {
    VolumePtr a(kBoundsSphere), b(kBoundsSphere);
    setSphere(a.v, r.a[0], r.a[1], r.a[2], r.a[3]);
    setSphere(b.v, r.b[0], r.b[1], r.b[2], r.b[3]);
    a->merge(a.v, b.v);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a->data[i], r.expect[i]) << r.name << " [" << i << "]";
  }
}

TEST(Volume, BoxMergeEnclosesBoth) {
  VolumePtr a(kBoundsBox), b(kBoundsBox), empty(kBoundsBox);
  setBox(a.v, 0, 1, 0, 1, 0, 1);
  // Per axis the smaller minimum and the larger maximum win: x gives -2 to 1, y gives 0 to 3, and
  // z stays 0 to 1 because b lies inside a there.
  setBox(b.v, -2, 0.5f, 0.5f, 3, 0.25f, 0.75f);
  a->merge(a.v, b.v);
  EXPECT_EQ(values(a.v), (std::vector<float>{-2, 1, 0, 3, 0, 1}));
  a->merge(a.v, empty.v);
  EXPECT_EQ(values(a.v), (std::vector<float>{-2, 1, 0, 3, 0, 1}));
  empty->merge(empty.v, b.v);
  EXPECT_EQ(values(empty.v), values(b.v));
}

TEST(Volume, MergeTransformedUsesTheAffinePartOnly) {
  // Rotation by 90 degrees about z, then translation (5, 0, 0); the fourth
  // row is garbage that must be ignored.
  const float m[16] = {0, 1, 0, 7, -1, 0, 0, 7, 0, 0, 1, 7, 5, 0, 0, 7};
  VolumePtr box(kBoundsBox), other(kBoundsBox);
  // The matrix is stored by columns and maps x to 5 - y and y to x. So y from 0 to 2 becomes x
  // from 3 to 5, x from 0 to 1 becomes y, and z is unchanged.
  setBox(other.v, 0, 1, 0, 2, 0, 3);
  box->mergeTransformed(box.v, other.v, m);
  EXPECT_EQ(values(box.v), (std::vector<float>{3, 5, 0, 1, 0, 3}));

  VolumePtr sphere(kBoundsSphere), unit(kBoundsSphere);
  // The cube around this sphere runs from -1 to 1 on each axis, and its half diagonal is sqrt(3).
  // The radius thus grows from 1 to about 1.73 although the matrix only turns and moves.
  setSphere(unit.v, 0, 0, 0, 1);
  sphere->mergeTransformed(sphere.v, unit.v, m);
  // The sphere around the transformed cube around the sphere.
  EXPECT_FLOAT_EQ(sphere->data[0], 5.0f);
  EXPECT_FLOAT_EQ(sphere->data[1], 0.0f);
  EXPECT_FLOAT_EQ(sphere->data[3], std::sqrt(3.0f));

  // The bounds of a cleared box are plus and minus FLT_MAX. Taken as real corners they would blow
  // up the result, so an empty other has to be left out.
  VolumePtr emptyBox(kBoundsBox);
  box->mergeTransformed(box.v, emptyBox.v, m);
  EXPECT_EQ(values(box.v), (std::vector<float>{3, 5, 0, 1, 0, 3}));
}

TEST(Volume, BoxClassifyPlane) {
  struct Row {
    const char* name;
    float box[6];
    float plane[4];
    int expect;
  };
  // The answer is the sign that ax + by + cz + d has over the whole box, or 0 if it has no single
  // sign. For x from 0 to 4 and d = -5 the value runs from -5 to -1, hence -1. A box that starts
  // at x = 5 reaches exactly 0 and counts as crossing.
  const Row rows[] = {
      {"below x = 5", {0, 4, 0, 1, 0, 1}, {1, 0, 0, -5}, -1},
      {"above x = 5", {6, 8, 0, 1, 0, 1}, {1, 0, 0, -5}, 1},
      {"spans x = 5", {4, 6, 0, 1, 0, 1}, {1, 0, 0, -5}, 0},
      {"touches x = 5", {5, 6, 0, 1, 0, 1}, {1, 0, 0, -5}, 0},
      {"flipped normal", {0, 4, 0, 1, 0, 1}, {-1, 0, 0, 5}, 1},
      {"diagonal plane, box beyond", {2, 3, 2, 3, 2, 3}, {-1, -1, -1, 1}, -1},
      {"diagonal plane, box before", {-3, -2, -3, -2, -3, -2}, {-1, -1, -1, 1}, 1},
  };
  for (const Row& r : rows) {
    VolumePtr box(kBoundsBox);
    setBox(box.v, r.box[0], r.box[1], r.box[2], r.box[3], r.box[4], r.box[5]);
    EXPECT_EQ(box->classifyPlane(box.v, r.plane[0], r.plane[1], r.plane[2], r.plane[3]), r.expect) << r.name;
  }
}

TEST(Volume, SphereClassifyPlane) {
  struct Row {
    const char* name;
    float sphere[4];
    float plane[4];
    int expect;
  };
  // The plane's normal has length 2, so its raw value must be divided by that length. A centre at
  // z = 1 gives 2 / 2 = 1, equal to the radius, which counts as touching; the raw 2 would wrongly
  // read as above.
  const Row rows[] = {
      {"touches z = 0 with an unnormalised plane", {0, 0, 1, 1}, {0, 0, 2, 0}, 0},
      {"above", {0, 0, 3, 1}, {0, 0, 2, 0}, 1},
      {"below", {0, 0, -3, 1}, {0, 0, 2, 0}, -1},
      {"crosses", {0, 0, 0.5f, 1}, {0, 0, 2, 0}, 0},
  };
  for (const Row& r : rows) {
    VolumePtr s(kBoundsSphere);
    setSphere(s.v, r.sphere[0], r.sphere[1], r.sphere[2], r.sphere[3]);
    EXPECT_EQ(s->classifyPlane(s.v, r.plane[0], r.plane[1], r.plane[2], r.plane[3]), r.expect) << r.name;
  }
}

TEST(Volume, CentreRadiusAndCopy) {
  VolumePtr box(kBoundsBox), copy(kBoundsBox);
  setBox(box.v, 0, 2, -2, 0, 1, 3);
  float x, y, z;
  box->getCentre(box.v, &x, &y, &z);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, -1.0f);
  EXPECT_EQ(z, 2.0f);
  EXPECT_FLOAT_EQ(box->getRadius(box.v), std::sqrt(3.0f));
  // The first argument is the source and the second the target.
  box->copyTo(box.v, copy.v);
  EXPECT_EQ(values(copy.v), values(box.v));

  VolumePtr s(kBoundsSphere), sc(kBoundsSphere);
  setSphere(s.v, 1, 2, 3, 4);
  s->getCentre(s.v, &x, &y, &z);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(z, 3.0f);
  EXPECT_EQ(s->getRadius(s.v), 4.0f);
  s->copyTo(s.v, sc.v);
  EXPECT_EQ(values(sc.v), values(s.v));
  // A sphere holds four values and a box six with another meaning, so copying between kinds must
  // leave the target as it was.
  s->copyTo(s.v, copy.v);  // another kind: ignored
  EXPECT_EQ(values(copy.v), values(box.v));
}

// Regression: the half diagonal of the cleared box overflowed to infinity.
TEST(Volume, EmptyBoxHasRadiusMinusOne) {
  VolumePtr box(kBoundsBox);
  // -1 is also the radius of a cleared sphere, so a negative radius means empty for both kinds.
  EXPECT_EQ(box->getRadius(box.v), -1.0f);
}

}  // namespace
