// Still image decoding: a table of small files of every format and layout
// with their pixels, and the files that must be refused (truncated, too
// large, not regular files).
#include "common/still_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

void put32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(Bytes* png, const char* type, const Bytes& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  put32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

int paethPredictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of `pixels` (rows top first, `bpp` bytes a pixel), each row filtered
// with filters[row % filters.size()] (0 none, 1 sub, 2 up, 3 average,
// 4 Paeth), so that the decoder must undo each filter on each kind of row.
Bytes filteredPng(int w, int h, int depth, int colourType, int bpp, const Bytes& pixels, const std::vector<int>& filters,
                  const Bytes& palette = {}) {
  const size_t row = static_cast<size_t>(w) * bpp;
  Bytes raw;
  for (int r = 0; r < h; ++r) {
    const int f = filters[r % filters.size()];
    raw.push_back(static_cast<unsigned char>(f));
    for (size_t i = 0; i < row; ++i) {
      const int x = pixels[r * row + i];
      const int a = i >= size_t(bpp) ? pixels[r * row + i - bpp] : 0;
      const int b = r > 0 ? pixels[(r - 1) * row + i] : 0;
      const int c = r > 0 && i >= size_t(bpp) ? pixels[(r - 1) * row + i - bpp] : 0;
      const int predicted = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paethPredictor(a, b, c);
      raw.push_back(static_cast<unsigned char>(x - predicted));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  packed.resize(packedSize);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(&ihdr, static_cast<uint32_t>(w));
  put32(&ihdr, static_cast<uint32_t>(h));
  ihdr.insert(ihdr.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colourType), 0, 0, 0});
  chunk(&png, "IHDR", ihdr);
  if (!palette.empty()) chunk(&png, "PLTE", palette);
  chunk(&png, "IDAT", packed);
  chunk(&png, "IEND", {});
  return png;
}

// A w x h picture of `channels` bytes a pixel with no two neighbours alike.
Bytes ramp(int w, int h, int channels) {
  Bytes p(static_cast<size_t>(w) * h * channels);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>((i * 37 + (i / channels) * 11) % 251);
  return p;
}

Bytes stbWritten(const char* format, int w, int h, int channels, const Bytes& pixels) {
  Bytes out;
  const std::string f = format;
  int ok = 0;
  if (f == "bmp") ok = stbi_write_bmp_to_func(appendBytes, &out, w, h, channels, pixels.data());
  if (f == "tga") ok = stbi_write_tga_to_func(appendBytes, &out, w, h, channels, pixels.data());
  if (f == "jpg") ok = stbi_write_jpg_to_func(appendBytes, &out, w, h, channels, pixels.data(), 95);
  EXPECT_NE(ok, 0) << format;
  return out;
}

Bytes netpbm(const char* magic, int w, int h, const Bytes& pixels) {
  const std::string header = std::string(magic) + "\n# a comment\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

long peakResidentKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(StillImage, EachFormatAndLayoutDecodesToItsPixels) {
  const int w = 7, h = 5;
  const Bytes rgb = ramp(w, h, 3), grey = ramp(w, h, 1), rgba = ramp(w, h, 4), greyAlpha = ramp(w, h, 2);
  Bytes grey16;  // 16-bit samples keep their high byte
  for (unsigned char g : grey) grey16.insert(grey16.end(), {g, static_cast<unsigned char>(255 - g)});
  // A palette of 8 entries and indices that use them all.
  Bytes palette, indices(static_cast<size_t>(w) * h), fromPalette;
  for (int i = 0; i < 8; ++i) palette.insert(palette.end(), {static_cast<unsigned char>(i * 30), 200, static_cast<unsigned char>(255 - i * 9)});
  for (size_t i = 0; i < indices.size(); ++i) {
    indices[i] = static_cast<unsigned char>(i * 5 % 8);
    fromPalette.insert(fromPalette.end(), palette.begin() + indices[i] * 3, palette.begin() + indices[i] * 3 + 3);
  }
  // stb_image_write stores BMP and TGA bottom row first and RGBA BMP
  // with its alpha; both must come back top row first.
  const Bytes solid(static_cast<size_t>(16) * 16 * 3, 0);
  Bytes orange = solid;
  for (size_t i = 0; i < orange.size(); i += 3) orange[i] = 250, orange[i + 1] = 140, orange[i + 2] = 20;
  struct Row {
    const char* name;
    Bytes file;
    int w, h, channels;
    Bytes pixels;
    int tolerance;
  };
  const std::vector<int> allFilters = {4, 0, 1, 2, 3, 4};  // the first row Paeth, with no row above
  const Row rows[] = {
      {"PNG RGB, every filter", filteredPng(w, h, 8, 2, 3, rgb, allFilters), w, h, 3, rgb, 0},
      {"PNG grey, Paeth only", filteredPng(w, h, 8, 0, 1, grey, {4}), w, h, 1, grey, 0},
      {"PNG RGBA, every filter", filteredPng(w, h, 8, 6, 4, rgba, allFilters), w, h, 4, rgba, 0},
      {"PNG grey and alpha, Paeth", filteredPng(w, h, 8, 4, 2, greyAlpha, {4, 3}), w, h, 2, greyAlpha, 0},
      {"PNG 16-bit grey, Paeth", filteredPng(w, h, 16, 0, 2, grey16, {4, 1}), w, h, 1, grey, 0},
      {"PNG palette, Paeth", filteredPng(w, h, 8, 3, 1, indices, {4, 2}, palette), w, h, 3, fromPalette, 0},
      {"BMP RGB", stbWritten("bmp", w, h, 3, rgb), w, h, 3, rgb, 0},
      {"TGA RGB (run-length)", stbWritten("tga", w, h, 3, rgb), w, h, 3, rgb, 0},
      {"TGA RGBA (run-length)", stbWritten("tga", w, h, 4, rgba), w, h, 4, rgba, 0},
      {"PPM", netpbm("P6", w, h, rgb), w, h, 3, rgb, 0},
      {"PGM", netpbm("P5", w, h, grey), w, h, 1, grey, 0},
      {"JPEG RGB", stbWritten("jpg", 16, 16, 3, orange), 16, 16, 3, orange, 3},
  };
  for (const Row& row : rows) {
    // Twice: the same bytes must give the same pixels.
    for (int run = 0; run < 2; ++run) {
      still_image::StillImage image;
      std::string problem;
      ASSERT_TRUE(still_image::decodeMemory(row.file.data(), row.file.size(), &image, &problem))
          << row.name << ": " << problem;
      ASSERT_EQ(image.width, row.w) << row.name;
      ASSERT_EQ(image.height, row.h) << row.name;
      ASSERT_EQ(image.channels, row.channels) << row.name;
      int worst = 0;
      for (size_t i = 0; i < row.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(image.pixels.get()[i]) - int(row.pixels[i])));
      EXPECT_LE(worst, row.tolerance) << row.name;
    }
  }
}

// Regression: a PNG that stops halfway was reported "cannot be read ()",
// and one cut inside its last rows was completed with made-up pixels.
// Every cut of a PNG, a JPEG, a BMP, a TGA and a PPM is refused as truncated.
TEST(StillImage, TruncatedFilesAreRefusedAsTruncated) {
  const int w = 24, h = 16;
  const Bytes rgb = ramp(w, h, 3);
  struct Row {
    const char* name;
    Bytes file;
    size_t firstCut;  // cuts before this are in the header, refused otherwise
    size_t tail;      // the end marker, after the last pixel
  };
  const Row rows[] = {
      {"PNG", filteredPng(w, h, 8, 2, 3, rgb, {4, 1}), 33, 12},
      {"JPEG", stbWritten("jpg", w, h, 3, rgb), 3, 2},
      {"BMP", stbWritten("bmp", w, h, 3, rgb), 54, 0},
      {"PPM", netpbm("P6", w, h, rgb), 25, 0},
  };
  for (const Row& row : rows) {
    size_t cuts = 0;
    for (size_t cut = row.firstCut; cut + row.tail < row.file.size(); cut += 7, ++cuts) {
      still_image::StillImage image;
      std::string problem;
      EXPECT_FALSE(still_image::decodeMemory(row.file.data(), cut, &image, &problem)) << row.name << " cut at " << cut;
      EXPECT_EQ(image.pixels, nullptr) << row.name << " cut at " << cut;
      EXPECT_NE(problem.find("truncated"), std::string::npos) << row.name << " cut at " << cut << ": " << problem;
    }
    EXPECT_GT(cuts, 5u) << row.name;
  }
  // A run-length TGA has no size to reach but its runs: a cut one is truncated too.
  const Bytes tga = stbWritten("tga", w, h, 3, rgb);
  std::string problem;
  still_image::StillImage image;
  EXPECT_FALSE(still_image::decodeMemory(tga.data(), tga.size() - 40, &image, &problem));
  EXPECT_NE(problem.find("truncated: its data end before the 24x16 pixels"), std::string::npos) << problem;
}

// Regression: a 23 kB JPEG whose header said 8192 x 8192 was decoded as a
// complete picture, its missing scan data made up, at a cost of 3.9 GB.
TEST(StillImage, JpegWhoseHeaderClaimsMoreThanItsDataHoldIsTruncatedAndCheap) {
  const Bytes small = stbWritten("jpg", 64, 64, 3, ramp(64, 64, 3));
  Bytes bomb = small;
  size_t sof = 2;
  while (sof + 9 < bomb.size() && !(bomb[sof] == 0xFF && bomb[sof + 1] == 0xC0)) sof += 2 + (bomb[sof + 2] << 8 | bomb[sof + 3]);
  ASSERT_LT(sof + 9, bomb.size()) << "no SOF0 segment";
  bomb[sof + 5] = 0x20, bomb[sof + 6] = 0x00;  // height 8192
  bomb[sof + 7] = 0x20, bomb[sof + 8] = 0x00;  // width 8192
  const long before = peakResidentKb();
  still_image::StillImage image;
  std::string problem;
  EXPECT_FALSE(still_image::decodeMemory(bomb.data(), bomb.size(), &image, &problem));
  EXPECT_EQ(problem, "it cannot be read (truncated: its data end before the 8192x8192 pixels its header gives; "
                     "copy or save the file again)");
  EXPECT_LT(peakResidentKb() - before, 64 * 1024) << "memory was taken for the claimed size";
}

// Regression (found by the fuzzer, in stb_image's reader): a PPM header with
// a long run of digits overflowed a signed int. Such a header is damaged;
// a largest value other than 255 scales the samples to 0..255.
TEST(StillImage, NetpbmHeadersAreBoundedAndTheirSamplesScaled) {
  const std::string overlong = "P666666666663663\xb1[6.";
  still_image::StillImage image;
  std::string problem;
  EXPECT_FALSE(still_image::decodeMemory(reinterpret_cast<const unsigned char*>(overlong.data()), overlong.size(),
                                         &image, &problem));
  EXPECT_EQ(problem.rfind("it cannot be read (damaged PGM/PPM data: its header gives no width", 0), 0u) << problem;
  const std::string fifteen = std::string("P5 3 1 15\n") + char(0) + char(15) + char(5);
  ASSERT_TRUE(still_image::decodeMemory(reinterpret_cast<const unsigned char*>(fifteen.data()), fifteen.size(), &image,
                                        &problem))
      << problem;
  EXPECT_EQ(Bytes(image.pixels.get(), image.pixels.get() + 3), (Bytes{0, 255, 85}));
  const std::string sixteen = std::string("P5 2 1 65535\n") + char(0xff) + char(0xff) + char(0x80) + char(0x00);
  ASSERT_TRUE(still_image::decodeMemory(reinterpret_cast<const unsigned char*>(sixteen.data()), sixteen.size(), &image,
                                        &problem))
      << problem;
  EXPECT_EQ(Bytes(image.pixels.get(), image.pixels.get() + 2), (Bytes{255, 128}));
}

// Regression: a 30000 x 30000 PNG was "unknown image type"; a header's size
// is bounded before anything is decoded, and the message gives it.
TEST(StillImage, HeaderSizesBeyondTheLimitsAreTooLarge) {
  struct Row {
    const char* name;
    int w, h;
    bool refused;
  };
  const Row rows[] = {
      {"30000 a side", 30000, 30000, true},
      {"one side above 16384", 16385, 1, true},
      {"sides within, pixels beyond", 16384, 8192, true},
      {"at the pixel budget", 8192, 8192, false},
  };
  for (const Row& row : rows) {
    const Bytes png = filteredPng(row.w, 1, 8, 0, 1, Bytes(size_t(row.w), 7), {0});
    Bytes lying = png;
    lying[20] = static_cast<unsigned char>(row.h >> 24), lying[21] = static_cast<unsigned char>(row.h >> 16);
    lying[22] = static_cast<unsigned char>(row.h >> 8), lying[23] = static_cast<unsigned char>(row.h);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, lying.data() + 12, 17));
    for (int k = 0; k < 4; ++k) lying[29 + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
    still_image::StillImage image;
    std::string problem;
    EXPECT_FALSE(still_image::decodeMemory(lying.data(), lying.size(), &image, &problem)) << row.name;
    const std::string size = std::to_string(row.w) + "x" + std::to_string(row.h);
    if (row.refused)
      EXPECT_EQ(problem, "it cannot be read (too large: " + size +
                             " pixels, more than 16384 a side or 67108864 in all; scale it down)")
          << row.name;
    else
      EXPECT_NE(problem.find("truncated: its data end before the " + size), std::string::npos) << row.name << ": " << problem;
  }
}

