// What the scene graph sends to OpenGL, read back from a real context: matrix
// stacks, enable bits, lights, materials, attribute stack depths, extension
// answers and the wire drawing of volumes.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_context.h"
#include "scene/action.h"
#include "scene/appearance.h"
#include "scene/bounds.h"
#include "scene/entity.h"
#include "scene/ext.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/reserved_nodes.h"

namespace {

GLint intState(GLenum what) {
  GLint v = 0;
  glGetIntegerv(what, &v);
  return v;
}

// A matrix query writes 16 floats, so the buffer has that size before it is cut to the n values
// wanted.
std::vector<float> floatState(GLenum what, int n = 16) {
  std::vector<float> v(16, 0.0f);
  glGetFloatv(what, v.data());
  v.resize(n);
  return v;
}

// Four floats is the largest answer a light parameter has. The cut to n lets a caller compare
// three for a spot direction or one for a cutoff.
std::vector<float> lightState(GLenum light, GLenum what, int n) {
  std::vector<float> v(4, 0.0f);
  glGetLightfv(light, what, v.data());
  v.resize(n);
  return v;
}

// OpenGL answers for one face at a time, so face has to be GL_FRONT or GL_BACK, not
// GL_FRONT_AND_BACK.
std::vector<float> materialState(GLenum face, GLenum what, int n) {
  std::vector<float> v(4, 0.0f);
  glGetMaterialfv(face, what, v.data());
  v.resize(n);
  return v;
}

// The floats are copied as stored. Comparing them with what glGetFloatv returns relies on Matrix4
// keeping OpenGL's column-major order, with the translation in elements 12 to 14.
std::vector<float> elements(const Matrix4& m) { return std::vector<float>(m.m, m.m + 16); }

// The size check guards the indexing below. Being an ASSERT in a helper, it leaves only this
// function, and the calling test goes on.
void expectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << what << " [" << i << "]";
}

// A container like the model's groups: kind 3 (so the actions apply its
// transform through kind 9), its appearance around its children.
class TestGroup : public Entity {
 public:
  explicit TestGroup(Appearance* a = nullptr) : Entity(a) {}
  int accept(Action& action) override {
    return traverse(action, kKindGroup, [&] {
      if (appearance != nullptr) action.enter(kKindAppearance, appearance);
      // The result is held until the appearance has been left, so leave is called even when a
      // child stops the walk, and the stop still reaches traverse.
      const int c = children.acceptAll(action);
      if (appearance != nullptr) action.leave(kKindAppearance, appearance);
      return c;
    });
  }
  // Returns the argument under its own type, so a test can create, attach and keep a node in one
  // expression. A refused node is reported but still returned.
  template <typename T>
  T* add(T* n) {
    EXPECT_TRUE(children.add(n, this));
    return n;
  }
  NodeList children;
};

// Records OpenGL state when the draw reaches it.
class Probe : public Node {
 public:
  int accept(Action& action) override {
    // Each visit overwrites the fields below, so after several passes they hold the state of the
    // last one, and visits tells how many there were.
    ++visits;
    modelview = floatState(GL_MODELVIEW_MATRIX);
    projection = floatState(GL_PROJECTION_MATRIX);
    modelviewDepth = intState(GL_MODELVIEW_STACK_DEPTH);
    attribDepth = intState(GL_ATTRIB_STACK_DEPTH);
    lighting = glIsEnabled(GL_LIGHTING);
    light0 = glIsEnabled(GL_LIGHT0);
    light0Position = lightState(GL_LIGHT0, GL_POSITION, 4);
    light0Diffuse = lightState(GL_LIGHT0, GL_DIFFUSE, 4);
    materialDiffuse = materialState(GL_FRONT, GL_DIFFUSE, 4);
    return Node::accept(action);
  }
  int visits = 0;
  std::vector<float> modelview, projection, light0Position, light0Diffuse, materialDiffuse;
  GLint modelviewDepth = 0, attribDepth = 0;
  GLboolean lighting = GL_FALSE, light0 = GL_FALSE;
};

template <typename T>
T* addTo(ReservedContainer& container, T* n) {
  EXPECT_TRUE(container.addChild(n));
  return n;
}

