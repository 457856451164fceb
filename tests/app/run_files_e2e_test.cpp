// The arviewer binary and the files of a run: outputs that name each other
// or the run's inputs, links, existing files with and without --overwrite,
// missing and read-only folders, a refusal at start that must leave every
// file as it was, a run killed mid-write, a full disk, and standard streams
// that are closed or whose reader has gone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

size_t lineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

viewer_test::ViewerRun run(const std::string& args) { return viewer_test::runBinary(ARVIEWER_PATH, args); }

std::string quote(const std::string& path) { return "'" + path + "'"; }

// A folder mounted for one test (`mount` as root): a read-only bind of
// itself, or a small tmpfs. mounted() is false where the machine does not
// allow it; the mount goes with the object.
class MountedFolder {
 public:
  MountedFolder(const std::string& path, const std::string& commands) : path_(path) {
    fs::create_directories(path);
    mounted_ = std::system(commands.c_str()) == 0;
  }
  ~MountedFolder() {
    if (mounted_) std::system(("umount " + quote(path_) + " 2>/dev/null").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

MountedFolder readOnlyFolder(const std::string& path) {
  return MountedFolder(path, "mount --bind " + quote(path) + " " + quote(path) + " 2>/dev/null && mount -o remount,ro,bind " +
                                 quote(path) + " " + quote(path) + " 2>/dev/null");
}

struct RunFiles : ::testing::Test {
  test_support::ScratchDir scratch{"arviewer-run-files"};
  std::string file(const std::string& name) const { return scratch.file(name); }
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }
};

// Every output refuses the run's inputs and the other outputs, by any name
// or link, an existing file without --overwrite, and a folder that is
// missing or cannot be written; nothing is read or written then, and every
// file stays as it was.
TEST_F(RunFiles, OutputsThatWouldDestroyAFileAreRefusedAtStart) {
  // The inputs and earlier outputs, each with contents of its own.
  write(file("model.obj"), "v 0 0 0\n");
  write(file("earlier.csv"), "an earlier log\n");
  write(file("lens.yaml"), "not read: refused first\n");
  write(file("earlier.yaml"), "an earlier calibration\n");
  fs::create_symlink(file("earlier.yaml"), file("link.yaml"));
  fs::create_symlink(file("model.obj"), file("model-link.csv"));
  fs::create_symlink(file("gone.csv"), file("dangling.csv"));
  fs::create_directories(file("sub"));
  fs::create_directories(file("folder.csv"));
  const std::vector<std::string> untouched = {"model.obj", "earlier.csv", "lens.yaml", "earlier.yaml"};
  std::vector<std::string> before;
  for (const std::string& name : untouched) before.push_back(read(file(name)));

  const std::string base = "--headless --source synthetic:size=320x240 --frames 3 ";
  struct Row {
    const char* name;
    std::string args;
    std::string message;
  } rows[] = {
      {"the log is the model", "--model " + file("model.obj") + " --track-log " + file("model.obj"),
       "arviewer: --track-log: " + file("model.obj") + " is the model (--model) this run reads; write to another file"},
      {"the log is a link to the model", "--model " + file("model.obj") + " --overwrite --track-log " + file("model-link.csv"),
       "--track-log: " + file("model-link.csv") + " is the model (--model) this run reads"},
      {"the calibration is the camera file", "--camera " + file("lens.yaml") + " --calibrate-camera " + file("lens.yaml"),
       "--calibrate-camera: " + file("lens.yaml") + " is the camera file (--camera) this run reads"},
      {"two outputs of one new name", "--track-log " + file("out.mkv") + " --record " + file("out.mkv"),
       "--record: " + file("out.mkv") + " is also the track log (--track-log); give each output a name of its own"},
      {"two outputs through another name", "--track-log " + file("new.yaml") + " --calibrate-camera " + file("sub/../new.yaml"),
       "--calibrate-camera: " + file("sub/../new.yaml") + " is also the track log (--track-log)"},
      {"two outputs through a link, with --overwrite",
       "--overwrite --track-log " + file("link.yaml") + " --calibrate-camera " + file("earlier.yaml"),
       "--calibrate-camera: " + file("earlier.yaml") + " is also the track log (--track-log)"},
      {"an existing log", "--track-log " + file("earlier.csv"),
       "arviewer: --track-log: " + file("earlier.csv") + " already exists; give --overwrite to replace it"},
      {"an existing calibration", "--calibrate-camera " + file("lens.yaml"),
       "--calibrate-camera: " + file("lens.yaml") + " already exists; give --overwrite to replace it"},
      {"a link to a missing file", "--track-log " + file("dangling.csv"),
       "--track-log: " + file("dangling.csv") + " is a link to a missing file"},
      {"a folder", "--overwrite --track-log " + file("folder.csv"), "--track-log: '" + file("folder.csv") + "' is a folder"},
      {"a missing folder", "--track-log " + file("missing/log.csv"),
       "--track-log: the folder '" + file("missing") + "' does not exist; make it first or write elsewhere"},
      {"a recording in a missing folder", "--record " + file("missing/take.mkv"),
       "--record: the folder '" + file("missing") + "' does not exist"},
      {"a written camera file that exists", "--write-camera " + file("earlier.csv"),
       "--write-camera: " + file("earlier.csv") + " already exists; give --overwrite to replace it"},
  };
  for (const Row& row : rows) {
    const viewer_test::ViewerRun r = run(base + row.args);
    EXPECT_EQ(r.status, 1) << row.name << ": " << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << row.name << ": " << r.output;
    EXPECT_EQ(r.output.find("synthetic camera"), std::string::npos) << row.name << ": the source was opened: " << r.output;
    for (size_t k = 0; k < untouched.size(); ++k) EXPECT_EQ(read(file(untouched[k])), before[k]) << row.name;
  }
  for (const char* name : {"out.mkv", "new.yaml", "gone.csv", "missing"}) EXPECT_FALSE(fs::exists(file(name))) << name;
  for (const auto& entry : fs::directory_iterator(scratch.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a hidden file was left: " << entry.path();
}

TEST_F(RunFiles, AnExistingLogIsReplacedWithOverwriteAndAPipeOrDeviceWithout) {
  write(file("earlier.csv"), "an earlier log\n");
  const viewer_test::ViewerRun replaced =
      run("--headless --source synthetic:size=320x240 --frames 3 --overwrite --track-log " + file("earlier.csv"));
  ASSERT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(lineCount(read(file("earlier.csv"))), 4u);
  const viewer_test::ViewerRun device = run("--headless --source synthetic:size=320x240 --frames 3 --track-log /dev/null");
  EXPECT_EQ(device.status, 0) << device.output;
}

TEST_F(RunFiles, AReadOnlyFolderIsRefusedAtStart) {
  MountedFolder folder = readOnlyFolder(file("ro"));
  if (!folder.mounted()) GTEST_SKIP() << "cannot mount a read-only folder here (mount needs root)";
  const viewer_test::ViewerRun r =
      run("--headless --source synthetic:size=320x240 --frames 3 --track-log " + file("ro/log.csv"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("--track-log: the folder '" + file("ro") + "' cannot be written (Read-only file system)"),
            std::string::npos)
      << r.output;
}

// Regression: the track log was opened, an existing file emptied down to its
// header, before the camera file was checked: a refused --camera destroyed
// poses.csv.
TEST_F(RunFiles, ARefusedCameraFileLeavesTheTrackLogAsItWas) {
  const std::string lens = "synthetic:size=640x480,fx=500,fy=500,cx=320,cy=240";
  ASSERT_EQ(run("--source " + lens + " --write-camera " + file("lens.yaml")).status, 0);
  write(file("poses.csv"), "an earlier log\n");
  write(file("broken.yaml"), "%YAML:1.0\nimage_width: nothing\n");
  const struct {
    const char* name;
    std::string args;
  } rows[] = {
      {"a camera file that cannot be read", "--source synthetic --camera " + file("broken.yaml")},
      {"a camera file of another aspect ratio", "--source synthetic:size=640x360 --camera " + file("lens.yaml")},
  };
  for (const auto& row : rows) {
    const viewer_test::ViewerRun r =
        run("--headless --frames 3 " + row.args + " --overwrite --track-log " + file("poses.csv") + " --record " +
            file("take.mkv"));
    EXPECT_EQ(r.status, 1) << row.name << ": " << r.output;
    EXPECT_EQ(read(file("poses.csv")), "an earlier log\n") << row.name << ": " << r.output;
    EXPECT_FALSE(fs::exists(file("take.mkv"))) << row.name;
  }
}

// A run killed while it writes leaves the earlier file of that name whole:
// every output is written beside its name and renamed at the end.
TEST_F(RunFiles, ARunKilledMidWriteLeavesTheEarlierFileWhole) {
  write(file("poses.csv"), "an earlier log\n");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(ARVIEWER_PATH, ARVIEWER_PATH, "--headless", "--source", "synthetic:size=320x240", "--overwrite",
            "--track-log", file("poses.csv").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until some rows are in the hidden file beside it.
  bool writing = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!writing && std::chrono::steady_clock::now() < end) {
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".poses.csv.", 0) == 0 && lineCount(read(entry.path().string())) > 3) writing = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(writing) << "the run wrote no rows";
  EXPECT_EQ(read(file("poses.csv")), "an earlier log\n");
}

// Regression: a folder removed while the run wrote into it was reported as a
// hidden part file that could not be renamed, naming a file that no longer
// existed. Now each output says its folder was removed (the run, ended by
// SIGTERM, has that signal's status).
TEST_F(RunFiles, AFolderRemovedDuringTheRunIsSaid) {
  const std::string folder = file("takes"), out = file("run.txt");
  fs::create_directories(folder);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(ARVIEWER_PATH, ARVIEWER_PATH, "--headless", "--source", "synthetic:size=320x240", "--track-log",
            (folder + "/poses.csv").c_str(), "--record", (folder + "/take.mkv").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until both hidden files beside their names have something in them.
  int writing = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (writing < 2 && std::chrono::steady_clock::now() < end) {
    writing = 0;
    for (const auto& entry : fs::directory_iterator(folder)) writing += entry.path().filename().string()[0] == '.' &&
                                                                        fs::file_size(entry.path()) > 200;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fs::remove_all(folder);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string said = read(out);
  ASSERT_EQ(writing, 2) << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status << ": " << said;
  EXPECT_NE(said.find("cannot write '" + folder + "/poses.csv': its folder " + folder + " was removed during the run"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(folder + "/take.mkv: the recording cannot take its name (its folder " + folder +
                      " was removed during the run); its frames are lost"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(".part"), std::string::npos) << "no file that is gone is named: " << said;
}

// Regression: with standard error closed (2>&-) the recording took descriptor
// 2, and every warning printed after it was opened went into the .mkv.
TEST_F(RunFiles, ClosedStandardStreamsAreNoPlaceForTheRunsFiles) {
  const std::string csv = file("log.csv"), mkv = file("take.mkv");
  const viewer_test::ViewerRun r =
      viewer_test::runBinary("sh", "-c \"'" + std::string(ARVIEWER_PATH) + "' --headless --source synthetic:size=320x240 "
                                   "--frames 3 --track-log " + csv + " --record " + mkv + " <&- >&- 2>&-; echo status=\\$?\"");
  EXPECT_NE(r.output.find("status=0"), std::string::npos) << r.output;
  const std::string video = read(mkv);
  ASSERT_GT(video.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(video[0]), 0x1A) << "a Matroska file starts with its EBML header";
  EXPECT_EQ(video.find("arviewer"), std::string::npos);
  EXPECT_EQ(video.find("synthetic camera"), std::string::npos);
  EXPECT_EQ(read(csv).rfind("frame,found,", 0), 0u);
}

// Regression: a track log on standard output whose reader had gone (| head)
// killed the run with SIGPIPE; now the failed write ends the log and the run
// with status 1, saying so.
TEST_F(RunFiles, ATrackLogOnAPipeWhoseReaderWentEndsTheRunWithStatus1) {
  const std::string status = file("status.txt"), err = file("err.txt");
  const viewer_test::ViewerRun r = viewer_test::runBinary(
      "bash", "-c \"{ '" + std::string(ARVIEWER_PATH) + "' --headless --source synthetic:size=320x240 --frames 2000 "
              "--track-log /dev/stdout 2>" + err + "; echo \\$? >" + status + "; } | head -c 10 >/dev/null\"");
  EXPECT_EQ(read(status), "1\n") << read(err);
  EXPECT_NE(read(err).find("arviewer: --track-log: cannot write '/dev/stdout': Broken pipe"), std::string::npos)
      << read(err);
}

// Regression: a track log on a full disk failed silently until the end of
// the run; now the failure is said when it happens and a headless run ends
// there with status 1.
TEST_F(RunFiles, AFullDiskIsSaidWhenItHappensAndEndsTheRunWithStatus1) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const auto start = std::chrono::steady_clock::now();
  const viewer_test::ViewerRun log =
      run("--headless --source synthetic:size=320x240 --frames 100000 --track-log /dev/full");
  EXPECT_EQ(log.status, 1) << log.output;
  EXPECT_NE(log.output.find("arviewer: --track-log: cannot write '/dev/full': No space left on device; the log ends here"),
            std::string::npos)
      << log.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the run went on";

  MountedFolder small(file("small"), "mount -t tmpfs -o size=64k tmpfs " + quote(file("small")) + " 2>/dev/null");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (mount needs root)";
  write(file("small/take.mkv"), "an earlier take");
  const viewer_test::ViewerRun record =
      run("--headless --source synthetic:size=320x240,noise=8 --frames 100000 --overwrite --record " + file("small/take.mkv"));
  EXPECT_EQ(record.status, 1) << record.output;
  EXPECT_NE(record.output.find("arviewer: --record: " + file("small/take.mkv") + ": writing frame "), std::string::npos)
      << record.output;
  EXPECT_NE(record.output.find("No space left on device"), std::string::npos) << record.output;
  EXPECT_EQ(read(file("small/take.mkv")), "an earlier take") << "the earlier file stays whole";
  for (const auto& entry : fs::directory_iterator(file("small")))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a hidden file was left: " << entry.path();

  // Regression: a screenshot on a full disk said "Screenshot saved", left a
  // truncated PNG and exited 0.
  write(file("small/shot.png"), "an earlier shot");
  const viewer_test::ViewerRun shot =
      run("--source synthetic:noise=8 --frames 5 --overwrite --screenshot " + file("small/shot.png"));
  EXPECT_EQ(shot.status, 1) << shot.output;
  EXPECT_NE(shot.output.find("arviewer: screenshot: cannot write '" + file("small/shot.png") + "': No space left on device"),
            std::string::npos)
      << shot.output;
  EXPECT_EQ(shot.output.find("Screenshot saved"), std::string::npos) << shot.output;
  EXPECT_EQ(read(file("small/shot.png")), "an earlier shot");
}

}  // namespace
