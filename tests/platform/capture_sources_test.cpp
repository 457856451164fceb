// Camera and image-file sources: the source descriptions and their option
// lists, pixel conversions, device enumeration and open errors, the frame
// handling of the capture loop driven by recorded buffers, the frame
// exchange's time-outs and the image folder source.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/frame_exchange.h"
#include "platform/replay_device.h"
#include "platform/image_source.h"
#include "platform/key_value_list.h"
#include "platform/pixel_convert.h"
#include "platform/source_spec.h"
#include "platform/v4l2_camera.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// --- option lists and source descriptions ------------------------------------------------

using Items = std::vector<std::pair<std::string, std::string>>;

// Turns the parsed list into standard pairs, so that a table row can be compared, order included,
// in a single expectation.
Items itemsOf(const std::vector<capture::KeyValue>& list) {
  Items out;
  for (const capture::KeyValue& kv : list) out.emplace_back(kv.key, kv.value);
  return out;
}

// A row with a null error must parse and give its items in order; any other row must be refused
// with exactly that message, so the wording is part of what is tested.
TEST(KeyValueList, OneRuleForEmptyItemsRepeatedKeysAndBlanks) {
  struct Row {
    const char* name;
    const char* text;
    Items items;        // when accepted
    const char* error;  // the whole message when refused, else null
  };
  // Items are cut at the commas before an '=' is looked for. "a=1,,b=2" therefore fails for its
  // empty item, while a lone blank counts as an item and fails for having no '='.
  const Row rows[] = {
      {"empty text is no items", "", {}, nullptr},
      {"one item", "noise=2", {{"noise", "2"}}, nullptr},
      {"order kept", "b=1,a=2", {{"b", "1"}, {"a", "2"}}, nullptr},
      {"split at the first '='", "x=a=b", {{"x", "a=b"}}, nullptr},
      {"colons in a value", "bus=usb-0000:00:14.0-2", {{"bus", "usb-0000:00:14.0-2"}}, nullptr},
      {"empty value is the caller's to judge", "blur=", {{"blur", ""}}, nullptr},
      {"blanks are kept", "a= 1, b=2 ", {{"a", " 1"}, {" b", "2 "}}, nullptr},
      {"keys are case-sensitive", "a=1,A=2", {{"a", "1"}, {"A", "2"}}, nullptr},
      {"empty item between commas", "a=1,,b=2", {}, "empty option in \"a=1,,b=2\""},
      {"leading comma", ",a=1", {}, "empty option in \",a=1\""},
      {"trailing comma", "a=1,", {}, "empty option in \"a=1,\""},
      {"a lone comma", ",", {}, "empty option in \",\""},
      {"missing '='", "a=1,noise", {}, "option \"noise\" has no value (expected key=value)"},
      {"a lone blank", " ", {}, "option \" \" has no value (expected key=value)"},
      {"missing key", "=5", {}, "option \"=5\" has no name (expected key=value)"},
      {"repeated key", "a=1,b=2,a=3", {}, "option \"a\" is given twice"},
      {"repeated key with the same value", "a=1,a=1", {}, "option \"a\" is given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<capture::KeyValue> list;
    std::string error;
    const bool ok = capture::parseKeyValueList(row.text, &list, &error);
    if (row.error == nullptr) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(itemsOf(list), row.items);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, row.error);
    }
  }
}

// Options are taken from the end of the text for as long as an item has a lower-case key, an '='
// and no '/'. In "/a,b/c,rate=5" the last item qualifies and "b/c" does not, so the path is
// "/a,b/c".
TEST(KeyValueList, FileSourceTextSplitsTrailingOptionsFromThePath) {
  struct Row {
    const char* name;
    const char* text;
    const char* path;
    Items items;
    const char* error;  // when refused
  };
  // An empty path is accepted at this level. Refusing it is left to the source that needs one, as
  // "video:,loop=1" shows in the table of malformed descriptions.
  const Row rows[] = {
      {"path only", "/a/b.mkv", "/a/b.mkv", {}, nullptr},
      {"one option", "/a/b.mkv,loop=1", "/a/b.mkv", {{"loop", "1"}}, nullptr},
      {"options in order", "/a,rate=5,loop=1", "/a", {{"rate", "5"}, {"loop", "1"}}, nullptr},
      {"a comma inside the path", "/a,b/c,rate=5", "/a,b/c", {{"rate", "5"}}, nullptr},
      {"a path ending in a comma", "/a/b,,rate=5", "/a/b,", {{"rate", "5"}}, nullptr},
      {"a value with '/' is path", "/a/b,x=/c", "/a/b,x=/c", {}, nullptr},
      {"a key not lower-case is path", "/a/b,Rate=5", "/a/b,Rate=5", {}, nullptr},
      {"an item without '=' is path", "/a/b,c", "/a/b,c", {}, nullptr},
      {"options only: no path", ",rate=5", "", {{"rate", "5"}}, nullptr},
      {"repeated option", "/a,rate=5,rate=6", "", {}, "option \"rate\" is given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path;
    std::vector<capture::KeyValue> list;
    std::string error;
    const bool ok = capture::splitPathAndOptions(row.text, &path, &list, &error);
    if (row.error == nullptr) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(path, row.path);
      EXPECT_EQ(itemsOf(list), row.items);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, row.error);
    }
  }
}

