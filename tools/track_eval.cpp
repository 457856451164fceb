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
// The scenarios of scripted events (cut, tremor, swing-stop, far-faceon,
// covered-corner, covered-orbit) add measures of their own, in columns
// after those above that the other scenarios leave empty. Their window is
// the frames from the motion's start to 30 frames (kEventAfter) after its
// arrival at the pose it then holds (synthetic_camera.h's syntheticEvent),
// or, for the others, the frames from kSettle on; frames without a usable
// pose are left out of it. The probes are overlay_err's three points.
//   event overlay   overlay_err over the window: median, 95th percentile,
//                   largest (px)
//   moving overlay  swing-stop: mean overlay_err over the frames of the
//                   sweep (before the arrival), px
//   lag             frames by which the drawn overlay trails the picture:
//                   of the probe whose true place moves most over the
//                   window, its drawn and its true place along the main
//                   direction of the true path (in the picture, as the user
//                   sees it: a rotation's own track would count a turn the
//                   estimate takes as a sideways shift as not followed, and
//                   for a small marker the two look alike). tremor: the
//                   phase lag of the fitted 5 Hz sinusoid, within half a
//                   period; swing-stop: the shift (up to a constant) that
//                   best lays the true track on the drawn one over the
//                   sweep and the 10 frames after it, within 10 frames
//                   (pose_error.h's sinusoidLag and shiftLagFrames)
//   tremor gain     tremor: that drawn oscillation's amplitude over the
//                   true one's (1 follows it whole, 0 smooths it away)
//   overshoot       cut, swing-stop: over the window's frames from the
//                   arrival on, the furthest any probe is drawn past its
//                   true place along the direction that place moved in on
//                   the last step into the arrival (px; 0 when none passes)
//   settle          cut, swing-stop: frames after the arrival until
//                   overlay_err stays below kSettleLimit (1 px) to the end
//                   of the run (a frame without a pose counts as above);
//                   "never" when the last frame is not below it
//   rot step        far-faceon: the angle between the tracked rotations of
//                   consecutive frames from kSettle on, largest (degrees)
//                   and how many exceed kStepLimit (3 degrees), beside the
//                   truth's largest step (0 for a still marker)
//   tracked         covered-corner and covered-orbit: the share of all
//                   frames with a usable pose
//   worst point     covered-corner and covered-orbit: the largest distance
//                   of an identified point from its true place over every
//                   frame with a pair found (px), the point the default
//                   chain's pose left out as an outlier not counted
//
// Every scenario runs in several modes, each its own row: as the viewer
// starts by default (the scenario's name: the default chain, sub-pixel
// points, a frame whose refinement is refused keeping its whole-pixel ones)
// and "+focal" (the synthetic camera's true focal length given as known);
// then the original chain (--tracking design): "+design" (whole-pixel
// points), "+design+subpixel" (points refined from the picture; a frame
// whose refinement is refused counts as not detected and its corners are not
// measured), "+design+focal" and "+design+subpixel+focal". Scenarios through
// a lens also run "+camera", "+design+camera" and "+design+subpixel+camera":
// the synthetic camera's own lens given as the camera file (--camera). Their
// corner errors compare the points found in the picture as captured with the
// truth's, both distorted.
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

// The measures of scripted events a scenario adds (the header's list).
enum : unsigned {
  kEventMeasures = 1,    // event overlay, overshoot and settle around the motion's arrival
  kSweepMeasures = 2,    // moving overlay and the shift lag over the sweep
  kTremorMeasures = 4,   // the sinusoid's lag and gain
  kStepMeasures = 8,     // rotation steps
  kCoverMeasures = 16,   // tracked share and worst point
};

constexpr long kEventAfter = 30;     // frames of the event window after the arrival
constexpr long kSweepLagAfter = 10;  // frames after the arrival in the sweep's lag
constexpr double kSweepMaxLag = 10;  // frames
constexpr double kSettleLimit = 1.0;  // pixels
constexpr double kStepLimit = 3.0;    // degrees

