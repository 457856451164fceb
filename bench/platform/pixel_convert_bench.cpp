// A camera frame into the frame layout, 640 x 480 (and 1280 x 720 for YUYV):
// YUYV at each vector level (plain, SSSE3, AVX2), a memcpy of the frame as
// the floor, OpenCV's cvtColor(COLOR_YUV2BGR_YUYV) on one thread where
// OpenCV is installed; Motion JPEG through libjpeg-turbo as the camera
// source decodes it, and with libjpeg's fast upsampling (the counter
// max_difference: the largest byte difference from the former).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef ARV_HAVE_LIBJPEG
#include <jpeglib.h>
#endif
#ifdef ARV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "platform/pixel_convert.h"
#include "platform/synthetic_camera.h"

namespace {

// A YUYV frame of the synthetic camera's picture (studio range, noise 2).
std::vector<unsigned char> yuyvFrame(int w, int h) {
  capture::SyntheticOptions options;
  options.width = w;
  options.height = h;
  options.focal = 700.0 * w / 640;
  options.noise = 2;
  capture::SyntheticCamera camera(options);
  std::vector<unsigned char> bgr(camera.frameBytes()), yuyv(static_cast<size_t>(w) * h * 2);
  camera.render(3, bgr.data(), bgr.size(), nullptr);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; i += 2) {
    const unsigned char* p = &bgr[i * 3];
    auto luma = [](const unsigned char* q) { return (66 * q[2] + 129 * q[1] + 25 * q[0] + 128) / 256 + 16; };
    const int b = p[0] + p[3], g = p[1] + p[4], r = p[2] + p[5];
    yuyv[i * 2] = static_cast<unsigned char>(luma(p));
    yuyv[i * 2 + 1] = static_cast<unsigned char>((-38 * r - 74 * g + 112 * b + 256) / 512 + 128);
    yuyv[i * 2 + 2] = static_cast<unsigned char>(luma(p + 3));
    yuyv[i * 2 + 3] = static_cast<unsigned char>((112 * r - 94 * g - 18 * b + 256) / 512 + 128);
  }
  return yuyv;
}

void BM_YuyvToBgr(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int level = static_cast<int>(state.range(2));
  const auto yuyv = yuyvFrame(w, h);
  std::vector<unsigned char> bgr(static_cast<size_t>(w) * h * 3);
  for (auto _ : state) {
    capture::yuyvToBgrAtLevel(yuyv.data(), yuyv.size(), w, h, static_cast<size_t>(w) * 2, false, bgr.data(), level);
    benchmark::DoNotOptimize(bgr.data());
  }
}
BENCHMARK(BM_YuyvToBgr)
    ->ArgNames({"w", "h", "level"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({640, 480, 2})
    ->Args({1280, 720, 2})
    ->Unit(benchmark::kMicrosecond);

// The floor: copying the BGR frame's bytes.
void BM_MemcpyBgrFrame(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 3;
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_MemcpyBgrFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

#ifdef ARV_HAVE_OPENCV
void BM_OpenCvYuyvToBgr(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  cv::setNumThreads(1);
  auto yuyv = yuyvFrame(w, h);
  const cv::Mat in(h, w, CV_8UC2, yuyv.data());
  cv::Mat out(h, w, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(in, out, cv::COLOR_YUV2BGR_YUYV);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvYuyvToBgr)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
#endif

#ifdef ARV_HAVE_LIBJPEG
// The synthetic camera's frame as a webcam's JPEG (quality 80, 4:2:0).
std::vector<unsigned char> jpegFrame() {
  capture::SyntheticOptions options;
  options.noise = 2;
  capture::SyntheticCamera camera(options);
  std::vector<unsigned char> bgr(camera.frameBytes()), jpeg;
  camera.render(3, bgr.data(), bgr.size(), nullptr);
  capture::encodeJpeg(bgr.data(), 640, 480, true, 80, &jpeg);
  return jpeg;
}

void decodeJpeg(const std::vector<unsigned char>& jpeg, bool fancy, unsigned char* bgr) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  info.do_fancy_upsampling = fancy ? TRUE : FALSE;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = bgr + static_cast<size_t>(479 - info.output_scanline) * 640 * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

// The camera source's decoding (fancy upsampling, libjpeg's default), and
// with fast upsampling (arg 0).
void BM_JpegToBgr(benchmark::State& state) {
  const bool fancy = state.range(0) != 0;
  const auto jpeg = jpegFrame();
  std::vector<unsigned char> bgr(640 * 480 * 3), today(bgr.size());
  std::string error;
  capture::jpegToBgr(jpeg.data(), jpeg.size(), 640, 480, today.data(), &error);
  for (auto _ : state) {
    decodeJpeg(jpeg, fancy, bgr.data());
    benchmark::DoNotOptimize(bgr.data());
  }
  int worst = 0;
  for (size_t i = 0; i < bgr.size(); ++i) worst = std::max(worst, std::abs(bgr[i] - today[i]));
  state.counters["max_difference"] = worst;
}
BENCHMARK(BM_JpegToBgr)->ArgName("fancy")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
