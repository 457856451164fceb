// What each view shows after processViewPixels(): the colour views' filter
// chain, the detection view's filtering, blobs, marker points and overlays,
// on frames small enough to state every expected pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "app/frame/texture_pixels.h"
#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"
#include "imageproc/filters.h"

namespace viewer {
namespace {

struct Bgr {
  unsigned char b, g, r;
  bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

std::ostream& operator<<(std::ostream& os, const Bgr& c) {
  return os << "(" << int(c.b) << "," << int(c.g) << "," << int(c.r) << ")";
}

constexpr Bgr kRed = {0, 0, 255}, kGreen = {0, 255, 0}, kBlue = {255, 0, 0}, kYellow = {0, 255, 255};
constexpr Bgr kWhite = {255, 255, 255}, kBlack = {0, 0, 0}, kGrey = {90, 90, 90};

// A state with slots and buffers for a width x height frame, as the first
// idle call leaves it.
struct Views {
  ViewerState state;
  int width, height;

  Views(int w, int h) : width(w), height(h) {
    createSlots(state);
    EXPECT_TRUE(ensureViewBuffers(state, w, h));
    state.frame.width = w;
    state.frame.height = h;
    EXPECT_TRUE(prepareViews(state, w, h));
  }
  Bgr& frameAt(int x, int y) { return reinterpret_cast<Bgr*>(state.frame.data)[y * width + x]; }
  Bgr viewAt(int view, int x, int y) const {
    return reinterpret_cast<const Bgr*>(state.slots[view]->current)[y * width + x];
  }
  void fill(Bgr c) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) frameAt(x, y) = c;
  }
  // A frame every byte of which differs from its neighbours'.
  void fillPattern() {
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * 3; ++i)
      state.frame.data[i] = static_cast<unsigned char>(i * 37 + (i / 7) * 11);
  }
  void rect(int x0, int y0, int x1, int y1, Bgr c) {  // inclusive corners
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) frameAt(x, y) = c;
  }
  void outline(int x0, int y0, int x1, int y1, Bgr c) {  // 2 pixels wide
    rect(x0, y0, x1, y0 + 1, c);
    rect(x0, y1 - 1, x1, y1, c);
    rect(x0, y0, x0 + 1, y1, c);
    rect(x1 - 1, y0, x1, y1, c);
  }
  bool viewIsFrame(int view) const {
    return std::memcmp(state.slots[view]->current, state.frame.data,
                       static_cast<std::size_t>(width) * height * 3) == 0;
  }
  void process(int view) { processViewPixels(state, *state.slots[view]); }
};

TEST(ViewProcessing, ViewsThatShowTheFrameUnchanged) {
  struct Row {
    const char* name;
    int view;
    bool detect;
    std::uint32_t filters;
    int gaussianSteps;
  };
  const Row rows[] = {
      {"DetectionOffWithDefaultFilters", 0, false, kFilterLuminance | kFilterSobel, 1},
      {"ColourViewWithoutBits", 1, false, 0, 1},
      {"ColourViewWithOnlyCosAndRadial", 2, false, kFilterCos | kFilterRadial, 1},
      // Regression: the filter wrote nothing and the exchange showed the
      // other buffer's older image.
      {"GaussianOfZeroSteps", 1, false, kFilterGaussian, 0},
      {"GaussianOfNegativeSteps", 2, false, kFilterGaussian, -3},
  };
  for (const Row& r : rows) {
    Views v(16, 12);
    v.fillPattern();
    v.state.slots[r.view]->detect = r.detect;
    v.state.slots[r.view]->filters = r.filters;
    v.state.slots[r.view]->gaussianSteps = r.gaussianSteps;
    v.process(r.view);
    EXPECT_TRUE(v.viewIsFrame(r.view)) << r.name;
  }
}