struct Scenario {
  const char* name;
  const char* options;  // synthetic camera options
  long frames;
  bool still;
  bool lens = false;  // runs the +camera modes too
  unsigned measures = 0;
};

// A typical webcam lens: barrel distortion and the principal point 12 pixels
// off the frame's centre both ways (the file's cy counts from the top).
#define ARV_WEBCAM_LENS "k1=-0.3,k2=0.1,cx=332,cy=227.5"

struct Mode {
  const char* suffix;  // appended to the scenario's name
  bool design;         // the original chain (--tracking design)
  bool subpixel;
  bool knownFocal;
  bool cameraFile;  // the synthetic camera's lens given as --camera (lens scenarios only)
};

const Mode kModes[] = {
    {"", false, true, false, false},
    {"+focal", false, true, true, false},
    {"+camera", false, true, false, true},
    {"+design", true, false, false, false},
    {"+design+subpixel", true, true, false, false},
    {"+design+focal", true, false, true, false},
    {"+design+subpixel+focal", true, true, true, false},
    {"+design+camera", true, false, false, true},
    {"+design+subpixel+camera", true, true, false, true},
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
    // Small, far and steep: the sheet's white margin beyond the marker's
    // outer sides only some 7 pixels wide, and the same near the frame's
    // corner.
    {"far-steep", "motion=static,distance=150,tilt=60,yaw=30", kSettle + kJitterFrames + 20, true},
    {"far-steep-corner", "motion=static,distance=160,tilt=60,yaw=45,pan=15", kSettle + kJitterFrames + 20, true},

    // Through the webcam lens: a still marker, one near the frame's left
    // edge, a close one whose sides the lens bends most, and the orbit.
    {"lens-60-tilt35", "motion=static,distance=60,tilt=35," ARV_WEBCAM_LENS, kSettle + kJitterFrames + 20, true,
     true},
    {"lens-edge", "motion=static,distance=80,tilt=30,pan=13," ARV_WEBCAM_LENS, kSettle + kJitterFrames + 20, true,
     true},
    {"lens-close-45", "motion=static,distance=45,tilt=30," ARV_WEBCAM_LENS, kSettle + kJitterFrames + 20, true,
     true},
    {"lens-orbit", "motion=orbit," ARV_WEBCAM_LENS, 300, false, true},

    // Scripted events: the marker jumping 13 units sideways at frame 60, a
    // 5 Hz hand tremor of 0.5 degrees, a 40-degree swing in half a second
    // that stops dead at frame 45, a small marker seen square on (where
    // the pose may flip between its two readings; with a webcam's sensor
    // noise, without which every frame would be the same), and a finger
    // over the near right corner (outer corner 1) of a still view and of
    // the orbit.
    {"cut", "motion=cut,distance=80,tilt=20", 120, false, false, kEventMeasures},
    {"tremor", "motion=tremor,distance=80,tilt=30", 150, false, false, kTremorMeasures},
    {"swing-stop", "motion=swing,distance=70,tilt=30", 120, false, false, kEventMeasures | kSweepMeasures},
    {"far-faceon", "motion=static,distance=160,tilt=0,noise=2", 150, true, false, kStepMeasures},
    {"covered-corner", "motion=static,distance=60,tilt=35,cover=1", kSettle + kJitterFrames + 20, true, false,
     kCoverMeasures},
    {"covered-orbit", "motion=orbit,cover=1", 300, false, false, kCoverMeasures},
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
  // The scripted events' measures; NaN where not measured.
  double eventMedian = NAN, eventP95 = NAN, eventMax = NAN;
  double movingMean = NAN, lag = NAN, gain = NAN;
  double overshoot = NAN, settle = NAN;  // settle: frames, INFINITY for never
  double stepMax = NAN, stepsOver = NAN, truthStepMax = NAN;
  double trackedShare = NAN, worstPoint = NAN;
};