// Every question asked of a description (its kind, its options, the file it
// reads, whether it is the synthetic camera, whether it is well formed) gets
// the answer of the one parse.
TEST(SourceSpec, DescriptionsParseToTheirKindAndOptions) {
  using capture::SourceKind;
  struct Row {
    const char* source;
    SourceKind kind;
    const char* path;  // sourceFilePath
    double option;     // synthetic: noise; images: rate; video: loop (0 or 1); camera: 0
    int width;         // synthetic only
  };
  // Options not given show their defaults: noise 0, width 640, rate 30 and no loop. Only the first
  // colon separates the kind, so "video:a:b.mkv" keeps the second in its path.
  const Row rows[] = {
      {"", SourceKind::kCamera, "", 0, 0},
      {"synthetic", SourceKind::kSynthetic, "", 0, 640},
      {"synthetic:", SourceKind::kSynthetic, "", 0, 640},
      {"synthetic:noise=2,size=320x200", SourceKind::kSynthetic, "", 2, 320},
      {"images:/tmp/shots", SourceKind::kImages, "/tmp/shots", 30, 0},
      {"images:/tmp/shots,rate=5", SourceKind::kImages, "/tmp/shots", 5, 0},
      {"images:/tmp/a,b", SourceKind::kImages, "/tmp/a,b", 30, 0},
      {"video:clip.mkv", SourceKind::kVideo, "clip.mkv", 0, 0},
      {"video:/v/clip.mkv,loop=1", SourceKind::kVideo, "/v/clip.mkv", 1, 0},
      {"video:a:b.mkv", SourceKind::kVideo, "a:b.mkv", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    capture::CaptureConfig config;
    config.source = row.source;
    capture::SourceSpec spec;
    std::string error;
    ASSERT_TRUE(capture::parseSourceSpec(config, &spec, &error)) << error;
    EXPECT_EQ(spec.kind(), row.kind);
    EXPECT_EQ(spec.path(), row.path);
    // Only the options of the row's own kind are compared; what the spec holds for the other kinds
    // is left open.
    switch (row.kind) {
      case SourceKind::kSynthetic:
        EXPECT_EQ(spec.synthetic.noise, row.option);
        EXPECT_EQ(spec.synthetic.width, row.width);
        break;
      case SourceKind::kImages:
        EXPECT_EQ(spec.images.rate, row.option);
        break;
      case SourceKind::kVideo:
        EXPECT_EQ(spec.video.loop, row.option == 1);
        break;
      case SourceKind::kCamera:
        break;
    }
    // The test creates none of the table's files, so these calls have to judge the text alone and
    // must not look for the path on disk.
    EXPECT_TRUE(capture::checkCaptureSource(config, &error)) << error;
    EXPECT_EQ(capture::sourceFilePath(config), row.path);
    EXPECT_EQ(capture::isSyntheticSource(config), row.kind == SourceKind::kSynthetic);
  }
}

TEST(SourceSpec, MalformedDescriptionsAreRefusedNamingTheFault) {
  // The tail shared by the messages for an unknown kind. It starts with the quote that closes the
  // source's text, so each row adds only the opening part.
  const std::string unknown = "\" (expected synthetic[:options], images:PATH, video:PATH or nothing for a camera)";
  struct Row {
    const char* source;
    std::string error;
  };
  // Kinds are case-sensitive, and images and video need their colon: "images" is an unknown kind,
  // while "images:" is a known one without a path.
  const Row rows[] = {
      {"webcam", "unknown capture source \"webcam" + unknown},
      {"synthetical", "unknown capture source \"synthetical" + unknown},
      {"Synthetic", "unknown capture source \"Synthetic" + unknown},
      {"images", "unknown capture source \"images" + unknown},
      {"video", "unknown capture source \"video" + unknown},
      {":x", "unknown capture source \":x" + unknown},
      {"images:", "images source: no path given (expected images:PATH[,rate=N])"},
      {"video:,loop=1", "video source: no path given (expected video:PATH[,loop=0|1])"},
      {"synthetic:noise", "synthetic camera: option \"noise\" has no value (expected key=value)"},
      {"synthetic:noise=1,", "synthetic camera: empty option in \"noise=1,\""},
      {"synthetic:noise=1,blur=1,noise=2", "synthetic camera: option \"noise\" is given twice"},
      {"images:/tmp/shots,rate=5,rate=6", "images source: option \"rate\" is given twice"},
      {"video:clip.mkv,loop=1,loop=0", "video source: option \"loop\" is given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    capture::CaptureConfig config;
    config.source = row.source;
    capture::SourceSpec spec;
    std::string error;
    EXPECT_FALSE(capture::parseSourceSpec(config, &spec, &error));
    EXPECT_EQ(error, row.error);
    // Cleared before each further call, so that a message left by the previous one cannot pass for
    // a new one. Parsing, checking and creating must each report the same words.
    error.clear();
    EXPECT_FALSE(capture::checkCaptureSource(config, &error));
    EXPECT_EQ(error, row.error);
    error.clear();
    EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr);
    EXPECT_EQ(error, row.error);
    // A description that does not parse has no path, even where one could be read from it, as in
    // "images:/tmp/shots,rate=5,rate=6".
    EXPECT_EQ(capture::sourceFilePath(config), "");
  }
}

// parseSourceSpec takes either the whole config or the source text alone. Only the first form
// carries the requested size and frameExact into the options, and options in the text then
// override them.
TEST(SourceSpec, TheConfigSeedsTheOptionsAsOpeningDoes) {
  capture::CaptureConfig config;
  config.width = 320;
  config.height = 240;
  config.frameExact = true;
  capture::SourceSpec spec;
  std::string error;
  config.source = "synthetic:noise=1";
  ASSERT_TRUE(capture::parseSourceSpec(config, &spec, &error)) << error;
  EXPECT_EQ(spec.synthetic.width, 320);
  EXPECT_EQ(spec.synthetic.height, 240);
  config.source = "synthetic:size=160x120";
  ASSERT_TRUE(capture::parseSourceSpec(config, &spec, &error)) << error;
  EXPECT_EQ(spec.synthetic.width, 160) << "size= wins over the requested size";
  // The principal point is checked against the seeded width.
  config.source = "synthetic:cx=400";
  // 400 lies outside a picture 320 wide but inside one 640 wide, so the same text is refused with
  // the config and accepted without it.
  EXPECT_FALSE(capture::parseSourceSpec(config, &spec, &error));
  EXPECT_NE(error.find("cx"), std::string::npos) << error;
  EXPECT_TRUE(capture::parseSourceSpec(config.source, &spec, &error)) << "unseeded: 640 wide; " << error;
  config.source = "images:/tmp/shots";
  ASSERT_TRUE(capture::parseSourceSpec(config, &spec, &error)) << error;
  EXPECT_TRUE(spec.images.frameExact);
  config.source = "video:clip.mkv";
  ASSERT_TRUE(capture::parseSourceSpec(config, &spec, &error)) << error;
  EXPECT_TRUE(spec.video.frameExact);
  ASSERT_TRUE(capture::parseSourceSpec(config.source, &spec, &error)) << error;
  // The call before left frameExact true in this same spec, so a parse must start from fresh
  // values and not add to what it is given.
  EXPECT_FALSE(spec.video.frameExact);
}

// --- YUYV --------------------------------------------------------------------------

// A 4 x 2 YUYV frame, top row first: white and black pairs on top, a red and
// a mid-grey pair below; two padding bytes per row (stride 10).
const Bytes kYuyv = {
    235, 128, 235, 128, 16, 128, 16, 128, 0xEE, 0xEE,  // top: white, white, black, black
    81,  90,  81,  240, 126, 128, 126, 128, 0xEE, 0xEE,  // bottom: red, red, grey, grey
};

TEST(PixelConvert, YuyvStudioRangeToBgrBottomRowFirst) {
  // Filled with 7 rather than 0, so that a black byte the conversion failed to write would show.
  Bytes bgr(4 * 2 * 3, 7);
  ASSERT_TRUE(capture::yuyvToBgr(kYuyv.data(), kYuyv.size(), 4, 2, 10, false, bgr.data()));
  // In studio range luma 16 is black and 235 is white, so the grey's 126 becomes (126 - 16) * 255
  // / 219, about 128. Four bytes are Y0 U Y1 V, and the two pixels share the chroma: 81, 90, 81,
  // 240 makes both of them red.
  const Bytes expected = {
      0, 0, 255, 0, 0, 255, 128, 128, 128, 128, 128, 128,  // memory row 0 = the picture's bottom row
      255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0,      // memory row 1 = the top row
  };
  EXPECT_EQ(bgr, expected);
}

TEST(PixelConvert, YuyvFullRangeKeepsLuma) {
  // Chroma 128 is neutral, so only luma counts, and full range passes it through. Read as studio
  // range, 200 would come out as about 214.
  const Bytes frame = {200, 128, 10, 128};
  Bytes bgr(6);
  ASSERT_TRUE(capture::yuyvToBgr(frame.data(), frame.size(), 2, 1, 4, true, bgr.data()));
  EXPECT_EQ(bgr, (Bytes{200, 200, 200, 10, 10, 10}));
}

// The vector conversions (AVX2, SSSE3) against the plain formula on every
// (Y, U, V) in both pixels of a pair, studio and full range: for each U one
// row of 65,536 pairs with Y0 = y, V = v and Y1 = (7 y + v) mod 256, which
// takes every value as y does.
TEST(PixelConvert, YuyvVectorCodeEqualsThePlainFormulaOnEveryYuv) {
  constexpr int kPairs = 65536;
  Bytes row(kPairs * 4);
  Bytes plain(kPairs * 6), vector(kPairs * 6);
  for (bool full : {false, true}) {
    for (int u = 0; u < 256; ++u) {
      for (int y = 0; y < 256; ++y)
        for (int v = 0; v < 256; ++v) {
          // The pair for y = 2, v = 3 is number 2 * 256 + 3 = 515 and starts at byte 2060; its
          // second luma is 7 * 2 + 3 = 17.
          unsigned char* p = &row[(y * 256 + v) * 4];
          p[0] = static_cast<unsigned char>(y);
          p[1] = static_cast<unsigned char>(u);
          // 7 is odd, so for a fixed v no two values of y give the same result modulo 256. The
          // second pixel therefore also meets every luma with every V.
          p[2] = static_cast<unsigned char>((7 * y + v) & 255);
          p[3] = static_cast<unsigned char>(v);
        }
      // Level 0 is the plain code, whose output is the reference for levels 1 and 2.
      ASSERT_TRUE(capture::yuyvToBgrAtLevel(row.data(), row.size(), kPairs * 2, 1, row.size(), full, plain.data(), 0));
      for (int level : {1, 2}) {
        ASSERT_TRUE(capture::yuyvToBgrAtLevel(row.data(), row.size(), kPairs * 2, 1, row.size(), full, vector.data(),
                                              level));
        // The buffers are compared whole, because an expectation on each of 393,216 bytes in every
        // one of the 512 rows would be slow. The place of the fault is worked out only when they
        // differ.
        if (vector != plain) {
          // Finds the first differing output byte and the input pair behind it. A pair gives 6
          // bytes from 4, so output byte 1000 belongs to pair 166, at input byte 664, and is byte
          // 4 of that pair's pixels.
          const size_t at = std::mismatch(vector.begin(), vector.end(), plain.begin()).first - vector.begin();
          const unsigned char* p = &row[at / 6 * 4];
          FAIL() << (full ? "full" : "studio") << " range, level " << level << ": pair Y0 " << int(p[0]) << " U "
                 << int(p[1]) << " Y1 " << int(p[2]) << " V " << int(p[3]) << ", byte " << at % 6 << " is "
                 << int(vector[at]) << ", not " << int(plain[at]);
        }
      }
    }
  }
}

// Rows whose width is no multiple of the vectors' 32 or 16 pixels end in the
// plain code; rows of a padded stride start where they should.
TEST(PixelConvert, YuyvVectorCodeHandlesEveryWidthAndStride) {
  // YUYV widths are even, so the list goes just below, onto and just above several multiples of
  // 16. Width 34, for example, leaves two pixels after one step of 32.
  for (int width : {2, 14, 16, 18, 30, 32, 34, 46, 48, 50, 62, 64, 66, 126, 640}) {
    const int height = 3;
    const size_t stride = static_cast<size_t>(width) * 2 + 6;
    Bytes frame(stride * height);
    // 131 * i alone repeats every 256 bytes. The second term adds 34 over that distance, so a read
    // misplaced by 256 bytes gives other values.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 131 + (i >> 7) * 17);
    Bytes plain(static_cast<size_t>(width) * height * 3), vector(plain.size());
    for (bool full : {false, true}) {
      ASSERT_TRUE(capture::yuyvToBgrAtLevel(frame.data(), frame.size(), width, height, stride, full, plain.data(), 0));
      for (int level : {1, 2}) {
        ASSERT_TRUE(
            capture::yuyvToBgrAtLevel(frame.data(), frame.size(), width, height, stride, full, vector.data(), level));
        // Both buffers are packed, without the six padding bytes of the input rows, so a row
        // started at the wrong place shows up here as a difference.
        EXPECT_EQ(vector, plain) << "width " << width << (full ? " full" : " studio") << " range, level " << level;
      }
    }
  }
}

TEST(PixelConvert, YuyvRejectsBadGeometryWithoutWriting) {
  // The 7s must survive all the refused calls, which shows that the geometry is checked before the
  // first pixel is written.
  Bytes bgr(4 * 2 * 3, 7);
  struct Row {
    const char* name;
    size_t size;
    int width, height;
    size_t stride;
  } rows[] = {
      {"short buffer", kYuyv.size() - 3, 4, 2, 10},  // last row needs 10 + 8 bytes
      {"odd width", kYuyv.size(), 3, 2, 10},
      {"stride below a row", kYuyv.size(), 4, 2, 6},
      {"zero height", kYuyv.size(), 4, 0, 10},
  };
  // Of the 20 bytes in kYuyv, a 4 x 2 frame with stride 10 needs 10 + 8 = 18. The first row offers
  // 17 and is refused; the call at the end offers exactly 18 and is accepted. A stride of 6 cannot
  // hold the 8 bytes of a row.
  for (const Row& r : rows) EXPECT_FALSE(capture::yuyvToBgr(kYuyv.data(), r.size, r.width, r.height, r.stride, false, bgr.data())) << r.name;
  EXPECT_EQ(bgr, Bytes(bgr.size(), 7));
  // The last row may end right after its pixels.
  EXPECT_TRUE(capture::yuyvToBgr(kYuyv.data(), kYuyv.size() - 2, 4, 2, 10, false, bgr.data()));
}

// --- JPEG ----------------------------------------------------------------------------

void appendBytes(void* context, void* data, int size) {
  // stb_image_write may call this many times for one image, each time with the next piece, so the
  // bytes are added at the end. context is the Bytes object the caller passed in.
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// 16 x 16 RGB, top row first: red, green / blue, white quadrants.
Bytes quadrants() {
  Bytes rgb(16 * 16 * 3);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      unsigned char* p = &rgb[(r * 16 + c) * 3];
      const bool top = r < 8, left = c < 8;
      const unsigned char colour[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      // Numbers the quadrants in reading order, to match the colour table: row 12, column 4 is
      // bottom left, so q = 2 + 0, which is blue.
      const int q = (top ? 0 : 2) + (left ? 0 : 1);
      p[0] = colour[q][0], p[1] = colour[q][1], p[2] = colour[q][2];
    }
  return rgb;
}

Bytes jpegOf(const Bytes& rgb, int w, int h) {
  Bytes out;
  // An EXPECT because GoogleTest's ASSERT macros work only in functions returning void. After a
  // failure the caller goes on with whatever was written.
  EXPECT_NE(stbi_write_jpg_to_func(appendBytes, &out, w, h, 3, rgb.data(), 95), 0);
  return out;
}

// A Motion-JPEG camera's frame: the same picture without its DHT segments.
Bytes withoutHuffmanTables(const Bytes& jpeg) {
  // The two bytes of the start marker have no length field, so they are copied before the walk
  // over the segments begins. The input must have at least those two bytes.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  size_t i = 2;
  // Stops at 0xDA, the start of scan: compressed picture data follows it, which cannot be walked
  // by segment lengths.
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    // The length is big-endian and counts its own two bytes but not the marker's. Length bytes 00
    // 1F mean 31, so the segment takes 33 bytes in all.
    const size_t length = 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (jpeg[i + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + length);
    i += length;
  }
  // Everything from the start of scan on is copied unchanged.
  out.insert(out.end(), jpeg.begin() + i, jpeg.end());
  return out;
}

// Probes the middle of each quadrant, away from the borders where JPEG blends colours, and allows
// a difference of 12 because the compression is lossy.
void expectQuadrants(const Bytes& bgr) {
  // Memory row 0 is the picture's bottom row: rows 0..7 hold blue | white.
  auto px = [&](int row, int col) { return &bgr[(row * 16 + col) * 3]; };
  struct Probe {
    int row, col;
    int b, g, r;
  } probes[] = {{4, 4, 255, 0, 0}, {4, 12, 255, 255, 255}, {12, 4, 0, 0, 255}, {12, 12, 0, 255, 0}};
  for (const Probe& p : probes) {
    EXPECT_NEAR(px(p.row, p.col)[0], p.b, 12) << p.row << "," << p.col;
    EXPECT_NEAR(px(p.row, p.col)[1], p.g, 12) << p.row << "," << p.col;
    EXPECT_NEAR(px(p.row, p.col)[2], p.r, 12) << p.row << "," << p.col;
  }
}

TEST(PixelConvert, JpegToBgrBottomRowFirst) {
  const Bytes jpeg = jpegOf(quadrants(), 16, 16);
  Bytes bgr(16 * 16 * 3);
  std::string error;
  ASSERT_TRUE(capture::jpegToBgr(jpeg.data(), jpeg.size(), 16, 16, bgr.data(), &error)) << error;
  expectQuadrants(bgr);
}

TEST(PixelConvert, MotionJpegFrameWithoutHuffmanTablesDecodesTheSame) {
  const Bytes jpeg = jpegOf(quadrants(), 16, 16);
  const Bytes mjpeg = withoutHuffmanTables(jpeg);
  ASSERT_LT(mjpeg.size(), jpeg.size()) << "the test frame had no DHT segment to drop";
  Bytes a(16 * 16 * 3), b(16 * 16 * 3);
  std::string error;
  ASSERT_TRUE(capture::jpegToBgr(jpeg.data(), jpeg.size(), 16, 16, a.data(), &error)) << error;
  ASSERT_TRUE(capture::jpegToBgr(mjpeg.data(), mjpeg.size(), 16, 16, b.data(), &error)) << error;
  // Exact equality can be asked for because stb_image_write uses the standard's typical Huffman
  // tables, the ones a decoder falls back on for Motion-JPEG frames that bring none.
  EXPECT_EQ(a, b);
}

TEST(PixelConvert, JpegErrorsAreReportedNotFatal) {
  const Bytes jpeg = jpegOf(quadrants(), 16, 16);
  // Large enough for the 32 x 16 picture the first call claims, although the JPEG itself is 16 x
  // 16.
  Bytes bgr(32 * 16 * 3);
  std::string error;
  EXPECT_FALSE(capture::jpegToBgr(jpeg.data(), jpeg.size(), 32, 16, bgr.data(), &error));
  EXPECT_NE(error.find("not 32x16"), std::string::npos) << error;
  // Begins with a proper start marker, so the decoder has to find the fault in what follows and
  // not in the first two bytes.
  const Bytes garbage = {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A};
  error.clear();
  EXPECT_FALSE(capture::jpegToBgr(garbage.data(), garbage.size(), 16, 16, bgr.data(), &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(capture::jpegToBgr(jpeg.data(), 0, 16, 16, bgr.data(), &error));
  EXPECT_FALSE(error.empty());
}

// --- frames from a recorded stream ------------------------------------------------------------

capture::V4l2Format yuyvFormat() {
  // Describes kYuyv: four pixels take 8 bytes, and bytesPerLine adds the two bytes of padding.
  capture::V4l2Format f;
  f.pixelFormat = V4L2_PIX_FMT_YUYV;
  f.width = 4;
  f.height = 2;
  f.bytesPerLine = 10;
  return f;
}

TEST(V4l2Frames, DecodeRejectsUnsupportedFormatsNamingThem) {
  capture::V4l2Format f = yuyvFormat();
  // The four-character code of this format is "RGBP", which is what the message must show instead
  // of a number.
  f.pixelFormat = V4L2_PIX_FMT_RGB565;
  Bytes bgr(24);
  std::string error;
  EXPECT_FALSE(capture::decodeV4l2Frame(f, kYuyv.data(), kYuyv.size(), bgr.data(), &error));
  EXPECT_NE(error.find("RGBP"), std::string::npos) << error;
}

TEST(V4l2Frames, RecordedBuffersBecomeFramesAndBadOnesAreDropped) {
  capture::FrameExchange exchange;
  // The exchange needs the frame size first, 24 bytes here, and has to be marked running before
  // frames are taken. The other exchange tests keep the same order.
  exchange.reset(4 * 2 * 3);
  exchange.setRunning(true);
  // No device is opened; the path serves to name the camera in the log.
  capture::V4l2FrameHandler handler("/dev/video9", yuyvFormat(), &exchange);
  Bytes frame(24, 0);

  ASSERT_TRUE(handler.handle(kYuyv.data(), kYuyv.size(), false));
  ASSERT_EQ(exchange.grab(frame.data(), 0), 1);
  EXPECT_EQ(frame[2], 255) << "bottom-left pixel is red";
  // A row of four BGR pixels is 12 bytes, so index 12 is the first byte of the second memory row,
  // the picture's top row.
  EXPECT_EQ(frame[12 + 0], 255) << "top-left pixel is white";

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(handler.handle(kYuyv.data(), 7, false));          // short
  EXPECT_FALSE(handler.handle(kYuyv.data(), kYuyv.size(), true));  // driver's error flag
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(handler.badFrames(), 2);
  EXPECT_NE(log.find("/dev/video9: frame dropped: short YUYV frame"), std::string::npos) << log;
  // A marker value: if the grab below touched the buffer although it answers 0, the 9s would be
  // gone.
  std::fill(frame.begin(), frame.end(), 9);
  EXPECT_EQ(exchange.grab(frame.data(), 0), 0) << "a dropped buffer is no new frame";
  EXPECT_EQ(frame, Bytes(24, 9));

  // A Motion-JPEG stream: a whole frame, then a truncated one.
  capture::V4l2Format m;
  // bytesPerLine is left alone, since a compressed frame has no row stride.
  m.pixelFormat = V4L2_PIX_FMT_MJPEG;
  m.width = m.height = 16;
  capture::FrameExchange mx;
  mx.reset(16 * 16 * 3);
  mx.setRunning(true);
  capture::V4l2FrameHandler mh("/dev/video9", m, &mx);
  const Bytes mjpeg = withoutHuffmanTables(jpegOf(quadrants(), 16, 16));
  Bytes big(16 * 16 * 3);
  ASSERT_TRUE(mh.handle(mjpeg.data(), mjpeg.size(), false));
  ASSERT_EQ(mx.grab(big.data(), 0), 1);
  expectQuadrants(big);
  ::testing::internal::CaptureStderr();
  // 40 bytes end inside the JPEG's header segments, before any picture data. The handler must drop
  // the buffer without publishing a half-decoded picture.
  mh.handle(mjpeg.data(), 40, false);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mx.grab(big.data(), 0), 0);
}

TEST(FrameExchange, GrabWaitsForANewerFrameAndTimesOutWhenDeliveryStops) {
  capture::FrameExchange exchange;
  exchange.reset(4);
  exchange.setRunning(true);
  // The number of the last frame the consumer has checked. The producer waits for it before
  // writing the next, so no frame is replaced unread and the test can insist on 1, 2, 3.
  std::atomic<int> delivered{0};
  // A source that delivers three frames and then stays silent but alive.
  std::thread producer([&] {
    for (unsigned char k = 1; k <= 3; ++k) {
      while (delivered.load() != k - 1) std::this_thread::yield();
      // backBuffer is asked for again for each frame, because a published buffer now belongs to
      // the reading side and must not be written to.
      std::fill(exchange.backBuffer(), exchange.backBuffer() + 4, k);
      exchange.publish();
    }
  });
  Bytes frame(4, 0);
  for (int k = 1; k <= 3; ++k) {
    // Ten seconds is only an upper bound for a loaded machine; the grab returns as soon as a frame
    // arrives.
    ASSERT_EQ(exchange.grab(frame.data(), 10000), 1) << k;
    EXPECT_EQ(frame, Bytes(4, static_cast<unsigned char>(k)));
    delivered = k;
  }
  producer.join();
  EXPECT_EQ(exchange.grab(frame.data(), 30), 0) << "silent source: time-out";
  EXPECT_TRUE(exchange.running());
  // The source ends (a camera unplugged): no more live, grabs answer 0.
  exchange.setRunning(false);
  EXPECT_FALSE(exchange.running());
  // With the source stopped the grab must not wait. If it did, the test would take a whole minute
  // here. The buffer still holds the third frame.
  EXPECT_EQ(exchange.grab(frame.data(), 60000), 0);
  EXPECT_EQ(frame, Bytes(4, 3));
  EXPECT_EQ(exchange.grab(nullptr, 0), 0);
}

// take() hands the newest frame's buffer over instead of copying it: the
// consumer's buffer goes to the exchange, and the frames a producer writes
// into it later are whole and in order, the pictures being those a copying
// grab gives. A buffer of another size is copied into.
TEST(FrameExchange, TakeHandsTheFrameBufferOverForTheConsumers) {
  constexpr size_t kBytes = 5;
  capture::FrameExchange exchange;
  exchange.reset(kBytes);
  exchange.setRunning(true);
  // take swaps ownership: the exchange keeps the buffer it is given and hands one of its own back.
  // The buffer must therefore come from new unsigned char[], and the unique_ptr has to let go of
  // it first.
  std::unique_ptr<unsigned char[]> mine(new unsigned char[kBytes]());
  unsigned char* frame = mine.release();
  std::vector<const unsigned char*> seen;
  for (unsigned char k = 1; k <= 6; ++k) {
    std::fill(exchange.backBuffer(), exchange.backBuffer() + kBytes, k);
    exchange.publish();
    const unsigned char* before = frame;
    ASSERT_EQ(exchange.take(&frame, kBytes, 0), 1) << int(k);
    EXPECT_NE(frame, before) << "handed over, not copied";
    EXPECT_EQ(Bytes(frame, frame + kBytes), Bytes(kBytes, k));
    seen.push_back(frame);
    // With nothing newer to take, both the pointer and its ownership stay with the consumer.
    EXPECT_EQ(exchange.take(&frame, kBytes, 0), 0) << "no newer frame: nothing changes";
    EXPECT_EQ(frame, seen.back());
  }
  // Three buffers go round: the consumer's and the exchange's two.
  std::sort(seen.begin(), seen.end());
  // Six takes show only three different addresses, so the buffers are reused and none is allocated
  // per frame.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 3);
  // This memory belongs to a vector and could not be given away. Its size of 6 differs from the
  // exchange's 5, so the frame is copied into it and the sixth byte keeps its 0.
  Bytes other(kBytes + 1, 0);
  unsigned char* otherFrame = other.data();
  std::fill(exchange.backBuffer(), exchange.backBuffer() + kBytes, 9);
  exchange.publish();
  ASSERT_EQ(exchange.take(&otherFrame, other.size(), 0), 1);
  EXPECT_EQ(otherFrame, other.data()) << "another size is copied into";
  EXPECT_EQ(other, (Bytes{9, 9, 9, 9, 9, 0}));
  // Whichever buffer the last swap left here is the consumer's to free, with delete[] to match
  // new[].
  delete[] frame;
}

// The capture time goes with its frame: the stamp of the frame taken, not of
// a newer one published since, nor of one the consumer skipped; a frame
// published without one is stamped when published; a copying grab carries it
// as take does, and a reset forgets it. The camera's stamp is the driver's
// only when the driver stamps from the monotonic clock.
TEST(FrameExchange, TheCaptureTimeTravelsWithItsFrame) {
  capture::FrameExchange exchange;
  exchange.reset(4);
  exchange.setRunning(true);
  EXPECT_EQ(exchange.captureTimeNs(), 0) << "no frame taken yet";
  Bytes frame(4, 0);
  exchange.publish(nullptr, 1000);
  exchange.publish(nullptr, 2000);  // the first is skipped
  ASSERT_EQ(exchange.grab(frame.data(), 0), 1);
  EXPECT_EQ(exchange.captureTimeNs(), 2000);
  exchange.publish(nullptr, 3000);
  EXPECT_EQ(exchange.captureTimeNs(), 2000) << "published, not yet taken";
  std::unique_ptr<unsigned char[]> mine(new unsigned char[4]());
  unsigned char* own = mine.release();
  ASSERT_EQ(exchange.take(&own, 4, 0), 1);
  EXPECT_EQ(exchange.captureTimeNs(), 3000);
  delete[] own;
  // The clock is read before and after publishing without a time, so the stamp the exchange makes
  // itself must fall between the two readings.
  const std::int64_t before = capture::monotonicNowNs();
  exchange.publish();
  const std::int64_t after = capture::monotonicNowNs();
  ASSERT_EQ(exchange.grab(frame.data(), 0), 1);
  EXPECT_GE(exchange.captureTimeNs(), before);
  EXPECT_LE(exchange.captureTimeNs(), after);
  exchange.reset(4);
  EXPECT_EQ(exchange.captureTimeNs(), 0);

  // The V4L2 handler publishes the time it is given.
  Bytes bgr(24, 0);
  capture::FrameExchange small;
  small.reset(24);
  small.setRunning(true);
  capture::V4l2FrameHandler smallHandler("/dev/video9", yuyvFormat(), &small);
  ASSERT_TRUE(smallHandler.handle(kYuyv.data(), kYuyv.size(), false, 123456789));
  ASSERT_EQ(small.grab(bgr.data(), 0), 1);
  EXPECT_EQ(small.captureTimeNs(), 123456789);

  struct Row {
    const char* name;
    std::uint32_t flags;
    std::int64_t seconds, microseconds;
    std::int64_t expected;  // with a dequeue at 50 s
  };
  // Fifty seconds in nanoseconds, the moment the buffer was dequeued and the time to fall back on.
  constexpr std::int64_t kDequeued = 50000000000;
  // 49 s and 990,000 us make 49,990,000,000 ns. A zero stamp was never set, and one at 50 s and 1
  // us lies after the dequeue, so neither can be the capture time. The clock type is a field
  // within flags, so bits outside it must not change the answer.
  const Row rows[] = {
      {"monotonic stamp", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 49, 990000, 49990000000},
      {"monotonic, start of exposure", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE, 49, 1, 49000001000},
      {"monotonic but unset", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 0, 0, kDequeued},
      {"monotonic but after the dequeue", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, 50, 1, kDequeued},
      {"unknown clock", V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, 49, 990000, kDequeued},
      {"copied from the output side", V4L2_BUF_FLAG_TIMESTAMP_COPY, 49, 990000, kDequeued},
      {"other flags do not count", V4L2_BUF_FLAG_TIMESTAMP_COPY | V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_MAPPED, 49, 5,
       kDequeued},
  };
  for (const Row& row : rows)
    EXPECT_EQ(capture::v4l2CaptureTimeNs(row.flags, row.seconds, row.microseconds, kDequeued), row.expected)
        << row.name;
}

// --- devices ---------------------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/arv_platform_XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  // Removes the folder with all it holds. A symbolic link inside, such as video3 to /dev/null, is
  // removed itself and its target is left alone.
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The string is written by its length, so PNG bytes containing zeros go through whole.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(V4l2Devices, EnumerationSkipsWhatIsNoCaptureDeviceInNumericOrder) {
  TempDir dir;
  // Only "video" followed by a number counts; the last three names are passed over without a
  // problem being reported. video10 has to come after video3, where plain text order would put it
  // right after video0.
  for (const char* name : {"video10", "video0", "video2", "videox", "video", "notvideo1"}) writeFile(dir.file(name), "x");
  // Through the link this is a character device, so it passes the first check and fails only when
  // asked for its V4L2 capabilities.
  fs::create_symlink("/dev/null", dir.file("video3"));
  std::vector<std::string> problems;
  EXPECT_TRUE(capture::listV4l2CaptureDevices(dir.path(), &problems).empty());
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0], dir.file("video0") + ": not a character device, so not a camera");
  EXPECT_EQ(problems[1], dir.file("video2") + ": not a character device, so not a camera");
  EXPECT_NE(problems[2].find(dir.file("video3") + ": not a V4L2 device (VIDIOC_QUERYCAP: "), std::string::npos) << problems[2];
  EXPECT_EQ(problems[3].rfind(dir.file("video10"), 0), 0u) << problems[3];

  capture::CaptureConfig config;
  std::string error;
  EXPECT_EQ(capture::createV4l2Device(config, &error, dir.path()), nullptr);
  EXPECT_EQ(error, "no video capture device found");
  // A folder that does not exist gives an empty list, not an error, and the list of problems may
  // be left out.
  EXPECT_TRUE(capture::listV4l2CaptureDevices(dir.file("missing")).empty());
}

TEST(V4l2Devices, OpeningWhatIsNoCameraGivesAClearError) {
  struct Row {
    const char* path;
    const char* message;
  } rows[] = {
      {"/dev/null", "/dev/null: not a V4L2 device (VIDIOC_QUERYCAP: Inappropriate ioctl for device)"},
      {"/nonexistent/video0", "/nonexistent/video0: No such file or directory"},
      {"/etc/hostname", "/etc/hostname: not a character device, so not a camera"},
  };
  for (const Row& row : rows) {
    std::string error;
    // Probing accepts a null place for the result when only the answer matters. Creating the
    // device must then fail with the same words.
    EXPECT_FALSE(capture::probeV4l2Device(row.path, nullptr, &error));
    EXPECT_EQ(error, row.message);
    capture::CaptureConfig config;
    // source stays empty, which means a camera, so createCaptureDevice goes by the device path.
    config.devicePath = row.path;
    error.clear();
    EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr);
    EXPECT_EQ(error, row.message);
  }
}

