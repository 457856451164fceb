// Node model, traversal protocol, kind table, appearances, materials, lights,
// Matrix4 and the extension token search: everything that needs no OpenGL.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "scene/action.h"
#include "scene/appearance.h"
#include "scene/bounds.h"
#include "scene/entity.h"
#include "scene/ext.h"
#include "scene/item.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/matrix4.h"
#include "scene/reserved_nodes.h"
#include "scene/shape.h"
#include "scene/text_sink.h"

namespace {

// ---- test doubles ----

// A container node reporting the reserved node kind 4, so the recording
// action sees containers and leaves (kind 11) apart.
class TestGroup : public Entity {
 public:
  explicit TestGroup(const char* name, Appearance* a = nullptr) : Entity(a) { setName(name); }
  // The children are walked inside the callback, which lets traverse skip the whole subtree when
  // entering is refused or the group is disabled.
  int accept(Action& action) override {
    return traverse(action, kKindReservedNode, [&] { return children.acceptAll(action); });
  }
  // The list takes over the node and deletes it later. Handing the node back lets a tree be built
  // in one expression.
  Node* add(Node* n) {
    EXPECT_TRUE(children.add(n, this));
    return n;
  }
  NodeList children;
};

class TestLeaf : public Node {
 public:
  explicit TestLeaf(const char* name) { setName(name); }
  // The counter runs on across tests, so a test that compares it must set it to 0 first.
  ~TestLeaf() override { ++destroyed; }
  static int destroyed;
};
int TestLeaf::destroyed = 0;

// Logs "+name" on enter and "-name" on leave; answers are configurable per name.
class RecordingAction : public Action {
 public:
  // Groups and plain nodes arrive at different slots but share one log, so the text shows the
  // complete visiting order.
  int enterReservedNode(Item* o) override { return log('+', o, enterResult); }
  int leaveReservedNode(Item* o) override { return log('-', o, leaveResult); }
  int enterNode(Item* o) override { return log('+', o, enterResult); }
  int leaveNode(Item* o) override { return log('-', o, leaveResult); }

  std::string text;
  std::map<std::string, int> enterResult, leaveResult;

