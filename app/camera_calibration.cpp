/*
 * Gathers marker views frame by frame, solves the lens from them and writes it to a file.
 * CameraCalibrationRun carries all the state between calls: calibrationTakeFrame adds views and
 * refreshes the coverage, and calibrationUpdate solves over them at intervals and counts how often
 * successive solutions agree. calibrationFinish does not reuse the latest solution but solves
 * again from all the views kept, so it also works when calibrationUpdate was never called. The
 * panel lines only read the run.
 */
#include "app/camera_calibration.h"

#include <cmath>
#include <cstdio>

#include "app/frame/viewer_state.h"
#include "imageproc/marker_refine.h"
#include "platform/output_file.h"
#include "tracking/calibration_file.h"

namespace viewer {

bool calibrationTakeFrame(CameraCalibrationRun& run, const ViewerState& state) {
  // Counts rejected frames too; calibrationFinish quotes this number when it cannot calibrate.
  ++run.framesSeen;
  if (!state.detector.refinedThisFrame || state.frame.data == nullptr) return false;
  const int w = state.frame.width, h = state.frame.height;
  // The size follows the current frame until a view is kept, then stays fixed, because the solver
  // takes one width and height for all views.
  if (run.views.empty()) {
    run.width = w;
    run.height = h;
  }
  if (w != run.width || h != run.height || static_cast<int>(run.views.size()) >= CameraCalibrationRun::kMaxViews)
    return false;
  RefinedMarkerPoints refined;
  MarkerEdgeSamples samples;
  if (!refineMarkerPoints(GreyImage{state.frame.data, w, h, 3}, state.detector.points, &refined, nullptr, &samples)) return false;
  CalibrationView view;
  for (int i = 0; i < 8; ++i) {
    view.x[i] = refined.x[i];
    view.y[i] = refined.y[i];
  }
  // Flattens the eight per-side lists into one array, with side[] remembering the origin: if side
  // 0 has 10 samples, the first of side 1 lands at index 10. When kCalibrationMaxSamples is
  // reached, the later sides lose their samples.
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < samples.count[s] && view.samples < kCalibrationMaxSamples; ++k) {
      view.sx[view.samples] = samples.x[s][k];
      view.sy[view.samples] = samples.y[s][k];
      view.side[view.samples] = static_cast<unsigned char>(s);
      ++view.samples;
    }
  // Must come before the push_back, or the view would be compared with itself.
  if (calibration_view_repeats(view, run.views.data(), static_cast<int>(run.views.size()), w, h)) return false;
  run.views.push_back(view);
  run.coverage = calibration_coverage(run.views.data(), static_cast<int>(run.views.size()), w, h);
  // Sized and zeroed before the call below, which gets only a bare pointer to write through.
  run.coverageCells.assign(static_cast<std::size_t>(kCalibrationCoverageCols) * kCalibrationCoverageRows, 0);
  calibration_coverage_cells(run.views.data(), static_cast<int>(run.views.size()), w, h, run.coverageCells.data());
  return true;
}