// A colour view whose chain starts with Luminance or Gray runs it on one
// channel; with every combination of the chain's filters after it, on random
// pictures (smooth areas, edges and noise), that channel holds the bytes of
// each channel of the three-channel chain. The view runs twice, so that its
// buffers hold an earlier picture as they do in the viewer.
TEST(ViewProcessing, GreyChainsOnOneChannelGiveTheThreeChannelBytes) {
  constexpr int w = 29, h = 19;
  constexpr std::size_t pixels = static_cast<std::size_t>(w) * h;
  constexpr std::uint32_t kChain[] = {kFilterMean,  kFilterMedian,    kFilterConservative,
                                      kFilterGaussian, kFilterLoG,    kFilterSobel,
                                      kFilterThreshold, kFilterInvert, kFilterNormalize};
  constexpr int kChainCount = sizeof kChain / sizeof kChain[0];
  std::mt19937 random(5);
  Views v(w, h);
  const auto randomPicture = [&] {
    const int split = static_cast<int>(random() % w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &v.frameAt(x, y).b;
        for (int c = 0; c < 3; ++c) {
          const int smooth = x < split ? 40 + 3 * x + 20 * c : 200 - 5 * y + 10 * c;
          p[c] = static_cast<unsigned char>(std::min(255, std::max(0, smooth + static_cast<int>(random() % 31) - 15)));
        }
      }
  };
  std::vector<unsigned char> a(pixels * 3), b(pixels * 3);
  long compared = 0;
  for (const std::uint32_t grey : {std::uint32_t{kFilterLuminance}, std::uint32_t{kFilterGray},
                                   std::uint32_t{kFilterLuminance | kFilterGray}}) {
    for (int mask = 0; mask < (1 << kChainCount); ++mask) {
      std::uint32_t filters = grey | kFilterCos;
      for (int k = 0; k < kChainCount; ++k)
        if (mask & (1 << k)) filters |= kChain[k];
      ImageSlot& slot = *v.state.slots[1 + mask % 2];
      slot.filters = filters;
      slot.gaussianSteps = 1 + mask % 3;
      slot.logThreshold = 12;
      slot.sobelThreshold = 90;
      slot.thresholdValue = 100 + mask % 40;
      ASSERT_TRUE(chainKeepsChannelsEqual(filters));
      for (int pass = 0; pass < 2; ++pass) {
        randomPicture();
        v.process(slot.index);
      }
      ASSERT_EQ(slot.channels, 1) << std::hex << filters;
      // The three-channel chain as it ran before.
      std::memcpy(a.data(), v.state.frame.data, pixels * 3);
      if (filters & kFilterLuminance) filterLuminance(w, h, a.data(), a.data());
      if (filters & kFilterGray) filterGray(w, h, a.data(), a.data());
      std::fill(b.begin(), b.end(), 0x5a);
      unsigned char* current = a.data();
      unsigned char* other = b.data();
      runFilterChain(FilterSettings{filters, slot.gaussianSteps, slot.logThreshold, slot.sobelThreshold,
                                    slot.thresholdValue},
                     w, h, 3, &current, &other);
      for (std::size_t i = 0; i < pixels * 3; ++i) {
        ASSERT_EQ(slot.current[i / 3], current[i]) << "filters " << std::hex << filters << std::dec << ", byte " << i;
      }
      compared += 1;
    }
  }
  EXPECT_EQ(compared, 3 * 512);
  // Without Luminance or Gray the view keeps its three channels.
  ImageSlot& slot = *v.state.slots[2];
  slot.filters = kFilterMean | kFilterSobel;
  EXPECT_FALSE(chainKeepsChannelsEqual(slot.filters));
  v.process(2);
  EXPECT_EQ(slot.channels, 3);
}

// The chain's order, pinned by literal pixels: Threshold (255 above 150) then
// Invert gives 255 for 50 and 120 and 0 for 200; Invert first would give 0 for
// 120 (255 - 120 = 135 is not above 150).
TEST(ViewProcessing, ThresholdRunsBeforeInvert) {
  Views v(3, 1);
  v.frameAt(0, 0) = {50, 50, 50};
  v.frameAt(1, 0) = {120, 120, 120};
  v.frameAt(2, 0) = {200, 200, 200};
  v.state.slots[1]->filters = kFilterInvert | kFilterThreshold;
  v.state.slots[1]->thresholdValue = 150;
  v.process(1);
  EXPECT_EQ(v.viewAt(1, 0, 0), kWhite);
  EXPECT_EQ(v.viewAt(1, 1, 0), kWhite);
  EXPECT_EQ(v.viewAt(1, 2, 0), kBlack);
}

