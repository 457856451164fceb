// Size of a view's texture for a frame: per axis the smallest power of two
// that holds the frame, never below 1024 x 512, so a frame of any size is shown
// whole with texture coordinates s = width / textureWidth, t = height /
// textureHeight.
#pragma once

namespace viewer {

constexpr int kMinTextureWidth = 1024;
constexpr int kMinTextureHeight = 512;

// Smallest power of two >= size and >= minimum (a power of two), or 0 when
// that exceeds 2^30.
constexpr int textureExtent(int size, int minimum) {
  int extent = minimum;
  while (extent < size) {
    if (extent >= (1 << 30)) return 0;
    extent *= 2;
  }
  return extent;
}

}  // namespace viewer
