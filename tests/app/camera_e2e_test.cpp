// The arviewer binary on a camera: the emulated webcam (tools/fake_webcam.h)
// as /dev/video0 playing the synthetic camera's marker, unplugged and plugged
// in again during the run, and --list-devices; and v4l2-ctl on the webcam.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif
#ifndef ARV_FAKE_WEBCAM_LIBRARY
#error "ARV_FAKE_WEBCAM_LIBRARY names the emulated webcam"
#endif

#include "platform/capture.h"
#include "tests/app/test_support.h"
#include "tests/fake_webcam_preload.h"
#include "tests/scratch_dir.h"

namespace {

// Runs the viewer with the webcam playing `source` with `options`.
viewer_test::ViewerRun runOnWebcam(const std::string& source, const std::string& options, const std::string& args) {
  // env sets these variables for the viewer's process alone, so the test process itself runs
  // without the preloaded webcam.
  const std::string env = "LD_PRELOAD='" + test_support::fakeWebcamPreload(ARV_FAKE_WEBCAM_LIBRARY) +
                          "' ARV_FAKE_WEBCAM_SOURCE='" + source + "' ARV_FAKE_WEBCAM_OPTIONS='" + options + "' ";
  return viewer_test::runBinary("env", env + "'" + ARVIEWER_PATH + "' " + args);
}

// Splits at every comma with no support for quoting. Empty fields are kept, so "a,,b" gives three
// fields and an empty line gives one empty field. A file that cannot be opened gives no rows,
// which the caller's row count check catches.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Each row starts with one empty field, so the character loop has a field to append to and a
    // comma only has to open the next.
    rows.emplace_back(1);
    for (char c : line) {
      if (c == ',') rows.back().emplace_back();
      else rows.back().back().push_back(c);
    }
  }
  return rows;
}

// The unplug must cost no log rows: the run still has to deliver all 90 frames, and the messages
// must show both the loss and the return.
TEST(CameraEndToEnd, HeadlessRunThroughAnUnplugFindsTheMarkerAgainAndEnds) {
  const test_support::ScratchDir scratch("arviewer-camera");
  ASSERT_FALSE(scratch.path().empty());
  const std::string csv = scratch.file("track.csv");
  // Tilted 35 degrees: a view that fixes the focal length at once (a shallower
  // one is averaged over many views before the camera counts as calibrated).
  const viewer_test::ViewerRun run = runOnWebcam("synthetic:motion=static,distance=70,tilt=35", "unplug-at=30,replug-after=1",
                                                 "--headless --frames 90 --track-log '" + csv + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("/dev/video0 (Emulated Webcam): camera lost"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("/dev/video0 (Emulated Webcam): camera back; capture resumed"), std::string::npos)
      << run.output;

  const auto rows = readCsv(csv);
  ASSERT_EQ(rows.size(), 91u) << "a header and 90 frames";
  ASSERT_GE(rows[0].size(), 12u);
  // The focal length column is looked up by its header name "f", so the test does not depend on
  // how many columns come before it.
  size_t focal = 0;
  while (focal < rows[0].size() && rows[0][focal] != "f") ++focal;
  ASSERT_LT(focal, rows[0].size()) << "the camera columns";
  // The marker is found, and the camera calibrated, after the replug too.
  for (size_t i = rows.size() - 10; i < rows.size(); ++i) {
    // Column 1 is the found flag. Only the last ten rows, 81 to 90, are checked, which leaves the
    // viewer the frames before them to recover from the interruption.
    EXPECT_EQ(rows[i][1], "1") << "frame " << rows[i][0];
    // A row shorter than the header would be read past its end on the next line, so this check has
    // to stop the test.
    ASSERT_GT(rows[i].size(), focal);
    EXPECT_FALSE(rows[i][focal].empty()) << "frame " << rows[i][0];
  }
}

TEST(CameraEndToEnd, ScriptedRunWhoseCameraNeverReturnsGivesUp) {
  // Without replug-after the webcam stays away, so the 1000 frames can never be completed; the run
  // has to end by itself with status 1 instead of waiting.
  const viewer_test::ViewerRun run = runOnWebcam("synthetic", "unplug-at=5", "--headless --frames 1000");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("/dev/video0 (Emulated Webcam): camera lost"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("giving up"), std::string::npos) << run.output;
}

// Regression: a calibration whose camera was lost gave up with status 1 and
// threw away every view it had gathered.
TEST(CameraEndToEnd, ACalibrationWhoseCameraIsLostStillSolvesWhatItGathered) {
  const test_support::ScratchDir scratch("arviewer-camera");
  ASSERT_FALSE(scratch.path().empty());
  const std::string out = scratch.file("lens.yaml");
  const viewer_test::ViewerRun run = runOnWebcam("synthetic:motion=survey,noise=2", "rate=30,unplug-at=200",
                                                 "--headless --calibrate-camera '" + out + "'");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("giving up"), std::string::npos) << run.output;
  const bool solved = run.output.find("arviewer: camera calibrated from ") != std::string::npos;
  const bool saidWhyNot = run.output.find("arviewer: --calibrate-camera: cannot calibrate from ") != std::string::npos;
  EXPECT_TRUE(solved || saidWhyNot) << run.output;
  EXPECT_EQ(std::ifstream(out).good(), solved) << run.output;
}

