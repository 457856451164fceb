// The arviewer binary over recorded sessions: a lossless video made here from
// synthetic-camera frames, replayed frame-exact in windowed scripted runs and
// in the headless batch; recording what the viewer processes and replaying
// it bit for bit; the end of a file with and without loop; refusals. The
// windowed runs need an X display (ctest runs under xvfb-run).
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "platform/capture.h"
#include "platform/recorder.h"
#include "platform/synthetic_camera.h"
#include "tests/app/test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kFrames = 16;

// A folder of its own for the whole suite, removed at the end.
class RecordedSessions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/arv_sessions_XXXXXX";
    dir_ = new std::string(::mkdtemp(pattern));
    // The orbit seen by the synthetic camera, with some sensor noise.
    capture::SyntheticOptions options;
    options.noise = 2;
    capture::SyntheticCamera camera(options);
    frames_ = new std::vector<Bytes>();
    std::string error;
    auto video = capture::FrameRecorder::open(file("orbit.mkv"), &error);
    auto pictures = capture::FrameRecorder::open(file("orbit/"), &error);
    ASSERT_TRUE(video && pictures) << error;
    for (int k = 0; k < kFrames; ++k) {
      frames_->emplace_back(camera.frameBytes());
      camera.render(k, frames_->back().data(), frames_->back().size(), nullptr);
      ASSERT_TRUE(video->write(frames_->back().data(), 640, 480, 30, &error)) << error;
      ASSERT_TRUE(pictures->write(frames_->back().data(), 640, 480, 30, &error)) << error;
    }
    ASSERT_TRUE(video->close(&error) && pictures->close(&error)) << error;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete frames_;
  }

  static std::string file(const std::string& name) { return *dir_ + "/" + name; }

  static viewer_test::ViewerRun run(const std::string& args) { return viewer_test::runBinary(ARVIEWER_PATH, args); }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The frames of a recording, read back through the capture layer.
  static std::vector<Bytes> replay(const std::string& source) {
    capture::CaptureConfig config;
    config.source = source;
    config.frameExact = true;
    std::string error;
    auto device = capture::createCaptureDevice(config, &error);
    std::vector<Bytes> frames;
    EXPECT_NE(device, nullptr) << error;
    if (!device) return frames;
    device->connect(0);
    device->setLive(1);
    Bytes frame(640 * 480 * 3);
    unsigned char* planes[1] = {frame.data()};
    while (static_cast<int>(frames.size()) <= 2 * kFrames && device->grab(planes, -1, 0) == 1) frames.push_back(frame);
    return frames;
  }

  // The number of frames a recording replays, or -1 when it cannot be opened.
  static long countFrames(const std::string& source) {
    capture::CaptureConfig config;
    config.source = source;
    config.frameExact = true;
    std::string error;
    auto device = capture::createCaptureDevice(config, &error);
    if (!device) return -1;
    device->connect(0);
    device->setLive(1);
    int w = 0, h = 0;
    device->frameSize(&w, &h);
    Bytes frame(static_cast<size_t>(w) * h * 3);
    unsigned char* planes[1] = {frame.data()};
    long n = 0;
    while (device->grab(planes, -1, 0) == 1) ++n;
    return n;
  }

  // Starts the binary with `args` (one word each), its output into
  // `output`; its process id.
  static pid_t start(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> words = {ARVIEWER_PATH};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
      FILE* out = std::fopen(output.c_str(), "w");
      if (out != nullptr) {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
      }
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // The hidden file a run writes `path` into until its end
  // (".NAME.PID.part" beside it), or empty while there is none.
  static std::string partFileOf(const std::string& path) {
    const fs::path p(path);
    const std::string prefix = "." + p.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(p.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
        return entry.path().string();
    }
    return "";
  }

  // Waits until the run writing `path` has written at least `lines` lines
  // to it, at most `seconds`.
  static bool waitForLines(const std::string& path, size_t lines, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      const std::string part = partFileOf(path);
      if (!part.empty() && RecordedSessions::lines(read(part)).size() >= lines) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static std::string* dir_;
  static std::vector<Bytes>* frames_;
};

std::string* RecordedSessions::dir_ = nullptr;
std::vector<Bytes>* RecordedSessions::frames_ = nullptr;

TEST_F(RecordedSessions, HeadlessAndWindowedRunsOverTheSameFramesGiveTheSameTrackLog) {
  const viewer_test::ViewerRun batch =
      run("--headless --source video:" + file("orbit.mkv") + " --track-log " + file("batch.csv"));
  ASSERT_EQ(batch.status, 0) << batch.output;
  const std::string log = read(file("batch.csv"));
  const std::vector<std::string> rows = lines(log);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kFrames + 1)) << "a header and every frame of the file, once";
  EXPECT_EQ(rows[1].rfind("0,1,", 0), 0u) << "the marker is found on the first frame: " << rows[1];
  EXPECT_EQ(rows.back().rfind(std::to_string(kFrames - 1) + ",1,", 0), 0u) << rows.back();

  if (!viewer_test::haveDisplay()) GL_TEST_UNAVAILABLE("no X display for the windowed runs");
  // A windowed scripted run asking for more frames than the file holds ends
  // at its end, with status 0, having processed each frame once.
  const viewer_test::ViewerRun windowed =
      run("--source video:" + file("orbit.mkv") + " --frames 1000 --detect --track-log " + file("windowed.csv"));
  ASSERT_EQ(windowed.status, 0) << windowed.output;
  EXPECT_EQ(read(file("windowed.csv")), log);
  // The same frames as a PNG folder: frame k of the run is image k.
  const viewer_test::ViewerRun images = run("--source images:" + file("orbit") + " --frames " + std::to_string(kFrames) +
                                                " --detect --track-log " + file("images.csv"));
  ASSERT_EQ(images.status, 0) << images.output;
  EXPECT_EQ(read(file("images.csv")), log);
}