TEST(V4l2Devices, NoCameraOnThisMachineMeansNoDevice) {
  if (!capture::listV4l2CaptureDevices("/dev").empty()) GTEST_SKIP() << "this machine has a camera";
  capture::CaptureConfig config;
  std::string error;
  EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr);
  // rfind from position 0 tests for a prefix, so the message may go on after these words.
  EXPECT_EQ(error.rfind("no video capture device found", 0), 0u) << error;
}

// --- image files -----------------------------------------------------------------------------------

// w x h RGB, top row `top`, other rows `rest`.
Bytes picture(int w, int h, const unsigned char top[3], const unsigned char rest[3]) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k) rgb[(r * w + c) * 3 + k] = r == 0 ? top[k] : rest[k];
  return rgb;
}

class ImageFolder : public ::testing::Test {
 protected:
  // Makes three usable 8 x 4 pictures, one of another size, one that is no PNG in spite of its
  // name, and a text file. The grey top row over a coloured rest makes an upside-down frame
  // visible. One test calls this again to restore files it has overwritten, so it must work on a
  // folder already filled.
  void SetUp() override {
    const unsigned char red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255}, grey[3] = {90, 90, 90};
    ASSERT_TRUE(stbi_write_bmp(dir.file("a.bmp").c_str(), 8, 4, 3, picture(8, 4, grey, red).data()));
    ASSERT_TRUE(stbi_write_png(dir.file("b.PNG").c_str(), 8, 4, 3, picture(8, 4, grey, green).data(), 8 * 3));
    ASSERT_TRUE(stbi_write_tga(dir.file("c.tga").c_str(), 8, 4, 3, picture(8, 4, grey, blue).data()));
    ASSERT_TRUE(stbi_write_png(dir.file("b2_odd.png").c_str(), 6, 4, 3, picture(6, 4, grey, grey).data(), 6 * 3));
    writeFile(dir.file("b3_broken.png"), "not a png at all");
    writeFile(dir.file("notes.txt"), "ignored");
  }
  // GoogleTest makes a new fixture object for each test, so each test has a folder of its own and
  // may change the files in it.
  TempDir dir;
};

