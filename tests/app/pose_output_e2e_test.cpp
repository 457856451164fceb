// The arviewer binary's pose outputs, headless on the synthetic camera: the
// track log's translations in millimetres for a given print size
// (--marker-size), and the live pose stream (--pose-stream) received on a
// UDP socket of the test, frame for frame as the track log has them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The synthetic camera at a known distance (marker units) and focal length;
// 35 degrees of tilt fix the focal length at once.
const double kDistance = 70;
const char kStill[] = "--headless --source synthetic:motion=static,distance=70,tilt=35 --focal 700 --subpixel";

std::vector<std::vector<std::string>> readCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) rows.push_back(viewer_test::csvFields(line));
  return rows;
}

size_t column(const std::vector<std::string>& header, const std::string& name) {
  const auto at = std::find(header.begin(), header.end(), name);
  return at == header.end() ? header.size() : static_cast<size_t>(at - header.begin());
}

double norm3(const std::vector<std::string>& row, size_t first) {
  double sum = 0;
  for (size_t i = first; i < first + 3; ++i) sum += std::pow(std::atof(row[i].c_str()), 2);
  return std::sqrt(sum);
}

// --marker-size MM: the same pictures give translations MM / 25 times the
// marker units; without it they are marker units as before.
TEST(PoseOutputEndToEnd, MarkerSizeGivesTranslationsInMillimetres) {
  const test_support::ScratchDir scratch("arviewer-poses");
  ASSERT_FALSE(scratch.path().empty());
  struct Row {
    const char* name;
    const char* option;
    double unitsPerMarkerUnit;  // the expected scale of every translation
  };
  const Row rows[] = {
      {"the design's print", " --marker-size 250", 10.0},
      {"a smaller print", " --marker-size 150", 6.0},
      {"a small print", " --marker-size=80", 3.2},
      {"a print measured in tenths", " --marker-size 212.5", 8.5},
      {"no size: marker units", "", 1.0},
  };
  for (const Row& r : rows) {
    const std::string csv = scratch.file("track.csv");
    const viewer_test::ViewerRun run = viewer_test::runBinary(
        ARVIEWER_PATH, std::string(kStill) + " --frames 12 --overwrite --track-log '" + csv + "'" + r.option);
    ASSERT_EQ(run.status, 0) << r.name << "\n" << run.output;
    const auto table = readCsv(csv);
    ASSERT_EQ(table.size(), 13u) << r.name;
    const auto& header = table[0];
    const struct {
      const char* logged;
      const char* truth;
    } groups[] = {{"t0", "gt_t0"}, {"sheet_t0", "gt_sheet_t0"}, {"cam_x", "gt_cam_x"}};
    for (const auto& g : groups) {
      const size_t logged = column(header, g.logged), truth = column(header, g.truth);
      ASSERT_LT(logged + 2, header.size()) << g.logged;
      ASSERT_LT(truth + 2, header.size()) << g.truth;
      int compared = 0;
      for (size_t i = 1; i < table.size(); ++i) {
        const auto& row = table[i];
        if (row.size() <= logged + 2 || row[logged].empty()) continue;
        const double expected = kDistance * r.unitsPerMarkerUnit;
        // The truth is exactly the camera's distance in the output's units;
        // the tracked camera within 0.5 % of it.
        EXPECT_NEAR(norm3(row, truth), expected, 1e-6 * expected) << r.name << ", " << g.truth << ", frame " << row[0];
        EXPECT_NEAR(norm3(row, logged), expected, 0.005 * expected)
            << r.name << ", " << g.logged << ", frame " << row[0];
        ++compared;
      }
      EXPECT_GE(compared, 10) << r.name << ": frames with a camera";
    }
    // Rotations and focal lengths do not change with the unit.
    const size_t f = column(header, "f");
    ASSERT_LT(f, header.size());
    EXPECT_EQ(table.back()[f], "700") << r.name;
  }
}

