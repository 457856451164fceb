// Seeds for the fuzz targets of camera frames and image files: fuzz-seed-frames
// FRAMES_DIR IMAGES_DIR writes Motion-JPEG and YUYV buffers (with the frame
// header that fuzz_camera_frame.cpp reads) and small PNG, BMP, TGA, JPEG and
// PPM files.
#include <stb_image_write.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pixel_convert.h"

namespace {

// Pixels are packed red, green, blue with no row padding. The casts wrap modulo 256: at x = 37 red
// is 259, stored as 3.
std::vector<unsigned char> picture(int w, int h) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<unsigned char>(x * 7);
      p[1] = static_cast<unsigned char>(y * 5);
      p[2] = static_cast<unsigned char>((x ^ y) * 3);
    }
  return rgb;
}

// A failed encode aborts the program, so callers use the result unchecked.
std::vector<unsigned char> jpeg(const std::vector<unsigned char>& rgb, int w, int h, int quality) {
  std::vector<unsigned char> bytes;
  if (!capture::encodeJpeg(rgb.data(), w, h, false, quality, &bytes)) std::abort();
  return bytes;
}

// fclose stands first in the return so that the file is closed even after a short write; its
// result counts because buffered bytes may fail only when flushed.
bool write(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Sizes are stored less one, low byte first, because the target adds one back: 64 is stored as 63,
// 0. Bit 1 of the first byte, the full-range flag, stays clear.
std::vector<unsigned char> header(bool yuyv, int w, int h) {
  return {static_cast<unsigned char>(yuyv ? 1 : 0), static_cast<unsigned char>((w - 1) & 0xFF),
          static_cast<unsigned char>((w - 1) >> 8), static_cast<unsigned char>((h - 1) & 0xFF),
          static_cast<unsigned char>((h - 1) >> 8)};
}

}  // namespace

// Both directories must exist already, as fopen creates none.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz-seed-frames FRAMES_DIR IMAGES_DIR\n");
    return 2;
  }
  const std::string frames = argv[1], images = argv[2];
  bool ok = true;
  const int sizes[][2] = {{16, 8}, {64, 48}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const auto rgb = picture(w, h);
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    auto mjpeg = header(false, w, h);
    const auto j = jpeg(rgb, w, h, 80);
    mjpeg.insert(mjpeg.end(), j.begin(), j.end());
    // The call comes before "&& ok", so one failed file doesn't stop the later ones being tried.
    ok = write(frames + "/mjpeg-" + name, mjpeg) && ok;
    auto yuyv = header(true, w, h);
    // Two bytes per pixel: luma from 16 to 215, then chroma, 108 for even pixels and 148 for odd.
    // The widths must stay even, or the target would round them up and expect more bytes.
    for (int i = 0; i < w * h; ++i) {
      yuyv.push_back(static_cast<unsigned char>(16 + i % 200));
      yuyv.push_back(static_cast<unsigned char>(128 + (i % 2 ? 20 : -20)));
    }
    ok = write(frames + "/yuyv-" + name, yuyv) && ok;
    ok = write(images + "/" + name + ".jpg", j) && ok;
    ok = stbi_write_png((images + "/" + name + ".png").c_str(), w, h, 3, rgb.data(), w * 3) && ok;
    ok = stbi_write_bmp((images + "/" + name + ".bmp").c_str(), w, h, 3, rgb.data()) && ok;
    ok = stbi_write_tga((images + "/" + name + ".tga").c_str(), w, h, 3, rgb.data()) && ok;
    // For 16 x 8 this is 12 bytes of text, followed by 384 of raw RGB.
    const std::string ppmHeader = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<unsigned char> ppm(ppmHeader.begin(), ppmHeader.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    ok = write(images + "/" + name + ".ppm", ppm) && ok;
  }
  if (!ok) std::fprintf(stderr, "fuzz-seed-frames: cannot write the seeds\n");
  return ok ? 0 : 1;
}
