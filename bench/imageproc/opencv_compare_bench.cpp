// The three-channel conversions beside OpenCV's cvtColor, one thread, on the
// same 640 x 480 frame as bench_filters, in one run so that the two are
// measured under the same load. Built only when pkg-config finds opencv4.
//
// OpenCV has no Luminance or Gray filter; the nearest operations are its
// BGR-to-gray conversion (one output byte per pixel, like convertToLuma) and
// that conversion followed by gray-to-BGR (three equal bytes per pixel, like
// filterLuminance and filterGray). OpenCV rounds its fixed-point weights, so
// its bytes differ from ours; only the times compare.
//   bench_opencv_compare --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "imageproc/filters.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// bench_filters' frame: a gradient with noise.
std::vector<std::uint8_t> frame() {
  std::vector<std::uint8_t> img(std::size_t(kWidth) * kHeight * 3);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = (x / 3 + y / 2 + 60 * c) % 256 + noise(rng);
        img[(std::size_t(y) * kWidth + x) * 3 + c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return img;
}

struct Buffers {
  std::vector<std::uint8_t> src = frame();
  std::vector<std::uint8_t> gray = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight);
  std::vector<std::uint8_t> colour = std::vector<std::uint8_t>(src.size());
  cv::Mat srcMat{kHeight, kWidth, CV_8UC3, src.data()};
  cv::Mat grayMat{kHeight, kWidth, CV_8UC1, gray.data()};
  cv::Mat colourMat{kHeight, kWidth, CV_8UC3, colour.data()};
};

template <typename F>
void run(benchmark::State& state, F&& body) {
  cv::setNumThreads(0);  // OpenCV's own threads off: both run on one core
  Buffers b;
  for (auto _ : state) {
    body(b);
    benchmark::DoNotOptimize(b.gray.data());
    benchmark::DoNotOptimize(b.colour.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.src.size()));
}

void BM_Luma_Ours(benchmark::State& state) {
  run(state, [](Buffers& b) { convertToLuma(kWidth, kHeight, b.src.data(), b.gray.data()); });
}
void BM_Luma_OpenCV(benchmark::State& state) {
  run(state, [](Buffers& b) { cv::cvtColor(b.srcMat, b.grayMat, cv::COLOR_BGR2GRAY); });
}
void BM_Luminance_Ours(benchmark::State& state) {
  run(state, [](Buffers& b) { filterLuminance(kWidth, kHeight, b.src.data(), b.colour.data()); });
}
void BM_Gray_Ours(benchmark::State& state) {
  run(state, [](Buffers& b) { filterGray(kWidth, kHeight, b.src.data(), b.colour.data()); });
}
void BM_GrayToColour_OpenCV(benchmark::State& state) {
  run(state, [](Buffers& b) {
    cv::cvtColor(b.srcMat, b.grayMat, cv::COLOR_BGR2GRAY);
    cv::cvtColor(b.grayMat, b.colourMat, cv::COLOR_GRAY2BGR);
  });
}

}  // namespace

BENCHMARK(BM_Luma_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Luma_OpenCV)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Luminance_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gray_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrayToColour_OpenCV)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
