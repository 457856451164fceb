// The track log's lines, its file and its failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/output/track_log.h"
#include "tests/scratch_dir.h"

namespace viewer {
namespace {

// Holds the track log to its exact text, first as strings and then as a file. TrackLogColumns
// decides which column groups exist, and the same value has to shape both the header and the rows
// for them to line up. The append functions add to the string they are given, while TrackLog goes
// through open, write and close, with failures told by the return value and an error text. The
// header constants carry no newline, so the tests can join them.
const char kHeader[] = "frame,found,p0x,p0y,p1x,p1y,p2x,p2y,p3x,p3y,p4x,p4y,p5x,p5y,p6x,p6y,p7x,p7y";
// Begins with a comma because it is joined straight onto kHeader.
const char kTruthHeader[] =
    ",gt0x,gt0y,gt1x,gt1y,gt2x,gt2y,gt3x,gt3y,gt4x,gt4y,gt5x,gt5y,gt6x,gt6y,gt7x,gt7y";

// Every point has its own x and y, so swapped points or swapped coordinates change the line.
TrackLogRow foundRow() {
  TrackLogRow row;
  row.frame = 12;
  row.found = true;
  for (int i = 0; i < 8; ++i) row.points[i] = {100 + i, -i};
  return row;
}

TEST(TrackLog, HeaderNamesTheColumnGroupsInOrder) {
  std::string plain, truth;
  appendTrackLogHeader(TrackLogColumns{}, &plain);
  TrackLogColumns withTruth;
  withTruth.groundTruth = true;
  appendTrackLogHeader(withTruth, &truth);
  EXPECT_EQ(plain, std::string(kHeader) + "\n");
  EXPECT_EQ(truth, std::string(kHeader) + kTruthHeader + "\n");
}

TEST(TrackLog, Rows) {
  TrackLogRow withTruth = foundRow();
  withTruth.hasTruth = true;
  for (int i = 0; i < 8; ++i) {
    withTruth.truth[i][0] = 0.5 + i;
    withTruth.truth[i][1] = -1.0 / 3.0;
  }
  TrackLogRow notFound;
  notFound.frame = 0;
  // A leftover point in a row that is not found; it must not reach the log.
  notFound.points[0] = {-1, 0};
  const std::string points = ",100,0,101,-1,102,-2,103,-3,104,-4,105,-5,106,-6,107,-7";
  // Eight points of two fields each give 16 commas, which keeps later columns in place.
  const std::string noPoints = ",,,,,,,,,,,,,,,,";
  struct Row {
    const char* name;
    bool truthColumns;
    TrackLogRow row;
    std::string line;
  };
  const Row rows[] = {
      {"Found", false, foundRow(), "12,1" + points + "\n"},
      {"NotFoundLeavesThePointsEmpty", false, notFound, "0,0" + noPoints + "\n"},
      {"TruthToThreeDecimals", true, withTruth,
       "12,1" + points +
           ",0.500,-0.333,1.500,-0.333,2.500,-0.333,3.500,-0.333,4.500,-0.333,5.500,-0.333,6.500,-0.333,"
           "7.500,-0.333\n"},
      {"FrameWithoutTruthLeavesItEmpty", true, notFound, "0,0" + noPoints + noPoints + "\n"},
  };
  for (const Row& r : rows) {
    TrackLogColumns columns;
    columns.groundTruth = r.truthColumns;
    std::string line;
    appendTrackLogRow(columns, r.row, &line);
    EXPECT_EQ(line, r.line) << r.name;
  }
}

TEST(TrackLog, RefinedPointsAreWrittenWithDecimals) {
  TrackLogRow row = foundRow();
  row.refined = true;
  for (int i = 0; i < 8; ++i) {
    row.refinedPoints[i][0] = 100.25 + i;
    // Steps of 0.0625 are exact in binary, so some values lie halfway between two three-decimal
    // numbers and go to the even digit: 3.0625 is written 3.062, 3.1875 is written 3.188.
    row.refinedPoints[i][1] = 3 + 0.0625 * i;
  }
  std::string line;
  appendTrackLogRow(TrackLogColumns{}, row, &line);
  EXPECT_EQ(line,
            "12,1,100.250,3.000,101.250,3.062,102.250,3.125,103.250,3.188,104.250,3.250,105.250,3.312,"
            "106.250,3.375,107.250,3.438\n");
  // Not found: empty as ever.
  row.found = false;
  // Without this the new row would follow the old one in the string. The row is still marked
  // refined, so found alone empties the fields.
  line.clear();
  appendTrackLogRow(TrackLogColumns{}, row, &line);
  EXPECT_EQ(line, "12,0" + std::string(16, ',') + "\n");
}

TEST(TrackLog, FileHoldsTheHeaderAndOneLinePerRow) {
  const test_support::ScratchDir scratch("arv-track-log");
  ASSERT_FALSE(scratch.path().empty());
  const std::string path = scratch.file("log.csv");
  std::string error;
  auto log = TrackLog::open(path, TrackLogColumns{}, &error);
  ASSERT_NE(log, nullptr) << error;
  EXPECT_TRUE(log->write(foundRow()));
  TrackLogRow second = foundRow();
  second.frame = 13;
  EXPECT_TRUE(log->write(second));
  EXPECT_TRUE(log->close(&error)) << error;
  // The file is read after this call, so the comparison below also shows that the refused row left
  // nothing behind.
  EXPECT_FALSE(log->write(second)) << "closed";

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string points = ",100,0,101,-1,102,-2,103,-3,104,-4,105,-5,106,-6,107,-7\n";
  EXPECT_EQ(text.str(), std::string(kHeader) + "\n12,1" + points + "13,1" + points);
}

TEST(TrackLog, FailuresAreReported) {
  std::string error;
  EXPECT_EQ(TrackLog::open("/nonexistent-arv-dir/log.csv", TrackLogColumns{}, &error), nullptr);
  EXPECT_EQ(error, "cannot create '/nonexistent-arv-dir/log.csv': No such file or directory");

  // A device that refuses every byte: the buffered rows fail when flushed.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto log = TrackLog::open("/dev/full", TrackLogColumns{}, &error);
  // Opening the device succeeds; only writing to it fails.
  ASSERT_NE(log, nullptr) << error;
  // A row is 60 bytes, so up to 60000 are offered. Whether a write fails early or all are accepted
  // depends on buffering, so the loop takes both and the verdict is left to close.
  for (int i = 0; i < 1000 && log->write(foundRow()); ++i) {
  }
  EXPECT_FALSE(log->close(&error));
  EXPECT_EQ(error, "cannot write '/dev/full': No space left on device");
  // Emptied so that the text checked below can only come from the second close.
  error.clear();
  EXPECT_FALSE(log->close(&error)) << "the answer stays";
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace viewer
