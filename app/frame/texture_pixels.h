// The views' pixels repacked into what OpenGL takes without converting them
// (app/draw/view_gl.cpp): a view whose tint shows one channel is uploaded as
// that channel alone, one byte per pixel; one whose tint shows all three as
// four bytes per pixel, blue, green, red and 255 (the detection view is
// copied from the frame in that form, view_processing.h).
//
// Buffers are caller-owned and do not overlap; `bgr` holds pixels x 3 bytes
// (blue, green, red), the output pixels x 1 or pixels x 4 bytes. No OpenGL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace viewer {

// out[i] = bgr[3 i + channel], channel 0 (blue), 1 (green) or 2 (red).
void extractChannel(const std::uint8_t* bgr, std::size_t pixels, int channel, std::uint8_t* out);

// out[4 i .. 4 i + 3] = bgr[3 i .. 3 i + 2], 255.
void bgrToBgra(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* out);

// out[3 i .. 3 i + 2] = grey[i] three times: a one-channel image as three equal channels.
void greyToBgr(const std::uint8_t* grey, std::size_t pixels, std::uint8_t* out);

}  // namespace viewer
