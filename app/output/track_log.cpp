/*
 * Formats the track log as CSV text and writes it through an output file that takes its name only
 * on commit. The header and row builders append to a string and know nothing of files;
 * TrackLog::open() writes the header, write() formats one row into a reused buffer and flushes it,
 * and close() commits or discards. The columns chosen at opening steer both builders, which must
 * emit the same groups in the same order. errorNumber_ holds the first failure: it silences later
 * writes and decides at close() whether the file is kept.
 */
#include "app/output/track_log.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tracking/sheet_pose.h"

namespace viewer {
namespace {

void appendf(std::string* out, const char* format, long a) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, format, a);
  // snprintf returns the length the whole text would have had, so the count is capped at the 31
  // characters the buffer can hold; a negative return appends nothing.
  if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// Three decimals, rounded: 12.34567 is written as 12.346. The caller puts the comma.
void appendNumber(std::string* out, double v) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.3f", v);
  if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// ",<prefix>0x,<prefix>0y,...,<prefix>7x,<prefix>7y"
void appendPointNames(const char* prefix, std::string* out) {
  for (int i = 0; i < 8; ++i) {
    for (const char* axis : {"x", "y"}) {
      out->push_back(',');
      out->append(prefix);
      // One character is enough for the index because it stays below 10; the same holds for the
      // rotation and translation names further down.
      out->push_back(static_cast<char>('0' + i));
      out->append(axis);
    }
  }
}

// A field brings its own leading comma, so an empty one is just that comma: 3 fields give ",,,".
void appendEmpty(int fields, std::string* out) { out->append(static_cast<std::size_t>(fields), ','); }

// ",<prefix>f,<prefix>r0,...,<prefix>r8,<prefix>t0,<prefix>t1,<prefix>t2"
void appendPoseNames(const char* prefix, std::string* out) {
  out->push_back(',');
  out->append(prefix);
  out->push_back('f');
  for (int i = 0; i < 9; ++i) {
    out->push_back(',');
    out->append(prefix);
    out->push_back('r');
    out->push_back(static_cast<char>('0' + i));
  }
  for (int i = 0; i < 3; ++i) {
    out->push_back(',');
    out->append(prefix);
    out->push_back('t');
    out->push_back(static_cast<char>('0' + i));
  }
}

// 1 focal length + 9 rotation + 3 translation values. The count must match appendPoseNames() and
// appendPose(), or a row without a pose shifts the columns after it.
constexpr int kPoseFields = 13;
// 9 rotation + 3 translation + 3 camera centre values, to be kept in step with appendSheetNames()
// and appendSheet() in the same way.
constexpr int kSheetFields = 15;

// ",<prefix>sheet_r0,...,<prefix>sheet_r8,<prefix>sheet_t0,...,<prefix>cam_x,..."
void appendSheetNames(const char* prefix, std::string* out) {
  // A negative i means a name without a digit, as for cam_x.
  const auto add = [&](const char* name, int i) {
    out->push_back(',');
    out->append(prefix);
    out->append(name);
    if (i >= 0) out->push_back(static_cast<char>('0' + i));
  };
  for (int i = 0; i < 9; ++i) add("sheet_r", i);
  for (int i = 0; i < 3; ++i) add("sheet_t", i);
  for (const char* axis : {"cam_x", "cam_y", "cam_z"}) add(axis, -1);
}

// Ten significant digits: well below the smoothers' single precision.
void appendPose(double focal, const double* rotation, const double* translation, std::string* out) {
  // The longest value, such as ",-1.234567891e-100", takes 18 characters, so nothing is cut.
  char buffer[40];
  const auto add = [&](double v) {
    const int n = std::snprintf(buffer, sizeof buffer, ",%.10g", v);
    if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
  };
  add(focal);
  for (int i = 0; i < 9; ++i) add(rotation[i]);
  for (int i = 0; i < 3; ++i) add(translation[i]);
}

// The sheet's pose and the camera's centre in the sheet's frame, with the
// pose's ten significant digits.
void appendSheet(const double* rotation, const double* translation, std::string* out) {
  double r[9], t[3], c[3];
  sheet::sheetPose(rotation, translation, r, t, c);
  char buffer[40];
  const auto add = [&](double v) {
    const int n = std::snprintf(buffer, sizeof buffer, ",%.10g", v);
    if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
  };
  for (double v : r) add(v);
  for (double v : t) add(v);
  for (double v : c) add(v);
}

}  // namespace

// The order here must be that of appendTrackLogRow(). With the three flags set both give 95
// fields: 2 + 16 + 16 + 13 + 13 + 15 + 15 + 3 + 2.
void appendTrackLogHeader(const TrackLogColumns& columns, std::string* out) {
  out->append("frame,found");
  appendPointNames("p", out);
  if (columns.groundTruth) appendPointNames("gt", out);
  if (columns.pose) appendPoseNames("", out);
  if (columns.pose && columns.groundTruth) appendPoseNames("gt_", out);
  if (columns.pose) appendSheetNames("", out);
  if (columns.pose && columns.groundTruth) appendSheetNames("gt_", out);
  if (columns.pose) out->append(",fy,cx,cy");
  if (columns.settled) out->append(",settled,outlier");
  out->push_back('\n');
}

