// Detection stages on 640 x 480 edge frames. Frame 0 is drawn: a perspective
// view of the marker's two outlines (2 pixels wide, as the Sobel edges of the
// printed rectangles come out), edge clutter (strokes and small box outlines)
// and isolated noise pixels. Frame 1 is filterSobel (threshold 200, the
// viewer's default) of a rendered grey camera picture: the marker on its
// sheet over a background of shaded boxes and disks, with sensor noise of
// standard deviation 18 grey levels. The BM_Frame* benchmarks run the stages up to their
// name and then clearBlobs(), as the detector does every frame.
// BM_LocalThresholdSearch is the second look on frame 1's grey picture. The
// BM_Stage benchmark runs the whole frame and reports one stage only, timed
// with the thread's CPU clock (the machine is shared, and CPU time is what
// the other builds cannot inflate by preemption).
//
// The whole detection, MarkerDetector::detect with its default parameters as
// the viewer runs it (one detector over all iterations, as over a still
// camera's frames): BM_Detect on the synthetic camera's frame 0 of its orbit
// (/0 clean, /1 with blur 0.7 and noise 4, the frames of bench_views) and on
// frame 1's grey picture as a colour frame with the marker (/2) and without
// it (/3: the second look at the viewer's pace, every fourth frame after
// eight without a marker). BM_DetectorStage runs the detector's stages one
// after the other on the two synthetic frames and reports one of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imageproc/blob_extractor.h"
#include "imageproc/filter_chain.h"
#include "imageproc/filters.h"
#include "imageproc/marker_detector.h"
#include "imageproc/marker_fallback.h"
#include "imageproc/marker_points.h"
#include "platform/synthetic_camera.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

struct Quad {
  double x[4], y[4];
};

// Pixels of a convex quadrilateral (corners clockwise on screen) that lie
// less than t pixels from its border.
void drawOutline(std::vector<uint8_t>& img, const Quad& q, double t) {
  double x0 = q.x[0], x1 = q.x[0], y0 = q.y[0], y1 = q.y[0];
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, q.x[i]);
    x1 = std::max(x1, q.x[i]);
    y0 = std::min(y0, q.y[i]);
    y1 = std::max(y1, q.y[i]);
  }
  for (int y = std::max(0, int(y0)); y <= std::min(kH - 1, int(y1) + 1); ++y)
    for (int x = std::max(0, int(x0)); x <= std::min(kW - 1, int(x1) + 1); ++x) {
      double nearest = 1e9;
      bool inside = true;
      for (int e = 0; e < 4; ++e) {
        const int f = (e + 1) % 4;
        const double cross = (q.x[f] - q.x[e]) * (y - q.y[e]) - (x - q.x[e]) * (q.y[f] - q.y[e]);
        if (cross < 0) inside = false;
        nearest = std::min(nearest, cross / std::hypot(q.x[f] - q.x[e], q.y[f] - q.y[e]));
      }
      if (inside && nearest < t) img[static_cast<size_t>(y) * kW + x] = 255;
    }
}

// Marker point (u, v) in marker units seen through a fixed homography.
void project(double u, double v, double* x, double* y) {
  const double w = 0.0012 * u - 0.0008 * v + 1.0;
  *x = (320.0 + 11.0 * u + 2.0 * v) / w;
  *y = (250.0 + 1.5 * u - 10.0 * v) / w;
}

Quad markerRect(double cx, double cy, double halfW, double halfH) {
  Quad q;
  const double u[4] = {cx - halfW, cx + halfW, cx + halfW, cx - halfW};
  const double v[4] = {cy + halfH, cy + halfH, cy - halfH, cy - halfH};
  for (int i = 0; i < 4; ++i) project(u[i], v[i], &q.x[i], &q.y[i]);
  return q;
}

