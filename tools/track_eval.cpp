// track-eval: how well the viewer's per-frame chain follows the marker, over
// named scenarios of the synthetic camera, measured against its ground truth.
//
// Each scenario renders the synthetic camera's frames 0, 1, 2, ... and runs
// the viewer's marker detector (imageproc/marker_detector.h, its default
// chain and second look) and marker tracker (tracking/marker_tracker.h) on
// each, as the viewer's detection view does. Per scenario it prints one table
// row:
//   frames          frames processed
//   detection_rate  share of frames in which the identification found a pair
//   corner error    |identified point - true point| over the eight points of
//                   every frame with a pair found, median and 95th percentile
//   rot_err         angle of R_est^T R_gt, median, degrees     } frames from
//   trans_err       |T_est - T_gt| / |T_gt|, median, percent   } kSettle on
//   focal_err       |f - f_gt| / f_gt of the last frame, percent
//   overlay_err     the largest image distance, pixels, between where the
//                   viewer draws three model points 10 units off the marker
//                   plane on the camera's side (above its centre and above
//                   two opposite outer corners) and where the picture it
//                   shows has them (through the synthetic camera's lens;
//                   with +camera the picture is shown undistorted); median
//                   over the frames from kSettle on (pose_error.h)
//   jitter          still scenarios, last kJitterFrames frames: the standard
//                   deviation of the rotation (rotation vectors relative to
//                   the window's first frame, root of the summed variances,
//                   degrees) and of the translation (likewise, marker units)
//   ms              per frame: render (the synthetic camera), detect (the
//                   detector), track (the tracker's step); ms_per_frame in
//                   the CSV is detect + track
// The camera compared is the chain's after smoothing. Empty fields ("-" in
// the table) mean no frame to measure.
//
// Every scenario runs in four modes, each its own row: as the viewer starts
// by default (the scenario's name), "+subpixel" (points refined from the
// picture; a frame whose refinement is refused counts as not detected and
// its corners are not measured), "+focal" (the synthetic camera's true focal
// length given as known) and "+subpixel+focal". Scenarios through a lens
// also run "+camera" and "+subpixel+camera": the synthetic camera's own lens
// given as the camera file (--camera). Their corner errors compare the
// points found in the picture as captured with the truth's, both distorted.
//
// The still-pose grid ("--scenario grid", not run by default) sets the
// marker still at every pose of tilt 0..75 degrees in steps of 5, yaw (turned
// about the sheet's normal) 0..90 in steps of 15 and distance 60, 100 and 160
// (336 poses), processes one frame of each as the viewer starts by default,
// and prints per pose the largest distance of an identified point from its
// true place and the verdict:
//   found   every point within kGridFound pixels
//   coarse  found, but a point between kGridFound and kGridWrong pixels off
//   wrong   a point more than kGridWrong pixels off (another outline taken
//           for the marker)
//   missed  no marker identified
// then one summary line with the count of each.
//
// Exit status: 0; 1 when a scenario cannot be set up; 2 for a wrong command
// line.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageproc/marker_detector.h"
#include "platform/synthetic_camera.h"
#include "tracking/lens_point_map.h"
#include "tracking/marker_tracker.h"
#include "tools/pose_error.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kSettle = 10;        // frames before pose errors count
constexpr long kJitterFrames = 100;  // window of the jitter on still scenarios
constexpr double kPi = 3.14159265358979323846;

struct Scenario {
  const char* name;
  const char* options;  // synthetic camera options
  long frames;
  bool still;
  bool lens = false;  // runs the +camera modes too
};

// A typical webcam lens: barrel distortion and the principal point 12 pixels
// off the frame's centre both ways (the file's cy counts from the top).
#define ARV_WEBCAM_LENS "k1=-0.3,k2=0.1,cx=332,cy=227.5"

struct Mode {
  const char* suffix;  // appended to the scenario's name
  bool subpixel;
  bool knownFocal;
  bool cameraFile;  // the synthetic camera's lens given as --camera (lens scenarios only)
};