TEST_F(RecordedSessions, RecordingWhatTheViewerProcessesGivesTheFramesBackBitForBit) {
  const viewer_test::ViewerRun batch = run("--headless --source video:" + file("orbit.mkv") + " --record " +
                                           file("again.mkv"));
  ASSERT_EQ(batch.status, 0) << batch.output;
  const std::vector<Bytes> video = replay("video:" + file("again.mkv"));
  ASSERT_EQ(video.size(), frames_->size());
  for (int k = 0; k < kFrames; ++k) EXPECT_TRUE(video[k] == (*frames_)[k]) << "frame " << k;

  const viewer_test::ViewerRun folder = run("--headless --source video:" + file("orbit.mkv") + " --frames 5 --record " +
                                            file("again/"));
  ASSERT_EQ(folder.status, 0) << folder.output;
  EXPECT_TRUE(fs::exists(file("again/00000004.png")));
  EXPECT_FALSE(fs::exists(file("again/00000005.png")));
  const std::vector<Bytes> pictures = replay("images:" + file("again"));
  ASSERT_GE(pictures.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(pictures[k] == (*frames_)[k]) << "image " << k;
}

TEST_F(RecordedSessions, TheEndOfAFileEndsTheRunUnlessItLoops) {
  struct Row {
    const char* name;
    std::string args;
    size_t rows;
  } rows[] = {
      {"no loop, no frame limit", "--source video:" + file("orbit.mkv"), kFrames + 1},
      {"no loop, a limit beyond the end", "--source video:" + file("orbit.mkv") + ",loop=0 --frames 100", kFrames + 1},
      {"loop", "--source video:" + file("orbit.mkv") + ",loop=1 --frames 40", 41},
      {"a limit before the end", "--source video:" + file("orbit.mkv") + " --frames 3", 4},
  };
  for (const Row& row : rows) {
    const std::string csv = file("end.csv");
    const viewer_test::ViewerRun r = run("--headless " + row.args + " --overwrite --track-log " + csv);
    EXPECT_EQ(r.status, 0) << row.name << ": " << r.output;
    EXPECT_EQ(lines(read(csv)).size(), row.rows) << row.name;
  }
}

// Regressions: the headless batch ignored --subpixel and --focal, so its pose
// log was the default chain's while the windowed run's was refined; a slip
// copying --focal's value where --fov's belongs made it ignore --fov.
TEST_F(RecordedSessions, HeadlessRunTakesTheAccuracyOptions) {
  const double kPi = 3.14159265358979323846;
  struct Row {
    const char* name;
    const char* options;
    double focal;  // the logged focal length, pixels (the file's frames are 640 wide)
  } rows[] = {
      {"known focal length", "--subpixel --focal 700", 700.0},
      {"known field of view", "--subpixel --fov 60", 320.0 / std::tan(30.0 * kPi / 180.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string csv = file("accuracy.csv");
    const viewer_test::ViewerRun r = run("--headless --source video:" + file("orbit.mkv") + " --frames 4 " +
                                         row.options + " --overwrite --track-log " + csv);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> log = lines(read(csv));
    ASSERT_EQ(log.size(), 5u);
    // Frame 3: found, refined points written with decimals, the known focal length kept.
    std::vector<std::string> fields;
    std::istringstream in(log[4]);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    ASSERT_GT(fields.size(), 19u) << log[4];
    EXPECT_EQ(fields[1], "1") << log[4];
    EXPECT_NE(fields[2].find('.'), std::string::npos) << "refined x of point 0: " << log[4];
    const std::vector<std::string> header = [&] {
      std::vector<std::string> h;
      std::istringstream hin(log[0]);
      for (std::string f; std::getline(hin, f, ',');) h.push_back(f);
      return h;
    }();
    size_t focal = 0;
    while (focal < header.size() && header[focal] != "f") ++focal;
    ASSERT_LT(focal, fields.size()) << log[0];
    EXPECT_NEAR(std::stod(fields[focal]), row.focal, 1e-3) << log[4];
  }
}

TEST_F(RecordedSessions, WhatCannotRunIsRefusedBeforeAnyFrame) {
  std::ofstream(file("notes.mp4")) << "Not a film, only words.\n";
  struct Row {
    const char* name;
    std::string args;
    int status;
    std::string message;
  } rows[] = {
      {"missing video", "--headless --source video:" + file("missing.mp4"), 1,
       file("missing.mp4") + ": cannot be opened as a video (No such file or directory)"},
      {"text named .mp4", "--headless --source video:" + file("notes.mp4"), 1,
       file("notes.mp4") + ": cannot be opened as a video (Invalid data found when processing input)"},
      {"recording under a file", "--headless --source video:" + file("orbit.mkv") + " --record " + file("notes.mp4/x.mkv"),
       1, "--record: '" + file("notes.mp4") + "' is not a folder"},
      {"screenshot without a window", "--headless --screenshot " + file("x.png"), 2, "--headless"},
      {"a view without a window", "--headless --view one", 2, "--headless"},
  };
  for (const Row& row : rows) {
    const viewer_test::ViewerRun r = run(row.args + " --track-log " + file("refused.csv"));
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << row.name << ": " << r.output;
    EXPECT_EQ(lines(read(file("refused.csv"))).size() > 1, false) << row.name << ": no frame was processed";
  }
}

}  // namespace

namespace {

// Regression: --record onto the file being played emptied it (a 3.4 MB
// recording became one frame of 171 kB) and the run reported success.
TEST_F(RecordedSessions, WritingOntoTheSourceItselfIsRefusedAndLeavesItWhole) {
  const std::string original = read(file("orbit.mkv"));
  fs::create_directory(file("elsewhere"));
  fs::create_symlink(file("orbit.mkv"), file("elsewhere/link.mkv"));
  struct Row {
    const char* name;
    std::string args;
    std::string message;
  } rows[] = {
      {"the same name", "--source video:" + file("orbit.mkv") + " --record " + file("orbit.mkv"),
       "arviewer: --record: " + file("orbit.mkv") + " is the capture source itself; write to another file"},
      {"even with --overwrite", "--source video:" + file("orbit.mkv") + ",loop=1 --overwrite --record " + file("orbit.mkv"),
       "--record: " + file("orbit.mkv") + " is the capture source itself"},
      {"another name for it", "--source video:" + file("orbit.mkv") + " --overwrite --record " + file("elsewhere/../orbit.mkv"),
       "--record: " + file("elsewhere/../orbit.mkv") + " is the capture source itself"},
      {"a link to it", "--source video:" + file("elsewhere/link.mkv") + " --overwrite --record " + file("orbit.mkv"),
       "--record: " + file("orbit.mkv") + " is the capture source itself"},
      {"the track log", "--source video:" + file("orbit.mkv") + " --track-log " + file("orbit.mkv"),
       "arviewer: --track-log: " + file("orbit.mkv") + " is the capture source itself; write to another file"},
      {"the folder of images", "--source images:" + file("orbit") + " --record " + file("orbit/"),
       "--record: " + file("orbit/") + " is the capture source itself"},
  };
  for (const Row& row : rows) {
    const viewer_test::ViewerRun r = run("--headless --frames 3 " + row.args);
    EXPECT_EQ(r.status, 1) << row.name << ": " << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << row.name << ": " << r.output;
    EXPECT_TRUE(read(file("orbit.mkv")) == original) << row.name << ": the source is unchanged";
  }
  long images = 0;
  for (const auto& entry : fs::directory_iterator(file("orbit"))) images += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(images, kFrames) << "the folder holds its images only";
}

// Regression: --record emptied any file of that name at start.
TEST_F(RecordedSessions, AnExistingRecordingIsReplacedOnlyWithOverwrite) {
  std::ofstream(file("earlier.mkv")) << "an earlier session";
  const std::string args = "--headless --source video:" + file("orbit.mkv") + " --frames 4 --record " + file("earlier.mkv");
  const viewer_test::ViewerRun refused = run(args);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("arviewer: --record: " + file("earlier.mkv") +
                                " already exists; give --overwrite to replace it"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(read(file("earlier.mkv")), "an earlier session");

  const viewer_test::ViewerRun replaced = run(args + " --overwrite");
  ASSERT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(countFrames("video:" + file("earlier.mkv")), 4);
  for (const auto& entry : fs::directory_iterator(*dir_))
    EXPECT_NE(entry.path().filename().string().rfind(".earlier.mkv", 0), 0u) << "no hidden file is left behind";
}

// Regression: Ctrl-C or SIGTERM ended a run without closing anything: the
// track log's last line was cut off, and a windowed recording could not be
// opened at all.
TEST_F(RecordedSessions, AStopSignalClosesTheTrackLogAndTheRecording) {
  struct Row {
    const char* name;
    bool windowed;
    int signal;
    int status;
  } rows[] = {
      {"headless, Ctrl-C", false, SIGINT, 130},
      {"headless, SIGTERM", false, SIGTERM, 143},
      {"windowed, SIGTERM", true, SIGTERM, 143},
      // Regression: a closed terminal (SIGHUP) killed the run mid-write.
      {"headless, SIGHUP", false, SIGHUP, 129},
  };
  for (const Row& row : rows) {
    if (row.windowed && !viewer_test::haveDisplay()) GL_TEST_UNAVAILABLE("no X display for the windowed run");
    const std::string csv = file("stopped.csv"), mkv = file("stopped.mkv");
    fs::remove(csv);
    fs::remove(mkv);
    // A live source without an end: only the signal ends the run.
    std::vector<std::string> args = {"--source", "synthetic:size=320x240", "--track-log", csv, "--record", mkv};
    if (row.windowed) {
      args.push_back("--detect");
    } else {
      args.push_back("--headless");
    }
    const pid_t pid = start(args, file("stopped.out"));
    ASSERT_GT(pid, 0);
    const bool logging = waitForLines(csv, 6, 120);
    ::kill(pid, row.signal);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    const std::string output = read(file("stopped.out"));
    ASSERT_TRUE(logging) << row.name << ": no frames logged: " << output;
    ASSERT_TRUE(WIFEXITED(raw)) << row.name << ": ended by the signal itself: " << output;
    EXPECT_EQ(WEXITSTATUS(raw), row.status) << row.name << ": " << output;

    const std::string log = read(csv);
    ASSERT_FALSE(log.empty()) << row.name;
    EXPECT_EQ(log.back(), '\n') << row.name << ": the last line is whole";
    const std::vector<std::string> rowsLogged = lines(log);
    const auto fields = [](const std::string& line) { return std::count(line.begin(), line.end(), ','); };
    for (const std::string& line : rowsLogged) ASSERT_EQ(fields(line), fields(rowsLogged[0])) << row.name << ": " << line;
    EXPECT_EQ(countFrames("video:" + mkv), static_cast<long>(rowsLogged.size()) - 1)
        << row.name << ": the recording opens and holds the frames of the log";
  }
}

// Regression: a damaged video that ended early ended the run as if it were
// whole, without a word.
TEST_F(RecordedSessions, ACutOffVideoSaysSoAndKeepsItsFrames) {
  fs::copy_file(file("orbit.mkv"), file("cut.mkv"), fs::copy_options::overwrite_existing);
  fs::resize_file(file("cut.mkv"), fs::file_size(file("orbit.mkv")) / 2);
  const viewer_test::ViewerRun r = run("--headless --source video:" + file("cut.mkv") + " --track-log " + file("cut.csv"));
  EXPECT_EQ(r.status, 0) << r.output;
  const size_t frames = lines(read(file("cut.csv"))).size() - 1;
  EXPECT_GT(frames, 0u);
  EXPECT_LT(frames, static_cast<size_t>(kFrames));
  EXPECT_NE(r.output.find("video " + file("cut.mkv") + ": the file ends early, after " + std::to_string(frames) +
                          " frames"),
            std::string::npos)
      << r.output;
}

// Regression: a headless run on a live source showed no progress at all and
// ran until killed.
TEST_F(RecordedSessions, HeadlessProgressShowsOnATerminalForLiveSources) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string mkv = file("progress.mkv");
    ::execl(ARVIEWER_PATH, ARVIEWER_PATH, "--headless", "--source", "synthetic:size=320x240", "--frames", "8",
            "--overwrite", "--record", mkv.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(terminal);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << output;
  EXPECT_NE(output.find("\rarviewer: frame 8, "), std::string::npos) << output;
  EXPECT_NE(output.find(" frames per second, recording "), std::string::npos) << output;
  EXPECT_NE(output.find(" MB \r\n"), std::string::npos) << "the last line ends the progress: " << output;
}

// Regression: a .mkv that was really an HLS playlist made FFmpeg open the
// other file it named (or an address); video:http://... was looked for as a
// network stream; video:take:1.mkv failed with "Protocol not found" while
// --record take:1.mkv wrote that very name.
TEST_F(RecordedSessions, AVideoIsALocalFileAndNothingElse) {
  std::ofstream(file("playlist.mkv")) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\norbit.mkv\n#EXT-X-ENDLIST\n";
  const viewer_test::ViewerRun playlist = run("--headless --source video:" + file("playlist.mkv"));
  EXPECT_EQ(playlist.status, 1) << playlist.output;
  EXPECT_NE(playlist.output.find(file("playlist.mkv") + ": cannot be opened as a video: it is no single video file "
                                 "this viewer plays (a playlist such as HLS"),
            std::string::npos)
      << playlist.output;

  const viewer_test::ViewerRun address = run("--headless --source video:http://127.0.0.1:9/take.mkv");
  EXPECT_EQ(address.status, 2) << address.output;
  EXPECT_NE(address.output.find("'http://127.0.0.1:9/take.mkv' is a network address; video:PATH plays local files only"),
            std::string::npos)
      << address.output;

  const std::string colon = *dir_ + "/take:1.mkv";
  const viewer_test::ViewerRun recorded =
      run("--headless --source video:" + file("orbit.mkv") + " --frames 3 --record " + colon);
  ASSERT_EQ(recorded.status, 0) << recorded.output;
  const viewer_test::ViewerRun replayed = run("--headless --source video:" + colon + " --track-log " + file("colon.csv"));
  EXPECT_EQ(replayed.status, 0) << replayed.output;
  EXPECT_EQ(lines(read(file("colon.csv"))).size(), 4u) << replayed.output;
}

// Regression: a recording cut off while it was written (the recorder killed,
// its disk full) has no end, and was replayed as if whole without a word.
TEST_F(RecordedSessions, ARecordingWithoutItsEndIsSaidToBeCutOff) {
  const std::string mkv = file("killed.mkv");
  const pid_t pid = start({"--headless", "--source", "synthetic:size=320x240", "--record", mkv}, file("killed.out"));
  ASSERT_GT(pid, 0);
  std::string part;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    part = partFileOf(mkv);
    if (!part.empty() && fs::file_size(part) > 400000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(part.empty());
  fs::rename(part, mkv);
  const viewer_test::ViewerRun r = run("--headless --source video:" + mkv + " --track-log " + file("killed.csv"));
  EXPECT_EQ(r.status, 0) << "a readable beginning plays: " << r.output;
  const size_t frames = lines(read(file("killed.csv"))).size() - 1;
  EXPECT_GT(frames, 0u) << r.output;
  EXPECT_NE(r.output.find("video " + mkv + ": the recording is cut off (it has no end: the program recording it was "
                          "stopped or its disk filled); its " + std::to_string(frames) + " frames were read"),
            std::string::npos)
      << r.output;
}

}  // namespace
