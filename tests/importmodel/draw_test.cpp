// A .glb model drawn in a hidden window: the embedded texture decoded from
// memory shows the right way up on the quad, and the material's colour lights
// a glTF mesh. Needs an X display (ctest runs under xvfb-run).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

#include "import3ds/model_loader.h"
#include "scene/action.h"
#include "scene/group.h"
#include "tests/importmodel/model_fixtures.h"
#include "tests/scene/gl_context.h"
#include "tests/scratch_dir.h"

namespace {

constexpr int kSize = 32;

std::vector<uint8_t> drawn(Group& model) {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  DrawAction action;
  model.accept(action);
  std::vector<uint8_t> px(kSize * kSize * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

std::vector<int> pixel(const std::vector<uint8_t>& px, int x, int y) {
  const size_t i = (size_t(y) * kSize + x) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

std::unique_ptr<Group> load(const std::string& path) {
  testing::internal::CaptureStdout();
  std::unique_ptr<Group> root(loadModelFile("M", path.c_str(), nullptr, true));
  testing::internal::GetCapturedStdout();
  return root;
}

// The quad fills the window (clip space -1..1); the image's top left texel
// (red) must show at the window's top left (window rows go up).
TEST(ModelDraw, GlbEmbeddedTextureShowsTheRightWayUp) {
  GL_TEST_REQUIRE_CONTEXT();
  test_support::ScratchDir dir("arviewer-models");
  const auto model = load(model_fixtures::quadGlb(dir.path()));
  ASSERT_NE(model, nullptr);
  const std::vector<uint8_t> px = drawn(*model);
  const int lo = kSize / 4, hi = 3 * kSize / 4;
  EXPECT_EQ(pixel(px, lo, hi), (std::vector<int>{255, 0, 0})) << "top left";
  EXPECT_EQ(pixel(px, hi, hi), (std::vector<int>{0, 255, 0})) << "top right";
  EXPECT_EQ(pixel(px, lo, lo), (std::vector<int>{0, 0, 255})) << "bottom left";
  EXPECT_EQ(pixel(px, hi, lo), (std::vector<int>{255, 255, 255})) << "bottom right";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Lit by a white light from the eye, the glTF triangle (turned to face it)
// takes its material's base colour (0.2, 0.4, 0.6) plus its emission (0.1,
// 0, 0): the Material the factory made is applied around the mesh.
TEST(ModelDraw, GltfMaterialColoursTheLitMesh) {
  GL_TEST_REQUIRE_CONTEXT();
  test_support::ScratchDir dir("arviewer-models");
  const auto model = load(model_fixtures::triangleGltf(dir.path()));
  ASSERT_NE(model, nullptr);
  // The triangle lies in y = 2 from x 1..3, z 3..5 once placed: seen from
  // above it is turned to face +z and moved into the unit square.
  model->setRotation(90, 1, 0, 0);
  model->setPosition(-2, 4, 0);
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.5, 1.5, -1.5, 1.5, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, eye[4] = {0, 0, 1, 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightfv(GL_LIGHT0, GL_POSITION, eye);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  DrawAction action;
  model->accept(action);
  glDisable(GL_LIGHTING);
  std::vector<uint8_t> px(kSize * kSize * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  // The colour of the brightest pixel: the triangle's.
  std::vector<int> best{0, 0, 0};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const std::vector<int> p = pixel(px, x, y);
      if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
    }
  EXPECT_NEAR(best[0], (0.2 + 0.1) * 255, 3);
  EXPECT_NEAR(best[1], 0.4 * 255, 3);
  EXPECT_NEAR(best[2], 0.6 * 255, 3);
}

}  // namespace