std::vector<uint8_t> edgeFrame() {
  std::vector<uint8_t> img(static_cast<size_t>(kW) * kH, 0);
  // The printed sheet's white margin keeps the clutter off the marker.
  std::vector<uint8_t> clutter(img.size(), 0);

  std::mt19937 rng(7);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int s = 0; s < 60; ++s) {  // edge strokes
    double x = uniform(0, kW), y = uniform(0, kH);
    const double a = uniform(0, 6.283), len = uniform(15, 160);
    const int width = 1 + static_cast<int>(rng() % 2);
    for (int i = 0; i < len; ++i, x += std::cos(a), y += std::sin(a))
      for (int k = 0; k < width; ++k) {
        const int xi = static_cast<int>(x) + k, yi = static_cast<int>(y);
        if (xi >= 0 && yi >= 0 && xi < kW && yi < kH) clutter[static_cast<size_t>(yi) * kW + xi] = 255;
      }
  }
  for (int b = 0; b < 12; ++b) {  // box-like clutter: quadrilaterals without a partner
    const double x = uniform(20, 560), y = uniform(20, 400), s = uniform(15, 60);
    Quad q = {{x, x + s, x + s * 1.1, x - s * 0.1}, {y, y + s * 0.1, y + s, y + s * 0.9}};
    drawOutline(clutter, q, 1.5);
  }
  for (int n = 0; n < 1500; ++n)  // sensor noise that survives the threshold
    clutter[static_cast<size_t>(rng() % kH) * kW + rng() % kW] = 255;

  const Quad sheet = markerRect(0.0, 0.0, 16.0, 11.0);
  std::vector<uint8_t> margin(img.size(), 0);
  drawOutline(margin, sheet, 1e9);  // the whole sheet
  for (size_t i = 0; i < img.size(); ++i) img[i] = margin[i] ? 0 : clutter[i];
  drawOutline(img, markerRect(0.0, 0.0, 12.5, 7.5), 2.0);
  drawOutline(img, markerRect(-5.5, 0.0, 4.0, 4.5), 2.0);
  return img;
}