// The number the emulated webcam stamped on a recorded frame (stamp=1: 32
// blocks of 8 x 8 pixels along the top of the picture, highest bit first),
// read at each block's centre; -1 for a frame without a stamp (all black).
long stampOf(const std::vector<unsigned char>& frame, int width, int height) {
  long number = 0;
  bool any = false;
  const size_t row = static_cast<size_t>(height - 1 - 4);  // the picture's row 4, bottom row first
  for (int bit = 0; bit < 32; ++bit) {
    const unsigned char* p = &frame[(row * width + static_cast<size_t>(bit) * 8 + 4) * 3];
    const bool one = (p[0] + p[1] + p[2]) / 3 > 128;
    number = number * 2 + (one ? 1 : 0);
  }
  for (size_t i = static_cast<size_t>(width) * 3 * 16; i < frame.size() && !any; i += 97) any = frame[i] > 20;
  return any ? number : -1;
}

// The stamps of every frame of a recording.
std::vector<long> recordedStamps(const std::string& mkv) {
  capture::CaptureConfig config;
  config.source = "video:" + mkv;
  config.frameExact = true;
  std::string error;
  auto device = capture::createCaptureDevice(config, &error);
  std::vector<long> stamps;
  EXPECT_NE(device, nullptr) << error;
  if (!device) return stamps;
  device->connect(0);
  device->setLive(1);
  int w = 0, h = 0;
  device->frameSize(&w, &h);
  std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3);
  unsigned char* planes[1] = {frame.data()};
  while (device->grab(planes, -1, 0) == 1) stamps.push_back(stampOf(frame, w, h));
  return stamps;
}