TEST_F(ImageFolder, ListsImagesInNameOrder) {
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(capture::listImageFiles(dir.path(), &files, &error)) << error;
  // Listing goes by the extension, in either case, and not by the content, so the odd and the
  // broken file are still here. '.' sorts before '2', which puts b.PNG ahead of b2_odd.png.
  const std::vector<std::string> expected = {dir.file("a.bmp"), dir.file("b.PNG"), dir.file("b2_odd.png"),
                                             dir.file("b3_broken.png"), dir.file("c.tga")};
  EXPECT_EQ(files, expected);
}

TEST_F(ImageFolder, DeliversInOrderLoopingAndSkipsOddAndBrokenFiles) {
  capture::CaptureConfig config;
  config.source = "images:" + dir.path() + ",rate=4";
  std::string error;
  ::testing::internal::CaptureStderr();
  auto source = capture::createCaptureDevice(config, &error);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(source, nullptr) << error;
  // The first image in name order, a.bmp, sets the size the others must have. The files are
  // examined while the source is being made, so the messages fall within the capture above.
  EXPECT_NE(log.find("skipped " + dir.file("b2_odd.png") + ": it is 6x4, not 8x4 like the first image"), std::string::npos) << log;
  EXPECT_NE(log.find("skipped " + dir.file("b3_broken.png") + ": it cannot be read"), std::string::npos) << log;
  EXPECT_NE(source->describe().find("3 images of 8x4"), std::string::npos) << source->describe();

  ASSERT_EQ(source->connect(0), 1);
  int w = 0, h = 0;
  source->frameSize(&w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  ASSERT_EQ(source->setLive(1), 1);
  Bytes frame(8 * 4 * 3);
  unsigned char* planes[1] = {frame.data()};
  // Red, green, blue, red, green: memory row 0 is the picture's bottom row
  // (the colour), the last memory row its top row (grey). Paced play drops
  // the frames a slow reader misses; four frames per second leave the test a
  // quarter of a second for each grab even under a loaded sanitizer run.
  const int order[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  for (const auto& bgr : order) {
    ASSERT_EQ(source->grab(planes, -1, 5000), 1);
    EXPECT_EQ(frame[0], bgr[0]);
    EXPECT_EQ(frame[1], bgr[1]);
    EXPECT_EQ(frame[2], bgr[2]);
    // Row 3 starts at byte 3 * 8 * 3 = 72, and 5 more is the red byte of its second pixel, which
    // is grey.
    EXPECT_EQ(frame[3 * 8 * 3 + 5], 90);
  }
  EXPECT_EQ(source->grab(planes, 0, 0), 0) << "only mode -1";
  EXPECT_EQ(source->setLive(0), 1);
  EXPECT_EQ(source->queryLive(-1), 0);
}

TEST_F(ImageFolder, OneFileAtALowRateTimesOutBetweenFrames) {
  capture::CaptureConfig config;
  // A path to one file instead of a folder. A rate of 0.1 means ten seconds between frames, far
  // longer than the 30 ms the second grab below waits.
  config.source = "images:" + dir.file("c.tga") + ",rate=0.1";
  std::string error;
  auto source = capture::createCaptureDevice(config, &error);
  ASSERT_NE(source, nullptr) << error;
  ASSERT_EQ(source->connect(0), 1);
  ASSERT_EQ(source->setLive(1), 1);
  EXPECT_NE(source->queryLive(-1), 0);
  Bytes frame(8 * 4 * 3);
  unsigned char* planes[1] = {frame.data()};
  ASSERT_EQ(source->grab(planes, -1, 5000), 1);
  EXPECT_EQ(frame[0], 255);
  EXPECT_EQ(source->grab(planes, -1, 30), 0);
  // A time-out alone does not end the source: it must still report itself live.
  EXPECT_NE(source->queryLive(-1), 0);
}

TEST_F(ImageFolder, AGlobalFlipOfTheImageDecoderDoesNotTurnFrames) {
  // Another part of the program may ask stb_image for bottom-up pictures.
  stbi_set_flip_vertically_on_load(1);
  capture::CaptureConfig config;
  config.source = "images:" + dir.file("a.bmp");
  std::string error;
  auto source = capture::createCaptureDevice(config, &error);
  ASSERT_NE(source, nullptr) << error;
  ASSERT_EQ(source->connect(0), 1);
  ASSERT_EQ(source->setLive(1), 1);
  Bytes frame(8 * 4 * 3);
  unsigned char* planes[1] = {frame.data()};
  // The answer is kept and asserted only after the decoder's flag is back to 0, so a failed grab
  // does not leave later tests with flipped pictures. The source is destroyed first, so that it
  // cannot be decoding while the flag changes.
  const int grabbed = source->grab(planes, -1, 5000);
  source.reset();
  stbi_set_flip_vertically_on_load(0);
  ASSERT_EQ(grabbed, 1);
  EXPECT_EQ(frame[2], 255) << "memory row 0 is the picture's bottom row (red)";
  EXPECT_EQ(frame[3 * 8 * 3 + 2], 90) << "the last memory row is its top row (grey)";
}

TEST_F(ImageFolder, BadSourcesAreClearErrors) {
  TempDir empty;
  writeFile(empty.file("readme.txt"), "no images");
  TempDir broken;
  writeFile(broken.file("x.png"), "junk");
  TempDir many;
  // Seven unusable files, two more than the five reasons an error message spells out.
  for (int i = 0; i < 7; ++i) writeFile(many.file(std::to_string(i) + ".png"), "junk");
  struct Row {
    std::string source;
    std::string message;
  } rows[] = {
      {"images:" + dir.file("missing"), dir.file("missing") + ": No such file or directory"},
      {"images:" + empty.path(), empty.path() + ": no PNG, JPEG, BMP or TGA images in this folder"},
      {"images:" + broken.path(), broken.path() + ": no usable image (" + broken.file("x.png") + ": it cannot be read ("},
      {"images:" + many.path(), many.path() + ": no usable image (" + many.file("0.png") + ": it cannot be read ("},
      {"images:" + dir.path() + ",rate=0", "images source: bad value \"0\" for option rate"},
      {"images:" + dir.path() + ",rate=fast", "images source: bad value \"fast\" for option rate"},
      {"images:" + dir.path() + ",speed=3", "images source: unknown option \"speed\""},
      {"images:", "images source: no path given"},
  };
  for (const Row& row : rows) {
    capture::CaptureConfig config;
    config.source = row.source;
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr) << row.source;
    ::testing::internal::GetCapturedStderr();
    // Only the start is compared, because the decoder's own reason and closing text may follow.
    EXPECT_EQ(error.rfind(row.message, 0), 0u) << row.source << " -> " << error;
  }
  // A long list of reasons is cut after five.
  capture::CaptureConfig config;
  config.source = "images:" + many.path();
  std::string error;
  ::testing::internal::CaptureStderr();
  capture::createCaptureDevice(config, &error);
  ::testing::internal::GetCapturedStderr();
  // Files 0 to 4 are named with their reasons, while 5 and 6 appear only in the count "and 2
  // more".
  EXPECT_NE(error.find(many.file("4.png") + ": it cannot be read"), std::string::npos) << error;
  EXPECT_EQ(error.find(many.file("5.png")), std::string::npos) << error;
  EXPECT_NE(error.find("; and 2 more)"), std::string::npos) << error;
}

// Regression: a FIFO given as images: or video: blocked the start for ever in
// open(), waiting for a writer; a device or a folder is no file either.
TEST(ReplaySources, FifosDevicesAndFoldersAreRefusedWithoutBlocking) {
  TempDir dir;
  // The names end like an image and a video, so an extension check would let them through and only
  // the file's type can refuse them.
  const std::string fifo = dir.file("frames.png"), videoFifo = dir.file("clip.mkv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(videoFifo.c_str(), 0600), 0);
  struct Row {
    std::string source, message;
  } rows[] = {
      {"images:" + fifo, fifo + ": is a FIFO, not an image file or a folder of images"},
      {"images:/dev/null", "/dev/null: is a character device, not an image file or a folder of images"},
      {"video:" + videoFifo, videoFifo + ": is a FIFO, not a video file"},
      {"video:/dev/null", "/dev/null: is a character device, not a video file"},
  };
  for (const Row& row : rows) {
    capture::CaptureConfig config;
    config.source = row.source;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr) << row.source;
    EXPECT_EQ(error, row.message) << row.source;
    // Catches a start that is merely slow. An open() that waited for a writer would never return,
    // and the test would hang before reaching this line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.source;
  }
}

// A truncated PNG has a valid header; only decoding it shows that its pixels
// are missing. Counted as usable, it was announced and then never delivered.
TEST_F(ImageFolder, TruncatedImageIsNotCountedUsable) {
  const unsigned char grey[3] = {90, 90, 90}, red[3] = {255, 0, 0};
  Bytes png;
  ASSERT_TRUE(stbi_write_png_to_func(appendBytes, &png, 8, 4, 3, picture(8, 4, grey, red).data(), 8 * 3));
  // Half the bytes are kept. The name sorts after a.bmp, so this file is not the one that sets the
  // size.
  writeFile(dir.file("b1_truncated.png"), std::string(png.begin(), png.begin() + png.size() / 2));
  TempDir alone;
  writeFile(alone.file("only.png"), std::string(png.begin(), png.begin() + png.size() / 2));

  capture::CaptureConfig config;
  config.source = "images:" + dir.path();
  std::string error;
  ::testing::internal::CaptureStderr();
  auto source = capture::createCaptureDevice(config, &error);
  config.source = "images:" + alone.path();
  auto none = capture::createCaptureDevice(config, &error);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(source, nullptr);
  // Still the three usable pictures of SetUp; the truncated one is not added to the count.
  EXPECT_NE(source->describe().find("3 images of 8x4"), std::string::npos) << source->describe();
  EXPECT_NE(log.find("skipped " + dir.file("b1_truncated.png") + ": it cannot be read"), std::string::npos) << log;
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(error.rfind(alone.path() + ": no usable image (" + alone.file("only.png") + ": it cannot be read (", 0), 0u)
      << error;
}

// Each file is decoded once and its frame kept while the frames kept take at
// most keepBytes together; a file past that is decoded again on each pass,
// so a change to it shows, while a kept one stays as it was at the start.
TEST_F(ImageFolder, FramesAreKeptUpToTheCapAndTheRestDecodedOnEachPass) {
  const unsigned char grey[3] = {90, 90, 90}, white[3] = {255, 255, 255};
  struct Row {
    const char* name;
    size_t keepBytes;
    // A frame is 8 * 4 * 3 = 96 bytes. With a cap of 96 only red a.bmp is kept, so its green stays
    // 0 while the other two are decoded again as white and give 255. With 95 not even one fits.
    // With everything kept, red, green and blue give 0, 255, 0.
    int green[3];  // green of the first pixel of grabs 0..2 (byte 1 of BGR)
  } rows[] = {
      {"everything kept", capture::kImageCacheBytes, {0, 255, 0}},
      {"one frame kept", 8 * 4 * 3, {0, 255, 255}},
      {"nothing kept", 8 * 4 * 3 - 1, {255, 255, 255}},
  };
  for (const Row& row : rows) {
    SetUp();  // the files as they were
    capture::ImageSourceOptions options;
    options.path = dir.path();
    // Each grab then takes the next picture whatever the time, so grab k belongs to the k-th
    // usable file.
    options.frameExact = true;
    options.keepBytes = row.keepBytes;
    std::string error;
    ::testing::internal::CaptureStderr();
    auto source = capture::createImageSource(options, &error);
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(source, nullptr) << row.name << ": " << error;
    // a.bmp was red, b.PNG green, c.tga blue; all turn white now.
    ASSERT_TRUE(stbi_write_bmp(dir.file("a.bmp").c_str(), 8, 4, 3, picture(8, 4, grey, white).data()));
    ASSERT_TRUE(stbi_write_png(dir.file("b.PNG").c_str(), 8, 4, 3, picture(8, 4, grey, white).data(), 8 * 3));
    ASSERT_TRUE(stbi_write_tga(dir.file("c.tga").c_str(), 8, 4, 3, picture(8, 4, grey, white).data()));
    // Playing starts only after the files have changed, so a picture decoded during play is white
    // and a kept one has its old colour.
    ASSERT_EQ(source->connect(0), 1);
    ASSERT_EQ(source->setLive(1), 1);
    Bytes frame(8 * 4 * 3);
    unsigned char* planes[1] = {frame.data()};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(source->grab(planes, -1, 0), 1) << row.name << " grab " << k;
      EXPECT_EQ(frame[1], row.green[k]) << row.name << " grab " << k;
    }
  }
}