const Mode kModes[] = {
    {"", false, false, false},
    {"+subpixel", true, false, false},
    {"+focal", false, true, false},
    {"+subpixel+focal", true, true, false},
    {"+camera", false, false, true},
    {"+subpixel+camera", true, false, true},
};

struct Run {
  const Scenario* scenario;
  const Mode* mode;
  std::string name() const { return std::string(scenario->name) + mode->suffix; }
};

// A still marker at 60 units tilted 35 degrees is the base the image
// degradations (noise, blur) are applied to.
const Scenario kScenarios[] = {
    {"still-60-tilt35", "motion=static,distance=60,tilt=35", kSettle + kJitterFrames + 20, true},
    {"still-150-tilt35", "motion=static,distance=150,tilt=35", kSettle + kJitterFrames + 20, true},
    {"still-60-tilt5", "motion=static,distance=60,tilt=5", kSettle + kJitterFrames + 20, true},
    {"orbit", "motion=orbit", 300, false},
    {"shake", "motion=shake,distance=80,tilt=20", 150, false},
    {"noise4", "motion=static,distance=60,tilt=35,noise=4", kSettle + kJitterFrames + 20, true},
    {"noise8", "motion=static,distance=60,tilt=35,noise=8", kSettle + kJitterFrames + 20, true},
    {"blur1", "motion=static,distance=60,tilt=35,blur=1", kSettle + kJitterFrames + 20, true},
    // What real pictures have: uneven light, a shadow's soft edge across the
    // marker, a compressed stream, a panning camera's smear, and a first view
    // almost head-on (where the focal length is poorly determined) that then
    // tilts to 40 degrees.
    {"falloff", "motion=static,distance=60,tilt=35,falloff=0.6", kSettle + kJitterFrames + 20, true},
    {"shadow", "motion=static,distance=60,tilt=35,shadow=0.6", kSettle + kJitterFrames + 20, true},
    {"jpeg50", "motion=static,distance=60,tilt=35,noise=2,jpeg=50", kSettle + kJitterFrames + 20, true},
    {"motionblur4", "motion=static,distance=60,tilt=35,motionblur=4", kSettle + kJitterFrames + 20, true},
    {"headon-tilt40", "motion=tilting,distance=60,tilt=2", 200, false},
    // The most natural start: square to the camera for a second, then tilted.
    {"headon0-tilt40", "motion=tilting,tilt=0", 200, false},
    // Oblique views through a slightly defocused lens, and light falling off
    // across the whole picture (sheet and table alike).
    {"blur1.5-tilt45", "motion=static,distance=60,tilt=45,blur=1.5", kSettle + kJitterFrames + 20, true},
    {"blur2-tilt45", "motion=static,distance=60,tilt=45,blur=2", kSettle + kJitterFrames + 20, true},
    // Defocused so far that the edges fall below the Sobel threshold: found
    // by the local threshold alone.
    {"blur3-tilt45", "motion=static,distance=60,tilt=45,blur=3", kSettle + kJitterFrames + 20, true},
    {"gradient-tilt45", "motion=static,distance=60,tilt=45,gradient=0.5", kSettle + kJitterFrames + 20, true},

    // Through the webcam lens: a still marker, one near the frame's left
    // edge, a close one whose sides the lens bends most, and the orbit.
    {"lens-60-tilt35", "motion=static,distance=60,tilt=35," ARV_WEBCAM_LENS, kSettle + kJitterFrames + 20, true,
     true},
    {"lens-edge", "motion=static,distance=80,tilt=30,pan=13," ARV_WEBCAM_LENS, kSettle + kJitterFrames + 20, true,
     true},
    {"lens-close-45", "motion=static,distance=45,tilt=30," ARV_WEBCAM_LENS, kSettle + kJitterFrames + 20, true,
     true},
    {"lens-orbit", "motion=orbit," ARV_WEBCAM_LENS, 300, false, true},
};

