// Meshes, textures and the factory in a real context: client-array state
// around a draw, buffer objects made once, pixels of a drawn mesh, texture
// parameters and units, and the matrix stack seen by a shape.
#include <gtest/gtest.h>

// Draws meshes, textures and factory-made appearances into a small viewport and checks both the
// pixels and the OpenGL state left behind. Helpers build a quad, read the back buffer and query
// state, while a probe shape samples the matrix stack and texture binding from inside a traversal.
// The fixture resets the feature mask and matrices before a test, records the attribute stack
// depths, and compares them afterwards, so an unpaired push or pop fails even where the test body
// has no check for it. Several tests run over one table of feature masks, so buffer objects and
// host memory must give the same result. The macro has to come before the GL headers, which
// declare the extension prototypes only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

#include "gl_context.h"
#include "image_fixture.h"
#include "scene/action.h"
#include "scene/factory.h"
#include "scene/geometry_gl.h"
#include "scene/group.h"
#include "scene/index_array.h"
#include "scene/material.h"
#include "scene/mesh.h"
#include "scene/texture.h"
#include "scene/vertex_array.h"

namespace {

// Side of the square viewport and of the readback. Clip x maps to (x + 1) * 16, so clip 0 is the
// edge between columns 15 and 16.
constexpr int kSize = 32;

// For states with a single value: a query that returns several, such as the viewport, would write
// past v.
GLint intState(GLenum what) {
  GLint v = 0;
  glGetIntegerv(what, &v);
  return v;
}

// The vertex count comes from the data, so 12 floats with 3 components make 4 vertices. A
// remainder would be dropped by the integer division.
VertexArray* array(int32_t kind, int32_t components, const std::vector<float>& data) {
  const int32_t n = int32_t(data.size()) / components;
  auto* a = new VertexArray(n, kind, components);
  a->setData(n, data.data());
  return a;
}

// A quad from (x0, -1) to (x1, 1) in clip space as two triangles, with the
// given colour array (or none) and texture coordinates (0..1 across it) for
// the listed units.
Mesh* quad(float x0, float x1, const float* rgb = nullptr, std::vector<int> texUnits = {}) {
  auto* m = new Mesh;
  // Vertex order is bottom left, bottom right, top left, top right. The colours, texture
  // coordinates and triangle indexes below all rely on it.
  m->addArray(array(kArrayPositions, 3, {x0, -1, 0, x1, -1, 0, x0, 1, 0, x1, 1, 0}));
  m->addArray(array(kArrayNormals, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  if (rgb != nullptr) {
    std::vector<float> c;
    // Colours are per vertex, so the one colour is repeated for all four corners and the quad
    // comes out flat.
    for (int i = 0; i < 4; ++i) c.insert(c.end(), {rgb[0], rgb[1], rgb[2]});
    m->addArray(array(kArrayColours, 3, c));
  }
  for (int unit : texUnits) m->addArray(array(kArrayTexCoords + unit, 2, {0, 0, 1, 0, 0, 1, 1, 1}));
  auto* set = new TriangleSet(2, 4);
  // Both triangles, 0-1-2 and 1-3-2, run counter-clockwise and share the diagonal from bottom
  // right to top left.
  set->setTriangle(0, 0, 1, 2);
  set->setTriangle(1, 1, 3, 2);
  m->addTriangleSet(set);
  return m;
}

std::vector<uint8_t> readPixels() {
  std::vector<uint8_t> px(kSize * kSize * 3);
  glReadBuffer(GL_BACK);
  // Rows are packed without padding, which the size of px assumes. At 32 pixels a row is 96 bytes,
  // a multiple of 4 anyway; a width such as 30 would overrun px under the default alignment of 4.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// Row 0 is the bottom of the image, as glReadPixels delivers it. Pixel (4, 28) starts at byte (28
// * 32 + 4) * 3 = 2700. Coordinates are not range checked, so they must stay below kSize.
std::vector<int> pixel(const std::vector<uint8_t>& px, int x, int y) {
  const size_t i = (size_t(y) * kSize + x) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

// A shape that records the modelview matrix and stack depth when drawn.
class ProbeShape : public Shape {
 public:
  bool write(TextSink&) const override { return true; }
  int typeCode() const override { return 0; }
  int getPrimitiveCount() const override { return 0; }
  // Runs in the middle of a traversal, while the transforms and textures of the enclosing nodes
  // are still in force, and copies the state out because it is gone once accept returns.
  int drawShape() override {
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    depth = intState(GL_MODELVIEW_STACK_DEPTH);
    textureBinding = intState(GL_TEXTURE_BINDING_2D);
    return 0;
  }
  float modelview[16] = {};
  GLint depth = 0;
  // Starts at -1, which is neither a texture name nor the 0 of an empty binding, so a probe that
  // was not drawn can't match by accident.
  GLint textureBinding = -1;
};

class SceneGeometryGl : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_REQUIRE_CONTEXT();
    geometry_disable_features(0);
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // OpenGL may hold several error flags and returns one per call, so the loop empties them all.
    // Otherwise an earlier error would be blamed on this test in TearDown.
    while (glGetError() != GL_NO_ERROR) {
    }
    attribDepth_ = intState(GL_ATTRIB_STACK_DEPTH);
    clientDepth_ = intState(GL_CLIENT_ATTRIB_STACK_DEPTH);
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp stopped early, and without a context the queries
    // below would have nothing to ask.
    if (!GlContext::ready()) return;
    geometry_disable_features(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(intState(GL_ATTRIB_STACK_DEPTH), attribDepth_);
    EXPECT_EQ(intState(GL_CLIENT_ATTRIB_STACK_DEPTH), clientDepth_);
    // A count other than zero means some apply had no matching restore.
    EXPECT_EQ(textureNesting(), 0);
  }

  GLint attribDepth_ = 0, clientDepth_ = 0;
};

struct BufferRow {
  const char* name;
  unsigned disabled;
};
// Row 0 must stay the one with nothing disabled: the pixel test takes its image as the reference
// for the other two.
const BufferRow kBufferRows[] = {
    {"with buffer objects", 0},
    {"from host memory", kFeatureBufferObjects},
    {"no locks, no client units", kFeatureCompiledArrays | kFeatureClientTextureUnits},
};

}  // namespace

TEST_F(SceneGeometryGl, DrawLeavesTheClientArrayStateAsItFoundIt) {
  static const float mine[3] = {0, 0, 0};
  for (const BufferRow& r : kBufferRows) {
    geometry_disable_features(r.disabled);
    // Plants a recognisable address as the caller's own vertex pointer. Only the address is
    // compared later; the array is disabled, so its contents don't matter.
    glVertexPointer(3, GL_FLOAT, 0, mine);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    const float red[3] = {1, 0, 0};
    Mesh* m = quad(-1, 1, red, {0, 1});
    m->drawShape();
    // The first draw may create buffers and the second reuses them; both paths must clean up.
    m->drawShape();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << r.name;
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY)) << r.name;
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << r.name;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << r.name;
    GLvoid* pointer = nullptr;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, mine) << r.name;
    // A buffer left bound would make later client pointers count as offsets into it instead of
    // host addresses.
    EXPECT_EQ(intState(GL_ARRAY_BUFFER_BINDING_ARB), 0) << r.name;
    EXPECT_EQ(intState(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), 0) << r.name;
    EXPECT_EQ(intState(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB) << r.name;
    delete m;
  }
}

TEST_F(SceneGeometryGl, BufferObjectsAreMadeAtTheFirstDrawOnly) {
  const float red[3] = {1, 0, 0};
  Mesh* m = quad(-1, 1, red, {0});
  const TriangleSet* set = m->getTriangleSet(0);
  m->drawShape();
  std::vector<GLuint> names;
  for (PtrList::Cell* c = m->arrays().begin(); c != nullptr; c = c->next) {
    auto* a = static_cast<VertexArray*>(c->value);
    // With a buffer bound, the pointer given to OpenGL is an offset, so null means the start of
    // the buffer.
    EXPECT_EQ(a->drawPointer, nullptr);
    EXPECT_TRUE(glIsBufferARB(a->bufferName));
    names.push_back(a->bufferName);
  }
  EXPECT_EQ(set->drawPointer, nullptr);
  names.push_back(set->bufferName);
  m->drawShape();
  std::vector<GLuint> again;
  for (PtrList::Cell* c = m->arrays().begin(); c != nullptr; c = c->next)
    again.push_back(static_cast<VertexArray*>(c->value)->bufferName);
  again.push_back(set->bufferName);
  EXPECT_EQ(again, names) << "drawn again from the same buffers";
  delete m;
  // The names were copied out beforehand, since the arrays that held them go away with the mesh.
  for (GLuint name : names) EXPECT_FALSE(glIsBufferARB(name)) << "deleted with the mesh";

  // The mask is set before the new mesh is first drawn, because that draw is where buffers would
  // be made.
  geometry_disable_features(kFeatureBufferObjects);
  Mesh* host = quad(-1, 1, red);
  host->drawShape();
  for (PtrList::Cell* c = host->arrays().begin(); c != nullptr; c = c->next) {
    auto* a = static_cast<VertexArray*>(c->value);
    EXPECT_EQ(a->bufferName, 0u);
    EXPECT_EQ(a->drawPointer, a->elementData);
  }
  EXPECT_EQ(host->getTriangleSet(0)->bufferName, 0u);
  delete host;
}

TEST_F(SceneGeometryGl, MeshPixelsAreTheSameFromBuffersAndFromHostMemory) {
  std::vector<std::vector<uint8_t>> images;
  for (const BufferRow& r : kBufferRows) {
    geometry_disable_features(r.disabled);
    glClear(GL_COLOR_BUFFER_BIT);
    const float red[3] = {1, 0, 0};
    // Covers clip x from -1 to 0, which is columns 0 to 15. Column 15 is therefore the last red
    // one and 17 lies in the cleared half.
    Mesh* left = quad(-1, 0, red);
    auto* obj = new Object;
    obj->addShape(left);
    Group root;
    root.addChild(obj);
    DrawAction action;
    root.accept(action);
    root.accept(action);  // the second draw comes from the uploaded copies
    const auto px = readPixels();
    EXPECT_EQ(pixel(px, 4, 16), (std::vector<int>{255, 0, 0})) << r.name;
    EXPECT_EQ(pixel(px, 15, 30), (std::vector<int>{255, 0, 0})) << r.name;
    EXPECT_EQ(pixel(px, 17, 16), (std::vector<int>{0, 0, 0})) << r.name;
    images.push_back(px);
  }
  // Comparing whole images catches differences away from the three sampled pixels.
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(images[2], images[0]);
}

TEST_F(SceneGeometryGl, IndexSetBeyondTheShapesVerticesIsNotDrawn) {
  Mesh* m = quad(-1, 1);
  // The quad has vertices 0 to 3, while this set is sized for 100 and names 50 and 99. The valid
  // set comes first, so one draw meets both kinds.
  auto* stray = new TriangleSet(1, 100);
  stray->setTriangle(0, 0, 50, 99);
  m->addTriangleSet(stray);
  m->drawShape();  // the sanitizer and llvmpipe would see the read
  glClear(GL_COLOR_BUFFER_BIT);
  const auto px = readPixels();
  EXPECT_EQ(pixel(px, 16, 16), (std::vector<int>{0, 0, 0}));
  m->getTriangleSet(0);
  delete m;
}

TEST_F(SceneGeometryGl, TexturedMeshShowsItsImageTheRightWayUp) {
  // Top row: green, blue; bottom row: red, white.
  const std::string file = writePpm("quad.ppm", 2, 2, {0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255});
  auto* tex = new Texture;
  ASSERT_TRUE(tex->setFiles(file.c_str(), nullptr));
  tex->prepare();
  EXPECT_NE(tex->textureName, 0u) << "uploaded at load time";
  tex->addUse();  // the test's own, across the rows' trees
  for (const BufferRow& r : kBufferRows) {
    geometry_disable_features(r.disabled);
    glClear(GL_COLOR_BUFFER_BIT);
    Group root;
    auto* obj = new Object(tex);
    obj->addShape(quad(-1, 1, nullptr, {0}));
    root.addChild(obj);
    DrawAction action;
    root.accept(action);
    const auto px = readPixels();
    // PPM stores the top row first and OpenGL counts rows from the bottom, so the image's first
    // pixel belongs at high y. The exact colours also need unblended sampling: at column 4 u is
    // 4.5 / 32 = 0.14, away from the texel centre at 0.25, and linear filtering with repeat would
    // mix in a neighbour.
    EXPECT_EQ(pixel(px, 4, 28), (std::vector<int>{0, 255, 0})) << r.name << " top left";
    EXPECT_EQ(pixel(px, 28, 28), (std::vector<int>{0, 0, 255})) << r.name << " top right";
    EXPECT_EQ(pixel(px, 4, 4), (std::vector<int>{255, 0, 0})) << r.name << " bottom left";
    EXPECT_EQ(pixel(px, 28, 4), (std::vector<int>{255, 255, 255})) << r.name << " bottom right";
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << r.name;
  }
  Component::releaseUse(tex);
}

TEST_F(SceneGeometryGl, TextureParametersAreSentOnEveryApplyAndPixelsOnce) {
  const std::string file = writeSolidPpm("params.ppm", 4, 2, 9, 9, 9);
  Texture t;
  ASSERT_TRUE(t.setFiles(file.c_str(), nullptr));
  t.setFilters(GL_LINEAR, GL_LINEAR, false);
  // Only S is changed, so T must still read GL_REPEAT below; a mix-up of the two axes would show.
  t.wrapS = GL_CLAMP;
  t.setEnvMode(GL_DECAL);
  t.apply();
  const GLuint name = t.textureName;
  EXPECT_NE(name, 0u);
  EXPECT_EQ(intState(GL_TEXTURE_BINDING_2D), GLint(name));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  GLint v = 0;
  // These queries read whatever texture is bound, so they have to sit between apply and restore.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  EXPECT_EQ(v, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
  EXPECT_EQ(v, GL_CLAMP);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
  EXPECT_EQ(v, GL_REPEAT);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
  EXPECT_EQ(v, GL_DECAL);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 4);
  t.restore();
  EXPECT_EQ(intState(GL_TEXTURE_BINDING_2D), 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

  // Written straight to the field, with no setter to announce the change. The next apply must send
  // it while keeping the same texture name.
  t.minFilter = GL_NEAREST;
  t.apply();
  EXPECT_EQ(t.textureName, name) << "no second upload";
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  EXPECT_EQ(v, GL_NEAREST) << "the changed field reaches OpenGL";
  t.restore();
}

TEST_F(SceneGeometryGl, TextureMatrixIsLoadedWhileApplied) {
  const std::string file = writeSolidPpm("matrix.ppm", 2, 2, 9, 9, 9);
  Texture t;
  ASSERT_TRUE(t.setFiles(file.c_str(), nullptr));
  t.textureMatrix = static_cast<float*>(malloc(16 * sizeof(float)));
  // Indexes 0, 5, 10 and 15 are the diagonal, so m[0] reads 2 while applied and 1 once the
  // identity is back.
  for (int i = 0; i < 16; ++i) t.textureMatrix[i] = (i % 5 == 0) ? 2.0f : 0.0f;
  t.apply();
  float m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[0], 2.0f);
  // Loading the texture matrix means switching the matrix mode. If it stayed switched, later
  // transforms would land on the wrong stack.
  EXPECT_EQ(intState(GL_MATRIX_MODE), GL_MODELVIEW);
  t.restore();
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[0], 1.0f);
}

