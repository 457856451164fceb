// The OpenGL side of the views: their textures, the upload of each processed
// view and the composition of the window. Everything here needs the canvas's
// context to be current.
//
// A view's texture starts at 1024 x 512 texels (RGB, linear filtering,
// repeat wrap, modulate) and is redefined to the size textureExtent()
// gives whenever the frame needs another size; the frame occupies its
// bottom-left corner. A frame that needs a texture beyond GL_MAX_TEXTURE_SIZE
// is not uploaded and its views are not drawn (black), with the reason
// printed to standard error once per run.
#pragma once

#include <string>

#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"

namespace viewer {

void createSlotTexture(ImageSlot& slot);
void destroySlotTexture(ImageSlot& slot);

// Replaces the frame-sized corner of the slot's texture with slot.current;
// the windowed frame step calls it after each view's pixels (frame_step.h).
// A slot without a texture is left alone.
//
// The pixels go in a form the driver copies as they are, and the picture on
// screen is the same as that of uploadViewAsBgr (a read-back test compares
// them): a one-channel view (slot.channels 1) and a view whose quad's
// colour lets one channel through (shownChannel, view_processing.h) into a
// luminance texture, that channel alone; a view processed as four bytes a
// pixel (slot.channels 4) as it is into an RGBA texture; any other view
// repacked into that form. The texture is redefined when its format
// changes.
void uploadView(const ViewerState& state, ImageSlot& slot);

// The upload as earlier versions made it, three bytes per pixel into an RGB
// texture, which the driver converts on the way (12 times the cost of a
// memcpy under llvmpipe); the reference the tests and benchmarks compare
// uploadView with. Only for a three-channel slot.
void uploadViewAsBgr(const ViewerState& state, ImageSlot& slot);

// processViewPixels() followed by uploadView().
void processView(ViewerState& state, ImageSlot& slot);

// Everything onRedraw draws, without the buffer swap, into a canvas of
// width x height pixels.
void renderFrame(ViewerState& state, int width, int height);

// Reads the back buffer (width x height, after renderFrame) and writes it to
// `path` as an RGB PNG. Returns false with *error set on failure.
bool saveScreenshot(const std::string& path, int width, int height, std::string* error, bool overwrite = false);

// Writes rows stored bottom row first (OpenGL's order) as a PNG, top row
// first. rgb holds width x height x 3 bytes. The file is encoded in memory,
// written beside `path` and renamed once every byte is on the disk
// (platform/output_file.h): true only then; an existing file is replaced
// only with `overwrite`, and stays whole when the write fails.
bool writePngBottomUp(const std::string& path, int width, int height,
                      const unsigned char* rgb, std::string* error, bool overwrite = false);

}  // namespace viewer