// The still-pose grid.
constexpr double kGridFound = 3.0;   // pixels
constexpr double kGridWrong = 10.0;  // pixels
constexpr int kGridTiltStep = 5, kGridTiltMax = 75;
constexpr int kGridYawStep = 15, kGridYawMax = 90;
constexpr int kGridDistances[] = {60, 100, 160};


struct Result {
  long frames = 0;
  double detectionRate = NAN;
  double cornerMedian = NAN, cornerP95 = NAN;
  double rotMedian = NAN, transMedian = NAN, focal = NAN, overlayMedian = NAN;
  double jitterRot = NAN, jitterTrans = NAN;
  double msRender = NAN, msDetect = NAN, msTrack = NAN;
};

// Nearest-rank quantile q in [0, 1]; NaN for no values.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double mean(const std::vector<double>& v) {
  if (v.empty()) return NAN;
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// Root of the summed variances of 3-vectors.
double spread(const std::vector<std::array<double, 3>>& v) {
  if (v.size() < 2) return NAN;
  double total = 0;
  for (int k = 0; k < 3; ++k) {
    double m = 0;
    for (const auto& x : v) m += x[k];
    m /= static_cast<double>(v.size());
    double s = 0;
    for (const auto& x : v) s += (x[k] - m) * (x[k] - m);
    total += s / static_cast<double>(v.size() - 1);
  }
  return std::sqrt(total);
}