// Regression: a grab that timed out processed the previous frame again, so a
// slow or stalled camera, or one whose frames were damaged, lost or
// repeated, logged and recorded duplicated frames (and a black one before
// the first); --frames counted them. Each frame recorded now is a new one
// from the camera, in order, and --frames counts only those.
TEST(CameraEndToEnd, AStalledSlowOrCorruptCameraRecordsNoDuplicatedOrBlackFrame) {
  const test_support::ScratchDir scratch("arviewer-camera");
  ASSERT_FALSE(scratch.path().empty());
  const struct {
    const char* name;
    const char* options;
    long frames;
  } rows[] = {
      {"slow: frames 1.2 s apart", "format=yuyv,rate=30,delay=1200", 4},
      {"stalled, then lost and reopened", "format=yuyv,rate=30,stall-at=3", 8},
      {"every third Motion-JPEG frame cut", "format=mjpeg,rate=30,corrupt-every=3", 12},
      {"every third frame lost to EIO", "format=yuyv,rate=30,eio-every=3", 12},
      {"every third buffer repeated", "format=yuyv,rate=30,repeat-every=3", 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string mkv = scratch.file("take.mkv"), csv = scratch.file("take.csv");
    std::remove(mkv.c_str());
    std::remove(csv.c_str());
    const viewer_test::ViewerRun run =
        runOnWebcam("synthetic:motion=static,noise=2", std::string(row.options) + ",stamp=1",
                    "--headless --frames " + std::to_string(row.frames) + " --record '" + mkv + "' --track-log '" + csv + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<long> stamps = recordedStamps(mkv);
    ASSERT_EQ(static_cast<long>(stamps.size()), row.frames) << run.output;
    for (size_t k = 0; k < stamps.size(); ++k) {
      EXPECT_GE(stamps[k], 0) << "frame " << k << " is black";
      if (k > 0) {
        EXPECT_GT(stamps[k], stamps[k - 1]) << "frame " << k << " repeats or goes back";
      }
    }
    EXPECT_EQ(static_cast<long>(readCsv(csv).size()), row.frames + 1) << "a header and a row per frame recorded";
  }
}

// Regression: a camera busy at start (another program holding it) was "no
// video capture device found", with no second try.
TEST(CameraEndToEnd, ABusyCameraIsAskedAgainAndThenSaidToBeBusy) {
  const viewer_test::ViewerRun released = runOnWebcam("synthetic", "busy=2", "--headless --frames 3");
  EXPECT_EQ(released.status, 0) << "released after two tries: " << released.output;
  const viewer_test::ViewerRun held = runOnWebcam("synthetic", "busy=1000", "--headless --frames 3");
  EXPECT_EQ(held.status, 1) << held.output;
  EXPECT_NE(held.output.find("/dev/video0 is busy: another program is using the camera (Device or resource busy, "
                             "still after 5 tries); close that program, or give another camera with --device"),
            std::string::npos)
      << held.output;
  EXPECT_EQ(held.output.find("no video capture device found"), std::string::npos) << held.output;
}

// Regression: a camera that came back offering another size printed its
// two lines again at every reopening, once a second.
TEST(CameraEndToEnd, ACameraBackAtAnotherSizeSaysSoOnce) {
  const viewer_test::ViewerRun run = runOnWebcam("synthetic", "unplug-at=5,replug-after=0.5,replug-sizes=320x240",
                                                 "--headless --frames 1000");
  EXPECT_EQ(run.status, 1) << run.output;
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("is not offered; using"), 1u) << run.output;
  EXPECT_EQ(count("frames, not 640x480 as before"), 1u) << run.output;
}

TEST(CameraEndToEnd, WindowedRunThroughAnUnplugEnds) {
  if (!viewer_test::haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const test_support::ScratchDir scratch("arviewer-camera");
  ASSERT_FALSE(scratch.path().empty());
  // Covers the windowed loop with MJPEG frames. The screenshot goes to the scratch directory and
  // is not inspected; the exit status and the resume message are what count.
  const viewer_test::ViewerRun run =
      runOnWebcam("synthetic:motion=static", "format=mjpeg,unplug-at=10,replug-after=1",
                  "--detect --view one --model none --frames 25 --screenshot '" + scratch.file("shot.png") + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("camera back; capture resumed"), std::string::npos) << run.output;
}

TEST(CameraEndToEnd, ListDevicesNamesTheCameraWithWhatItOffers) {
  const viewer_test::ViewerRun run = runOnWebcam("synthetic", "format=both,sizes=640x480:320x240", "--list-devices");
  ASSERT_EQ(run.status, 0) << run.output;
  // Two formats times two sizes give four lines. They are matched as one block together with the
  // device line, so their order, indentation and line ends are checked too.
  EXPECT_NE(run.output.find("/dev/video0: Emulated Webcam (bus usb-0000:00:14.0-1, driver uvcvideo)\n"
                            "  YUYV (YUYV 4:2:2) 640x480 30 fps\n"
                            "  YUYV (YUYV 4:2:2) 320x240 30 fps\n"
                            "  MJPG (Motion-JPEG) 640x480 30 fps\n"
                            "  MJPG (Motion-JPEG) 320x240 30 fps\n"),
            std::string::npos)
      << run.output;
}

// v4l2-ctl (v4l-utils) finds the device's type through sysfs and then asks
// for everything a driver answers; once it said "Unable to detect what device
// /dev/video0 is" and stopped.
TEST(CameraEndToEnd, V4l2CtlDescribesTheEmulatedWebcam) {
  const std::string env = "LD_PRELOAD='" + test_support::fakeWebcamPreload(ARV_FAKE_WEBCAM_LIBRARY) +
                          "' ARV_FAKE_WEBCAM_SOURCE=synthetic"
                          " ARV_FAKE_WEBCAM_OPTIONS=format=both,sizes=640x480:320x240,rate=15 ";
  const viewer_test::ViewerRun run =
      viewer_test::runBinary("env", env + "v4l2-ctl --list-devices --list-formats-ext --all");
  ASSERT_EQ(run.status, 0) << "v4l2-ctl (Debian: v4l-utils) failed:\n" << run.output;
  const struct {
    const char* what;
    const char* text;
  } expected[] = {
      {"the device list", "Emulated Webcam (usb-0000:00:14.0-1):\n\t/dev/video0\n"},
      {"the driver", "\tDriver name      : uvcvideo\n\tCard type        : Emulated Webcam\n"
                     "\tBus info         : usb-0000:00:14.0-1\n"},
      {"the node's capabilities", "\tDevice Caps      : 0x04200001\n\t\tVideo Capture\n\t\tStreaming\n"
                                  "\t\tExtended Pix Format\n"},
      {"the priority", "Priority: 2\n"},
      {"the input", "Video input : 0 (Camera 1: ok)\n"},
      {"the current format", "\tWidth/Height      : 640/480\n\tPixel Format      : 'YUYV' (YUYV 4:2:2)\n"},
      {"the frame rate", "\tFrames per second: 15.000 (15/1)\n"},
      {"the YUYV sizes", "\t[0]: 'YUYV' (YUYV 4:2:2)\n"
                         "\t\tSize: Discrete 640x480\n\t\t\tInterval: Discrete 0.067s (15.000 fps)\n"
                         "\t\tSize: Discrete 320x240\n\t\t\tInterval: Discrete 0.067s (15.000 fps)\n"},
      {"the Motion-JPEG sizes", "\t[1]: 'MJPG' (Motion-JPEG, compressed)\n"
                                "\t\tSize: Discrete 640x480\n\t\t\tInterval: Discrete 0.067s (15.000 fps)\n"
                                "\t\tSize: Discrete 320x240\n\t\t\tInterval: Discrete 0.067s (15.000 fps)\n"},
  };
  for (const auto& e : expected) EXPECT_NE(run.output.find(e.text), std::string::npos) << e.what << ":\n" << run.output;
  EXPECT_EQ(run.output.find("[2]"), std::string::npos) << "a third format:\n" << run.output;
}

// The camera's settings on the command line: the controls in --list-devices,
// a run with a frame rate, a format and controls, and controls the camera
// cannot take refused with its list and status 1.
TEST(CameraEndToEnd, CameraSettingsAreTakenOrRefusedWithTheCamerasControls) {
  const viewer_test::ViewerRun listed = runOnWebcam("synthetic", "format=both,sizes=640x480", "--list-devices");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find(
                "  controls:\n"
                "    brightness (int): min=0 max=255 step=1 default=128 value=128\n"
                "    white_balance_automatic (bool): default=1 value=1\n"
                "    auto_exposure (menu): min=0 max=3 default=3 value=3 (1: Manual Mode, 3: Aperture Priority Mode)\n"
                "    exposure_time_absolute (int): min=3 max=2047 step=1 default=250 value=250 inactive\n"
                "    focus_absolute (int): min=0 max=250 step=5 default=0 value=0 inactive\n"
                "    focus_automatic_continuous (bool): default=1 value=1\n"),
            std::string::npos)
      << listed.output;

  struct Row {
    const char* name;
    const char* webcam;
    const char* args;
    int status;
    const char* said;
  };
  const Row rows[] = {
      {"yuyv too slow at the size: motion-jpeg", "format=both,rates=30:15,yuyv-rates=10", "",
       0, "Camera /dev/video0: Emulated Webcam (driver uvcvideo), MJPG 640x480, 30 frames per second\n"},
      {"a rate and a format", "format=both,rates=30:15", " --fps 15 --format yuyv", 0,
       "Camera /dev/video0: Emulated Webcam (driver uvcvideo), YUYV 640x480, 15 frames per second\n"},
      {"controls set in order", "format=both",
       " --control focus_automatic_continuous=0 --control focus_absolute=40 --control auto_exposure=1", 0,
       "Camera /dev/video0: Emulated Webcam (driver uvcvideo), YUYV 640x480"},
      {"an unknown control", "format=both", " --control exposure_auto=1", 1,
       "--control exposure_auto=1: /dev/video0 (Emulated Webcam) has no control exposure_auto; its controls:\n"
       "  brightness (int): min=0 max=255 step=1 default=128 value=128\n"},
      {"a value out of range", "format=both", " --control focus_absolute=300", 1,
       "--control focus_absolute=300: focus_absolute of /dev/video0 (Emulated Webcam) takes 0 to 250 in steps of 5, "
       "not 300; its controls:\n"},
  };
  for (const Row& r : rows) {
    const viewer_test::ViewerRun run =
        runOnWebcam("synthetic:motion=static", r.webcam, std::string("--headless --frames 3") + r.args);
    EXPECT_EQ(run.status, r.status) << r.name << "\n" << run.output;
    EXPECT_NE(run.output.find(r.said), std::string::npos) << r.name << "\n" << run.output;
    if (r.status == 0) {
      EXPECT_EQ(run.output.find("cannot set"), std::string::npos) << r.name << "\n" << run.output;
    }
  }
}

TEST(CameraEndToEnd, ListDevicesWithoutCamerasSaysSoAndSucceeds) {
  // Without the webcam: the machine's own devices, none where the tests run.
  const viewer_test::ViewerRun run = viewer_test::runBinary(ARVIEWER_PATH, "--list-devices");
  EXPECT_EQ(run.status, 0) << run.output;
  // A machine with cameras prints "path: name" lines, which contain ": ", and then nothing more is
  // checked. Otherwise the output must begin with the message, whose 29 characters and newline
  // make up the 30 compared.
  if (run.output.find(": ") == std::string::npos || run.output.rfind("no video capture device found\n", 0) == 0) {
    EXPECT_EQ(run.output.substr(0, 30), "no video capture device found\n");
  }
}

}  // namespace