// Regression: the texture reader blocked for ever in open() on a FIFO that
// no writer opened. Folders, FIFOs and devices are refused by name.
TEST(StillImage, NotRegularFilesAreRefusedWithoutBlocking) {
  test_support::ScratchDir dir;
  const std::string fifo = dir.file("frames.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path, says;
  } rows[] = {
      {fifo, "it cannot be read (it is a FIFO, not a regular file; name an image file)"},
      {dir.path(), "it cannot be read (it is a folder, not a regular file; name an image file)"},
      {"/dev/null", "it cannot be read (it is a character device, not a regular file; name an image file)"},
      {dir.file("missing.png"), "it cannot be opened (No such file or directory)"},
  };
  for (const Row& row : rows) {
    const auto start = std::chrono::steady_clock::now();
    still_image::StillImage image;
    std::string problem;
    int w = 0, h = 0;
    EXPECT_FALSE(still_image::decodeFile(row.path, &image, &problem)) << row.path;
    EXPECT_EQ(problem, row.says) << row.path;
    EXPECT_FALSE(still_image::readSize(row.path, &w, &h, &problem)) << row.path;
    EXPECT_EQ(problem, row.says) << row.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.path;
  }
  const Bytes empty;
  writeFile(dir.file("empty.png"), empty);
  still_image::StillImage image;
  std::string problem;
  EXPECT_FALSE(still_image::decodeFile(dir.file("empty.png"), &image, &problem));
  EXPECT_EQ(problem, "it cannot be read (the file is empty)");
}

}  // namespace