bool runScenario(const Run& run, Result* out, std::string* error) {
  const Scenario& sc = *run.scenario;
  capture::SyntheticOptions options;
  if (!capture::parseSyntheticOptions(sc.options, &options, error)) return false;

  // The viewer's detection and tracking, stepped frame by frame on the
  // synthetic camera's renderings (frame k on step k).
  capture::SyntheticCamera camera(options);
  std::vector<unsigned char> picture(camera.frameBytes());
  const int width = options.width, height = options.height;
  MarkerDetector detector;
  detector.params.refine = run.mode->subpixel;
  MarkerTracker tracker;
  if (run.mode->knownFocal) tracker.params.knownFocalLength = options.focal;
  if (run.mode->cameraFile) {
    // As --camera with the file --write-camera writes for this camera.
    tracker.haveCameraFile = true;
    tracker.cameraFilePath = "synthetic";
    tracker.cameraFileLens = capture::syntheticFileLens(options);
  }
  if (!detector.prepare(width, height)) {
    *error = "no memory for the detection";
    return false;
  }

  long detected = 0;
  std::vector<double> corner, rot, trans, overlay, render, detect, track;
  std::vector<std::array<double, 3>> rotVectors, translations;
  double firstRotation[9] = {};
  bool haveFirst = false;
  const long jitterFrom = sc.frames - kJitterFrames;

  long done = 0;
  for (long frame = 0; frame < sc.frames; ++frame) {
    capture::GroundTruth truth;
    const auto renderStart = Clock::now();
    if (!camera.render(frame, picture.data(), picture.size(), &truth)) break;
    const auto detectStart = Clock::now();
    const Lens* lens = detector.params.refine ? tracker.lensFor(width, height) : nullptr;
    const PointMap map = lens != nullptr ? lensPointMap(*lens) : PointMap{};
    detector.detect(picture.data(), width, height, lens != nullptr ? &map : nullptr);
    const auto detectEnd = Clock::now();
    ++done;

    // The identification reuses the last pair when it finds none; clearing
    // the flag after each frame makes it say whether this frame had one.
    // Without a pair and without the flag it leaves the points as they were,
    // which are the points the reused pair would give again. A refused
    // refinement puts the flag back as it was before the frame.
    const bool found = detector.search.havePair;
    detector.search.havePair = false;

    const auto trackStart = Clock::now();
    bool usable = false;
    if (detector.found()) {
      double x[8], y[8];
      for (int i = 0; i < 8; ++i) {
        x[i] = detector.params.refine ? detector.refinedPoints.x[i] : detector.points.points[i].x;
        y[i] = detector.params.refine ? detector.refinedPoints.y[i] : detector.points.points[i].y;
      }
      usable = tracker.step(x, y, width, height);
    }
    const auto trackEnd = Clock::now();

    render.push_back(std::chrono::duration<double, std::milli>(detectStart - renderStart).count());
    detect.push_back(std::chrono::duration<double, std::milli>(detectEnd - detectStart).count());
    track.push_back(std::chrono::duration<double, std::milli>(trackEnd - trackStart).count());

    const capture::GroundTruth* gt = &truth;
    if (found) ++detected;
    if (found) {
      for (int i = 0; i < 8; ++i) {
        const double x = detector.params.refine ? detector.refinedPoints.x[i] : detector.points.points[i].x;
        const double y = detector.params.refine ? detector.refinedPoints.y[i] : detector.points.points[i].y;
        corner.push_back(std::hypot(x - gt->points[i][0], y - gt->points[i][1]));
      }
    }
    if (usable && frame >= kSettle) {
      const CameraModel truthCamera = evaluation::truthCamera(*gt);
      rot.push_back(evaluation::rotationErrorDegrees(tracker.camera.rotation, truthCamera.rotation));
      trans.push_back(evaluation::translationErrorPercent(tracker.camera.translation, truthCamera.translation));
      out->focal = evaluation::focalErrorPercent(tracker.camera.focalLength, truthCamera.focalLength);
      overlay.push_back(evaluation::overlayErrorPixels(tracker.camera, *gt,
                                                       tracker.haveCameraFile ? &tracker.lens : nullptr, width,
                                                       height));
      if (sc.still && frame >= jitterFrom) {
        if (!haveFirst) {
          std::memcpy(firstRotation, tracker.camera.rotation, sizeof firstRotation);
          haveFirst = true;
        }
        std::array<double, 3> w{};
        evaluation::relativeRotationVector(firstRotation, tracker.camera.rotation, w.data());
        for (double& x : w) x *= 180.0 / kPi;
        rotVectors.push_back(w);
        translations.push_back({tracker.camera.translation[0], tracker.camera.translation[1],
                                tracker.camera.translation[2]});
      }
    }
  }

  out->frames = done;
  if (done > 0) out->detectionRate = static_cast<double>(detected) / static_cast<double>(done);
  out->cornerMedian = quantile(corner, 0.5);
  out->cornerP95 = quantile(corner, 0.95);
  out->rotMedian = quantile(rot, 0.5);
  out->transMedian = quantile(trans, 0.5);
  out->overlayMedian = quantile(overlay, 0.5);
  if (sc.still) {
    out->jitterRot = spread(rotVectors);
    out->jitterTrans = spread(translations);
  }
  // The first frame also makes the buffers and the labeller.
  if (render.size() > 1) {
    render.erase(render.begin());
    detect.erase(detect.begin());
    track.erase(track.begin());
  }
  out->msRender = mean(render);
  out->msDetect = mean(detect);
  out->msTrack = mean(track);
  return true;
}