using evaluation::quantile;

// What the event measures need of one frame.
struct FrameRecord {
  bool found = false, usable = false;
  double worstPoint = NAN;  // with found
  double overlay = NAN;     // with usable
  evaluation::OverlayProbes probes;  // with usable
  std::array<double, 9> rotation{};  // tracked, with usable
  std::array<double, 9> truthRotation{};
};

void eventMeasures(const Scenario& sc, const capture::SyntheticOptions& options,
                   const std::vector<FrameRecord>& frames, const std::vector<evaluation::OverlayProbes>& truthProbes,
                   Result* out);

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
  setDefaultChainDetection(&detector.params, !run.mode->design);
  MarkerTracker tracker;
  tracker.params.design = run.mode->design;
  tracker.params.frameRate = options.fps;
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

  std::vector<FrameRecord> records;
  std::vector<evaluation::OverlayProbes> truthProbes;  // the truth drawn by itself, for the probes' true places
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
    double px[8], py[8];
    detector.trackedPoints(px, py);
    if (detector.found()) usable = tracker.step(px, py, width, height);
    const auto trackEnd = Clock::now();

    render.push_back(std::chrono::duration<double, std::milli>(detectStart - renderStart).count());
    detect.push_back(std::chrono::duration<double, std::milli>(detectEnd - detectStart).count());
    track.push_back(std::chrono::duration<double, std::milli>(trackEnd - trackStart).count());

    const capture::GroundTruth* gt = &truth;
    if (found) ++detected;
    if (found) {
      for (int i = 0; i < 8; ++i) corner.push_back(std::hypot(px[i] - gt->points[i][0], py[i] - gt->points[i][1]));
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
    if (sc.measures != 0) {
      FrameRecord rec;
      rec.found = found;
      if (found) {
        double w = 0;
        for (int i = 0; i < 8; ++i) {
          // The point the default chain's pose left out is reported as an
          // outlier, not as where the corner is.
          if (i == tracker.outlier) continue;
          w = std::max(w, std::hypot(px[i] - gt->points[i][0], py[i] - gt->points[i][1]));
        }
        rec.worstPoint = w;
      }
      const Lens* shownLens = tracker.haveCameraFile ? &tracker.lens : nullptr;
      rec.usable = usable;
      if (usable) {
        rec.overlay = evaluation::overlayErrorPixels(tracker.camera, *gt, shownLens, width, height);
        rec.probes = evaluation::overlayProbes(tracker.camera, *gt, shownLens, width, height);
        std::copy(tracker.camera.rotation, tracker.camera.rotation + 9, rec.rotation.begin());
      }
      std::copy(gt->r, gt->r + 9, rec.truthRotation.begin());
      records.push_back(rec);
      truthProbes.push_back(
          evaluation::overlayProbes(evaluation::truthCamera(*gt), *gt, shownLens, width, height));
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
  if (sc.measures != 0) eventMeasures(sc, options, records, truthProbes, out);
  return true;
}

void eventMeasures(const Scenario& sc, const capture::SyntheticOptions& options,
                   const std::vector<FrameRecord>& frames, const std::vector<evaluation::OverlayProbes>& truthProbes,
                   Result* out) {
  const long n = static_cast<long>(frames.size());
  capture::SyntheticEvent event;
  const bool scripted = capture::syntheticEvent(options, &event) && event.arrival >= 1;
  const bool eventWindow = (sc.measures & (kEventMeasures | kSweepMeasures)) != 0 && scripted;
  const long from = eventWindow ? event.moveFrom : kSettle;
  const long to = eventWindow ? std::min(n, event.arrival + kEventAfter) : n;

  std::vector<double> window;
  for (long k = std::max(0L, from); k < to; ++k) {
    if (frames[static_cast<std::size_t>(k)].usable) window.push_back(frames[static_cast<std::size_t>(k)].overlay);
  }
  out->eventMedian = quantile(window, 0.5);
  out->eventP95 = quantile(window, 0.95);
  out->eventMax = window.empty() ? NAN : *std::max_element(window.begin(), window.end());

  if ((sc.measures & kEventMeasures) != 0 && eventWindow && event.arrival < n) {
    // Overshoot: each probe against the step of its true place into the arrival.
    const std::size_t a = static_cast<std::size_t>(event.arrival);
    double most = NAN;
    for (int p = 0; p < 3; ++p) {
      if (!truthProbes[a - 1].valid[p] || !truthProbes[a].valid[p]) continue;
      std::vector<std::array<double, 2>> drawn;
      for (long k = event.arrival; k < to; ++k) {
        const FrameRecord& f = frames[static_cast<std::size_t>(k)];
        if (f.usable && !f.probes.behind && f.probes.valid[p]) {
          drawn.push_back({f.probes.drawn[p][0], f.probes.drawn[p][1]});
        }
      }
      const double o = evaluation::overshootPixels(truthProbes[a - 1].shown[p], truthProbes[a].shown[p], drawn);
      if (std::isfinite(o) && !(o <= most)) most = o;
    }
    out->overshoot = most;
    std::vector<double> after;
    for (long k = event.arrival; k < n; ++k) {
      const FrameRecord& f = frames[static_cast<std::size_t>(k)];
      after.push_back(f.usable ? f.overlay : NAN);
    }
    const long settle = evaluation::settleFrames(after, kSettleLimit);
    out->settle = settle < 0 ? INFINITY : static_cast<double>(settle);
  }

  // The image track of the probe that moves most over the window: its true
  // and drawn places along the principal direction of its true path there.
  const auto probeTracks = [&](std::vector<double>* truth, std::vector<double>* tracked) {
    int best = -1;
    double bestSpread = -1, bestMean[2] = {0, 0}, bestAxis[2] = {1, 0};
    for (int p = 0; p < 3; ++p) {
      double m[2] = {0, 0}, c[3] = {0, 0, 0};
      long count = 0;
      for (long k = std::max(0L, from); k < to; ++k) {
        const evaluation::OverlayProbes& t = truthProbes[static_cast<std::size_t>(k)];
        if (!t.valid[p]) continue;
        m[0] += t.shown[p][0];
        m[1] += t.shown[p][1];
        ++count;
      }
      if (count < 2) continue;
      m[0] /= static_cast<double>(count);
      m[1] /= static_cast<double>(count);
      for (long k = std::max(0L, from); k < to; ++k) {
        const evaluation::OverlayProbes& t = truthProbes[static_cast<std::size_t>(k)];
        if (!t.valid[p]) continue;
        const double dx = t.shown[p][0] - m[0], dy = t.shown[p][1] - m[1];
        c[0] += dx * dx;
        c[1] += dx * dy;
        c[2] += dy * dy;
      }
      // The larger eigenvalue of [[c0 c1] [c1 c2]] and its eigenvector.
      const double half = (c[0] - c[2]) / 2, root = std::hypot(half, c[1]);
      const double spread = (c[0] + c[2]) / 2 + root;
      if (spread <= bestSpread) continue;
      best = p;
      bestSpread = spread;
      bestMean[0] = m[0];
      bestMean[1] = m[1];
      const double angle = std::atan2(c[1], half) / 2;
      bestAxis[0] = std::cos(angle);
      bestAxis[1] = std::sin(angle);
    }
    for (long k = 0; k < n; ++k) {
      const FrameRecord& f = frames[static_cast<std::size_t>(k)];
      const evaluation::OverlayProbes& t = truthProbes[static_cast<std::size_t>(k)];
      const auto along = [&](const double* q) {
        return (q[0] - bestMean[0]) * bestAxis[0] + (q[1] - bestMean[1]) * bestAxis[1];
      };
      const bool shown = best >= 0 && t.valid[best];
      const bool drawn = shown && f.usable && !f.probes.behind && f.probes.valid[best];
      truth->push_back(shown ? along(t.shown[best]) : NAN);
      tracked->push_back(drawn ? along(f.probes.drawn[best]) : NAN);
    }
  };

  if ((sc.measures & kSweepMeasures) != 0 && eventWindow) {
    std::vector<double> moving;
    for (long k = event.moveFrom; k < std::min(n, event.arrival); ++k) {
      const FrameRecord& f = frames[static_cast<std::size_t>(k)];
      if (f.usable) moving.push_back(f.overlay);
    }
    out->movingMean = mean(moving);
    std::vector<double> truth, tracked;
    probeTracks(&truth, &tracked);
    out->lag = evaluation::shiftLagFrames(truth, tracked, event.moveFrom, std::min(n, event.arrival + kSweepLagAfter),
                                          kSweepMaxLag);
  }

  if ((sc.measures & kTremorMeasures) != 0 && event.periodFrames > 0) {
    std::vector<double> truth, tracked;
    probeTracks(&truth, &tracked);
    for (long k = 0; k < std::min(n, kSettle); ++k) {
      truth[static_cast<std::size_t>(k)] = tracked[static_cast<std::size_t>(k)] = NAN;
    }
    evaluation::sinusoidLag(truth, tracked, event.periodFrames, &out->lag, &out->gain);
  }

  if ((sc.measures & kStepMeasures) != 0) {
    std::vector<std::array<double, 9>> tracked, truth;
    for (long k = kSettle; k < n; ++k) {
      const FrameRecord& f = frames[static_cast<std::size_t>(k)];
      std::array<double, 9> none{};
      none[0] = NAN;
      tracked.push_back(f.usable ? f.rotation : none);
      truth.push_back(f.truthRotation);
    }
    const evaluation::RotationSteps steps = evaluation::rotationSteps(tracked, kStepLimit);
    out->stepMax = steps.largest;
    out->stepsOver = steps.steps > 0 ? static_cast<double>(steps.over) : NAN;
    out->truthStepMax = evaluation::rotationSteps(truth, kStepLimit).largest;
  }

  if ((sc.measures & kCoverMeasures) != 0 && n > 0) {
    long tracked = 0;
    double worst = NAN;
    for (const FrameRecord& f : frames) {
      if (f.usable) ++tracked;
      if (f.found && !(f.worstPoint <= worst)) worst = f.worstPoint;
    }
    out->trackedShare = static_cast<double>(tracked) / static_cast<double>(n);
    out->worstPoint = worst;
  }
}

std::string number(double v, int decimals, const char* empty) {
  if (!std::isfinite(v)) return empty;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The event measures' cells: NaN is `empty`, an infinite value `infinite`.
std::string measure(double v, int decimals, const char* empty, const char* infinite = "inf") {
  if (std::isinf(v)) return infinite;
  return number(v, decimals, empty);
}

std::string eventCells(const Result& r, const char* separator, const char* empty, bool csv) {
  const std::string cells[] = {
      measure(r.eventMedian, csv ? 3 : 2, empty),
      measure(r.eventP95, csv ? 3 : 2, empty),
      measure(r.eventMax, csv ? 3 : 2, empty),
      measure(r.movingMean, csv ? 3 : 2, empty),
      measure(r.lag, 2, empty),
      measure(r.gain, 3, empty),
      measure(r.overshoot, csv ? 3 : 2, empty),
      measure(r.settle, 0, empty, "never"),
      measure(r.stepMax, csv ? 3 : 2, empty),
      measure(r.stepsOver, 0, empty),
      measure(r.truthStepMax, csv ? 3 : 2, empty),
      measure(r.trackedShare, csv ? 4 : 3, empty),
      measure(r.worstPoint, csv ? 3 : 2, empty),
  };
  std::string line;
  for (const std::string& c : cells) line += separator + c;
  return line;
}

void printTable(const std::vector<std::pair<Run, Result>>& rows) {
  std::printf(
      "| scenario | frames | detected | corner px median | corner px p95 | rot err deg | trans err %% | "
      "focal err %% | overlay px | jitter rot deg | jitter trans | ms render | ms detect | ms track | "
      "event overlay px median | event overlay px p95 | event overlay px max | moving overlay px | lag frames | "
      "tremor gain | overshoot px | settle frames | rot step max deg | rot steps > 3 deg | truth rot step max deg | "
      "tracked | worst point px |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
              "---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& [run, r] : rows) {
    std::printf("| %s | %ld | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |%s |\n", run.name().c_str(),
                r.frames, number(r.detectionRate, 3, "-").c_str(), number(r.cornerMedian, 3, "-").c_str(),
                number(r.cornerP95, 2, "-").c_str(), number(r.rotMedian, 3, "-").c_str(),
                number(r.transMedian, 2, "-").c_str(), number(r.focal, 2, "-").c_str(),
                number(r.overlayMedian, 2, "-").c_str(),
                number(r.jitterRot, 4, "-").c_str(), number(r.jitterTrans, 4, "-").c_str(),
                number(r.msRender, 2, "-").c_str(), number(r.msDetect, 2, "-").c_str(),
                number(r.msTrack, 3, "-").c_str(), eventCells(r, " | ", "-", false).c_str() + 2);
  }
}

void printCsv(const std::vector<std::pair<Run, Result>>& rows) {
  std::printf(
      "scenario,frames,detection_rate,corner_err_median_px,corner_err_p95_px,rot_err_median_deg,"
      "trans_err_median_pct,focal_err_pct,overlay_err_px,jitter_rot_deg,jitter_trans,ms_per_frame,"
      "event_overlay_median_px,event_overlay_p95_px,event_overlay_max_px,moving_overlay_mean_px,lag_frames,"
      "tremor_gain,overshoot_px,settle_frames,rot_step_max_deg,rot_steps_over_3deg,truth_rot_step_max_deg,"
      "tracked_share,worst_point_px\n");
  for (const auto& [run, r] : rows) {
    std::printf("%s,%ld,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s%s\n", run.name().c_str(), r.frames,
                number(r.detectionRate, 4, "").c_str(), number(r.cornerMedian, 3, "").c_str(),
                number(r.cornerP95, 3, "").c_str(), number(r.rotMedian, 4, "").c_str(),
                number(r.transMedian, 3, "").c_str(), number(r.focal, 3, "").c_str(),
                number(r.overlayMedian, 3, "").c_str(), number(r.jitterRot, 5, "").c_str(),
                number(r.jitterTrans, 5, "").c_str(), number(r.msDetect + r.msTrack, 3, "").c_str(),
                eventCells(r, ",", "", true).c_str());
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

// Single views for the focal length: every grid pose tilted 20 degrees or
// more, with sensor noise 2, one frame each through the default chain; per
// pose the focal length's error and whether the chain calls it settled, then
// the median and largest error over all of them and over the settled ones.
int runFocalViews(bool csv) {
  std::vector<double> all, settled;
  long poses = 0;
  if (csv) {
    std::printf("distance,tilt_deg,yaw_deg,focal_err_pct,settled\n");
  } else {
    std::printf("| distance | tilt deg | yaw deg | focal err %% | settled |\n|---:|---:|---:|---:|---|\n");
  }
  for (int distance : kGridDistances) {
    for (int tilt = 20; tilt <= kGridTiltMax; tilt += kGridTiltStep) {
      for (int yaw = 0; yaw <= kGridYawMax; yaw += kGridYawStep) {
        char text[128];
        std::snprintf(text, sizeof text, "motion=static,distance=%d,tilt=%d,yaw=%d,noise=2", distance, tilt, yaw);
        capture::SyntheticOptions options;
        std::string error;
        if (!capture::parseSyntheticOptions(text, &options, &error)) {
          std::fprintf(stderr, "track-eval: focal view %s: %s\n", text, error.c_str());
          return 1;
        }
        capture::SyntheticCamera camera(options);
        std::vector<unsigned char> picture(camera.frameBytes());
        capture::GroundTruth truth;
        MarkerDetector detector;
        detector.params.refine = true;
        setDefaultChainDetection(&detector.params, true);
        MarkerTracker tracker;
        ++poses;
        double err = NAN;
        bool isSettled = false;
        if (camera.render(0, picture.data(), picture.size(), &truth) &&
            detector.prepare(options.width, options.height) &&
            detector.detect(picture.data(), options.width, options.height) &&
            tracker.step(detector.refinedPoints.x, detector.refinedPoints.y, options.width, options.height)) {
          err = evaluation::focalErrorPercent(tracker.camera.focalLength, truth.f);
          isSettled = tracker.calibrated;
          all.push_back(err);
          if (isSettled) settled.push_back(err);
        }
        if (csv) {
          std::printf("%d,%d,%d,%s,%d\n", distance, tilt, yaw, number(err, 3, "").c_str(), isSettled ? 1 : 0);
        } else {
          std::printf("| %d | %d | %d | %s | %s |\n", distance, tilt, yaw, number(err, 3, "-").c_str(),
                      isSettled ? "yes" : "no");
        }
      }
    }
  }
  const auto largest = [](const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); };
  std::printf("focal views: %ld poses, %zu tracked: median %s %%, largest %s %%; %zu settled: median %s %%, largest %s %%\n",
              poses, all.size(), number(quantile(all, 0.5), 3, "-").c_str(), number(largest(all), 3, "-").c_str(),
              settled.size(), number(quantile(settled, 0.5), 3, "-").c_str(), number(largest(settled), 3, "-").c_str());
  return 0;
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: track-eval [--csv] [--scenario NAME]...\n"
               "Runs the synthetic camera through the viewer's detection view and tracking\n"
               "chain without a window and prints, per scenario, the detection rate, the\n"
               "corner, rotation, translation, focal-length and overlay errors against the\n"
               "ground truth, the jitter of a still marker and the time per frame by stage.\n"
               "Each scenario runs in several modes: as the viewer starts by default (NAME)\n"
               "and with the true focal length given (NAME+focal); then the original chain\n"
               "(--tracking design): NAME+design, NAME+design+subpixel, NAME+design+focal\n"
               "and NAME+design+subpixel+focal. Scenarios through a lens (lens-...) also run\n"
               "NAME+camera, NAME+design+camera and NAME+design+subpixel+camera, with the\n"
               "synthetic camera's lens given (--camera).\n"
               "The scenarios of scripted events (cut, tremor, swing-stop, far-faceon,\n"
               "covered-corner, covered-orbit) also measure the overlay error around the\n"
               "event, the overlay's lag, overshoot and settling, the rotation's steps\n"
               "between frames, and the share of frames tracked, in further columns.\n"
               "\n"
               "  --csv            comma-separated values instead of the table\n"
               "  --scenario NAME  run only NAME in all its modes, or one row's name for\n"
               "                   that mode alone (repeatable); 'grid' runs the still-pose\n"
               "                   grid as well (336 poses, one line each and a summary;\n"
               "                   not run by default); 'focal-views' the single views of\n"
               "                   the grid tilted 20 degrees or more, with noise 2, for the\n"
               "                   default chain's focal length (not run by default);\n"
               "                   scenarios:\n");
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
  bool focalViews = false;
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
      if (name == "focal-views") {
        focalViews = true;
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
  if ((grid || focalViews) && chosen.empty()) {
    if (grid && runGrid(csv) != 0) return 1;
    return focalViews ? runFocalViews(csv) : 0;
  }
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
  if (grid && runGrid(csv) != 0) return 1;
  return focalViews ? runFocalViews(csv) : 0;
}