void appendTrackLogRow(const TrackLogColumns& columns, const TrackLogRow& row, std::string* out) {
  appendf(out, "%ld", row.frame);
  out->append(row.found ? ",1" : ",0");
  // Refined points replace the whole-pixel ones in the same 16 columns, so the header does not
  // depend on them. Without a marker both are ignored and the columns stay empty.
  if (row.found && row.refined) {
    for (const auto& p : row.refinedPoints) {
      out->push_back(',');
      appendNumber(out, p[0]);
      out->push_back(',');
      appendNumber(out, p[1]);
    }
  } else if (row.found) {
    for (const PixelPoint& p : row.points) {
      appendf(out, ",%ld", p.x);
      appendf(out, ",%ld", p.y);
    }
  } else {
    appendEmpty(16, out);
  }
  if (columns.groundTruth) {
    if (row.hasTruth) {
      for (const auto& p : row.truth) {
        out->push_back(',');
        appendNumber(out, p[0]);
        out->push_back(',');
        appendNumber(out, p[1]);
      }
    } else {
      appendEmpty(16, out);
    }
  }
  if (columns.pose) {
    if (row.hasPose) {
      appendPose(row.focal, row.rotation, row.translation, out);
    } else {
      appendEmpty(kPoseFields, out);
    }
    // The truth depends on hasTruth alone: a frame the tracker has no pose for still logs the true
    // camera beside empty pose columns.
    if (columns.groundTruth) {
      if (row.hasTruth) {
        appendPose(row.truthFocal, row.truthRotation, row.truthTranslation, out);
      } else {
        appendEmpty(kPoseFields, out);
      }
    }
    if (row.hasPose) {
      appendSheet(row.rotation, row.translation, out);
    } else {
      appendEmpty(kSheetFields, out);
    }
    if (columns.groundTruth) {
      if (row.hasTruth) {
        appendSheet(row.truthRotation, row.truthTranslation, out);
      } else {
        appendEmpty(kSheetFields, out);
      }
    }
    if (row.hasPose) {
      char buffer[96];
      const int n = std::snprintf(buffer, sizeof buffer, ",%.10g,%.10g,%.10g", row.focalY, row.principalX,
                                  row.principalY);
      if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
    } else {
      appendEmpty(3, out);
    }
  }
  if (columns.settled) {
    if (row.hasPose) {
      out->append(row.settled ? ",1" : ",0");
      if (row.outlier >= 0)
        appendf(out, ",%d", row.outlier);
      else
        out->push_back(',');
    } else {
      appendEmpty(2, out);
    }
  }
  out->push_back('\n');
}

std::unique_ptr<TrackLog> TrackLog::open(const std::string& path, const TrackLogColumns& columns,
                                         std::string* error, output_file::Existing existing) {
  std::unique_ptr<TrackLog> log(new TrackLog(path, columns));
  if (!log->out_.open(path, existing, error)) {
    // Marked closed before the object is destroyed, so that the destructor's close() neither
    // flushes a null file_, which would flush the program's other output streams, nor commits a
    // file that was not opened.
    log->closed_ = true;
    return nullptr;
  }
  log->file_ = log->out_.stream();
  std::string header;
  appendTrackLogHeader(columns, &header);
  if (std::fwrite(header.data(), 1, header.size(), log->file_) != header.size()) {
    // Saved first, because discarding the file may change errno.
    const int err = errno;
    log->out_.discard();
    log->closed_ = true;
    *error = "cannot write '" + path + "': " + std::strerror(err);
    return nullptr;
  }
  return log;
}

TrackLog::~TrackLog() {
  std::string ignored;
  // A log dropped without close() is still committed if its writes succeeded, but an error at this
  // point is lost. After an explicit close() this changes nothing.
  close(&ignored);
}

bool TrackLog::fail(int err) {
  // The first failure stays, as later ones may only follow from it. An errno of 0 is stored as -1,
  // since 0 here means no failure.
  if (errorNumber_ == 0) errorNumber_ = err != 0 ? err : -1;
  return false;
}

bool TrackLog::write(const TrackLogRow& row) {
  if (closed_ || errorNumber_ != 0) return false;
  line_.clear();
  appendTrackLogRow(columns_, row, &line_);
  // Cleared so that a short write that sets no errno is not blamed on an older error.
  errno = 0;
  if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) return fail(errno);
  // Each row leaves at once, so that a reader through a pipe (or a file
  // followed with tail -f) has every frame as it is processed.
  if (std::fflush(file_) != 0) return fail(errno);
  return true;
}

bool TrackLog::close(std::string* error) {
  if (!closed_) {
    // Set before the work, so that a second call skips to the stored result below and does not
    // commit or discard twice.
    closed_ = true;
    errno = 0;
    if (errorNumber_ == 0 && std::fflush(file_) != 0) fail(errno);
    file_ = nullptr;
    if (errorNumber_ != 0) {
      // An incomplete log is not kept: an earlier file of that name stays.
      out_.discard();
    } else if (!out_.commit(&closeError_)) {
      // A failed commit brings its own text in closeError_; -2 keeps it apart from errno values
      // and from the -1 of a short write.
      errorNumber_ = -2;
    }
  }
  if (errorNumber_ == 0) return true;
  if (errorNumber_ == -2) {
    *error = closeError_;
    return false;
  }
  *error = "cannot write '" + path_ + "': " +
           (errorNumber_ > 0 ? std::strerror(errorNumber_) : std::string("short write"));
  return false;
}

}  // namespace viewer
