// Every filter on one 640 x 480 camera-sized frame. The argument is the
// channel count (BM_Sobel/3 is the colour view, BM_Sobel/1 the detection
// view). Parameters are the system's: radius 1, one Gaussian step, and
// thresholds inside the byte range so that both outputs occur. Build with
// -DCMAKE_BUILD_TYPE=Release and run one thread on a quiet machine:
//   bench_filters --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imageproc/filters.h"

namespace {

// Buffer sizes and the dimensions passed to the filters both come from these two constants, so
// they change together. One channel is 307200 bytes, three are 921600.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A smooth gradient with noise: real frames are neither uniform nor white
// noise, and the median and threshold costs do not depend on it here.
std::vector<std::uint8_t> frame(int channels) {
  std::vector<std::uint8_t> img(std::size_t(kWidth) * kHeight * channels);
  // The fixed seed gives the same picture on every call with the same channel count, so rows and
  // runs are comparable.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < channels; ++c) {
        // The gradient wraps before the noise is added: x = 639, y = 479, c = 2 gives 213 + 239 +
        // 120 = 572, and 572 % 256 = 60. The wrap leaves steep steps in the picture, and v can lie
        // anywhere from -20 to 275.
        const int v = (x / 3 + y / 2 + 60 * c) % 256 + noise(rng);
        // Without the clamp the cast would wrap, turning -5 into 251.
        img[(std::size_t(y) * kWidth + x) * channels + c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return img;
}

// Times a filter that writes to a separate buffer. The source is never modified, so each iteration
// does the same work. The channel count is read from the registered argument, so a benchmark that
// calls this must be registered with Arg().
template <typename F>
void run(benchmark::State& state, F&& filter) {
  const int channels = int(state.range(0));
  const std::vector<std::uint8_t> src = frame(channels);
  // Sized like the source even for a filter that writes fewer channels, and filled before the
  // timed loop starts.
  std::vector<std::uint8_t> dst(src.size(), 0);
  for (auto _ : state) {
    filter(src.data(), dst.data(), channels);
    // Together these two calls make the output count as observed, so the compiler cannot drop the
    // filter's writes.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // Throughput counts source bytes, not bytes written.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}

void BM_ConvertToLuma(benchmark::State& state) {
  // The channel count is ignored because convertToLuma takes none and reads three channels.
  // Registering this with Arg(1) would give it a source a third of the size it reads.
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int) { convertToLuma(kWidth, kHeight, s, d); });
}
void BM_Luminance(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int) { filterLuminance(kWidth, kHeight, s, d); });
}
void BM_Gray(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int) { filterGray(kWidth, kHeight, s, d); });
}
// The colour views run Luminance and Gray in place.
template <void (*F)(int, int, const std::uint8_t*, std::uint8_t*)>
void inPlace(benchmark::State& state) {
  const std::vector<std::uint8_t> src = frame(3);
  std::vector<std::uint8_t> img = src;
  for (auto _ : state) {
    // The filter overwrites its input, so the picture is restored before each pass, outside the
    // measured time. Otherwise later iterations would filter an already filtered picture.
    state.PauseTiming();
    img = src;
    state.ResumeTiming();
    F(kWidth, kHeight, img.data(), img.data());
    benchmark::DoNotOptimize(img.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
void BM_LuminanceInPlace(benchmark::State& state) { inPlace<filterLuminance>(state); }
void BM_GrayInPlace(benchmark::State& state) { inPlace<filterGray>(state); }
void BM_Threshold(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterThreshold(kWidth, kHeight, 128, s, d, c); });
}
void BM_Invert(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterInvert(kWidth, kHeight, s, d, c); });
}
void BM_Normalize(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterNormalize(kWidth, kHeight, s, d, c, 0, 255); });
}
void BM_NormalizeLabels(benchmark::State& state) {
  std::vector<std::int32_t> labels(std::size_t(kWidth) * kHeight);
  // Runs of 4096 equal labels: 307200 / 4096 = 75, so the values go from 0 to 74.
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = std::int32_t(i / 4096);
  std::vector<std::uint8_t> dst(labels.size());
  for (auto _ : state) {
    normalizeLabels(kWidth, kHeight, labels.data(), dst.data(), 1, 100, 255);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
void BM_Mean(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterMean(kWidth, kHeight, 1, s, d, c); });
}
void BM_Median(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterMedian(kWidth, kHeight, 1, s, d, c); });
}
void BM_Conservative(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterConservative(kWidth, kHeight, 1, s, d, c); });
}
void BM_Gaussian(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterGaussian(kWidth, kHeight, 1, s, d, c); });
}
void BM_LoG(benchmark::State& state) {
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterLoG(kWidth, kHeight, 10, s, d, c); });
}
void BM_Sobel(benchmark::State& state) {
  // The detection benchmarks use threshold 200, so their Sobel times are not directly comparable
  // with this row.
  run(state, [](const std::uint8_t* s, std::uint8_t* d, int c) { filterSobel(kWidth, kHeight, 100, s, d, c); });
}

}  // namespace

BENCHMARK(BM_ConvertToLuma)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Luminance)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gray)->Arg(3)->Unit(benchmark::kMicrosecond);
// No Arg() here, since inPlace() fixes three channels and never reads state.range(0).
BENCHMARK(BM_LuminanceInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrayInPlace)->Unit(benchmark::kMicrosecond);
// Each Arg() adds a separate row, with three channels first and then one.
BENCHMARK(BM_Threshold)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Invert)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Normalize)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalizeLabels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mean)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Median)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Conservative)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gaussian)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoG)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sobel)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
