// The viewer's marker detection beside OpenCV's ArUco marker detection, one
// thread each, on the same rendered 640 x 480 camera frames, in one run so
// that both are measured under the same load. Built only when pkg-config
// finds opencv4 with its ArUco module (see README.md).
//
// Ours: MarkerDetector::detect with its default parameters, as the detection
// view runs it every frame (luma, Sobel 200, labelling, hulls,
// identification, and the local threshold's second look where the edge
// chain's own pair is missing), one detector over all iterations as over a
// still camera's frames. BM_Detection_OursEdgeChain is the same without the
// second look, which says what the second look costs. OpenCV:
// cv::aruco::detectMarkers with its default parameters and the 4 x 4
// dictionary on the same frame converted to grey (the conversion counted),
// which finds no ArUco marker in it but does every stage up to the
// candidates' bit reading. Frames: the still marker at 60 units tilted 35
// degrees (/0) and at 80 units tilted 45 turned 30 with defocus 2 (/1), on
// both of which the edge chain finds its own pair, so the second look does
// not run; and at 60 units tilted 45 with defocus 3 (/2), whose edges fall
// below the Sobel threshold, so that the second look runs on every frame and
// finds the marker. The label says how the last frame's pair was found.
//   bench_aruco_compare --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "imageproc/marker_detector.h"
#include "platform/synthetic_camera.h"

namespace {

const char* const kFrames[] = {
    "motion=static,distance=60,tilt=35",
    "motion=static,distance=80,tilt=45,yaw=30,blur=2",
    "motion=static,distance=60,tilt=45,blur=3",
};

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgr;
  explicit Frame(const char* text) {
    capture::SyntheticOptions o;
    std::string error;
    capture::parseSyntheticOptions(text, &o, &error);
    capture::SyntheticCamera camera(o);
    width = o.width;
    height = o.height;
    bgr.resize(camera.frameBytes());
    camera.render(0, bgr.data(), bgr.size(), nullptr);
  }
};

const char* findName(MarkerFind how) {
  switch (how) {
    case MarkerFind::kDesign: return "edge chain's pair";
    case MarkerFind::kMended: return "second look's pair";
    case MarkerFind::kNone: break;
  }
  return "no pair";
}

void detectRepeatedly(benchmark::State& state, bool secondLook) {
  const Frame f(kFrames[state.range(0)]);
  MarkerDetector detector;
  detector.params.secondLook = secondLook;
  if (!detector.prepare(f.width, f.height)) return state.SkipWithError("no memory for the detection");
  for (auto _ : state) {
    detector.detect(f.bgr.data(), f.width, f.height);
    benchmark::DoNotOptimize(detector.points.points[0].x);
  }
  state.SetLabel(findName(detector.lastFind));
}

void BM_Detection_Ours(benchmark::State& state) { detectRepeatedly(state, true); }
void BM_Detection_OursEdgeChain(benchmark::State& state) { detectRepeatedly(state, false); }

void BM_Detection_OpenCVArUco(benchmark::State& state) {
  cv::setNumThreads(0);  // OpenCV's own threads off: both run on one core
  Frame f(kFrames[state.range(0)]);
  const cv::Mat bgr(f.height, f.width, CV_8UC3, f.bgr.data());
  cv::Mat grey;
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_50);
  const cv::Ptr<cv::aruco::DetectorParameters> parameters = cv::aruco::DetectorParameters::create();
  std::vector<std::vector<cv::Point2f>> corners, rejected;
  std::vector<int> ids;
  for (auto _ : state) {
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::aruco::detectMarkers(grey, dictionary, corners, ids, parameters, rejected);
    benchmark::DoNotOptimize(corners.data());
  }
  state.SetLabel(std::to_string(rejected.size()) + " candidates");
}

}  // namespace

BENCHMARK(BM_Detection_Ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detection_OursEdgeChain)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detection_OpenCVArUco)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