// The detection view filters the luma by the chain of the colour view named
// by attributeSource, all bits but Luminance and Gray, with that view's
// values: its foreground (the nonzero labels) is where that colour view,
// given the frame's luma, ends nonzero.
TEST(ViewProcessing, DetectionViewFollowsTheAttributeSourceButNotLuminanceOrGray) {
  struct Row {
    const char* name;
    std::uint32_t filters;  // besides Luminance and Gray
  };
  const Row rows[] = {
      {"Mean", kFilterMean | kFilterThreshold},
      {"Median", kFilterMedian | kFilterThreshold},
      {"Conservative", kFilterConservative | kFilterThreshold},
      {"Gaussian", kFilterGaussian | kFilterThreshold},
      {"LoG", kFilterLoG},
      {"Sobel", kFilterSobel},
      {"Threshold", kFilterThreshold},
      {"Invert", kFilterInvert | kFilterThreshold},
      {"Normalize", kFilterNormalize | kFilterThreshold},
      {"NoFilter", 0},
  };
  for (const Row& r : rows) {
    Views v(24, 18);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 24; ++x) {
        const unsigned char c = static_cast<unsigned char>((x * 23 + y * 41 + x * y * 7) % 256);
        v.frameAt(x, y) = (x + y) % 5 == 0 ? kBlack
                                           : Bgr{c, static_cast<unsigned char>(255 - c),
                                                 static_cast<unsigned char>(c / 2)};
      }
    ImageSlot& source = *v.state.slots[2];
    source.filters = kFilterLuminance | kFilterGray | r.filters;
    source.gaussianSteps = 2;
    source.logThreshold = 20;
    source.sobelThreshold = 150;
    source.thresholdValue = 120;
    ImageSlot& notSource = *v.state.slots[1];
    notSource.filters = kFilterInvert;
    notSource.thresholdValue = 10;
    v.state.panel.attributeSource = 2;
    ImageSlot& detection = *v.state.slots[0];
    detection.detect = true;

    v.process(2);  // Luminance makes three equal channels; Gray keeps them
    v.process(0);
    EXPECT_EQ(detection.filters, source.filters) << r.name;
    EXPECT_EQ(detection.gaussianSteps, 2) << r.name;
    EXPECT_EQ(detection.thresholdValue, 120) << r.name;
    const std::int32_t* labels = v.state.detector.extractor()->labelMap();
    int differing = 0, foreground = 0;
    for (int i = 0; i < 24 * 18; ++i) {
      const bool colourLit = source.current[source.channels == 1 ? i : i * 3] != 0;
      differing += (labels[i] != 0) != colourLit;
      foreground += colourLit;
    }
    EXPECT_EQ(differing, 0) << r.name;
    EXPECT_GT(foreground, 0) << r.name;
    EXPECT_LT(foreground, 24 * 18) << r.name;
  }
}

// A 96 x 48 frame on grey: the marker as two white outlines 2 pixels wide
// (outer 4..59 x 4..43, inner 10..29 x 10..37), a filled white 14 x 14
// square (70..83 x 10..23) and a 3 x 3 speck (87..89 x 40..42). The
// detection view thresholds the luma at 100: three valid blobs (ids 1
// outer, 2 inner, 3 square, so the list runs square, inner, outer) and
// a speck too small to be valid. The marker points are the outlines'
// corners from (4, 4) and (10, 10) on.
void drawOverlayFrame(Views& v) {
  ASSERT_EQ(v.width, 96);
  ASSERT_EQ(v.height, 48);
  v.fill(kGrey);
  v.outline(4, 4, 59, 43, kWhite);
  v.outline(10, 10, 29, 37, kWhite);
  v.rect(70, 10, 83, 23, kWhite);
  v.rect(87, 40, 89, 42, kWhite);
  v.state.slots[1]->filters = kFilterThreshold;
  v.state.slots[1]->thresholdValue = 100;
  v.state.slots[0]->detect = true;
}

TEST(ViewProcessing, DetectionFindsTheMarkerPointsOfTheOverlayFrame) {
  Views v(96, 48);
  drawOverlayFrame(v);
  v.process(0);
  const PixelPoint expected[8] = {{4, 4}, {59, 4}, {59, 43}, {4, 43}, {10, 10}, {29, 10}, {29, 37}, {10, 37}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(v.state.detector.points.points[i].x, expected[i].x) << i;
    EXPECT_EQ(v.state.detector.points.points[i].y, expected[i].y) << i;
  }
  EXPECT_EQ(v.state.detector.extractor()->blobs().head, nullptr) << "blobs are cleared after the frame";
}