// Frame-exact, grabFrame hands the queued frame's buffer over: the same
// pictures in the same order as the copying grab, through buffers that go
// round between the viewer and the reader.
TEST_F(ImageFolder, FrameExactGrabFrameHandsTheQueuedBuffersOver) {
  capture::CaptureConfig config;
  config.source = "images:" + dir.path();
  config.frameExact = true;
  std::string error;
  ::testing::internal::CaptureStderr();
  auto source = capture::createCaptureDevice(config, &error);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(source, nullptr) << error;
  ASSERT_EQ(source->connect(0), 1);
  ASSERT_EQ(source->setLive(1), 1);
  constexpr size_t kBytes = 8 * 4 * 3;
  // Allocated with new[], because grabFrame gives this buffer away in exchange for the source's
  // own.
  unsigned char* frame = new unsigned char[kBytes]();
  const unsigned char blueByte[3] = {0, 0, 255};  // of red, green, blue
  std::vector<const unsigned char*> seen;
  for (int k = 0; k < 7; ++k) {
    const unsigned char* before = frame;
    ASSERT_EQ(source->grabFrame(&frame, kBytes, 0), 1) << "grab " << k;
    EXPECT_NE(frame, before) << "grab " << k;
    EXPECT_EQ(frame[0], blueByte[k % 3]) << "grab " << k;
    EXPECT_EQ(frame[1], k % 3 == 1 ? 255 : 0) << "grab " << k;
    EXPECT_EQ(frame[2], k % 3 == 0 ? 255 : 0) << "grab " << k;
    seen.push_back(frame);
  }
  std::sort(seen.begin(), seen.end());
  // Seven grabs must not show more addresses than the frames queued ahead plus the one the viewer
  // holds, which means buffers come back into use.
  EXPECT_LE(std::unique(seen.begin(), seen.end()) - seen.begin(), capture::ReplayDevice::kAheadFrames + 1);
  // The source frees the buffers it still holds; the one last handed over belongs to the test and
  // is deleted after it.
  source.reset();
  delete[] frame;
}