// The context is shared by the whole test program, so the fixture sets the state the tests rely on
// before each one, and afterwards checks and unwinds the stacks.
class SceneGl : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_REQUIRE_CONTEXT();
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
    // Each call hands out one recorded error and clears it, so the loop drains them all. The check
    // in TearDown then blames this test alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The depths are measured and later compared relative to these values. A matrix stack counts
    // its base matrix, so it starts at 1, while an empty attribute stack is 0.
    modelviewDepth_ = intState(GL_MODELVIEW_STACK_DEPTH);
    projectionDepth_ = intState(GL_PROJECTION_STACK_DEPTH);
    attribDepth_ = intState(GL_ATTRIB_STACK_DEPTH);
  }

  void TearDown() override {
    // googletest calls TearDown even when SetUp failed or skipped, and without a context the
    // OpenGL calls below are not valid.
    if (!GlContext::ready()) return;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (!leavesPushes_) expectStacksAsFound();
    // Unwind whatever a stopped traversal left for the next test.
    while (intState(GL_ATTRIB_STACK_DEPTH) > 0) glPopAttrib();
    // glPopMatrix works on the stack of the current mode, so each stack is selected first, and
    // popping stops at 1 because removing the base matrix is an error. The attribute stack is
    // unwound before this, since a pop there can change the matrix mode. Modelview is selected
    // last.
    glMatrixMode(GL_PROJECTION);
    while (intState(GL_PROJECTION_STACK_DEPTH) > 1) glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    while (intState(GL_MODELVIEW_STACK_DEPTH) > 1) glPopMatrix();
  }

  void expectStacksAsFound() {
    EXPECT_EQ(intState(GL_MODELVIEW_STACK_DEPTH), modelviewDepth_);
    EXPECT_EQ(intState(GL_PROJECTION_STACK_DEPTH), projectionDepth_);
    EXPECT_EQ(intState(GL_ATTRIB_STACK_DEPTH), attribDepth_);
    // A traversal that ended in another mode would send the next push or translate to the wrong
    // stack.
    EXPECT_EQ(intState(GL_MATRIX_MODE), GL_MODELVIEW);
  }

  GLint modelviewDepth_ = 0, projectionDepth_ = 0, attribDepth_ = 0;
  // Set by a test that stops a traversal on purpose, so that TearDown unwinds the stacks without
  // first demanding that they are balanced.
  bool leavesPushes_ = false;
};

// ---- matrix stack operations ----