// Headless nobody sees the detection view: it finds what the windowed one
// finds (points, labels) without copying the frame or drawing overlays.
TEST(ViewProcessing, UnseenDetectionViewDetectsWithoutMakingItsPicture) {
  Views shown(96, 48), unseen(96, 48);
  drawOverlayFrame(shown);
  drawOverlayFrame(unseen);
  unseen.state.viewsShown = false;
  shown.process(0);
  unseen.process(0);
  ASSERT_TRUE(shown.state.detector.found());
  EXPECT_TRUE(unseen.state.detector.found());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(unseen.state.detector.points.points[i].x, shown.state.detector.points.points[i].x) << i;
    EXPECT_EQ(unseen.state.detector.points.points[i].y, shown.state.detector.points.points[i].y) << i;
  }
  EXPECT_EQ(std::memcmp(unseen.state.detector.extractor()->labelMap(), shown.state.detector.extractor()->labelMap(),
                        96 * 48 * sizeof(std::int32_t)),
            0);
  EXPECT_EQ(shown.viewAt(0, 4, 4), kRed) << "the windowed view shows the overlays";
  const unsigned char* picture = unseen.state.slots[0]->current;
  EXPECT_TRUE(std::all_of(picture, picture + 96 * 48 * 3, [](unsigned char v) { return v == 0; }))
      << "the unseen view is left as it was made";
}

TEST(ViewProcessing, OverlayColours) {
  struct Probe {
    int x, y;
  };
  const Probe probes[] = {
      {70, 10},  // square: vertex and hull point
      {4, 4},    // marker point 0, outer vertex and hull point
      {59, 4},   // marker point 1
      {59, 43},  // marker point 2
      {4, 43},   // marker point 3
      {29, 10},  // marker point 5 (inner)
      {30, 4},   // outer outline, neither vertex nor hull point
      {20, 10},  // inner outline
      {76, 16},  // inside the square
      {88, 41},  // the speck
      {64, 30},  // background
  };
  constexpr int kProbes = sizeof probes / sizeof probes[0];
  struct Row {
    const char* name;
    bool vertices, hull, components;
    Bgr expected[kProbes];
  };
  // Components: the whole label map, the speck's label 4 included, stretched
  // onto 100..255 (labels 0..4 give 100, 138, 177, 216, 255), in channel
  // k mod 3 of the k-th valid blob of the list.
  const Bgr outer = {0, 0, 138}, inner = {0, 177, 0}, square = {216, 0, 0};
  const Row rows[] = {
      {"Nothing", false, false, false,
       {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kGrey}},
      {"VerticesAndMarkerPoints", true, false, false,
       {kYellow, kRed, kGreen, kBlue, kYellow, kGreen, kWhite, kWhite, kWhite, kWhite, kGrey}},
      {"HullPoints", false, true, false,
       {kRed, kRed, kRed, kRed, kRed, kRed, kWhite, kWhite, kWhite, kWhite, kGrey}},
      {"MarkerPointsOverHull", true, true, false,
       {kRed, kRed, kGreen, kBlue, kYellow, kGreen, kWhite, kWhite, kWhite, kWhite, kGrey}},
      {"ComponentsEraseEverythingElse", true, true, true,
       {square, outer, outer, outer, outer, inner, outer, inner, square, kBlack, kBlack}},
  };
  for (const Row& r : rows) {
    Views v(96, 48);
  drawOverlayFrame(v);
    v.state.panel.showVertices = r.vertices;
    v.state.panel.showHull = r.hull;
    v.state.panel.showComponents = r.components;
    v.process(0);
    for (int i = 0; i < kProbes; ++i) {
      EXPECT_EQ(v.viewAt(0, probes[i].x, probes[i].y), r.expected[i])
          << r.name << " at (" << probes[i].x << ", " << probes[i].y << ")";
    }
  }
}