std::string number(double v, int decimals, const char* empty) {
  if (!std::isfinite(v)) return empty;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void printTable(const std::vector<std::pair<Run, Result>>& rows) {
  std::printf(
      "| scenario | frames | detected | corner px median | corner px p95 | rot err deg | trans err %% | "
      "focal err %% | overlay px | jitter rot deg | jitter trans | ms render | ms detect | ms track |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& [run, r] : rows) {
    std::printf("| %s | %ld | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", run.name().c_str(),
                r.frames, number(r.detectionRate, 3, "-").c_str(), number(r.cornerMedian, 3, "-").c_str(),
                number(r.cornerP95, 2, "-").c_str(), number(r.rotMedian, 3, "-").c_str(),
                number(r.transMedian, 2, "-").c_str(), number(r.focal, 2, "-").c_str(),
                number(r.overlayMedian, 2, "-").c_str(),
                number(r.jitterRot, 4, "-").c_str(), number(r.jitterTrans, 4, "-").c_str(),
                number(r.msRender, 2, "-").c_str(), number(r.msDetect, 2, "-").c_str(),
                number(r.msTrack, 3, "-").c_str());
  }
}

void printCsv(const std::vector<std::pair<Run, Result>>& rows) {
  std::printf(
      "scenario,frames,detection_rate,corner_err_median_px,corner_err_p95_px,rot_err_median_deg,"
      "trans_err_median_pct,focal_err_pct,overlay_err_px,jitter_rot_deg,jitter_trans,ms_per_frame\n");
  for (const auto& [run, r] : rows) {
    std::printf("%s,%ld,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", run.name().c_str(), r.frames,
                number(r.detectionRate, 4, "").c_str(), number(r.cornerMedian, 3, "").c_str(),
                number(r.cornerP95, 3, "").c_str(), number(r.rotMedian, 4, "").c_str(),
                number(r.transMedian, 3, "").c_str(), number(r.focal, 3, "").c_str(),
                number(r.overlayMedian, 3, "").c_str(), number(r.jitterRot, 5, "").c_str(),
                number(r.jitterTrans, 5, "").c_str(), number(r.msDetect + r.msTrack, 3, "").c_str());
  }
}

enum class Verdict { Found, Coarse, Wrong, Missed };

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Found: return "found";
    case Verdict::Coarse: return "coarse";
    case Verdict::Wrong: return "wrong";
    case Verdict::Missed: return "missed";
  }
  return "?";
}

// One frame of a still pose through the default detection view; *worst is
// the largest distance of an identified point from its true place.
bool runGridPose(const std::string& text, Verdict* verdict, double* worst, std::string* error) {
  capture::SyntheticOptions options;
  if (!capture::parseSyntheticOptions(text, &options, error)) return false;
  capture::SyntheticCamera camera(options);
  std::vector<unsigned char> picture(camera.frameBytes());
  capture::GroundTruth truth;
  *worst = NAN;
  *verdict = Verdict::Missed;
  MarkerDetector detector;
  if (!camera.render(0, picture.data(), picture.size(), &truth) || !detector.prepare(options.width, options.height)) {
    *error = "no frame";
    return false;
  }
  detector.detect(picture.data(), options.width, options.height);
  const capture::GroundTruth* gt = &truth;
  if (!detector.search.havePair) return true;
  double w = 0;
  for (int i = 0; i < 8; ++i) {
    w = std::max(w, std::hypot(detector.points.points[i].x - gt->points[i][0],
                               detector.points.points[i].y - gt->points[i][1]));
  }
  *worst = w;
  *verdict = w <= kGridFound ? Verdict::Found : w <= kGridWrong ? Verdict::Coarse : Verdict::Wrong;
  return true;
}