TEST_F(SceneGl, ActionMatrixOperationsMatchMatrix4) {
  // Read as columns: the last four values hold the translation (5, 6, 7). The matrix is not
  // symmetric, so a transposed load would show.
  const float m[16] = {1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 5, 6, 7, 1};
  const Quat q = quatFromAngleAxis(40, 1, 2, 3);
  // act goes through the action to OpenGL, and expect does the same sum on a Matrix4 that starts
  // from the same offset.
  struct Row {
    const char* name;
    std::function<void(Action&)> act;
    std::function<void(Matrix4&)> expect;
  };
  // The "about" rows spell out moving the centre to the origin, applying the operation and moving
  // back. Scaling by 2 about x = 1 keeps 1 in place and takes x = 2 to 1, then 2, then 3. The load
  // rows drop the starting offset.
  const Row rows[] = {
      {"translate vector", [](Action& a) { a.translate(Vec3{1, 2, 3}); }, [](Matrix4& e) { e.translate(1, 2, 3); }},
      {"scale", [](Action& a) { a.scale(2, 3, 4); }, [](Matrix4& e) { e.scale(2, 3, 4); }},
      {"rotate", [](Action& a) { a.rotate(30, Vec3{0, 1, 1}); }, [](Matrix4& e) { e.rotate(30, 0, 1, 1); }},
      {"rotate quaternion", [&](Action& a) { a.rotateQuaternion(q); }, [&](Matrix4& e) { e.rotateQuaternion(q); }},
      {"scale about", [](Action& a) { a.scaleAbout(Vec3{2, 2, 2}, Vec3{1, 0, 0}); },
       [](Matrix4& e) { e.translate(1, 0, 0).scale(2, 2, 2).translate(-1, 0, 0); }},
      {"rotate about", [](Action& a) { a.rotateAbout(90, 0, 0, 1, 1, 1, 0); },
       [](Matrix4& e) { e.translate(1, 1, 0).rotate(90, 0, 0, 1).translate(-1, -1, 0); }},
      {"rotate quaternion about", [&](Action& a) { a.rotateQuaternionAbout(q, Vec3{0, 2, 0}); },
       [&](Matrix4& e) { e.translate(0, 2, 0).rotateQuaternion(q).translate(0, -2, 0); }},
      {"identity quaternion", [](Action& a) { a.rotateQuaternion({1, 0, 0, 0}); }, [](Matrix4&) {}},
      {"mult then load identity then translate",
       [&](Action& a) { a.multMatrix(m), a.loadIdentity(), a.translate(0, 0, 1); },
       [](Matrix4& e) { e.identity().translate(0, 0, 1); }},
      {"load then mult", [&](Action& a) { a.loadMatrix(m), a.multMatrix(m); }, [&](Matrix4& e) { e.set(m).multiply(m); }},
  };
  DrawAction action;
  for (const Row& r : rows) {
    glLoadIdentity();
    // The offset tells multiplying from replacing: translating by 1 has to give x = 1.5, while
    // loading the identity first has to give x = 0.
    glTranslatef(0.5f, 0, 0);
    action.pushMatrix();
    r.act(action);
    Matrix4 got, want;
    action.getModelviewMatrix(got);
    want.identity().translate(0.5f, 0, 0);
    r.expect(want);
    expectNear(elements(got), elements(want), r.name);
    action.popMatrix();
  }
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(m);
  // Modelview is selected again before the read, so the answer has to come from the projection
  // stack and not from whichever stack is current.
  glMatrixMode(GL_MODELVIEW);
  Matrix4 proj;
  action.getProjectionMatrix(proj);
  expectNear(elements(proj), std::vector<float>(m, m + 16), "projection");
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

// Compares two independent routes to one matrix: what the draw multiplied onto the stack, and what
// the probe computes as its world matrix.
TEST_F(SceneGl, EntityTransformReachesTheStackAsItsWorldMatrix) {
  struct Row {
    const char* name;
    std::function<void(TestGroup&)> set;
    // Pushes expected from the inner group. The matrix alone cannot tell the first two rows apart,
    // because neither changes it; the depth can.
    int extraDepth;
  };
  const Row rows[] = {
      {"no transform pushes nothing", [](TestGroup&) {}, 0},
      {"reference alone pushes and applies nothing", [](TestGroup& g) { g.setReference(3, 0, 0); }, 1},
      {"full transform", [](TestGroup& g) { g.setPosition(1, 2, 3), g.setReference(0, 1, 0), g.setRotation(30, 1, 1, 0), g.setScale(2, 1, .5f); }, 1},
  };
  for (const Row& r : rows) {
    TestGroup outer;
    outer.setPosition(0, 0, -4);
    TestGroup* inner = outer.add(new TestGroup);
    r.set(*inner);
    Probe* probe = inner->add(new Probe);
    DrawAction action;
    EXPECT_EQ(outer.accept(action), 0) << r.name;
    ASSERT_EQ(probe->visits, 1) << r.name;
    expectNear(probe->modelview, elements(probe->worldMatrix()), r.name);
    // The outer group's own transform accounts for the 1. From a base depth of 1, the full
    // transform puts the probe at depth 3.
    EXPECT_EQ(probe->modelviewDepth, modelviewDepth_ + 1 + r.extraDepth) << r.name;
    expectStacksAsFound();
  }
}

TEST_F(SceneGl, StoppedTraversalLeavesItsPushes) {
  // Set before anything can fail, so TearDown accepts the unbalanced stack whatever happens below.
  leavesPushes_ = true;
  struct Stopper : Node {
    int accept(Action&) override { return kStop; }
  };
  TestGroup outer;
  outer.setPosition(1, 0, 0);
  outer.add(new Stopper);
  Probe* after = outer.add(new Probe);
  DrawAction action;
  EXPECT_EQ(outer.accept(action), kStop);
  EXPECT_EQ(after->visits, 0);
  // The stop returns through the outer group without its pop, so its matrix is still on top.
  // Whoever stops a draw has to unwind the stacks before drawing again.
  EXPECT_EQ(intState(GL_MODELVIEW_STACK_DEPTH), modelviewDepth_ + 1);
}

// ---- materials ----

TEST_F(SceneGl, MaterialApplySendsOnlyColoursInUseAndRestorePops) {
  Material m;
  m.setAmbient(.5f, .5f, .5f, 1);
  m.setDiffuse(.5f, .5f, .5f, 1);
  m.setSpecular(.1f, .2f, .3f, 1);
  m.setShininess(12);
  // Read before apply, so the later checks compare with what was really set and not with an
  // assumed default.
  const auto before = materialState(GL_FRONT, GL_DIFFUSE, 4);
  m.apply();
  EXPECT_EQ(intState(GL_ATTRIB_STACK_DEPTH), attribDepth_ + 1);
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    expectNear(materialState(face, GL_AMBIENT, 4), {.5f, .5f, .5f, 1}, "ambient");
    expectNear(materialState(face, GL_DIFFUSE, 4), {.5f, .5f, .5f, 1}, "diffuse");
    expectNear(materialState(face, GL_SPECULAR, 4), {.1f, .2f, .3f, 1}, "specular");
    expectNear(materialState(face, GL_SHININESS, 1), {12}, "shininess");
    // Emission was never set on the material, so OpenGL's initial value has to show through.
    expectNear(materialState(face, GL_EMISSION, 4), {0, 0, 0, 1}, "emission untouched");
  }
  m.restore();
  expectNear(materialState(GL_FRONT, GL_DIFFUSE, 4), before, "restored");

  Material off;
  off.setDiffuse(1, 0, 0, 1);
  off.enabled = false;
  off.apply();
  EXPECT_EQ(intState(GL_ATTRIB_STACK_DEPTH), attribDepth_) << "a disabled material pushes nothing";
  expectNear(materialState(GL_FRONT, GL_DIFFUSE, 4), before, "disabled applies nothing");
  // restore has to match what apply did. A pop here without a push would underflow the attribute
  // stack, and TearDown would see the error.
  off.restore();
}

