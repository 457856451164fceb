// The views' pixels repacked for their textures: every byte where the plain
// definition puts it, for lengths around the vector widths (the tails).
#include "app/frame/texture_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace viewer {
namespace {

TEST(TexturePixels, EveryByteWhereTheDefinitionPutsIt) {
  std::mt19937 random(3);
  for (std::size_t pixels : {std::size_t{1}, std::size_t{15}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                             std::size_t{100}, std::size_t{1283}}) {
    SCOPED_TRACE(pixels);
    std::vector<std::uint8_t> bgr(pixels * 3);
    for (auto& v : bgr) v = static_cast<std::uint8_t>(random());
    for (int c = 0; c < 3; ++c) {
      // One byte past the end shows a write beyond the pixels.
      std::vector<std::uint8_t> one(pixels + 1, 77);
      extractChannel(bgr.data(), pixels, c, one.data());
      for (std::size_t i = 0; i < pixels; ++i) ASSERT_EQ(one[i], bgr[3 * i + c]) << "channel " << c << " at " << i;
      EXPECT_EQ(one[pixels], 77);
    }
    std::vector<std::uint8_t> four(pixels * 4 + 1, 77);
    bgrToBgra(bgr.data(), pixels, four.data());
    for (std::size_t i = 0; i < pixels; ++i) {
      ASSERT_EQ(four[4 * i], bgr[3 * i]) << i;
      ASSERT_EQ(four[4 * i + 1], bgr[3 * i + 1]) << i;
      ASSERT_EQ(four[4 * i + 2], bgr[3 * i + 2]) << i;
      ASSERT_EQ(four[4 * i + 3], 255) << i;
    }
    EXPECT_EQ(four[pixels * 4], 77);
    std::vector<std::uint8_t> three(pixels * 3 + 1, 77);
    greyToBgr(bgr.data(), pixels, three.data());
    for (std::size_t i = 0; i < pixels * 3; ++i) ASSERT_EQ(three[i], bgr[i / 3]) << i;
    EXPECT_EQ(three[pixels * 3], 77);
  }
}

}  // namespace
}  // namespace viewer