// True can come only from a call that has just solved; calls between solutions return false even
// if the fit was already steady.
bool calibrationUpdate(CameraCalibrationRun& run) {
  const int n = static_cast<int>(run.views.size());
  if (n < kCalibrationMinViews || n - run.viewsAtLatest < CameraCalibrationRun::kSolveEvery) return false;
  // Set before the attempt, so a failed one also waits for kSolveEvery more views: after a try at
  // 12 views the next is at 15.
  run.viewsAtLatest = n;
  LensCalibration next;
  std::string reason;
  if (lens_calibrate(run.views.data(), n, run.width, run.height, &next, &reason) != kLensCalibrated) {
    run.reason = reason;
    // A failure breaks the row of agreeing solutions but leaves latest and solved alone, so the
    // panel keeps showing the last good RMS.
    run.agreeing = 0;
    return false;
  }
  run.reason.clear();
  // The first solution has nothing to be compared with, so agreeing stays 0.
  if (run.solved) {
    const Lens& a = run.latest.lens;
    const Lens& b = next.lens;
    // Focal lengths are compared relative to the new solution, so at fx = 1000 a change of up to 3
    // px agrees; the principal point and k1 have absolute limits.
    const bool agree = std::fabs(a.fx - b.fx) <= 0.003 * b.fx && std::fabs(a.fy - b.fy) <= 0.003 * b.fy &&
                       std::hypot(a.cx - b.cx, a.cy - b.cy) <= 1.5 &&
                       std::fabs(a.k[kLensK1] - b.k[kLensK1]) <= 0.01;
    run.agreeing = agree ? run.agreeing + 1 : 0;
  }
  run.latest = next;
  run.solved = true;
  // agreeing counts comparisons, not solutions: three solutions in a row make two agreements,
  // hence the - 1.
  return run.agreeing >= CameraCalibrationRun::kStableSolves - 1 && n >= CameraCalibrationRun::kStableViews &&
         run.coverage >= CameraCalibrationRun::kStableCoverage;
}

int calibrationFinish(CameraCalibrationRun& run) {
  const int n = static_cast<int>(run.views.size());
  LensCalibration result;
  std::string reason;
  if (lens_calibrate(run.views.data(), n, run.width, run.height, &result, &reason) != kLensCalibrated) {
    std::fprintf(stderr, "arviewer: --calibrate-camera: cannot calibrate from %d frames: %s; %s not written\n",
                 run.framesSeen, reason.c_str(), run.path.c_str());
    return 1;
  }
  std::string error;
  CalibrationFileFormat format;
  // The format follows from the file name and is settled before anything is written.
  if (!calibration_file_format(run.path, &format)) {
    std::fprintf(stderr, "arviewer: --calibrate-camera: %s: not a .yaml, .yml or .xml file name\n", run.path.c_str());
    return 1;
  }
  // Written beside OUT and renamed when whole: a run that fails here leaves
  // an earlier file whole.
  if (!output_file::writeWholeFile(run.path, calibration_file_text(result.lens, result.rms, result.views, format),
                                   run.overwrite ? output_file::Existing::kReplace : output_file::Existing::kRefuse,
                                   &error)) {
    std::fprintf(stderr, "arviewer: --calibrate-camera: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "arviewer: camera calibrated from %d views (RMS reprojection error %.3f px); written to %s\n",
               result.views, result.rms, run.path.c_str());
  return 0;
}

std::vector<std::string> calibrationPanelLines(const CameraCalibrationRun& run) {
  char line[96];
  std::vector<std::string> lines;
  std::snprintf(line, sizeof line, "Calibrating: %d views", static_cast<int>(run.views.size()));
  lines.push_back(line);
  std::snprintf(line, sizeof line, "Frame covered: %d%% (%d%% to end)", calibration_percent(run.coverage),
                calibration_percent(CameraCalibrationRun::kStableCoverage));
  lines.push_back(line);
  if (run.solved)
    std::snprintf(line, sizeof line, "RMS: %.3f px", run.latest.rms);
  else
    std::snprintf(line, sizeof line, "RMS: -");
  lines.push_back(line);
  const int n = static_cast<int>(run.views.size());
  // Names one need at a time, views before coverage before steadiness: with 12 views kept it asks
  // for 3 more, whatever the coverage.
  if (n < CameraCalibrationRun::kStableViews)
    std::snprintf(line, sizeof line, "Needed: %d more views", CameraCalibrationRun::kStableViews - n);
  else if (run.coverage < CameraCalibrationRun::kStableCoverage)
    std::snprintf(line, sizeof line, "Needed: views on the yellow");
  else
    std::snprintf(line, sizeof line, "Needed: a steady fit, or Enter");
  lines.push_back(line);
  return lines;
}

}  // namespace viewer