TEST_F(SceneGl, DrawActionAppliesAGroupsMaterialAroundItsChildren) {
  auto* red = new Material;
  red->setDiffuse(1, 0, 0, 1);
  TestGroup g(red);
  Probe* probe = g.add(new Probe);
  const auto before = materialState(GL_FRONT, GL_DIFFUSE, 4);
  DrawAction action;
  g.accept(action);
  expectNear(probe->materialDiffuse, {1, 0, 0, 1}, "inside");
  // The one extra entry is the material's push, still in place while the children draw.
  EXPECT_EQ(probe->attribDepth, attribDepth_ + 1);
  expectNear(materialState(GL_FRONT, GL_DIFFUSE, 4), before, "after");
}

// ---- lights ----

TEST_F(SceneGl, PointLightSendsColoursPositionInEyeSpaceAndAttenuation) {
  PLight l(1, 2, 3);
  l.setDiffuse(.5f, .25f, 1, 1);
  // Intensity scales all four components: the diffuse (.5, .25, 1, 1) becomes (1, .5, 2, 2). The
  // ambient alpha of 2 below comes from the same factor.
  l.setIntensity(2);
  l.attenuationBits = PLight::kConstant | PLight::kQuadratic;
  l.constantAttenuation = 0.5f;
  l.linearAttenuation = 9.0f;  // bit not set: not sent
  l.quadraticAttenuation = 0.125f;
  // OpenGL transforms a light position by the modelview matrix at the moment it is sent, so x = 1
  // is stored as 11. Loading the identity afterwards does not change the stored value.
  glTranslatef(10, 0, 0);
  l.applyLight();
  glLoadIdentity();
  const GLenum id = l.lightId;
  EXPECT_TRUE(glIsEnabled(id));
  expectNear(lightState(id, GL_POSITION, 4), {11, 2, 3, 1}, "position");
  expectNear(lightState(id, GL_DIFFUSE, 4), {1, .5f, 2, 2}, "diffuse");
  expectNear(lightState(id, GL_AMBIENT, 4), {0, 0, 0, 2}, "ambient");
  expectNear(lightState(id, GL_CONSTANT_ATTENUATION, 1), {0.5f}, "constant");
  // 0 is OpenGL's initial linear attenuation, which shows that the 9 was held back.
  expectNear(lightState(id, GL_LINEAR_ATTENUATION, 1), {0}, "linear");
  expectNear(lightState(id, GL_QUADRATIC_ATTENUATION, 1), {0.125f}, "quadratic");
  // This acts on OpenGL at once, with no further applyLight.
  l.setLightEnabled(false);
  EXPECT_FALSE(glIsEnabled(id));
}