int runGrid(bool csv) {
  long counts[4] = {0, 0, 0, 0};
  long poses = 0;
  if (csv) {
    std::printf("distance,tilt_deg,yaw_deg,verdict,worst_point_px\n");
  } else {
    std::printf("| distance | tilt deg | yaw deg | verdict | worst point px |\n|---:|---:|---:|---|---:|\n");
  }
  for (int distance : kGridDistances) {
    for (int tilt = 0; tilt <= kGridTiltMax; tilt += kGridTiltStep) {
      for (int yaw = 0; yaw <= kGridYawMax; yaw += kGridYawStep) {
        char text[128];
        std::snprintf(text, sizeof text, "motion=static,distance=%d,tilt=%d,yaw=%d", distance, tilt, yaw);
        Verdict v;
        double worst;
        std::string error;
        if (!runGridPose(text, &v, &worst, &error)) {
          std::fprintf(stderr, "track-eval: grid pose %s: %s\n", text, error.c_str());
          return 1;
        }
        ++counts[static_cast<int>(v)];
        ++poses;
        if (csv) {
          std::printf("%d,%d,%d,%s,%s\n", distance, tilt, yaw, verdictName(v), number(worst, 2, "").c_str());
        } else {
          std::printf("| %d | %d | %d | %s | %s |\n", distance, tilt, yaw, verdictName(v),
                      number(worst, 2, "-").c_str());
        }
      }
    }
  }
  const auto pct = [&](long n) { return 100.0 * static_cast<double>(n) / static_cast<double>(poses); };
  std::printf("grid: %ld poses, found within %g px %ld (%.1f %%), coarse %ld, wrong %ld, missed %ld (%.1f %%)\n",
              poses, kGridFound, counts[0], pct(counts[0]), counts[1], counts[2], counts[3], pct(counts[3]));
  return 0;
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: track-eval [--csv] [--scenario NAME]...\n"
               "Runs the synthetic camera through the viewer's detection view and tracking\n"
               "chain without a window and prints, per scenario, the detection rate, the\n"
               "corner, rotation, translation, focal-length and overlay errors against the\n"
               "ground truth, the jitter of a still marker and the time per frame by stage.\n"
               "Each scenario runs in four modes: as the viewer starts by default, with\n"
               "--subpixel, with the true focal length given (--focal), and with both;\n"
               "their rows are named NAME, NAME+subpixel, NAME+focal, NAME+subpixel+focal.\n"
               "Scenarios through a lens (lens-...) also run NAME+camera and\n"
               "NAME+subpixel+camera, with the synthetic camera's lens given (--camera).\n"
               "\n"
               "  --csv            comma-separated values instead of the table\n"
               "  --scenario NAME  run only NAME in its four modes, or one row's name for\n"
               "                   that mode alone (repeatable); 'grid' runs the still-pose\n"
               "                   grid as well (336 poses, one line each and a summary;\n"
               "                   not run by default); scenarios:\n");
  for (const Scenario& s : kScenarios) std::fprintf(to, "                     %-18s %s\n", s.name, s.options);
  std::fprintf(to, "  --help           show this help and exit\n");
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "track-eval: %s\nTry 'track-eval --help' for the list of options.\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool csv = false;
  bool grid = false;
  std::vector<Run> chosen;
  const auto add = [&](const Run& run) {
    for (const Run& r : chosen) {
      if (r.scenario == run.scenario && r.mode == run.mode) return;
    }
    chosen.push_back(run);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      usage(stdout);
      return 0;
    }
    if (arg == "--csv") {
      csv = true;
    } else if (arg == "--scenario" || arg.rfind("--scenario=", 0) == 0) {
      std::string name;
      if (arg == "--scenario") {
        if (i + 1 >= argc) return usageError("option '--scenario' needs a value");
        name = argv[++i];
      } else {
        name = arg.substr(std::strlen("--scenario="));
      }
      bool found = false;
      if (name == "grid") {
        grid = true;
        found = true;
      }
      for (const Scenario& s : kScenarios) {
        for (const Mode& m : kModes) {
          const Run run{&s, &m};
          if (m.cameraFile && !s.lens) continue;
          if (name == s.name || name == run.name()) {
            add(run);
            found = true;
          }
        }
      }
      if (!found) return usageError("unknown scenario '" + name + "'");
    } else {
      return usageError((arg.rfind("--", 0) == 0 ? "unknown option '" : "unexpected argument '") + arg + "'");
    }
  }
  if (grid && chosen.empty()) return runGrid(csv);
  if (chosen.empty()) {
    for (const Scenario& s : kScenarios) {
      for (const Mode& m : kModes) {
        if (!m.cameraFile || s.lens) add(Run{&s, &m});
      }
    }
  }

  std::vector<std::pair<Run, Result>> rows;
  for (const Run& run : chosen) {
    Result r;
    std::string error;
    if (!runScenario(run, &r, &error)) {
      std::fprintf(stderr, "track-eval: %s: %s\n", run.name().c_str(), error.c_str());
      return 1;
    }
    rows.emplace_back(run, r);
  }
  if (csv) {
    printCsv(rows);
  } else {
    printTable(rows);
  }
  return grid ? runGrid(csv) : 0;
}