// The grey picture of frame 1, with or without the marker on its sheet.
std::vector<uint8_t> greyPicture(bool withMarker) {
  std::mt19937 rng(11);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<double> grey(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) grey[static_cast<size_t>(y) * kW + x] = 90.0 + 0.12 * x + 0.08 * y;
  for (int b = 0; b < 25; ++b) {  // furniture: boxes and disks of other shades
    const double cx = uniform(0, kW), cy = uniform(0, kH), r = uniform(10, 70), v = uniform(20, 230);
    const bool disk = b % 2;
    for (int y = std::max(0, int(cy - r)); y < std::min(kH, int(cy + r)); ++y)
      for (int x = std::max(0, int(cx - r)); x < std::min(kW, int(cx + r)); ++x)
        if (!disk || (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) grey[static_cast<size_t>(y) * kW + x] = v;
  }
  auto paint = [&](const Quad& q, double v) {
    std::vector<uint8_t> mask(grey.size(), 0);
    drawOutline(mask, q, 1e9);
    for (size_t i = 0; i < grey.size(); ++i)
      if (mask[i]) grey[i] = v;
  };
  if (withMarker) {
    paint(markerRect(0.0, 0.0, 16.0, 11.0), 235.0);  // the sheet
    paint(markerRect(0.0, 0.0, 12.5, 7.5), 25.0);    // the black rectangle
    paint(markerRect(-5.5, 0.0, 4.0, 4.5), 235.0);   // its white hole
  }
  std::normal_distribution<double> noise(0.0, 18.0);
  std::vector<uint8_t> picture(grey.size());
  for (size_t i = 0; i < grey.size(); ++i)
    picture[i] = static_cast<uint8_t>(std::clamp(grey[i] + noise(rng), 0.0, 255.0));
  return picture;
}

std::vector<uint8_t> sobelFrame() {
  const std::vector<uint8_t> picture = greyPicture(true);
  std::vector<uint8_t> edges(picture.size(), 0);
  filterSobel(kW, kH, 200, picture.data(), edges.data(), 1);
  return edges;
}

const std::vector<uint8_t>& frame(int kind = 0) {
  static const std::vector<uint8_t> drawn = edgeFrame();
  static const std::vector<uint8_t> sobel = sobelFrame();
  return kind ? sobel : drawn;
}

void BM_FrameLabel(benchmark::State& state) {
  const uint8_t* image = frame(static_cast<int>(state.range(0))).data();
  BlobExtractor ex;
  ex.initialise(kW, kH);
  for (auto _ : state) {
    ex.labelImage(image);
    benchmark::DoNotOptimize(ex.labelMap());
    ex.clearBlobs();
  }
}
BENCHMARK(BM_FrameLabel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FrameLabelHulls(benchmark::State& state) {
  const uint8_t* image = frame(static_cast<int>(state.range(0))).data();
  BlobExtractor ex;
  ex.initialise(kW, kH);
  for (auto _ : state) {
    ex.labelImage(image);
    ex.buildHulls();
    ex.clearBlobs();
  }
}
BENCHMARK(BM_FrameLabelHulls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FrameLabelHullsIdentify(benchmark::State& state) {
  const uint8_t* image = frame(static_cast<int>(state.range(0))).data();
  BlobExtractor ex;
  ex.initialise(kW, kH);
  MarkerPoints points;
  MarkerSearch search;
  int blobs = 0, valid = 0;
  for (auto _ : state) {
    ex.labelImage(image);
    ex.buildHulls();
    findMarkerPoints(ex, points, search);
    benchmark::DoNotOptimize(points);
    blobs = valid = 0;
    for (const Blob* b : ex.blobRange()) {
      ++blobs;
      valid += b->valid;
    }
    ex.clearBlobs();
  }
  state.counters["blobs"] = blobs;
  state.counters["quads"] = valid;
  state.counters["found"] = points.points[0].x >= 0;
}
BENCHMARK(BM_FrameLabelHullsIdentify)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Stage 0 labelImage, 1 buildHulls, 2 findMarkerPoints, 3 clearBlobs; frame
// 0 or 1.
void BM_Stage(benchmark::State& state) {
  const int stage = static_cast<int>(state.range(0));
  const uint8_t* image = frame(static_cast<int>(state.range(1))).data();
  BlobExtractor ex;
  ex.initialise(kW, kH);
  MarkerPoints points;
  MarkerSearch search;
  for (auto _ : state) {
    double t[5];
    t[0] = threadSeconds();
    ex.labelImage(image);
    t[1] = threadSeconds();
    ex.buildHulls();
    t[2] = threadSeconds();
    findMarkerPoints(ex, points, search);
    t[3] = threadSeconds();
    ex.clearBlobs();
    t[4] = threadSeconds();
    state.SetIterationTime(t[stage + 1] - t[stage]);
  }
  static const char* const names[] = {"labelImage", "buildHulls", "findMarkerPoints", "clearBlobs"};
  state.SetLabel(names[stage]);
}
BENCHMARK(BM_Stage)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond);

// Colour frames (blue-green-red) for the detector: 0 and 1 the synthetic
// camera's, 2 and 3 frame 1's grey picture with and without the marker.
std::vector<uint8_t> colourFrame(int which) {
  std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
  if (which >= 2) {
    const std::vector<uint8_t> grey = greyPicture(which == 2);
    for (size_t i = 0; i < grey.size(); ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = grey[i];
    return bgr;
  }
  capture::SyntheticOptions o;
  if (which == 1) {
    o.blur = 0.7;
    o.noise = 4;
  }
  capture::SyntheticCamera camera(o);
  camera.render(0, bgr.data(), bgr.size(), nullptr);
  return bgr;
}

const char* findName(MarkerFind how) {
  switch (how) {
    case MarkerFind::kDesign: return "edge chain's pair";
    case MarkerFind::kMended: return "second look's pair";
    case MarkerFind::kNone: break;
  }
  return "no pair";
}

void BM_Detect(benchmark::State& state) {
  const std::vector<uint8_t> bgr = colourFrame(static_cast<int>(state.range(0)));
  MarkerDetector detector;
  if (!detector.prepare(kW, kH)) return state.SkipWithError("no memory for the detection");
  // Past the frames after which a detector without a marker looks less often.
  for (long k = 0; k < detector.params.secondLookPatience; ++k) detector.detect(bgr.data(), kW, kH);
  long found = 0, frames = 0;
  for (auto _ : state) {
    detector.detect(bgr.data(), kW, kH);
    found += detector.lastFind != MarkerFind::kNone;
    ++frames;
    benchmark::DoNotOptimize(detector.points.points[0].x);
  }
  state.SetLabel(findName(detector.lastFind));
  state.counters["frames with a pair"] = frames > 0 ? static_cast<double>(found) / frames : 0.0;
}
BENCHMARK(BM_Detect)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Stage 0 luma, 1 the default filter chain (Sobel 200), 2 labelImage, 3
// buildHulls, 4 findMarkerPoints (on these frames the edge chain finds its
// pair, so the detector's second look would not run), 5 clearBlobs; frame 0
// or 1 of colourFrame().
void BM_DetectorStage(benchmark::State& state) {
  const int stage = static_cast<int>(state.range(0));
  const std::vector<uint8_t> bgr = colourFrame(static_cast<int>(state.range(1)));
  std::vector<uint8_t> work0(static_cast<size_t>(kW) * kH), work1(work0.size());
  const FilterSettings chain;
  BlobExtractor ex;
  ex.initialise(kW, kH);
  MarkerPoints points;
  MarkerSearch search;
  MarkerFind how = MarkerFind::kNone;
  for (auto _ : state) {
    uint8_t* current = work0.data();
    uint8_t* other = work1.data();
    double t[7];
    t[0] = threadSeconds();
    convertToLuma(kW, kH, bgr.data(), current);
    t[1] = threadSeconds();
    runFilterChain(chain, kW, kH, 1, &current, &other);
    t[2] = threadSeconds();
    ex.labelImage(current);
    t[3] = threadSeconds();
    ex.buildHulls();
    t[4] = threadSeconds();
    how = findMarkerPoints(ex, points, search);
    t[5] = threadSeconds();
    ex.clearBlobs();
    t[6] = threadSeconds();
    state.SetIterationTime(t[stage + 1] - t[stage]);
  }
  static const char* const names[] = {"luma", "Sobel", "labelImage", "buildHulls", "findMarkerPoints", "clearBlobs"};
  state.SetLabel(std::string(names[stage]) + ", " + findName(how));
}
BENCHMARK(BM_DetectorStage)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2000)  // each runs the whole frame; short stages would need millions
    ->Unit(benchmark::kMicrosecond);

// The local-threshold search that runs when the default chain finds no
// marker: on frame 1's grey picture with the marker (0) and without it (1),
// the cost of every frame in which no marker is in view.
void BM_LocalThresholdSearch(benchmark::State& state) {
  const std::vector<uint8_t> picture = greyPicture(state.range(0) == 0);
  LocalThresholdSearch search;
  PixelPoint outer[4], inner[4];
  bool found = false;
  for (auto _ : state) {
    found = search.find(GreyImage{picture.data(), kW, kH, 1}, outer, inner);
    benchmark::DoNotOptimize(outer);
  }
  state.SetLabel(found ? "marker found" : "no marker");
}
BENCHMARK(BM_LocalThresholdSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The worst case for the fill: one blob covering the frame, more recorded
// points than the pool was made for (the pool keeps its size afterwards).
void BM_LabelWholeFrame(benchmark::State& state) {
  std::vector<uint8_t> full(static_cast<size_t>(kW) * kH, 1);
  BlobExtractor ex;
  ex.initialise(kW, kH);
  for (auto _ : state) {
    ex.labelImage(full.data());
    ex.clearBlobs();
  }
}
BENCHMARK(BM_LabelWholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
