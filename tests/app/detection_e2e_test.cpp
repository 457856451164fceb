// The arviewer binary with detection on: the track log a user asks for, and
// its failure. Needs an X display (ctest runs under xvfb-run).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace {

using viewer_test::haveDisplay;

// Runs the viewer under the test run's sanitizer settings, leak checking included, and
// returns its exit status, or -1 when it did not exit normally.
int runViewer(const std::string& args, std::string* output) {
  // The output is appended, so text already in the caller's string is kept.
  viewer_test::ViewerRun run = viewer_test::runBinary(ARVIEWER_PATH, args);
  *output += run.output;
  return run.status;
}

// A line with n commas gives n + 1 fields, empty ones included, so a field's index always matches
// its column in the header.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') out.emplace_back();
    else out.back().push_back(c);
  }
  return out;
}

TEST(DetectionEndToEnd, TrackLogHoldsTheMarkerPointsNextToTheTruth) {
  if (!haveDisplay()) GTEST_SKIP() << "no X display";
  const test_support::ScratchDir scratch("arviewer-detect");
  ASSERT_FALSE(scratch.path().empty());
  const std::string csv = scratch.file("track.csv");
  std::string output;
  ASSERT_EQ(runViewer("--source synthetic:motion=static,distance=70,tilt=30 --detect --frames 6 --track-log '" +
                          csv + "'",
                      &output),
            0)
      << output;

  std::ifstream in(csv);
  std::string header;
  ASSERT_TRUE(std::getline(in, header));
  // Builds the names in nested order: p0x, p0y up to p7y, then gt0x up to gt7y. With frame and
  // found that makes 2 + 16 + 16 = 34 columns.
  std::string expected = "frame,found";
  for (const char* prefix : {"p", "gt"})
    for (int i = 0; i < 8; ++i)
      for (const char* axis : {"x", "y"}) expected += std::string(",") + prefix + std::to_string(i) + axis;
  EXPECT_EQ(header.substr(0, expected.size()), expected) << "later groups may follow";
  // The prefix must end at a column boundary; otherwise a longer name that merely starts with gt7y
  // would pass.
  EXPECT_TRUE(header.size() == expected.size() || header[expected.size()] == ',') << header;

  std::string line;
  long rows = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> v = fields(line);
    // The highest index read below is 19 + 2 * 7 = 33, so a shorter row has to stop the test here.
    ASSERT_GE(v.size(), 34u) << line;
    EXPECT_EQ(v[0], std::to_string(rows)) << line;
    EXPECT_EQ(v[1], "1") << "the marker is in view from the first frame: " << line;
    // Points are parsed only in rows that found the marker, because std::stod throws on a field
    // without a number.
    for (int i = 0; i < 8 && v[1] == "1"; ++i) {
      // Found points start at column 2 and true ones at 18, so point 3 compares columns 8 and 9
      // with 24 and 25. Offsets of 1.2 and 1.6 px give a distance of 2.0, right at the limit.
      const double dx = std::stod(v[2 + 2 * i]) - std::stod(v[18 + 2 * i]);
      const double dy = std::stod(v[3 + 2 * i]) - std::stod(v[19 + 2 * i]);
      EXPECT_LE(std::hypot(dx, dy), 2.0) << "point " << i << ": " << line;
    }
    ++rows;
  }
  // Without this count, a log holding only the header would pass, since the loop would check
  // nothing.
  EXPECT_EQ(rows, 6);
}

TEST(DetectionEndToEnd, TrackLogThatCannotBeCreatedEndsTheRunWithStatus1) {
  if (!haveDisplay()) GTEST_SKIP() << "no X display";
  std::string output;
  // The directory does not exist, so the log cannot be created; the message must carry the option,
  // the path and the system's reason.
  EXPECT_EQ(runViewer("--source synthetic --frames 3 --track-log /nonexistent-arv-dir/t.csv", &output), 1);
  EXPECT_NE(output.find("arviewer: --track-log: cannot create '/nonexistent-arv-dir/t.csv': No such file or "
                        "directory"),
            std::string::npos)
      << output;
}

}  // namespace