// A datagram socket on 127.0.0.1 with a port of the system's choosing.
int openReceiver(int* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// The value after "key": in a JSON line, up to the next ',' or '}' (or the
// whole bracketed array for an array).
std::string jsonField(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  const size_t start = at + tag.size();
  if (line[start] == '[') return line.substr(start, line.find(']', start) + 1 - start);
  return line.substr(start, line.find_first_of(",}", start) - start);
}

std::vector<double> jsonNumbers(const std::string& array) {
  std::vector<double> out;
  std::string item;
  for (char c : array) {
    if (c == '[') continue;
    if (c == ',' || c == ']') {
      out.push_back(std::atof(item.c_str()));
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  return out;
}

struct Stamped {
  std::string text;
  Clock::time_point at;
};

// Runs the viewer with its track log on standard output, reading that pipe
// and the socket side by side and stamping each log row and each datagram as
// it arrives.
int runReceiving(const std::string& args, int socketFd, std::vector<Stamped>* rows, std::vector<Stamped>* messages,
                 std::string* errors) {
  const test_support::ScratchDir scratch("arviewer-poses-err");
  const std::string err = scratch.file("stderr.txt");
  const std::string command = "'" + std::string(ARVIEWER_PATH) + "' " + args + " 2>'" + err + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  const int pipeFd = fileno(pipe);
  std::string partial;
  bool open = true;
  char buffer[65536];
  const auto drainSocket = [&] {
    for (;;) {
      const ssize_t n = recv(socketFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      messages->push_back({std::string(buffer, static_cast<size_t>(n)), Clock::now()});
    }
  };
  while (open) {
    pollfd fds[2] = {{pipeFd, POLLIN, 0}, {socketFd, POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0) break;
    if (fds[1].revents & POLLIN) drainSocket();
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(pipeFd, buffer, sizeof buffer);
      const Clock::time_point now = Clock::now();
      if (n <= 0) {
        open = false;
      } else {
        partial.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
          rows->push_back({partial.substr(0, end), now});
          partial.erase(0, end + 1);
        }
      }
    }
  }
  const int raw = pclose(pipe);
  drainSocket();
  std::ifstream in(err);
  errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Every processed frame's message reaches a listener on 127.0.0.1, in order,
// with the track log row's frame number, found flag and translation, soon
// after the row: the delay is measured and printed, and only checked to be
// under a few seconds (the goal is 1 ms; a loaded test machine is no bench).
TEST(PoseOutputEndToEnd, PoseStreamDeliversEveryFrameAsTheTrackLogHasIt) {
  int port = 0;
  const int fd = openReceiver(&port);
  ASSERT_GE(fd, 0) << "no UDP socket on 127.0.0.1";
  std::vector<Stamped> rows, messages;
  std::string errors;
  const int frames = 40;
  const int status = runReceiving(std::string(kStill) + " --frames " + std::to_string(frames) +
                                      " --marker-size 150 --track-log /dev/stdout --pose-stream udp://127.0.0.1:" +
                                      std::to_string(port),
                                  fd, &rows, &messages, &errors);
  close(fd);
  ASSERT_EQ(status, 0) << errors;
  ASSERT_EQ(rows.size(), static_cast<size_t>(frames) + 1) << "a header and every frame's row";
  ASSERT_EQ(messages.size(), static_cast<size_t>(frames)) << "one datagram per frame\n" << errors;

  const std::vector<std::string> header = viewer_test::csvFields(rows[0].text);
  const size_t t0 = column(header, "sheet_t0");
  ASSERT_LT(t0 + 2, header.size());
  std::vector<double> delays;
  for (int k = 0; k < frames; ++k) {
    const std::vector<std::string> row = viewer_test::csvFields(rows[k + 1].text);
    const std::string& m = messages[k].text;
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), '\n') << "one JSON line per datagram";
    EXPECT_EQ(jsonField(m, "frame"), row[0]) << m;
    EXPECT_EQ(jsonField(m, "found"), row[1] == "1" ? "true" : "false") << m;
    EXPECT_EQ(jsonField(m, "units"), "\"mm\"") << m;
    if (!row[t0].empty()) {
      EXPECT_EQ(jsonField(m, "settled"), "true") << m;
      const std::vector<double> t = jsonNumbers(jsonField(m, "t"));
      ASSERT_EQ(t.size(), 3u) << m;
      for (int i = 0; i < 3; ++i) {
        const double logged = std::atof(row[t0 + i].c_str());
        EXPECT_NEAR(t[i], logged, 1e-6 * std::max(1.0, std::fabs(logged))) << "frame " << k << " t" << i;
      }
      EXPECT_EQ(jsonNumbers(jsonField(m, "q")).size(), 4u) << m;
      EXPECT_EQ(jsonNumbers(jsonField(m, "R")).size(), 9u) << m;
      EXPECT_EQ(jsonField(m, "fx"), "700") << m;
      EXPECT_EQ(jsonField(m, "width"), "640") << m;
      EXPECT_EQ(jsonField(m, "height"), "480") << m;
    }
    delays.push_back(std::chrono::duration<double, std::milli>(messages[k].at - rows[k + 1].at).count());
  }
  std::vector<double> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  std::printf("pose stream after the log row: median %.3f ms, most %.3f ms (sanitized build, %d frames)\n",
              sorted[sorted.size() / 2], sorted.back(), frames);
  EXPECT_LT(sorted.back(), 3000.0) << "a message came seconds after its row";
}

// Nobody listening: the datagrams are refused (ECONNREFUSED), said once, and
// the run goes on to the end with its log complete.
TEST(PoseOutputEndToEnd, PoseStreamWithoutAListenerDoesNotEndTheRun) {
  int port = 0;
  const int fd = openReceiver(&port);
  ASSERT_GE(fd, 0);
  close(fd);  // the port is now closed: loopback answers each datagram with a refusal
  const test_support::ScratchDir scratch("arviewer-poses");
  const std::string csv = scratch.file("track.csv");
  const viewer_test::SplitRun run = viewer_test::runBinarySplit(
      ARVIEWER_PATH, std::string(kStill) + " --frames 20 --track-log '" + csv +
                         "' --pose-stream udp://localhost:" + std::to_string(port));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readCsv(csv).size(), 21u);
  const std::string said = "arviewer: --pose-stream: udp://localhost:" + std::to_string(port) + ": Connection refused";
  const size_t first = run.err.find(said);
  EXPECT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << "said once:\n" << run.err;
  EXPECT_EQ(run.out, "") << "nothing on standard output";
}

// '-': the same lines on standard output, one per frame, nothing else there.
TEST(PoseOutputEndToEnd, PoseStreamToStandardOutput) {
  const viewer_test::SplitRun run =
      viewer_test::runBinarySplit(ARVIEWER_PATH, std::string(kStill) + " --frames 6 --pose-stream -");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = run.out.find('\n', start)) != std::string::npos) {
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, run.out.size()) << "whole lines only";
  ASSERT_EQ(lines.size(), 6u) << run.out;
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].rfind("{\"frame\":" + std::to_string(k) + ",", 0), 0u) << lines[k];
    EXPECT_EQ(lines[k].back(), '}') << lines[k];
    EXPECT_EQ(jsonField(lines[k], "units"), "\"marker\"") << lines[k];
  }
}

}  // namespace
