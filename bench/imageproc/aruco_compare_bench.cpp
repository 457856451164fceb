// The detection view's work beside OpenCV's ArUco marker detection, one
// thread each, on the same rendered 640 x 480 camera frames, in one run so
// that both are measured under the same load. Built only when pkg-config
// finds opencv4 with its ArUco module (see README.md).
//
// Ours: luma, Sobel (threshold 200, the viewer's default), labelling, hulls,
// the identification, clearBlobs() — what the detection view does per frame
// apart from its overlays. OpenCV: cv::aruco::detectMarkers with its default
// parameters and the 4 x 4 dictionary on the same frame converted to grey
// (the conversion counted), which finds no ArUco marker in it but does every
// stage up to the candidates' bit reading. Frames: the still marker at 60
// units tilted 35 degrees, and at 45 degrees turned 30 with defocus 2 (a
// frame on which our plain search fails and the wider one runs).
//   bench_aruco_compare --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "imageproc/blob_extractor.h"
#include "imageproc/filters.h"
#include "imageproc/marker_points.h"
#include "platform/synthetic_camera.h"

namespace {

const char* const kFrames[] = {
    "motion=static,distance=60,tilt=35",
    "motion=static,distance=80,tilt=45,yaw=30,blur=2",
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

void BM_Detection_Ours(benchmark::State& state) {
  const Frame f(kFrames[state.range(0)]);
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(f.width) * f.height), edges(luma.size(), 0);
  BlobExtractor ex;
  ex.initialise(f.width, f.height);
  MarkerPoints points;
  MarkerSearch search;
  for (auto _ : state) {
    convertToLuma(f.width, f.height, f.bgr.data(), luma.data());
    filterSobel(f.width, f.height, 200, luma.data(), edges.data(), 1);
    ex.labelImage(edges.data());
    ex.buildHulls();
    findMarkerPoints(ex, points, search);
    ex.clearBlobs();
    benchmark::DoNotOptimize(points.points[0].x);
  }
  state.SetLabel(search.havePair ? "marker found" : "no marker");
}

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

BENCHMARK(BM_Detection_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detection_OpenCVArUco)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