// In a scripted run the k-th processed frame is the k-th image, however slow
// the processing and whatever the rate.
TEST_F(ImageFolder, FrameExactReplayStartsAtTheFirstImageAndTakesTheNextOnEachGrab) {
  capture::CaptureConfig config;
  // At this rate a paced source would need ten seconds per frame. The grabs below allow no waiting
  // at all, so they succeed only if frame-exact play ignores the rate.
  config.source = "images:" + dir.path() + ",rate=0.1";
  config.frameExact = true;
  std::string error;
  ::testing::internal::CaptureStderr();
  auto source = capture::createCaptureDevice(config, &error);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->queryLive(-1), 0) << "not live before it is started";
  ASSERT_EQ(source->connect(0), 1);
  ASSERT_EQ(source->setLive(1), 1);
  EXPECT_EQ(source->frameCount(), 3);
  Bytes frame(8 * 4 * 3);
  unsigned char* planes[1] = {frame.data()};
  const int red[3] = {0, 0, 255}, green[3] = {0, 255, 0}, blue[3] = {255, 0, 0};
  const int* order[7] = {red, green, blue, red, green, blue, red};
  for (int k = 0; k < 7; ++k) {
    // Stands for slow processing before the third grab, which must still give the third image and
    // skip none.
    if (k == 2) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(source->grab(planes, -1, 0), 1) << "grab " << k;
    EXPECT_EQ(frame[0], order[k][0]) << "grab " << k;
    EXPECT_EQ(frame[1], order[k][1]) << "grab " << k;
    EXPECT_EQ(frame[2], order[k][2]) << "grab " << k;
  }
  EXPECT_FALSE(source->finished()) << "images loop";
  EXPECT_EQ(source->setLive(0), 1);
  EXPECT_EQ(source->grab(planes, -1, 0), 0);
  // The seventh grab took the red picture, so its red byte is still 255.
  EXPECT_EQ(frame[2], 255) << "a grab that takes nothing leaves the frame alone";
}

}  // namespace
