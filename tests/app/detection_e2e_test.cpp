// The arviewer binary with detection on: the track log a user asks for, and
// its failure (these need an X display; ctest runs under xvfb-run); the log
// on standard output, alone there and row by row through a pipe (headless).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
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
  std::string expected = "frame,found";
  for (const char* prefix : {"p", "gt"})
    for (int i = 0; i < 8; ++i)
      for (const char* axis : {"x", "y"}) expected += std::string(",") + prefix + std::to_string(i) + axis;
  EXPECT_EQ(header.substr(0, expected.size()), expected) << "later groups may follow";
  EXPECT_TRUE(header.size() == expected.size() || header[expected.size()] == ',') << header;

  std::string line;
  long rows = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> v = fields(line);
    ASSERT_GE(v.size(), 34u) << line;
    EXPECT_EQ(v[0], std::to_string(rows)) << line;
    EXPECT_EQ(v[1], "1") << "the marker is in view from the first frame: " << line;
    for (int i = 0; i < 8 && v[1] == "1"; ++i) {
      const double dx = std::stod(v[2 + 2 * i]) - std::stod(v[18 + 2 * i]);
      const double dy = std::stod(v[3 + 2 * i]) - std::stod(v[19 + 2 * i]);
      EXPECT_LE(std::hypot(dx, dy), 2.0) << "point " << i << ": " << line;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 6);
}

TEST(DetectionEndToEnd, TrackLogThatCannotBeCreatedEndsTheRunWithStatus1) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  std::string output;
  EXPECT_EQ(runViewer("--source synthetic --frames 3 --track-log /nonexistent-arv-dir/t.csv", &output), 1);
  EXPECT_NE(output.find("arviewer: --track-log: the folder '/nonexistent-arv-dir' does not exist; make it first "
                        "or write elsewhere"),
            std::string::npos)
      << output;
}

// The lines of `text`, each without its "\n"; a last line without one is
// kept too.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Standard output carries what was asked for and nothing else: the status
// lines (the source's description among them) once went there too, into the
// middle of a log written to /dev/stdout.
TEST(DetectionEndToEnd, TrackLogOnStandardOutputIsTheCsvAlone) {
  const viewer_test::SplitRun run =
      viewer_test::runBinarySplit(ARVIEWER_PATH, "--headless --source synthetic --frames 5 --track-log /dev/stdout");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("synthetic camera 640x480"), std::string::npos) << "the source's description:\n" << run.err;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  const std::vector<std::string> log = lines(run.out);
  ASSERT_EQ(log.size(), 6u) << "a header and 5 rows:\n" << run.out;
  EXPECT_EQ(log[0].rfind("frame,found,", 0), 0u) << log[0];
  const size_t columns = fields(log[0]).size();
  for (size_t i = 1; i < log.size(); ++i) {
    const std::vector<std::string> v = fields(log[i]);
    EXPECT_EQ(v.size(), columns) << log[i];
    EXPECT_EQ(v[0], std::to_string(i - 1)) << log[i];
  }
}

// A reader at the other end of a pipe (a script following the run) has each
// row as its frame is done: once the log sat in a 4 KiB buffer, and a short
// log came out only at the end of the run.
TEST(DetectionEndToEnd, TrackLogThroughAPipeArrivesWhileTheRunGoesOn) {
  constexpr int kFrames = 3;  // the whole log well under 4 KiB
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string frames = std::to_string(kFrames);
  // One frame a second: the run goes on for seconds after its first row.
  const char* argv[] = {ARVIEWER_PATH,    "--headless", "--source",     "synthetic:fps=1",
                        "--frames",       frames.c_str(), "--track-log", "/dev/stdout", nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, ARVIEWER_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  ASSERT_EQ(spawned, 0);

  std::string got;
  char buffer[4096];
  const auto count = [&] { return std::count(got.begin(), got.end(), '\n'); };
  while (count() < 2) {  // the header and the first row
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  const pid_t waited = waitpid(pid, &status, WNOHANG);
  EXPECT_EQ(waited, 0) << "the first row came only as the run ended";
  EXPECT_LT(count(), kFrames + 1) << "the whole log came at once:\n" << got;

  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (waited == 0) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  EXPECT_EQ(count(), kFrames + 1) << got;
}

}  // namespace
