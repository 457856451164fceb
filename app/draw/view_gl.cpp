#include "app/draw/view_gl.h"

#include <GL/gl.h>
#include <stb_image_write.h>

#include "platform/output_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/draw/hud_gl.h"
#include "app/draw/texture_size.h"
#include "app/draw/tracked_overlay.h"
#include "app/frame/view_processing.h"

namespace viewer {
namespace {

void defineTexture(ImageSlot& slot, int width, int height) {
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE, nullptr);
  slot.textureWidth = width;
  slot.textureHeight = height;
}

GLint maxTextureSize() {
  static GLint size = 0;
  if (size == 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

// A texture that could not be made large enough for the frame would be drawn
// with coordinates beyond 1, repeating an older picture.
bool textureHoldsFrame(const ViewerState& state, const ImageSlot& slot) {
  return slot.textureWidth >= state.bufferWidth && slot.textureHeight >= state.bufferHeight;
}

struct Quad {
  float r, g, b;
  float left, right, bottom, top;
};

void drawQuad(const ImageSlot& slot, const Quad& q, float s, float t) {
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  glColor3f(q.r, q.g, q.b);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(q.left, q.bottom);
  glTexCoord2f(0.0f, t);
  glVertex2f(q.left, q.top);
  glTexCoord2f(s, t);
  glVertex2f(q.right, q.top);
  glTexCoord2f(s, 0.0f);
  glVertex2f(q.right, q.bottom);
  glEnd();
}

// The view through the undistortion grid (undistort_grid.h): each cell a
// quad at its ideal place in q's rectangle, textured from the captured
// pixels its vertices show. texW, texH: the texture's size in texels.
void drawUndistorted(const ImageSlot& slot, const Quad& q, const UndistortGrid& grid, int texW, int texH) {
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  glColor3f(q.r, q.g, q.b);
  const int cols = grid.cols, rows = grid.rows;
  const float sx = 1.0f / static_cast<float>(texW), sy = 1.0f / static_cast<float>(texH);
  const auto vertex = [&](int i, int j) {
    const std::size_t k = static_cast<std::size_t>(j) * (cols + 1) + i;
    // Texel c's centre is at (c + 1/2) / texW.
    glTexCoord2f((grid.source[2 * k] + 0.5f) * sx, (grid.source[2 * k + 1] + 0.5f) * sy);
    glVertex2f(q.left + (q.right - q.left) * static_cast<float>(i) / static_cast<float>(cols),
               q.bottom + (q.top - q.bottom) * static_cast<float>(j) / static_cast<float>(rows));
  };
  glBegin(GL_QUADS);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * (cols + 1) + i;
      if (!grid.inside[k] || !grid.inside[k + 1] || !grid.inside[k + cols + 1] || !grid.inside[k + cols + 2]) continue;
      vertex(i, j);
      vertex(i, j + 1);
      vertex(i + 1, j + 1);
      vertex(i + 1, j);
    }
  }
  glEnd();
}

}  // namespace