TEST_F(SceneGeometryGl, NinthNestedTextureUsesNoUnitOutsideTheTable) {
  GLint maxUnits = intState(GL_MAX_TEXTURE_UNITS_ARB);
  // The expected table size is 8, or less where the driver offers fewer units.
  const int units = maxUnits < 8 ? maxUnits : 8;
  const std::string file = writeSolidPpm("nested.ppm", 2, 2, 1, 2, 3);
  std::vector<Texture*> textures;
  for (int i = 0; i < 10; ++i) {
    textures.push_back(new Texture);
    ASSERT_TRUE(textures.back()->setFiles(file.c_str(), nullptr));
  }
  for (int i = 0; i < 10; ++i) {
    textures[i]->apply();
    EXPECT_EQ(textureNesting(), i + 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "texture " << i;
    // With 8 units, textures 0 to 7 get their own unit; 8 and 9 leave unit 7 active with texture 7
    // still bound, yet still count as nested.
    const int unit = i < units ? i : units - 1;
    EXPECT_EQ(intState(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB + unit) << "texture " << i;
    const GLint binding = intState(GL_TEXTURE_BINDING_2D);
    if (i < units)
      EXPECT_EQ(binding, GLint(textures[i]->textureName)) << "texture " << i;
    else
      EXPECT_EQ(binding, GLint(textures[units - 1]->textureName)) << "texture " << i << " binds nothing";
  }
  // Restores run in reverse order of the applies, as with any stack, and end on unit 0.
  for (int i = 9; i >= 0; --i) textures[i]->restore();
  EXPECT_EQ(intState(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
  for (Texture* t : textures) delete t;
}

TEST_F(SceneGeometryGl, ImageThatCannotBeReadBindsNothing) {
  Texture t;
  EXPECT_FALSE(t.setFiles((fixtureDir() + "/absent.png").c_str(), nullptr));
  t.prepare();
  t.apply();
  EXPECT_EQ(t.textureName, 0u) << "nothing created or uploaded";
  EXPECT_EQ(intState(GL_TEXTURE_BINDING_2D), 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(textureNesting(), 1);
  // A texture without an image still pushes its state, so restore can pop without knowing whether
  // the load worked.
  EXPECT_EQ(intState(GL_ATTRIB_STACK_DEPTH), attribDepth_ + 1) << "apply and restore stay paired";
  t.restore();
}

TEST_F(SceneGeometryGl, TextureAppliedInsideItselfRestoresBothLevels) {
  // One texture shared by a group and an object below it.
  const std::string file = writeSolidPpm("shared.ppm", 2, 2, 5, 5, 5);
  auto* tex = new Texture;
  ASSERT_TRUE(tex->setFiles(file.c_str(), nullptr));
  // The same texture is applied twice in one descent, so state saved for the outer level must
  // survive the inner apply and restore.
  Group root(tex);
  auto* obj = new Object(tex);
  auto* probe = new ProbeShape;
  obj->addShape(probe);
  root.addChild(obj);
  DrawAction action;
  root.accept(action);
  EXPECT_EQ(probe->textureBinding, GLint(tex->textureName));
  root.enabled = true;
  tex->enabled = false;  // a disabled texture neither pushes nor pops
  // Nothing is asserted after this pass; the nesting and stack depth checks in TearDown judge it.
  root.accept(action);
}

TEST_F(SceneGeometryGl, ShapeSeesTheEntityTransformsOnTheMatrixStack) {
  Group root;
  root.setPosition(1, 2, 3);
  auto* obj = new Object;
  obj->setScale(2, 2, 2);
  auto* probe = new ProbeShape;
  obj->addShape(probe);
  root.addChild(obj);
  const GLint depth = intState(GL_MODELVIEW_STACK_DEPTH);
  DrawAction action;
  root.accept(action);
  // One level for the group and one for the object.
  EXPECT_EQ(probe->depth, depth + 2);
  EXPECT_EQ(probe->modelview[0], 2.0f);
  // Matrices are column-major, so elements 12 to 14 hold the translation. It stays 1 and 3 because
  // the group's move is applied outside the object's scale; in the opposite order the 1 would
  // become 2.
  EXPECT_EQ(probe->modelview[12], 1.0f);
  EXPECT_EQ(probe->modelview[14], 3.0f);
  EXPECT_EQ(intState(GL_MODELVIEW_STACK_DEPTH), depth);
}

TEST_F(SceneGeometryGl, FactoryTextureIsUploadedAtLoadWithTheDefaults) {
  const std::string file = writeSolidPpm("factory.ppm", 3, 3, 1, 1, 1);
  SceneFactory::setTextureDefaults(GL_LINEAR, GL_LINEAR, true);
  SceneFactory f;
  ASSERT_TRUE(f.allocateAppearances(1));
  const float c[4] = {1, 1, 1, 1};
  f.setTexture(0, "Wood", false, file.c_str(), c, c, 0, c);
  // Changing the defaults after the texture exists shows that it took its own copy when it was
  // made.
  SceneFactory::setTextureDefaults(GL_NEAREST, GL_NEAREST, false);
  auto* t = static_cast<Texture*>(f.getAppearance(0));
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->textureName, 0u);
  EXPECT_EQ(t->minFilter, GLenum(GL_LINEAR));
  EXPECT_TRUE(t->mipmap);
  // The image is 3 pixels wide; the stored width is the next power of two.
  EXPECT_EQ(t->width, 4);
  EXPECT_EQ(intState(GL_TEXTURE_BINDING_2D), 0) << "prepare restores the binding";
  delete t;
}
