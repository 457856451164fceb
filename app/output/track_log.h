// The track log (--track-log FILE.csv): one CSV line per processed frame.
//
// Columns, in this order, each group present when its flag in
// TrackLogColumns is set (the groups without a flag always):
//   frame                 0 for the first processed frame, then 1, 2, ...
//   found                 1 once a marker has been identified, else 0
//   p0x,p0y,...,p7x,p7y   the eight marker points (outer corners 0..3, inner
//                         corners 4..7), whole pixels in memory order (column,
//                         row; row 0 is the first row of the frame buffer, the
//                         bottom of the picture); empty while found is 0;
//                         with --subpixel the refined points, 3 decimals
//   gt0x,gt0y,...,gt7x,gt7y  (groundTruth) the synthetic camera's exact
//                         image points of the same numbers in the same
//                         coordinates, 3 decimals; empty for a frame without
//                         ground truth
//   f,r0,...,r8,t0,t1,t2  (pose) the tracking chain's camera after smoothing:
//                         focal length (pixels), rotation row-major,
//                         translation (marker units), with the axes of
//                         tracking/calibration.h (camera point = R [X Y 0]^T
//                         + T; image v along memory-order rows); 10
//                         significant digits; empty before the first
//                         calibration and while the camera is not usable
//   gt_f,gt_r0,...,gt_r8,gt_t0,gt_t1,gt_t2  (pose and groundTruth) the synthetic
//                         camera's true camera in the same axes and units;
//                         empty for a frame without ground truth
//   sheet_r0,...,sheet_r8,sheet_t0,sheet_t1,sheet_t2,cam_x,cam_y,cam_z  (pose)
//                         the same camera as the sheet's pose in the usual
//                         convention (tracking/sheet_pose.h: x_cam = R X + t,
//                         camera x right, y down, z forward; sheet X away from
//                         the hole, Z out of the printed face) and the
//                         camera's centre in the sheet's frame; empty as f..t2
//   gt_sheet_r0,...,gt_cam_z  (pose and groundTruth) the same for the truth
//   fy,cx,cy              (pose) the rest of the camera the projection is built
//                         from (f above is fx): the vertical focal length and
//                         the principal point, pixels in memory order like the
//                         points (a camera file's cy, counted from the top, is
//                         H - 1 - cy here); without --camera fy = f and
//                         (cx, cy) = (W/2, H/2) in whole pixels; empty as f
//   settled,outlier       (settled: the default chain) 1 once the focal
//                         length is settled or known, else 0 (the pose is
//                         logged, and drawn, from the first frame either
//                         way); the number of the point the frame's pose
//                         left out as not agreeing with the other seven (a
//                         covered corner), empty when none; empty as f
// Numbers are written in the C locale; lines end in "\n"; the first line is
// the header.
//
// A new column group is one flag in TrackLogColumns, its fields in
// TrackLogRow, and one block each in appendTrackLogHeader() and
// appendTrackLogRow() (track_log.cpp), in the order of the table above.
//
// Every row is flushed as it is written (the header with the first): a
// reader through a pipe (or /dev/stdout) has each frame's row while the run
// goes on. A regular file is written beside its name under a hidden name and
// renamed at close() (platform/output_file.h), so that a run that fails or
// is cut off leaves an earlier file of that name whole.
//
// Failures: open() answers null with the reason; once a write fails the log
// writes nothing more, write() answers false, and close() reports the
// failure and keeps nothing of a regular file (an earlier file stays).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "imageproc/blob_extractor.h"
#include "platform/output_file.h"

namespace viewer {

// Which optional column groups a log carries; fixed when it is opened.
struct TrackLogColumns {
  bool groundTruth = false;
  bool pose = false;
  bool settled = false;  // the default chain's settled and outlier columns
};

// What the viewer knows about one processed frame.
struct TrackLogRow {
  long frame = 0;
  bool found = false;
  PixelPoint points[8] = {};  // meaningful when found
  bool refined = false;         // write `refinedPoints` in place of `points`
  double refinedPoints[8][2] = {};  // (column, row) per point
  bool hasTruth = false;
  double truth[8][2] = {};  // (column, row) per point, meaningful when hasTruth
  bool hasPose = false;     // the chain has a usable calibrated camera
  double focal = 0;         // pixels, meaningful when hasPose
  double rotation[9] = {};  // row-major
  double translation[3] = {};
  double focalY = 0;        // fy, pixels, meaningful when hasPose
  double principalX = 0;    // cx, cy: memory-order pixels, meaningful when hasPose
  double principalY = 0;
  bool settled = false;     // the focal length is settled (or known)
  int outlier = -1;         // the point the pose left out, -1: none
  double truthFocal = 0;    // meaningful when hasTruth
  double truthRotation[9] = {};
  double truthTranslation[3] = {};
};

// The header line and one row line, each ending in "\n", appended to *out.
void appendTrackLogHeader(const TrackLogColumns& columns, std::string* out);
void appendTrackLogRow(const TrackLogColumns& columns, const TrackLogRow& row, std::string* out);

class TrackLog {
 public:
  // Starts the log for `path` (an existing file is replaced only with
  // kReplace, at close()) and writes the header. Null, with *error naming
  // the file and the reason, when it cannot be created or written.
  static std::unique_ptr<TrackLog> open(const std::string& path, const TrackLogColumns& columns,
                                        std::string* error,
                                        output_file::Existing existing = output_file::Existing::kReplace);
  ~TrackLog();
  TrackLog(const TrackLog&) = delete;
  TrackLog& operator=(const TrackLog&) = delete;

  const TrackLogColumns& columns() const { return columns_; }
  // A write has failed (close() says why).
  bool failed() const { return errorNumber_ != 0; }
  const std::string& path() const { return path_; }

  // Appends one row; false (and nothing more is written) once any write has
  // failed.
  bool write(const TrackLogRow& row);

  // Flushes and closes the file and gives it its name. False, with *error
  // set, when any write, the flush, the close or the rename failed. Later
  // calls return the same answer.
  bool close(std::string* error);

 private:
  TrackLog(std::string path, const TrackLogColumns& columns) : path_(std::move(path)), columns_(columns) {}
  bool fail(int err);

  output_file::OutputFile out_;
  std::FILE* file_ = nullptr;  // out_'s stream while open
  std::string closeError_;     // why the commit failed
  std::string path_;
  TrackLogColumns columns_;
  std::string line_;      // reused for each row
  int errorNumber_ = 0;   // errno of the first failure, -1 for a short write, -2 a failed commit
  bool closed_ = false;
};

}  // namespace viewer