void createSlotTexture(ImageSlot& slot) {
  glGenTextures(1, &slot.texture);
  defineTexture(slot, kMinTextureWidth, kMinTextureHeight);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void destroySlotTexture(ImageSlot& slot) {
  if (slot.texture != 0) glDeleteTextures(1, &slot.texture);
  slot.texture = 0;
  slot.textureWidth = 0;
  slot.textureHeight = 0;
}

void uploadView(const ViewerState& state, ImageSlot& slot) {
  const int w = state.bufferWidth;
  const int h = state.bufferHeight;
  if (slot.texture == 0 || slot.current == nullptr || w <= 0 || h <= 0) return;
  const int tw = textureExtent(w, kMinTextureWidth);
  const int th = textureExtent(h, kMinTextureHeight);
  if (tw == 0 || th == 0 || tw > maxTextureSize() || th > maxTextureSize()) {
    // The texture keeps its old size, too small for this frame, so the
    // redraw leaves the view out (textureHoldsFrame).
    static bool told = false;
    if (!told) {
      std::fprintf(stderr,
                   "arviewer: a %d x %d frame needs a %d x %d texture, larger than this OpenGL's "
                   "largest (%d x %d); the views are not shown\n",
                   w, h, tw, th, static_cast<int>(maxTextureSize()), static_cast<int>(maxTextureSize()));
      told = true;
    }
    return;
  }
  if (tw != slot.textureWidth || th != slot.textureHeight) defineTexture(slot, tw, th);
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  // Rows of width x 3 bytes follow each other with no padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, slot.current);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void processView(ViewerState& state, ImageSlot& slot) {
  processViewPixels(state, slot);
  uploadView(state, slot);
}

void renderFrame(ViewerState& state, int width, int height) {
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);

  // Before the first frame there is nothing to show.
  const bool haveFrame = state.bufferWidth > 0 && state.bufferHeight > 0;
  // With a camera file the picture is shown as its ideal camera would see it.
  const bool undistort = state.tracker.haveCameraFile && state.tracker.lens.width == state.bufferWidth &&
                         state.tracker.lens.height == state.bufferHeight && haveFrame;
  if (undistort) buildUndistortGrid(state.tracker.lens, &state.undistortGrid);
  const auto draw = [&](int view, const Quad& q) {
    const ImageSlot* slot = state.slots[view].get();
    if (!haveFrame || slot == nullptr || slot->textureWidth <= 0 || slot->textureHeight <= 0) return;
    if (!textureHoldsFrame(state, *slot)) return;
    if (undistort && state.undistortGrid.cols > 0) {
      drawUndistorted(*slot, q, state.undistortGrid, slot->textureWidth, slot->textureHeight);
      return;
    }
    drawQuad(*slot, q, static_cast<float>(state.bufferWidth) / static_cast<float>(slot->textureWidth),
             static_cast<float>(state.bufferHeight) / static_cast<float>(slot->textureHeight));
  };

  if (state.panel.threeViewMode) {
    if (state.slots[0] && state.slots[0]->enabled) draw(0, {1, 0, 0, -1, 0, 0, 1});
    if (state.slots[1] && state.slots[1]->enabled) draw(1, {0, 1, 0, 0, 1, 0, 1});
    if (state.slots[2] && state.slots[2]->enabled) draw(2, {0, 0, 1, 0, 1, -1, 0});
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    drawHud(state);
  } else {
    draw(0, {1, 0, 0, -1, 1, -1, 1});
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // A camera that went away: its last picture stays, with why; a file of the
  // run that could not be written, likewise.
  float troubleY = 0.015f;
  for (const std::string* trouble : {&state.deviceTrouble, &state.writeTrouble}) {
    if (trouble->empty()) continue;
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 0.0f);
    drawText(trouble->c_str(), 0.01f, troubleY);
    glColor3f(1.0f, 1.0f, 1.0f);
    troubleY += 0.04f;
  }

  drawTrackedOverlays(state, width, height);
  glPopAttrib();
}

bool writePngBottomUp(const std::string& path, int width, int height, const unsigned char* rgb,
                      std::string* error, bool overwrite) {
  if (width <= 0 || height <= 0 || rgb == nullptr) {
    *error = "nothing to save";
    return false;
  }
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> flipped(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(flipped.data() + row * static_cast<std::size_t>(y),
                rgb + row * static_cast<std::size_t>(height - 1 - y), row);
  }
  std::string png;
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  if (stbi_write_png_to_func(append, &png, width, height, 3, flipped.data(), static_cast<int>(row)) == 0) {
    *error = "cannot encode " + path + " (out of memory)";
    return false;
  }
  return output_file::writeWholeFile(path, png,
                                     overwrite ? output_file::Existing::kReplace : output_file::Existing::kRefuse,
                                     error);
}

bool saveScreenshot(const std::string& path, int width, int height, std::string* error, bool overwrite) {
  if (width <= 0 || height <= 0) {
    *error = "the window has no size";
    return false;
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return writePngBottomUp(path, width, height, pixels.data(), error, overwrite);
}

}  // namespace viewer
