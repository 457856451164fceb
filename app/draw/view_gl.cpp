#include "app/draw/view_gl.h"

#include <GL/gl.h>
#include <stb_image_write.h>

#include "platform/output_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/draw/font_glyphs.h"
#include "app/draw/hud_gl.h"
#include "app/frame/texture_pixels.h"
#include "app/draw/texture_size.h"
#include "app/draw/tracked_overlay.h"
#include "app/frame/view_processing.h"

namespace viewer {
namespace {

// internalFormat: 3 (the reference upload's), GL_RGBA or GL_LUMINANCE.
void defineTexture(ImageSlot& slot, int width, int height, GLint internalFormat = 3) {
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  const GLenum format = internalFormat == GL_LUMINANCE ? GL_LUMINANCE : internalFormat == GL_RGBA ? GL_BGRA : GL_BGR;
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
  slot.textureWidth = width;
  slot.textureHeight = height;
  slot.textureFormat = static_cast<unsigned>(internalFormat);
}

GLint maxTextureSize() {
  static GLint size = 0;
  // The limit is asked for once and kept; a value of zero makes the next call ask again.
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

// s and t are the parts of the texture the frame fills: 640 x 480 in 1024 x 512 gives 0.625 and
// 0.9375. The first pixel row has t = 0 and so lands at the bottom of the quad.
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

// The view through the undistortion grid (undistort_grid.h): each drawn
// cell's two triangles at their ideal place in q's rectangle, textured from
// the captured pixels their vertices show, from the grid's vertex arrays
// (made once per lens), placed by the modelview matrix and scaled to
// texture coordinates by the texture matrix. texW, texH: the texture's size
// in texels.
void drawUndistorted(const ImageSlot& slot, const Quad& q, const UndistortGrid& grid, int texW, int texH) {
  if (grid.triangles.empty()) return;
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  glColor3f(q.r, q.g, q.b);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glScalef(1.0f / static_cast<float>(texW), 1.0f / static_cast<float>(texH), 1.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(q.left, q.bottom, 0.0f);
  glScalef(q.right - q.left, q.top - q.bottom, 1.0f);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, grid.positions.data());
  glTexCoordPointer(2, GL_FLOAT, 0, grid.texels.data());
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(grid.triangles.size()), GL_UNSIGNED_INT, grid.triangles.data());
  glPopClientAttrib();
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

// The cells of the frame that no calibration view has covered yet, washed
// yellow over the detection view's picture, with the grid's lines.
void drawCoverage(const ViewerState& state, int width, int height) {
  const int cols = state.screen.coverageCols, rows = state.screen.coverageRows;
  if (cols <= 0 || rows <= 0 || state.screen.coverageCells.size() != static_cast<std::size_t>(cols) * rows) return;
  int viewport[4];
  detectionViewport(state.panel.threeViewMode, width, height, state.bufferWidth, state.bufferHeight, viewport);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, cols, 0.0, rows, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor4f(1.0f, 0.85f, 0.0f, 0.35f);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (state.screen.coverageCells[static_cast<std::size_t>(r) * cols + c] == 0)
        glRectf(static_cast<float>(c), static_cast<float>(r), static_cast<float>(c + 1), static_cast<float>(r + 1));
  glColor4f(1.0f, 0.85f, 0.0f, 0.5f);
  glBegin(GL_LINES);
  for (int c = 0; c <= cols; c += 4) {
    glVertex2f(static_cast<float>(c), 0.0f);
    glVertex2f(static_cast<float>(c), static_cast<float>(rows));
  }
  for (int r = 0; r <= rows; r += 4) {
    glVertex2f(0.0f, static_cast<float>(r));
    glVertex2f(static_cast<float>(cols), static_cast<float>(r));
  }
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

// Lines of text centred in the window, white.
void drawWaitingText(const std::string& text, int width, int height) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  glDisable(GL_TEXTURE_2D);
  glColor3f(1.0f, 1.0f, 1.0f);
  const float lineHeight = 20.0f / static_cast<float>(height > 0 ? height : 1);
  const float top = 0.5f + 0.5f * lineHeight * static_cast<float>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float textWidth = static_cast<float>(lines[i].size() * kGlyphAdvance) / static_cast<float>(width > 0 ? width : 1);
    drawText(lines[i].c_str(), 0.5f - 0.5f * textWidth, top - lineHeight * static_cast<float>(i + 1));
  }
}

}  // namespace

void createSlotTexture(ImageSlot& slot) {
  glGenTextures(1, &slot.texture);
  defineTexture(slot, kMinTextureWidth, kMinTextureHeight);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Modulating multiplies the picture by the quad's colour, so a quad of {1, 0, 0} shows just the
  // red channel.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void destroySlotTexture(ImageSlot& slot) {
  if (slot.texture != 0) glDeleteTextures(1, &slot.texture);
  slot.texture = 0;
  slot.textureWidth = 0;
  slot.textureHeight = 0;
  slot.textureFormat = 0;
}

namespace {

// The texture's size for the frame, or false (the texture left as it is)
// when the frame needs one larger than this OpenGL makes.
bool uploadExtent(const ViewerState& state, const ImageSlot& slot, int* tw, int* th) {
  const int w = state.bufferWidth;
  const int h = state.bufferHeight;
  if (slot.texture == 0 || slot.current == nullptr || w <= 0 || h <= 0) return false;
  *tw = textureExtent(w, kMinTextureWidth);
  *th = textureExtent(h, kMinTextureHeight);
  if (*tw == 0 || *th == 0 || *tw > maxTextureSize() || *th > maxTextureSize()) {
    // The texture keeps its old size, too small for this frame, so the
    // redraw leaves the view out (textureHoldsFrame).
    static bool told = false;
    if (!told) {
      std::fprintf(stderr,
                   "arviewer: a %d x %d frame needs a %d x %d texture, larger than this OpenGL's "
                   "largest (%d x %d); the views are not shown\n",
                   w, h, *tw, *th, static_cast<int>(maxTextureSize()), static_cast<int>(maxTextureSize()));
      told = true;
    }
    return false;
  }
  return true;
}

// Replaces the frame-sized corner of the texture with `pixels` (rows of
// width x bytes-per-pixel with no padding), redefining the texture first
// when its size or format is not the one asked for.
void replaceCorner(const ViewerState& state, ImageSlot& slot, int tw, int th, GLint internalFormat, GLenum format,
                   const unsigned char* pixels) {
  if (tw != slot.textureWidth || th != slot.textureHeight || slot.textureFormat != static_cast<unsigned>(internalFormat)) {
    defineTexture(slot, tw, th, internalFormat);
  }
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, state.bufferWidth, state.bufferHeight, format, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Four bytes per pixel go up in bands of rows that stay in the processor's
// second-level cache between their repacking and the driver's copy: a whole
// 1280 x 720 frame repacked first (3.7 MB) cost twice as much.
constexpr std::size_t kBgraBandBytes = 256 * 1024;

int bgraBandRows(int width) {
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  return row >= kBgraBandBytes ? 1 : static_cast<int>(kBgraBandBytes / row);
}

std::size_t bgraBandBytes(int width) { return static_cast<std::size_t>(width) * 4 * bgraBandRows(width); }

void replaceCornerBgra(const ViewerState& state, ImageSlot& slot, int tw, int th, unsigned char* band) {
  if (tw != slot.textureWidth || th != slot.textureHeight || slot.textureFormat != static_cast<unsigned>(GL_RGBA)) {
    defineTexture(slot, tw, th, GL_RGBA);
  }
  const int w = state.bufferWidth, h = state.bufferHeight, rows = bgraBandRows(w);
  glBindTexture(GL_TEXTURE_2D, slot.texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int y = 0; y < h; y += rows) {
    const int n = rows < h - y ? rows : h - y;
    bgrToBgra(slot.current + static_cast<std::size_t>(y) * w * 3, static_cast<std::size_t>(n) * w, band);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, w, n, GL_BGRA, GL_UNSIGNED_BYTE, band);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

unsigned char* stagingBuffer(ImageSlot& slot, std::size_t bytes) {
  if (slot.stagingBytes != bytes) {
    delete[] slot.staging;
    slot.staging = new (std::nothrow) unsigned char[bytes];
    slot.stagingBytes = slot.staging != nullptr ? bytes : 0;
  }
  return slot.staging;
}

}  // namespace

void uploadViewAsBgr(const ViewerState& state, ImageSlot& slot) {
  int tw = 0, th = 0;
  if (slot.channels != 3 || !uploadExtent(state, slot, &tw, &th)) return;
  replaceCorner(state, slot, tw, th, 3, GL_BGR, slot.current);
}

void uploadView(const ViewerState& state, ImageSlot& slot) {
  int tw = 0, th = 0;
  if (!uploadExtent(state, slot, &tw, &th)) return;
  const std::size_t pixels = static_cast<std::size_t>(state.bufferWidth) * state.bufferHeight;
  // Three equal channels are one luminance channel, whatever the tint.
  if (slot.channels == 1) return replaceCorner(state, slot, tw, th, GL_LUMINANCE, GL_LUMINANCE, slot.current);
  // Already in the driver's form; under any tint the same picture.
  if (slot.channels == 4) return replaceCorner(state, slot, tw, th, GL_RGBA, GL_BGRA, slot.current);
  const int channel = shownChannel(state.panel, slot.index);
  unsigned char* staging = stagingBuffer(slot, channel >= 0 ? pixels : bgraBandBytes(state.bufferWidth));
  if (staging == nullptr) return uploadViewAsBgr(state, slot);
  if (channel >= 0) {
    extractChannel(slot.current, pixels, channel, staging);
    replaceCorner(state, slot, tw, th, GL_LUMINANCE, GL_LUMINANCE, staging);
  } else {
    replaceCornerBgra(state, slot, tw, th, staging);
  }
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

  // Each view's quad covers its picture's viewport, in OpenGL's -1..1.
  const auto quad = [&](int view, float r, float g, float b) {
    int region[4], picture[4];
    viewRegion(state.panel.threeViewMode, view, width, height, region);
    pictureViewport(region, state.bufferWidth, state.bufferHeight, picture);
    const auto ndc = [](int pixel, int size) { return 2.0f * static_cast<float>(pixel) / static_cast<float>(size) - 1.0f; };
    return Quad{r, g, b, ndc(picture[0], width), ndc(picture[0] + picture[2], width), ndc(picture[1], height),
                ndc(picture[1] + picture[3], height)};
  };
  if (state.panel.threeViewMode) {
    if (state.slots[0] && state.slots[0]->enabled) draw(0, quad(0, 1, 0, 0));
    if (state.slots[1] && state.slots[1]->enabled) draw(1, quad(1, 0, 1, 0));
    if (state.slots[2] && state.slots[2]->enabled) draw(2, quad(2, 0, 0, 1));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    drawHud(state);
  } else {
    // The design tints the one view red; natural colours show the picture
    // as it came.
    const float tint = state.panel.naturalColours ? 1.0f : 0.0f;
    draw(0, quad(0, 1, tint, tint));
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  if (!state.screen.coverageCells.empty() && haveFrame) drawCoverage(state, width, height);
  if (!state.screen.waitingText.empty()) drawWaitingText(state.screen.waitingText, width, height);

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
  glDisable(GL_TEXTURE_2D);
  drawHud(state, true);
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