 private:
  int log(char sign, Item* o, const std::map<std::string, int>& results) {
    // The name must not be null, because a std::string is built from it; nodes recorded by this
    // action therefore need a name.
    const std::string name = o->getName();
    text += (text.empty() ? "" : " ") + std::string(1, sign) + name;
    // A name without a configured answer gives 0, which means carry on. In the rows below 1 stops
    // the traversal and 2 prunes.
    const auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
  }
};

class StubAppearance : public Appearance {
 public:
  ~StubAppearance() override { ++destroyed; }
  int apply() override { return 0; }
  int restore() override { return 0; }
  bool isOpaque() const override { return true; }
  static int destroyed;
};
int StubAppearance::destroyed = 0;

// Fills in the members a concrete Shape needs with neutral answers, so that className and accept
// can be tested without drawing.
class StubShape : public Shape {
 public:
  bool write(TextSink&) const override { return true; }
  bool computeBounds(int32_t) override { return false; }
  int getVertexCount() const override { return 0; }
  int typeCode() const override { return 0; }
  int getPrimitiveCount() const override { return 0; }
  int drawShape() override { return 0; }
};

// root
//   a: a1 a2
//   b
//   c: c1
struct Tree {
  // Members are initialised in the order of their declaration, so root has to stand first and each
  // group before its children. Moving one up would call add through a pointer that is not set yet.
  TestGroup* root = new TestGroup("root");
  TestGroup* a = static_cast<TestGroup*>(root->add(new TestGroup("a")));
  Node* a1 = a->add(new TestLeaf("a1"));
  Node* a2 = a->add(new TestLeaf("a2"));
  Node* b = root->add(new TestLeaf("b"));
  TestGroup* c = static_cast<TestGroup*>(root->add(new TestGroup("c")));
  Node* c1 = c->add(new TestLeaf("c1"));
  // Deleting the root is enough, since each group deletes its own children through its list.
  ~Tree() { delete root; }
};

// ---- traversal protocol ----

TEST(TraversalProtocol, EnterLeaveOrderStopAndPrune) {
  struct Row {
    const char* name;
    std::map<std::string, int> enter, leave;
    std::vector<std::string> disabled;
    const char* expectLog;
    int expectResult;
  };
  // A prune is used up where it happens: when a answers 2, a1, a2 and the leave of a are missing,
  // yet b and c follow and the result is 0. A stop is passed up instead: after a1 answers 1
  // nothing more is logged, not even the leaves of groups already entered, and the result is 1.
  const Row rows[] = {
      {"depth first, leave after the subtree", {}, {}, {},
       "+root +a +a1 -a1 +a2 -a2 -a +b -b +c +c1 -c1 -c -root", 0},
      {"prune skips the subtree and its leave", {{"a", 2}}, {}, {}, "+root +a +b -b +c +c1 -c1 -c -root", 0},
      {"prune on a leaf skips only its leave", {{"b", 2}}, {}, {},
       "+root +a +a1 -a1 +a2 -a2 -a +b +c +c1 -c1 -c -root", 0},
      {"stop in a subtree unwinds without leaves", {{"a1", 1}}, {}, {}, "+root +a +a1", 1},
      {"stop at the last leaf", {{"c1", 1}}, {}, {}, "+root +a +a1 -a1 +a2 -a2 -a +b -b +c +c1", 1},
      {"stop from a leave", {}, {{"b", 1}}, {}, "+root +a +a1 -a1 +a2 -a2 -a +b -b", 1},
      {"disabled group is skipped, siblings are not", {}, {}, {"a"}, "+root +b -b +c +c1 -c1 -c -root", 0},
      {"disabled root answers 0 untouched", {}, {}, {"root"}, "", 0},
      {"stop at the root", {{"root", 1}}, {}, {}, "+root", 1},
  };
  for (const Row& r : rows) {
    // Each row gets its own tree, because the disabled flags set below would otherwise carry over
    // to the next row.
    Tree t;
    std::map<std::string, Node*> byName = {{"root", t.root}, {"a", t.a}, {"a1", t.a1}, {"a2", t.a2},
                                           {"b", t.b},       {"c", t.c}, {"c1", t.c1}};
    // A disabled node is not even entered, so neither it nor its subtree shows up in the log.
    for (const std::string& d : r.disabled) byName[d]->enabled = false;
    RecordingAction action;
    action.enterResult = r.enter;
    action.leaveResult = r.leave;
    EXPECT_EQ(t.root->accept(action), r.expectResult) << r.name;
    EXPECT_EQ(action.text, r.expectLog) << r.name;
  }
}

TEST(TraversalProtocol, AcceptAllPassesOnStopAndPruneAtOnce) {
  NodeList list;
  TestGroup parent("p");
  list.add(new TestLeaf("x"), &parent);
  list.add(new TestLeaf("y"), &parent);
  // A prune answered on enter is absorbed before it reaches the list, but an answer from a leave
  // comes through as it is. Both 1 and 2 then end the loop, and y is not visited.
  for (int code : {1, 2}) {
    RecordingAction action;
    action.leaveResult = {{"x", code}};
    EXPECT_EQ(list.acceptAll(action), code);
    EXPECT_EQ(action.text, "+x -x");
  }
}

// Probe for the default kind table: records which of the terminal slots ran.
class ForwardProbe : public Action {
 public:
  int enterEntity(Item*) override { return note("entity"); }
  int leaveEntity(Item*) override { return note("entity"); }
  int enterItem(Item*) override { return note("item"); }
  int leaveItem(Item*) override { return note("item"); }
  std::string seen;