// One view in natural colours shows all three channels, so the detection
// view is made in its upload's form, four bytes a pixel: the very picture
// and overlays of the three-byte view, with 255 beside each pixel. Where its
// tint shows one channel it stays three bytes.
TEST(ViewProcessing, DetectionViewInAllItsColoursIsMadeAsFourBytes) {
  struct Row {
    const char* name;
    bool threeViews, natural, detect, vertices, hull, components;
    int channels;
  };
  const Row rows[] = {
      {"natural colours, plain frame", false, true, false, false, false, false, 4},
      {"natural colours, vertices and hull", false, true, true, true, true, false, 4},
      {"natural colours, components", false, true, true, false, false, true, 4},
      {"red tint", false, false, true, true, true, false, 3},
      {"three views in natural colours", true, true, true, true, true, false, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Views reference(96, 48), tried(96, 48);
    for (Views* v : {&reference, &tried}) {
      drawOverlayFrame(*v);
      v->state.slots[0]->detect = r.detect;
      v->state.panel.showVertices = r.vertices;
      v->state.panel.showHull = r.hull;
      v->state.panel.showComponents = r.components;
      v->state.panel.threeViewMode = r.threeViews;
    }
    tried.state.panel.naturalColours = r.natural;
    reference.process(0);
    tried.process(0);
    ASSERT_EQ(reference.state.slots[0]->channels, 3);
    ASSERT_EQ(tried.state.slots[0]->channels, r.channels);
    const std::size_t pixels = 96 * 48;
    std::vector<unsigned char> expected(pixels * r.channels);
    if (r.channels == 4) {
      bgrToBgra(reference.state.slots[0]->current, pixels, expected.data());
    } else {
      expected.assign(reference.state.slots[0]->current, reference.state.slots[0]->current + pixels * 3);
    }
    EXPECT_EQ(std::memcmp(tried.state.slots[0]->current, expected.data(), expected.size()), 0);
  }
}

// Marker points are drawn only inside the frame. With no blob in the frame
// the remembered points stay as they are.
TEST(ViewProcessing, MarkerPointsOutsideTheFrameAreNotDrawn) {
  Views v(10, 8);
  v.fill(kGrey);
  v.state.slots[0]->detect = true;
  const PixelPoint points[8] = {{-2, 0}, {10, 0}, {0, 8}, {2, -1}, {9, 7}, {0, 0}, {INT_MIN, 5}, {5, INT_MAX}};
  std::memcpy(v.state.detector.points.points, points, sizeof points);
  v.process(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const Bgr expected = x == 9 && y == 7 ? kRed : x == 0 && y == 0 ? kGreen : kGrey;
      EXPECT_EQ(v.viewAt(0, x, y), expected) << x << "," << y;
    }
}

// Regression: before the first identification the record's points 1..7 are
// zeros, and all seven were drawn at pixel (0, 0).
TEST(ViewProcessing, NoMarkerPointsDrawnBeforeTheFirstIdentification) {
  Views v(10, 8);
  v.fill(kGrey);
  v.state.slots[0]->detect = true;
  v.state.detector.points = MarkerPoints{};
  v.state.detector.points.points[5] = {3, 3};
  v.process(0);
  EXPECT_TRUE(v.viewIsFrame(0));
}

// Regression: a neighbourhood filter leaves the one-pixel border of its
// output unwritten, and the work buffer it writes held the previous frame's
// luma there: from the second frame on, the Sobel image of a plain picture
// had a ring of old bytes round it, labelled as a frame-sized quadrilateral
// (which, with any quadrilateral inside it, made a marker).
TEST(ViewProcessing, FilterBorderDoesNotCarryThePreviousFrame) {
  Views v(64, 48);
  v.fill({200, 200, 200});
  v.state.slots[0]->detect = true;  // default chain: Luminance and Sobel
  for (int frame = 0; frame < 3; ++frame) {
    v.process(0);
    const std::int32_t* labels = v.state.detector.extractor()->labelMap();
    int labelled = 0;
    for (int i = 0; i < 64 * 48; ++i) labelled += labels[i] != 0;
    EXPECT_EQ(labelled, 0) << "frame " << frame;
    EXPECT_TRUE(v.viewIsFrame(0)) << "frame " << frame;
  }
  // A colour view's smoothing keeps its border as the unfiltered frame.
  v.fillPattern();
  v.state.slots[1]->filters = kFilterMean;
  v.process(1);
  v.process(1);
  EXPECT_EQ(v.viewAt(1, 0, 0), v.frameAt(0, 0));
  EXPECT_EQ(v.viewAt(1, 63, 20), v.frameAt(63, 20));
}

// Regression: the blob extractor kept the first frame's size, so a larger
// frame was labelled with the old width and height (a smaller one read past
// its buffer).
TEST(ViewProcessing, FrameSizeChangeRemakesTheExtractor) {
  Views v(32, 24);
  v.state.detector.search.havePair = true;
  ASSERT_TRUE(ensureViewBuffers(v.state, 96, 48));
  ASSERT_TRUE(prepareViews(v.state, 96, 48));
  EXPECT_EQ(v.state.detector.extractor()->width(), 96);
  EXPECT_EQ(v.state.detector.extractor()->height(), 48);
  EXPECT_FALSE(v.state.detector.search.havePair) << "the old size's pair is forgotten";

  v.width = 96;
  v.height = 48;
  v.state.frame.width = 96;
  v.state.frame.height = 48;
  drawOverlayFrame(v);
  v.process(0);
  EXPECT_EQ(v.state.detector.points.points[2].x, 59);
  EXPECT_EQ(v.state.detector.points.points[2].y, 43);
}

}  // namespace
}  // namespace viewer