TEST_F(SceneGl, SpotLightSendsCutoffDirectionAndExponent) {
  SLight s(0, 0, 0);
  s.setCutoff(30);
  s.setDirection(0, 1, 0);
  s.setExponent(4);
  s.applyLight();
  expectNear(lightState(s.lightId, GL_SPOT_CUTOFF, 1), {30}, "cutoff");
  // A spot direction is also transformed when it is sent. The matrix is the identity here, so the
  // same vector comes back.
  expectNear(lightState(s.lightId, GL_SPOT_DIRECTION, 3), {0, 1, 0}, "direction");
  expectNear(lightState(s.lightId, GL_SPOT_EXPONENT, 1), {4}, "exponent");
  EXPECT_TRUE(glIsEnabled(s.lightId));
}

// Regression: a ninth light drove a light outside GL_LIGHT0..7 and wrote past
// the slot table.
TEST_F(SceneGl, NinthLightDoesNothingWhenApplied) {
  std::vector<Light*> eight;
  // Constructing a light is enough to take a slot. These eight are never applied, so the loop
  // below can expect all OpenGL lights to be off.
  for (int i = 0; i < 8; ++i) eight.push_back(new Light);
  SLight ninth(1, 1, 1);
  ninth.applyLight();
  ninth.setLightEnabled(true);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;

  LitSubtree lit;
  addTo(lit, new PLight(1, 1, 1));  // takes no slot either
  Probe* probe = addTo(lit, new Probe);
  DrawAction action;
  lit.accept(action);
  EXPECT_FALSE(probe->lighting) << "a light without an OpenGL light does not switch lighting on";
  // The eight have to live until every check is done, or a slot would become free for the lights
  // under test.
  for (Light* l : eight) delete l;
}