 private:
  // 7 is none of the traversal codes 0, 1 and 2. Getting it back proves that the slot's own result
  // was passed on, while 0 with a recorded slot proves that it was dropped.
  int note(const char* slot) {
    seen += slot;
    return 7;
  }
};

TEST(ActionKindTable, DefaultsForwardAsTheTableSays) {
  struct Row {
    int kind;
    const char* slot;
    int result;
  };
  // Three groups show here: kinds that run no slot, kinds that run one and return its result, and
  // kinds such as 4 to 7 that run the item slot but answer 0 regardless. The kinds 16 and -1 lie
  // just outside the table and must do nothing.
  const Row rows[] = {
      {0, "", 0},       {1, "", 0},       {2, "entity", 7}, {3, "entity", 7}, {4, "item", 0},
      {5, "item", 0},   {6, "item", 0},   {7, "item", 0},   {8, "entity", 7}, {9, "entity", 7},
      {10, "item", 0},  {11, "item", 0},  {12, "item", 7},  {13, "item", 7},  {14, "item", 7},
      {15, "item", 7},  {16, "", 0},      {-1, "", 0},
  };
  MatrixRefNode object;  // kind 1 reads its (null) matrix reference
  for (const Row& r : rows) {
    // The probes append to their text, so each row needs fresh ones, and entering and leaving are
    // recorded apart.
    ForwardProbe enterProbe, leaveProbe;
    EXPECT_EQ(enterProbe.enter(r.kind, &object), r.result) << "enter kind " << r.kind;
    EXPECT_EQ(enterProbe.seen, r.slot) << "enter kind " << r.kind;
    EXPECT_EQ(leaveProbe.leave(r.kind, &object), r.result) << "leave kind " << r.kind;
    EXPECT_EQ(leaveProbe.seen, r.slot) << "leave kind " << r.kind;
  }
}

// Shapes do not follow the node protocol: the answer of enterShape is ignored, leaveShape runs
// regardless, and its result is what accept returns.
TEST(ActionKindTable, ShapeAcceptAnswersTheLeaveResult) {
  struct ShapeProbe : Action {
    int enterShape(Item*) override {
      log += "+";
      return 1;
    }
    int leaveShape(Item*) override {
      log += "-";
      return 2;
    }
    std::string log;
  } probe;
  StubShape shape;
  EXPECT_EQ(shape.accept(probe), 2);
  EXPECT_EQ(probe.log, "+-") << "an enter result of 1 does not skip the leave";
}

// ---- NodeList and Node ----

TEST(NodeList, SingleParentRule) {
  TestGroup g1("g1"), g2("g2");
  TestLeaf* n = new TestLeaf("n");
  EXPECT_TRUE(g1.children.add(n, &g1));
  // A refused add changes nothing: the node keeps its first parent and the second list stays
  // empty. The node belongs to g1, which deletes it, so the test must not.
  EXPECT_FALSE(g2.children.add(n, &g2)) << "a node joins one group once";
  EXPECT_EQ(n->getParent(), &g1);
  EXPECT_EQ(g2.children.nodes().count(), 0);
  EXPECT_FALSE(g1.children.add(nullptr, &g1));
  // This node lives on the stack. Had the list accepted it, the list would later delete an object
  // that was not allocated with new.
  TestLeaf orphan("orphan");
  EXPECT_FALSE(g1.children.add(&orphan, nullptr)) << "no parent would break the single-parent rule";
  EXPECT_EQ(orphan.getParent(), nullptr);
}

// Regression: a group added below itself made traversal and matrix queries
// recurse forever and the group delete itself twice.
TEST(NodeList, RefusesToCloseACycle) {
  TestGroup* root = new TestGroup("root");
  TestGroup* child = static_cast<TestGroup*>(root->add(new TestGroup("child")));
  // The first add would make root a child of its own child, the second a child of itself. Both are
  // refused, so root keeps no parent and one delete takes down both groups.
  EXPECT_FALSE(child->children.add(root, child));
  EXPECT_FALSE(root->children.add(root, root));
  EXPECT_EQ(root->getParent(), nullptr);
  delete root;
}

TEST(NodeList, DestructionDeletesTheNodesAndTheirBounds) {
  // Other tests destroy leaves too, so the count has to start from 0 here.
  TestLeaf::destroyed = 0;
  int32_t handle = -1;
  {
    TestGroup g("g");
    TestLeaf* leaf = static_cast<TestLeaf*>(g.add(new TestLeaf("x")));
    g.add(new TestLeaf("y"));
    // The handle is kept outside the block because the leaf is gone when it is looked up again. A
    // null entry then shows that the node gave its bounds back to the pool.
    handle = leaf->bound;
    ASSERT_NE(bounds_node(handle), nullptr);
  }
  EXPECT_EQ(TestLeaf::destroyed, 2);
  EXPECT_EQ(bounds_node(handle), nullptr);
}

TEST(NodeList, SetChildTransformsReachesEveryChildBound) {
  TestGroup g("g");
  Node* x = g.add(new TestLeaf("x"));
  Node* y = g.add(new TestLeaf("y"));
  float m[16] = {};
  // Element 12 is the x translation in the column order used by OpenGL.
  m[12] = 4.0f;
  g.children.setChildTransforms(m);
  for (Node* n : {x, y}) {
    ASSERT_NE(bounds_node(n->bound)->transform, nullptr);
    EXPECT_EQ(bounds_node(n->bound)->transform[12], 4.0f);
  }
  // Null does not mean identity here: it removes the stored matrix from the child's entry.
  g.children.setChildTransforms(nullptr);
  EXPECT_EQ(bounds_node(x->bound)->transform, nullptr);
}

TEST(Item, ClassNames) {
  Item item;
  Node node;
  Entity entity;
  Material material;
  Light light;
  PLight plight;
  SLight slight;
  StubShape shape;
  NodeList list;
  struct Row {
    const char* expect;
    const char* got;
  };
  // An SLight answers "PLight", the name of the class it builds on, so className cannot tell the
  // two apart.
  const Row rows[] = {
      {"Item", item.className()},         {"Node", node.className()},      {"Entity", entity.className()},
      {"Material", material.className()}, {"Light", light.className()},    {"PLight", plight.className()},
      {"PLight", slight.className()},     {"Shape", shape.className()},    {"NodeList", list.className()},
  };
  for (const Row& r : rows) EXPECT_STREQ(r.got, r.expect);
  Component* component = &material;
  // The qualified call skips virtual dispatch and reaches the base version; a plain call on this
  // object would answer "Material".
  EXPECT_STREQ(component->Component::className(), "Component");
}

TEST(Item, NameAndItsLine) {
  Item item;
  StringSink sink;
  item.write(sink);
  EXPECT_EQ(sink.text(), "") << "no name, no name line";
  EXPECT_TRUE(item.setName("rotor"));
  // Setting null reports success but leaves the current name in place, so it cannot be used to
  // clear a name.
  EXPECT_TRUE(item.setName(nullptr));
  EXPECT_STREQ(item.getName(), "rotor");
  item.write(sink);
  EXPECT_EQ(sink.text(), "name = \"rotor\",");
}

// Regression: renaming from a pointer into the current name read freed memory.
TEST(Item, SetNameFromItsOwnName) {
  Item item;
  item.setName("main_rotor");
  // Five characters into "main_rotor" is "rotor", a pointer into the very buffer that is being
  // replaced. The new text has to be copied before the old buffer is freed, and the same holds for
  // the whole name below.
  item.setName(item.getName() + 5);
  EXPECT_STREQ(item.getName(), "rotor");
  item.setName(item.getName());
  EXPECT_STREQ(item.getName(), "rotor");
}

TEST(Node, MatricesAreIdentityUpTheChain) {
  TestGroup g("g");
  g.setPosition(1, 2, 3);
  Node* n = g.add(new TestLeaf("n"));
  Matrix4 id;
  id.identity();
  // The parent has been moved to (1, 2, 3), yet parentMatrix of a plain node is the identity. The
  // move shows up only in worldMatrix, in elements 12 to 14.
  const Matrix4 pm = n->parentMatrix();
  EXPECT_EQ(std::vector<float>(pm.m, pm.m + 16), std::vector<float>(id.m, id.m + 16));
  const Matrix4 wm = n->worldMatrix();
  EXPECT_EQ(wm.m[12], 1.0f) << "a plain node inherits its entity parent's world matrix";
  EXPECT_EQ(wm.m[14], 3.0f);
}

// ---- Matrix4 and helpers ----

std::vector<float> elements(const Matrix4& m) { return std::vector<float>(m.m, m.m + 16); }

TEST(Matrix4, PostMultiplies) {
  Matrix4 m;
  // Each call multiplies on the right, so the last one acts on a point first. Here the origin
  // moves to (1, 1, 1) and is then scaled to (2, 3, 4); in the opposite order below, the
  // translation stays 1.
  m.identity().scale(2, 3, 4).translate(1, 1, 1);
  EXPECT_EQ(m.at(0, 3), 2.0f) << "translate after scale is scaled";
  EXPECT_EQ(m.at(1, 3), 3.0f);
  EXPECT_EQ(m.at(2, 3), 4.0f);
  Matrix4 n;
  n.identity().translate(1, 1, 1).scale(2, 3, 4);
  EXPECT_EQ(n.at(0, 3), 1.0f);
  EXPECT_EQ(n.at(0, 0), 2.0f);
  Matrix4 self;
  self.identity().translate(1, 2, 3);
  // Both operands are the same object, so writing the product in place would overwrite elements
  // still to be read. The correct result doubles the translation to (2, 4, 6).
  self.multiply(self);  // aliasing
  EXPECT_EQ(self.at(0, 3), 2.0f);
  EXPECT_EQ(self.at(2, 3), 6.0f);
}

TEST(Matrix4, RotationsLikeGlRotate) {
  Matrix4 r;
  // A quarter turn about z takes the x axis to the y axis, so the first column becomes (0, 1, 0).
  // The axis length of 5 must not scale the matrix.
  r.identity().rotate(90, 0, 0, 5);  // the axis is normalised
  // Degrees convert with a constant slightly below pi/180.
  EXPECT_NEAR(r.at(0, 0), 0.0f, 1e-5f);
  EXPECT_NEAR(r.at(1, 0), 1.0f, 1e-5f);
  EXPECT_NEAR(r.at(0, 1), -1.0f, 1e-5f);
  Matrix4 zero;
  // Only the absence of NaN is checked here; which matrix a zero axis yields is left open.
  zero.identity().rotate(30, 0, 0, 0);
  for (float v : elements(zero)) EXPECT_FALSE(std::isnan(v)) << "a zero axis must not divide by zero";
  Matrix4 q, id;
  // The quaternion is written with w first, so {1, 0, 0, 0} is the identity rotation.
  q.identity().rotateQuaternion({1, 0, 0, 0});
  id.identity();
  EXPECT_EQ(elements(q), elements(id));
}

TEST(Matrix4, QuaternionOfAngleAndAxis) {
  // A quaternion holds half the angle: 90 degrees gives w = cos 45 and z = sin 45, with the axis
  // length of 2 divided out first.
  const Quat q = quatFromAngleAxis(90, 0, 0, 2);
  EXPECT_NEAR(q.w, std::cos(M_PI / 4), 1e-6);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_NEAR(q.z, std::sin(M_PI / 4), 1e-6);
  EXPECT_NEAR(quatAngle(q), 90.0f, 1e-3f);
  const Vec3 tiny = normalize({1e-8f, 0, 0});
  EXPECT_EQ(tiny.x, 1e-8f) << "vectors no longer than 1e-7 stay unchanged";
  const Vec3 neg = -Vec3{1, -2, 3};
  EXPECT_EQ(neg.y, 2.0f);
  // Rounding can push w just above 1, where an arc cosine has no value. The angle must still come
  // out as a number.
  EXPECT_FALSE(std::isnan(quatAngle({1.0000001f, 0, 0, 0})));
}

// ---- Entity transform bits ----

TEST(Entity, TransformBits) {
  struct Row {
    const char* name;
    void (*set)(Entity&);
    uint32_t expect;
  };
  // A bit says that the part differs from its default, so setting the default again clears it.
  // Each comma runs two setters in one lambda to show the change back. NaN compares unequal to
  // everything, the default included, and so counts as set.
  const Row rows[] = {
      {"position", [](Entity& e) { e.setPosition(1, 0, 0); }, Entity::kPosition},
      {"zero position clears", [](Entity& e) { e.setPosition(1, 0, 0), e.setPosition(0, 0, 0); }, 0},
      {"unit scale clears", [](Entity& e) { e.setScale(2, 1, 1), e.setScale(1, 1, 1); }, 0},
      {"scale", [](Entity& e) { e.setScale(1, 1, 2); }, Entity::kScale},
      {"zero angle clears", [](Entity& e) { e.setRotation(10, 1, 0, 0), e.setRotation(0, 1, 0, 0); }, 0},
      {"reference", [](Entity& e) { e.setReference(0, 0, -1); }, Entity::kReference},
      {"NaN counts as set", [](Entity& e) { e.setPosition(NAN, 0, 0); }, Entity::kPosition},
  };
  for (const Row& r : rows) {
    Entity e;
    r.set(e);
    EXPECT_EQ(e.transformBits, r.expect) << r.name;
  }
  Entity e;
  // An angle of 0 stores the exact identity quaternion and drops the axis (3, 4, 5).
  e.setRotation(0, 3, 4, 5);
  EXPECT_EQ(e.rotation.w, 1.0f);
  EXPECT_EQ(e.rotation.z, 0.0f);
}

TEST(Entity, LocalMatrixComposesAroundTheReference) {
  Entity e;
  e.setReference(1, 0, 0);
  Matrix4 id;
  id.identity();
  // Moving to the pivot and straight back cancels out, so without rotation or scale the reference
  // has no effect on the matrix.
  EXPECT_EQ(elements(e.localMatrix), elements(id)) << "a reference alone contributes nothing";
  e.setPosition(0, 0, 5);
  e.setRotation(90, 0, 0, 1);
  e.setScale(2, 2, 2);
  Matrix4 expect;
  // Read from right to left for a point: (2, 0, 0) moves to (1, 0, 0) relative to the pivot,
  // scales to (2, 0, 0), turns to (0, 2, 0), moves back to (1, 2, 0) and then up to z = 5. The
  // comparison is exact, so the entity has to compose in this very order.
  expect.identity().translate(0, 0, 5).translate(1, 0, 0).rotateQuaternion(e.rotation).scale(2, 2, 2).translate(-1, 0, 0);
  EXPECT_EQ(elements(e.localMatrix), elements(expect));
  // The point (2, 0, 0): one unit right of the pivot, scaled to two, turned to +y.
  EXPECT_NEAR(e.localMatrix.at(0, 0) * 2 + e.localMatrix.at(0, 3), 1.0f, 1e-5f);
  EXPECT_NEAR(e.localMatrix.at(1, 0) * 2 + e.localMatrix.at(1, 3), 2.0f, 1e-5f);
}

TEST(Entity, WorldMatrixMultipliesOuterFirst) {
  TestGroup outer("outer");
  outer.setScale(2, 2, 2);
  TestGroup* inner = static_cast<TestGroup*>(outer.add(new TestGroup("inner")));
  inner->setPosition(1, 0, 0);
  const Matrix4 w = inner->worldMatrix();
  // The outer scale acts on the inner position, so 1 becomes 2. Multiplied the other way round,
  // the translation would remain 1.
  EXPECT_EQ(w.at(0, 3), 2.0f);
  EXPECT_EQ(w.at(0, 0), 2.0f);
}

TEST(Entity, WritesItsTransform) {
  struct Row {
    const char* name;
    void (*set)(Entity&);
    const char* expect;
  };
  // The reference has a bit of its own, so alone it opens the transform block but prints nothing
  // inside it; next to a position and a scale it is printed. For a rotation, x, y and z are the
  // quaternion's components, so a z axis at 90 degrees shows sin 45 and not 1 or the 2 passed in.
  const Row rows[] = {
      {"nothing", [](Entity&) {}, ""},
      {"reference alone", [](Entity& e) { e.setReference(1, 2, 3); }, "transform={},"},
      // The half angle uses the single-precision constant 0.00872664 (not
      // pi/360), which moves the sixth decimals off 90 and sin 45 degrees.
      {"rotation about a long axis", [](Entity& e) { e.setRotation(90, 0, 0, 2); },
       "transform={rotation  = {angle=90.000008, x=0.000000, y=0.000000, z=0.707106},},"},
      {"position, reference and scale", [](Entity& e) { e.setPosition(1, 0, 0), e.setReference(0, 1, 0), e.setScale(2, 2, 2); },
       "transform={position  = {1.000000,0.000000,0.000000},reference = {0.000000,1.000000,0.000000},"
       "scale     = {2.000000,2.000000,2.000000},},"},
  };
  for (const Row& r : rows) {
    Entity e;
    r.set(e);
    StringSink sink;
    e.write(sink);
    EXPECT_EQ(sink.text(), r.expect) << r.name;
  }
}

// ---- appearances ----

TEST(AppearanceRegistry, CapacityGrowsTwoFourEightSixteen) {
  AppearanceRegistry reg;
  std::vector<int32_t> capacities;
  for (int n = 1; n <= 9; ++n) {
    ASSERT_TRUE(reg.ensure(n));
    // Only changes of capacity are noted. They happen at 1, 3, 5 and 9 entries, giving 2, 4, 8 and
    // 16.
    if (capacities.empty() || capacities.back() != reg.capacity()) capacities.push_back(reg.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{2, 4, 8, 16}));
  EXPECT_EQ(reg.count(), 9);
  reg.ensure(3);
  EXPECT_EQ(reg.count(), 9) << "count only rises";
}

TEST(AppearanceRegistry, LowestFreeSlotFromOneIsTakenAndReused) {
  // Earlier tests in this process may hold no appearance: every slot is free.
  auto* first = new StubAppearance;
  auto* second = new StubAppearance;
  EXPECT_EQ(first->registryIndex, 1);
  EXPECT_EQ(second->registryIndex, 2);
  // Slot 0 is not handed out, so the first appearance gets index 1.
  EXPECT_EQ(AppearanceRegistry::global().at(0), nullptr);
  EXPECT_EQ(AppearanceRegistry::global().at(2), second);
  delete first;
  // Slot 1 has just been freed and is the lowest free one, so it is taken again although 2 is
  // still in use. A stored index can therefore come to mean another appearance after a delete.
  auto* third = new StubAppearance;
  EXPECT_EQ(third->registryIndex, 1);
  delete second;
  delete third;
}

TEST(AppearanceRegistry, SharedAppearanceLivesUntilItsLastHolderGoes) {
  StubAppearance::destroyed = 0;
  auto* look = new StubAppearance;
  auto* e1 = new Entity(look);
  auto* e2 = new Entity(look);
  // Each entity built with the appearance counts as one holder. The test does not delete it,
  // because the last entity to go does that.
  EXPECT_EQ(look->useCount, 2);
  StringSink sink;
  e1->write(sink);
  // The written index is one higher than the registry index, so slot 1 appears as appearances[2].
  EXPECT_EQ(sink.text(), "appearance = appearances[" + std::to_string(look->registryIndex + 1) + "],");
  delete e1;
  EXPECT_EQ(StubAppearance::destroyed, 0);
  delete e2;
  EXPECT_EQ(StubAppearance::destroyed, 1);
}

// ---- materials ----

TEST(Material, BitsFollowTheDefaults) {
  struct Row {
    const char* name;
    void (*set)(Material&);
    uint32_t expect;
  };
  using M = Material;
  // A colour's bit says that it differs from its own default, while kAmbientIsDiffuse compares the
  // two current colours. Setting the diffuse to .2 therefore raises the shared bit although the
  // ambient was not touched and its own bit stays clear. Moving the ambient away must drop the
  // shared bit again.
  const Row rows[] = {
      {"ambient equals diffuse", [](M& m) { m.setAmbient(.5f, .5f, .5f, 1), m.setDiffuse(.5f, .5f, .5f, 1); },
       M::kAmbient | M::kDiffuse | M::kAmbientIsDiffuse},
      {"default ambient clears its bit", [](M& m) { m.setAmbient(.3f, .2f, .2f, 1), m.setAmbient(.2f, .2f, .2f, 1); }, 0},
      {"diffuse set to the ambient default", [](M& m) { m.setDiffuse(.2f, .2f, .2f, 1); }, M::kDiffuse | M::kAmbientIsDiffuse},
      {"ambient moved off the diffuse", [](M& m) { m.setDiffuse(.5f, .5f, .5f, 1), m.setAmbient(.5f, .5f, .5f, 1), m.setAmbient(.1f, .1f, .1f, 1); },
       M::kAmbient | M::kDiffuse},
      {"specular", [](M& m) { m.setSpecular(1, 1, 1, 1); }, M::kSpecular},
      {"black specular is the default", [](M& m) { m.setSpecular(0, 0, 0, 1); }, 0},
      {"shininess", [](M& m) { m.setShininess(20); }, M::kShininess},
      {"zero shininess", [](M& m) { m.setShininess(20), m.setShininess(0); }, 0},
  };
  for (const Row& r : rows) {
    Material m;
    r.set(m);
    EXPECT_EQ(m.materialBits, r.expect) << r.name;
  }
}

TEST(Material, OpaqueOnlyByColoursInUse) {
  struct Row {
    const char* name;
    void (*set)(Material&);
    bool expect;
  };
  using M = Material;
  // An alpha below 1 counts only if the colour's bit is set. Writing m.diffuse[3] directly
  // bypasses the setter, so no bit is raised and the material still counts as opaque.
  const Row rows[] = {
      {"defaults", [](M&) {}, true},
      {"translucent diffuse in use", [](M& m) { m.setDiffuse(1, 0, 0, .5f); }, false},
      {"translucent diffuse not in use", [](M& m) { m.diffuse[3] = .5f; }, true},
      {"translucent ambient shared with diffuse", [](M& m) { m.setAmbient(1, 1, 1, .5f), m.setDiffuse(1, 1, 1, .5f); }, false},
      {"translucent specular in use", [](M& m) { m.setSpecular(1, 1, 1, .9f); }, false},
  };
  for (const Row& r : rows) {
    Material m;
    r.set(m);
    EXPECT_EQ(m.isOpaque(), r.expect) << r.name;
  }
}

TEST(Material, Writes) {
  Material m;
  m.setName("steel");
  m.setAmbient(.5f, .5f, .5f, 1);
  m.setDiffuse(.5f, .5f, .5f, 1);
  m.setShininess(8);
  StringSink sink;
  m.write(sink);
  // Only parts whose bit is set are written, so the untouched specular is missing. Ambient and
  // diffuse are both printed even though they are equal.
  EXPECT_EQ(sink.text(),
            "Material{name = \"steel\",ambient  = {0.500000,0.500000,0.500000,1.000000},"
            "diffuse  = {0.500000,0.500000,0.500000,1.000000},shininess= 8.000000,}");
}

// ---- lights without OpenGL ----

TEST(Light, SlotsAreTakenLowestFirstAndFreed) {
  {
    // The inner block ends this light's life, and its destructor gives the slot back before the
    // next light asks for one.
    Light first;
    EXPECT_EQ(first.lightId, GLenum(GL_LIGHT0));
  }
  Light again;
  EXPECT_EQ(again.lightId, GLenum(GL_LIGHT0));
  // Point lights draw from the same slots as plain lights, so this one gets the second slot and
  // not the first.
  PLight next;
  EXPECT_EQ(next.lightId, GLenum(GL_LIGHT1));
}

// Regression: a ninth light wrote past the end of the eight-slot table.
TEST(Light, NinthLightGetsNoSlotAndFreesNone) {
  // The lights are allocated one by one so that the test decides when each slot is given back.
  std::vector<Light*> eight;
  for (int i = 0; i < kLightSlotCount; ++i) eight.push_back(new Light);
  for (int i = 0; i < kLightSlotCount; ++i) EXPECT_EQ(eight[i]->lightSlot, i);
  auto* ninth = new SLight;
  EXPECT_FALSE(ninth->hasSlot());
  EXPECT_EQ(ninth->lightSlot, -1);
  EXPECT_EQ(ninth->lightId, GLenum(0));
  // The ninth light holds slot -1. Deleting it must not mark a slot as free, since the eight
  // others are still using theirs.
  delete ninth;
  for (int i = 0; i < kLightSlotCount; ++i) EXPECT_TRUE(lightSlotTaken(i)) << i;
  // Indices on either side of the table answer false instead of reading outside it.
  EXPECT_FALSE(lightSlotTaken(8));
  EXPECT_FALSE(lightSlotTaken(-1));
  for (Light* l : eight) delete l;
  for (int i = 0; i < kLightSlotCount; ++i) EXPECT_FALSE(lightSlotTaken(i)) << i;
}

TEST(Light, EffectiveColours) {
  Light l;
  l.setDiffuse(1, .5f, .25f, 1);
  l.setIntensity(2);
  // The intensity multiplies all four components, alpha included: (1, .5, .25, 1) times 2 gives
  // (2, 1, .5, 2).
  EXPECT_EQ(std::vector<float>(l.effectiveDiffuse, l.effectiveDiffuse + 4), (std::vector<float>{2, 1, .5f, 2}));
  l.setIntensity(1);
  // Switching off zeroes only the effective diffuse colour. The colour that was set is kept, which
  // is why switching on again brings back .5, and the specular is unaffected.
  l.setDiffuseOn(false);
  EXPECT_EQ(std::vector<float>(l.effectiveDiffuse, l.effectiveDiffuse + 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<float>(l.effectiveSpecular, l.effectiveSpecular + 4), (std::vector<float>{1, 1, 1, 1}));
  l.setDiffuseOn(true);
  EXPECT_EQ(l.effectiveDiffuse[1], .5f);
}

TEST(Light, Writes) {
  struct Row {
    const char* name;
    Light* light;
    const char* expect;
  };
  auto* spot = new SLight(1, 2, 3);
  spot->setCutoff(30);
  auto* point = new PLight;
  point->setIntensity(0.5f);
  // The bits choose which attenuation lines are written. Only the linear one is raised here, so no
  // other attenuation appears in the text.
  point->attenuationBits = PLight::kLinear;
  point->linearAttenuation = 0.25f;
  // Both lights keep the default colours, so this text is shared and put in place of the %s in
  // each row.
  const char* colours =
      "ambient   = { 0.000000, 0.000000, 0.000000, 1.000000 },"
      "diffuse   = { 1.000000, 1.000000, 1.000000, 1.000000 },"
      "specular  = { 1.000000, 1.000000, 1.000000, 1.000000 },";
  const Row rows[] = {
      {"spot", spot,
       "SLight{%sposition  = { 1.000000, 2.000000, 3.000000 },cutoff    = 30.000000,exponent  = 0.000000,"
       "direction = { 0.000000, 0.000000, -1.000000 },}"},
      {"point", point,
       "PLight{%sintensity = 0.500000,position  = { 0.000000, 0.000000, 0.000000 },linear_att    = 0.250000,}"},
  };
  for (const Row& r : rows) {
    StringSink sink;
    r.light->write(sink);
    std::string expect = r.expect;
    expect.replace(expect.find("%s"), 2, colours);
    EXPECT_EQ(sink.text(), expect) << r.name;
    // The rows own their lights, and deleting them also frees the slots for tests that count from
    // the first one.
    delete r.light;
  }
}

// ---- extension token search ----

TEST(ExtensionTokens, WholeTokensOnly) {
  struct Row {
    const char* name;
    const char* list;
    bool expect;
  };
  // A name must match a whole token, so GL_A is not found in GL_AB, nor GL_AB in GL_A. Tokens are
  // parted by exactly one blank: after a leading or doubled blank the next token is not found,
  // while a trailing blank does no harm. Empty and null arguments answer false on either side.
  const Row rows[] = {
      {"GL_B", "GL_A GL_B", true},           {"GL_A", "GL_A GL_B", true},
      {"GL_A", "GL_AB GL_C", false},          {"GL_AB", "GL_A GL_C", false},
      {"GL_C", "GL_A  GL_C", false},          {"GL_A", " GL_A", false},
      {"GL_C", "GL_A GL_B ", false},          {"GL_B", "GL_A GL_B ", true},
      {"", "GL_A", false},                    {"GL_A", "", false},
      {nullptr, "GL_A", false},               {"GL_A", nullptr, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(extensionTokenFound(r.name, r.list), r.expect)
        << (r.name ? r.name : "(null)") << " in [" << (r.list ? r.list : "(null)") << "]";
  }
}

TEST(ExtensionTokens, NoContextAnswersFalse) {
  // Without a current context there is no extension list to search, so even a well-formed name
  // answers false instead of failing.
  EXPECT_FALSE(extensionSupported("GL_ARB_multitexture"));
  EXPECT_FALSE(extensionSupported(nullptr));
  EXPECT_EQ(getProcAddress(nullptr), nullptr);
}

}  // namespace