TEST_F(SceneGl, LitSubtreePlacesLightsAtTheirWorldPositionAndRestoresState) {
  LitSubtree lit;
  TestGroup* lamp = addTo(lit, new TestGroup);
  // The group's offset (0, 0, 5) and the light's own (1, 0, 0) add up to the expected (1, 0, 5).
  // The view is the identity, so eye space equals world space.
  lamp->setPosition(0, 0, 5);
  PLight* light = lamp->add(new PLight(1, 0, 0));
  Probe* probe = addTo(lit, new Probe);
  DrawAction action;
  // The switch belongs to the light action that the draw action carries, not to the light. The
  // checks at the end confirm that the light keeps its own diffuse.
  action.lightAction().diffuseOn = false;
  EXPECT_EQ(lit.accept(action), 0);
  ASSERT_EQ(probe->visits, 2) << "the pre-pass walks the subtree, then the draw; the probe keeps the draw's state";
  EXPECT_TRUE(probe->lighting);
  EXPECT_TRUE(probe->light0);
  expectNear(probe->light0Position, {1, 0, 5, 1}, "light at its node's world position");
  expectNear(probe->light0Diffuse, {0, 0, 0, 0}, "diffuse switched off by the pre-pass");
  // The lit subtree keeps one attribute entry around its draw. Popping it turns lighting and the
  // light off again afterwards.
  EXPECT_EQ(probe->attribDepth, attribDepth_ + 1);
  EXPECT_TRUE(light->diffuseOn) << "the pre-pass sets the switches back";
  EXPECT_EQ(light->effectiveDiffuse[0], 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(SceneGl, LightingOffStopsThePrePass) {
  LitSubtree lit;
  addTo(lit, new PLight(1, 0, 0));
  Probe* probe = addTo(lit, new Probe);
  DrawAction action;
  // With the switch off, the probe is visited once, by the draw alone, instead of twice as in a
  // lit draw.
  action.lightAction().lightingOn = false;
  lit.accept(action);
  ASSERT_EQ(probe->visits, 1) << "the pre-pass stops at the lit subtree";
  EXPECT_FALSE(probe->lighting);
  EXPECT_FALSE(probe->light0);
}

TEST_F(SceneGl, LitSubtreeWithoutLightsLeavesLightingOff) {
  LitSubtree lit;
  Probe* probe = addTo(lit, new Probe);
  DrawAction action;
  lit.accept(action);
  // With lighting on and no light, only ambient and emission would reach the children, so it has
  // to stay off.
  EXPECT_FALSE(probe->lighting);
}

TEST_F(SceneGl, DrawPassIgnoresLights) {
  TestGroup g;
  // The light sits in a plain group, with no LitSubtree to run the pre-pass, and the draw by
  // itself does not apply it.
  g.add(new PLight(1, 2, 3));
  DrawAction action;
  g.accept(action);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

// ---- reserved kinds ----

TEST_F(SceneGl, ReservedKindsLoadAndRestoreTheirMatrices) {
  Matrix4 t;
  t.identity().translate(1, 2, 3);
  Matrix4 p;
  p.identity().scale(.5f, .5f, .5f);
  {
    MatrixTransform mt;
    mt.matrix = t;
    Probe* probe = addTo(mt, new Probe);
    DrawAction a;
    mt.accept(a);
    expectNear(probe->modelview, elements(t), "matrix transform");
    expectStacksAsFound();
  }
  {
    MatrixRefNode ref;
    // Only the pointer is set here, so t has to outlive the draw.
    ref.matrixRef = t.m;
    // The offset tells replacing from multiplying: a product would put the probe at (10, 11, 12),
    // but the reference has to give (1, 2, 3).
    glTranslatef(9, 9, 9);
    Probe* probe = addTo(ref, new Probe);
    DrawAction a;
    ref.accept(a);
    expectNear(probe->modelview, elements(t), "matrix reference replaces");
    // Removes the offset this block added, so the following blocks start from the identity again.
    glLoadIdentity();
    expectStacksAsFound();
  }
  {
    CameraNode cam;
    cam.projection = p;
    cam.modelview = t;
    Probe* probe = addTo(cam, new Probe);
    DrawAction a;
    cam.accept(a);
    expectNear(probe->projection, elements(p), "camera projection");
    expectNear(probe->modelview, elements(t), "camera modelview");
    EXPECT_EQ(probe->attribDepth, attribDepth_ + 1);
    // SetUp loaded the identity, so that is what has to come back once the camera has been left.
    expectNear(floatState(GL_PROJECTION_MATRIX), elements(Matrix4().identity()), "projection restored");
    expectStacksAsFound();
  }
  {
    PlacedLight placed;
    placed.matrix = t;
    // The light keeps its default position, so the expected (1, 2, 3) comes from the placed matrix
    // alone.
    PLight light;
    placed.light = &light;
    Probe* probe = addTo(placed, new Probe);
    DrawAction a;
    placed.accept(a);
    EXPECT_TRUE(probe->lighting);
    expectNear(probe->light0Position, {1, 2, 3, 1}, "placed light");
    expectStacksAsFound();
    // Switched off by hand: expectStacksAsFound compares stack depths and the matrix mode, not
    // enable bits.
    glDisable(GL_LIGHTING);
  }
}

// ---- extensions ----

TEST_F(SceneGl, ExtensionAnswers) {
  for (const char* name : {"GL_ARB_multitexture", "GL_ARB_texture_compression", "GL_EXT_texture_filter_anisotropic",
                           "GL_ARB_vertex_buffer_object", "GL_EXT_compiled_vertex_array"}) {
    EXPECT_TRUE(extensionSupported(name)) << name;
  }
  EXPECT_FALSE(extensionSupported("GL_EXT_paletted_texture"));
  EXPECT_FALSE(extensionSupported("GL_ARB_multi")) << "a prefix of a token";
  // GLX hands out an entry point for glColorTableEXT although the context
  // has no paletted textures: the pointer cannot decide, the extension
  // string does.
  EXPECT_NE(getProcAddress("glColorTableEXT"), nullptr);
  // Asking for all extensions as one string works in a compatibility context. A core profile
  // returns null here.
  const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_NE(gl, nullptr);
  for (const char* name : {"GL_ARB_multitexture", "GL_EXT_paletted_texture", "GL_ARB_vertex_buffer_object"}) {
    EXPECT_EQ(extensionSupported(name), extensionTokenFound(name, gl)) << name << ": not the string's answer";
  }
}

TEST_F(SceneGl, ExtensionOnlyInTheGlxStringIsFound) {
  Display* dpy = glXGetCurrentDisplay();
  ASSERT_NE(dpy, nullptr);
  const std::string glx = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
  const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_NE(gl, nullptr);
  std::string only;
  size_t start = 0;
  // Takes the string apart at its spaces and keeps the first token that OpenGL's own string lacks.
  // For "A B", start goes 0, 2, 4 and then passes the end. Doubled spaces give empty tokens, which
  // are skipped.
  while (start < glx.size() && only.empty()) {
    size_t end = glx.find(' ', start);
    if (end == std::string::npos) end = glx.size();
    const std::string token = glx.substr(start, end - start);
    if (!token.empty() && !extensionTokenFound(token.c_str(), gl)) only = token;
    start = end + 1;
  }
  // With no such token there would be nothing to test, so that case fails instead of passing
  // unnoticed.
  ASSERT_FALSE(only.empty());
  EXPECT_TRUE(extensionSupported(only.c_str())) << only;
}

TEST_F(SceneGl, WithoutACurrentContextEveryQueryAnswersFalse) {
  GlContext::release();
  const bool answer = extensionSupported("GL_ARB_multitexture");
  // The context comes back before the result is checked, because TearDown and the later tests need
  // it.
  GlContext::makeCurrent();
  EXPECT_FALSE(answer);
}

// ---- wire drawing of volumes ----

// Window-space extents {minX, maxX, minY, maxY} of the lines drawn by draw(),
// captured in feedback mode; empty when nothing was drawn.
std::vector<float> feedbackExtents(const std::function<void()>& draw) {
  // Holds 262144 floats, enough for 37449 lines of 7 floats each.
  std::vector<GLfloat> buffer(1 << 18);
  // The buffer has to be set before feedback mode starts. GL_3D records x, y and z for each
  // vertex.
  glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode returns the number of floats written, which bounds the loop below.
  const GLint n = glRenderMode(GL_RENDER);
  std::vector<float> ext;
  float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
  for (GLint i = 0; i < n;) {
    const GLenum token = GLenum(buffer[size_t(i)]);
    // A reset token is a line that restarts the stipple pattern. Anything else, such as a polygon,
    // means the volume was not drawn as lines.
    if (token != GL_LINE_TOKEN && token != GL_LINE_RESET_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      return ext;
    }
    // A record is the token and two vertices of three floats. x is at offsets 1 and 4, y at 2 and
    // 5, and the depth is skipped.
    for (int v = 0; v < 2; ++v) {
      const float x = buffer[size_t(i + 1 + 3 * v)], y = buffer[size_t(i + 2 + 3 * v)];
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
    i += 7;
  }
  if (n > 0) ext = {minX, maxX, minY, maxY};
  return ext;
}

TEST_F(SceneGl, WireVolumesCoverTheirExtents) {
  // Identity matrices and a 64 x 64 viewport: window = (ndc + 1) * 32.
  BoundingVolume* box = volume_create(kBoundsBox);
  // By the formula above, x from -0.5 to 0.25 becomes 16 to 40, and y from -0.25 to 0.5 becomes 24
  // to 48.
  const float pts[6] = {-0.5f, -0.25f, -0.5f, 0.25f, 0.5f, 0.5f};
  box->fitPoints(box, pts, 2);
  expectNear(feedbackExtents([&] { box->drawWire(box); }), {16, 40, 24, 48}, "box");
  box->clear(box);
  EXPECT_TRUE(feedbackExtents([&] { box->drawWire(box); }).empty()) << "an empty box draws nothing";
  box->release(box);

  BoundingVolume* sphere = volume_create(kBoundsSphere);
  const float centre[3] = {0.25f, -0.25f, 0.0f};
  sphere->fitPoints(sphere, centre, 1);
  // The single point gives the centre, and the radius is then written directly. In x, 0.25 ± 0.5
  // maps to 24 and 56; in y, -0.25 ± 0.5 maps to 8 and 40.
  sphere->data[3] = 0.5f;
  const std::vector<float> ext = feedbackExtents([&] { sphere->drawWire(sphere); });
  ASSERT_EQ(ext.size(), 4u);
  // Rings at the equator and meridians at multiples of 90 degrees reach the radius.
  expectNear(ext, {24, 56, 8, 40}, "sphere");
  sphere->clear(sphere);
  EXPECT_TRUE(feedbackExtents([&] { sphere->drawWire(sphere); }).empty()) << "an empty sphere draws nothing";
  sphere->release(sphere);
  expectStacksAsFound();
}

}  // namespace
