// The camera source (v4l2_camera.h) end to end through the emulated webcam
// (tools/fake_webcam.h): both formats, size negotiation, the listing of
// devices, and the device's faults: a frame lost with EIO, a corrupt frame, a
// stalled stream, an unplug with and without replug, a busy device. Every row
// also checks that the source leaves no descriptor or mapping of the device
// behind.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/frame_exchange.h"
#include "platform/v4l2_camera.h"
#include "tests/fake_webcam_preload.h"
#include "tests/scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// A smooth picture (so that YUYV's shared chroma and JPEG lose little) with
// a dark square that shows whether rows and sides are the right way round.
constexpr int kWidth = 320, kHeight = 240;
// Rows run top down and bytes are RGB, the order stbi_write_png takes. A captured frame has both
// the other way round, which differenceFromPicture() undoes. The gradients stay within a byte: red
// runs from 60 to 60 + 319 / 2 = 219 and green from 60 to 60 + 239 / 2 = 179.
Bytes testPicture() {
  Bytes rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &rgb[(y * kWidth + x) * 3];
      const bool square = x >= 40 && x < 100 && y >= 30 && y < 90;  // near the top left
      p[0] = square ? 20 : static_cast<unsigned char>(60 + x / 2);
      p[1] = square ? 20 : static_cast<unsigned char>(60 + y / 2);
      p[2] = square ? 20 : 150;
    }
  return rgb;
}

// Each test calls play() to set the emulated device up and only then opens it, so that the options
// are in force when the source negotiates format and size. Leaks are read from the emulator's own
// counters, not from what the source says of itself.
class FakeWebcam : public ::testing::Test {
 protected:
  void SetUp() override {
    configure_ = test_support::fakeWebcamConfigure();
    stats_ = test_support::fakeWebcamStats();
    // A failed ASSERT in SetUp() skips the test body, but gtest still runs TearDown(), which
    // therefore checks configure_ before calling it.
    ASSERT_NE(configure_, nullptr) << "the emulated webcam is not loaded";
    ASSERT_FALSE(dir_.path().empty());
    const Bytes rgb = testPicture();
    ASSERT_TRUE(stbi_write_png(dir_.file("frame.png").c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3));
  }
  void TearDown() override {
    if (configure_) configure_(nullptr, nullptr);
  }

  // ASSERT returns from play() only. The test that called it records the failure and goes on with
  // its next statement.
  void play(const std::string& options) { ASSERT_EQ(configure_(("images:" + dir_.path()).c_str(), options.c_str()), 0); }

  ArvFakeWebcamStats stats() {
    ArvFakeWebcamStats s{};
    stats_(&s);
    return s;
  }

  // With 0 for width and height the source picks the size itself; the row "default size is
  // 640x480" relies on that. ASSERT cannot be used in a function that returns a value, so a
  // failure is noted with EXPECT and the null pointer is returned: callers must assert the result
  // before using it.
  std::unique_ptr<capture::CaptureDevice> open(int width = 0, int height = 0) {
    capture::CaptureConfig config;
    config.devicePath = "/dev/video0";
    config.width = width;
    config.height = height;
    std::string error;
    auto device = capture::createV4l2Device(config, &error);
    EXPECT_TRUE(device) << error;
    if (device) {
      EXPECT_EQ(device->connect(0), 1);
      EXPECT_EQ(device->setLive(1), 1);
    }
    return device;
  }

  // Grabs until `frames` new frames have come or the time is up.
  int grabFrames(capture::CaptureDevice* device, int frames, double seconds, Bytes* last) {
    int w = 0, h = 0;
    device->frameSize(&w, &h);
    // The buffer takes the size the device reports, not the one asked for: 3 bytes a pixel, rows
    // without padding. It is zeroed, so that a picture that never came compares as black instead
    // of passing on old contents.
    last->assign(static_cast<size_t>(w) * h * 3, 0);
    unsigned char* planes[1] = {last->data()};
    int got = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (got < frames && Clock::now() < end) {
      // A grab returns at once while the camera is away, so the short sleep keeps this loop from
      // spinning through an unplug. A failed grab is not an error here: only the count at the end
      // tells.
      if (device->grab(planes, -1, 100) == 1) ++got;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
  }

  bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked once more after the deadline, so that a condition that came true during the last
    // sleep still counts.
    return condition();
  }

  // The destroyed source closed and unmapped everything it had of the device.
  void expectReleased() {
    // Only meaningful once the source is destroyed. That is why the tests hold the device in an
    // inner block and call this after it.
    const ArvFakeWebcamStats s = stats();
    EXPECT_EQ(s.openHandles, 0);
    EXPECT_EQ(s.mappings, 0);
  }

  ArvFakeWebcamConfigureFn configure_ = nullptr;
  ArvFakeWebcamStatsFn stats_ = nullptr;
  test_support::ScratchDir dir_{"arviewer-webcam"};
};

// Mean absolute difference between a bottom-up BGR frame and the test
// picture scaled (nearest pixel) to its size.
double differenceFromPicture(const Bytes& bgr, int w, int h) {
  const Bytes rgb = testPicture();
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The frame is stored bottom row first: row y from the top is memory row h - 1 - y, so for h
      // = 240 the top row is row 239.
      const unsigned char* p = &bgr[(static_cast<size_t>(h - 1 - y) * w + x) * 3];
      // Multiplying before dividing keeps the integer scaling right. At 640x480, x = 639 gives 639
      // * 320 / 640 = 319, the last column; at 160x120, x = 20 gives 40, the left edge of the
      // square.
      const unsigned char* q = &rgb[(static_cast<size_t>(y * kHeight / h) * kWidth + x * kWidth / w) * 3];
      // The crossed indices pair BGR with RGB: blue with blue, green with green, red with red.
      sum += std::abs(p[0] - q[2]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[0]);
    }
  // The result is in steps of a byte's 0 to 255, averaged over pixels and channels. An upside-down
  // frame would score more than 20, as the green gradient alone is off by 60 on average in one of
  // three channels, so tolerances of 2 to 4 tell it apart clearly.
  return sum / (3.0 * w * h);
}

// The number the emulated webcam's stamp=1 writes into a frame's top rows,
// read back from a bottom-up BGR frame (-1 when a block is neither black nor
// white).
long stampedNumber(const Bytes& bgr, int w, int h) {
  unsigned long n = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const unsigned char* p = &bgr[(static_cast<size_t>(h - 4) * w + bit * 8 + 4) * 3];
    if (p[1] > 60 && p[1] < 195) return -1;
    n = n << 1 | (p[1] >= 128 ? 1 : 0);
  }
  return static_cast<long>(n);
}

// Regression: the source took the driver's filled buffers oldest first, so
// a viewer that fell behind a camera got a frame that had waited behind
// newer ones. With a camera that is always ahead (rate=0: every buffer given
// back is filled at once) and a viewer that takes a frame every 30 ms, each
// frame grabbed is among the newest the camera delivered: after it only the
// source's three buffers were filled, the round being decoded meanwhile.
TEST_F(FakeWebcam, ASlowViewerGetsTheNewestFrame) {
  play("format=yuyv,sizes=320x240,rate=0,stamp=1");
  auto device = open();
  ASSERT_TRUE(device);
  Bytes frame(kWidth * kHeight * 3);
  unsigned char* planes[1] = {frame.data()};
  ASSERT_EQ(grabFrames(device.get(), 2, 20, &frame), 2);
  long previous = -1;
  for (int k = 0; k < 10; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const long before = stats().framesDelivered;
    ASSERT_EQ(device->grab(planes, -1, 2000), 1) << "grab " << k;
    const long n = stampedNumber(frame, kWidth, kHeight);
    ASSERT_GE(n, 0) << "grab " << k << ": no frame number in the frame";
    EXPECT_GT(n, previous) << "grab " << k;
    EXPECT_GE(n, before - 4) << "grab " << k << ": frame " << n << " when " << before << " had been delivered";
    previous = n;
  }
}

// Regression: the emulated webcam stamped a buffer when the program's call
// came to fill it, so a frame that had fallen due while the capture thread
// was busy looked as young as it was filled late. Its stamp is now when it
// fell due, start + k / rate on the driver's monotonic clock, and the camera
// source hands that stamp on with its frame: two frames grabbed lie a whole
// number of frame intervals apart, at least as many as their numbers (frames
// delivered) differ, whenever each was filled, dequeued and grabbed. And no
// frame is stamped after its grab.
TEST_F(FakeWebcam, AFrameCarriesTheTimeItFellDue) {
  play("format=yuyv,sizes=320x240,rate=50,stamp=1");
  auto device = open();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->captureTimeNs(), 0) << "no frame grabbed yet";
  Bytes frame(kWidth * kHeight * 3);
  unsigned char* planes[1] = {frame.data()};
  std::vector<std::pair<long, std::int64_t>> seen;  // frame number, capture time
  for (int k = 0; k < 6; ++k) {
    // Late now and then, so that frames wait in the driver's buffers.
    if (k % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(45));
    ASSERT_EQ(device->grab(planes, -1, 2000), 1) << "grab " << k;
    const std::int64_t grabbed = capture::monotonicNowNs();
    const long n = stampedNumber(frame, kWidth, kHeight);
    ASSERT_GE(n, 0) << "grab " << k;
    const std::int64_t t = device->captureTimeNs();
    EXPECT_GT(t, 0) << "grab " << k;
    EXPECT_LE(t, grabbed) << "grab " << k;
    seen.emplace_back(n, t);
  }
  for (size_t k = 1; k < seen.size(); ++k) {
    const double intervals = static_cast<double>(seen[k].second - seen[0].second) * 1e-9 * 50;
    EXPECT_NEAR(intervals, std::round(intervals), 0.002) << "frame " << seen[k].first << " after " << seen[0].first;
    EXPECT_GE(std::lround(intervals), seen[k].first - seen[0].first) << "frame " << seen[k].first;
  }
}

TEST_F(FakeWebcam, StreamsBothFormatsAtTheNegotiatedSize) {
  struct Row {
    const char* name;
    const char* options;
    int askWidth, askHeight;
    const char* fourcc;  // in describe()
    int width, height;
    // Upper limit for differenceFromPicture(). The rows with JPEG loss get 3 and the row scaled
    // down to 160x120 gets 4, where the square's edges and the shared chroma weigh more.
    double tolerance;
  };
  const Row rows[] = {
      {"yuyv at its own size", "format=yuyv,rate=60", 320, 240, "YUYV", 320, 240, 2.0},
      {"mjpeg at its own size", "format=mjpeg,rate=60", 320, 240, "MJPG", 320, 240, 3.0},
      {"both: yuyv preferred", "format=both,rate=60", 320, 240, "YUYV", 320, 240, 2.0},
      {"default size is 640x480", "format=yuyv,rate=60", 0, 0, "YUYV", 640, 480, 2.0},
      {"800x600 is not offered: the nearest", "format=mjpeg,rate=60,sizes=160x120:640x480", 800, 600, "MJPG", 640,
       480, 3.0},
      {"small size scaled", "format=yuyv,rate=60,sizes=160x120", 320, 240, "YUYV", 160, 120, 4.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    play(row.options);
    {
      // The inner block destroys the source before the next row calls play(), so no row changes
      // the emulator under an open device.
      auto device = open(row.askWidth, row.askHeight);
      ASSERT_TRUE(device);
      int w = 0, h = 0;
      device->frameSize(&w, &h);
      EXPECT_EQ(w, row.width);
      EXPECT_EQ(h, row.height);
      EXPECT_NE(device->describe().find(row.fourcc), std::string::npos) << device->describe();
      EXPECT_NE(device->describe().find("Emulated Webcam"), std::string::npos);
      EXPECT_NEAR(device->frameRate(), 60.0, 1e-6);
      Bytes frame;
      // Three frames must arrive, but each overwrites the one before, so the picture check below
      // judges the third.
      ASSERT_EQ(grabFrames(device.get(), 3, 5.0, &frame), 3);
      EXPECT_LT(differenceFromPicture(frame, w, h), row.tolerance);
      EXPECT_EQ(device->queryLive(-1), 1);
      EXPECT_EQ(device->restarts(), 0);
    }
    expectReleased();
  }
}

TEST_F(FakeWebcam, RecoversFromEachFault) {
  struct Row {
    const char* name;
    const char* options;
    long restarts;       // times the source must have reopened the device
    const char* stderrHas;
  };
  const Row rows[] = {
      {"EIO from VIDIOC_DQBUF drops one frame", "format=yuyv,rate=60,eio-at=3", 0, "I/O error"},
      {"corrupt Motion-JPEG frame is dropped", "format=mjpeg,rate=60,corrupt-at=3", 0, "frame dropped: corrupt JPEG"},
      {"short YUYV frame is dropped", "format=yuyv,rate=60,corrupt-at=3", 0, "frame dropped: short YUYV frame"},
      {"stalled stream is reopened", "format=yuyv,rate=60,stall-at=3", 1, "no frame for 3 s"},
      {"unplugged and replugged", "format=mjpeg,rate=60,unplug-at=3,replug-after=1", 1,
       "/dev/video0 (Emulated Webcam): camera lost"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    play(row.options);
    // gtest allows one capture of stderr at a time, so every row pairs this with its own
    // GetCapturedStderr(). It starts before open() and is read after the source is gone, which
    // takes in the messages of the whole run.
    testing::internal::CaptureStderr();
    {
      auto device = open(320, 240);
      ASSERT_TRUE(device);
      Bytes frame;
      // Through the fault and on: frames keep coming.
      EXPECT_EQ(grabFrames(device.get(), 12, 20.0, &frame), 12);
      // One limit serves both formats here: 3.0 is what the first test grants Motion-JPEG.
      EXPECT_LT(differenceFromPicture(frame, 320, 240), 3.0);
      EXPECT_EQ(device->restarts(), row.restarts);
      EXPECT_EQ(device->queryLive(-1), 1);
      EXPECT_EQ(device->trouble(), "");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(row.stderrHas), std::string::npos) << err;
    expectReleased();
  }
}

TEST_F(FakeWebcam, UnpluggedCameraIsReportedAndComesBackWithItsSize) {
  // At 60 frames a second the unplug at frame 30 comes about half a second in, which leaves time
  // for the first three grabs. The checks made while the camera is away must fit into the 1.5 s
  // before the replug.
  play("format=yuyv,rate=60,unplug-at=30,replug-after=1.5");
  testing::internal::CaptureStderr();
  {
    auto device = open(320, 240);
    ASSERT_TRUE(device);
    Bytes frame;
    ASSERT_EQ(grabFrames(device.get(), 3, 5.0, &frame), 3);
    ASSERT_TRUE(waitFor([&] { return device->queryLive(-1) == 0; }, 10.0));
    EXPECT_EQ(device->trouble(), "camera /dev/video0 (Emulated Webcam) lost; trying to reopen it");
    EXPECT_EQ(stats().plugged, 0);
    // While it is away a grab waits for nothing and copies nothing (after
    // the last frame from before, when that was not taken yet).
    unsigned char* planes[1] = {frame.data()};
    device->grab(planes, -1, 0);
    const auto before = Clock::now();
    EXPECT_EQ(device->grab(planes, -1, 1000), 0);
    // The grab was allowed to wait 1000 ms. Coming back in under half of that shows that it did
    // not sit out its timeout.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 0.5);
    int w = 0, h = 0;
    // The size stays known without a device, so buffers allocated earlier keep fitting when the
    // camera returns.
    device->frameSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    ASSERT_TRUE(waitFor([&] { return device->queryLive(-1) == 1; }, 10.0));
    EXPECT_EQ(device->restarts(), 1);
    EXPECT_EQ(device->trouble(), "");
    EXPECT_EQ(grabFrames(device.get(), 3, 5.0, &frame), 3);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/dev/video0 (Emulated Webcam): camera back; capture resumed"), std::string::npos) << err;
  expectReleased();
}

TEST_F(FakeWebcam, CameraThatNeverReturnsLetsTheSourceStopPromptly) {
  // Without replug-after the camera stays away for the rest of the test.
  play("format=yuyv,rate=60,unplug-at=2");
  testing::internal::CaptureStderr();
  {
    auto device = open(320, 240);
    ASSERT_TRUE(device);
    // Waits for both signs together, so the test does not depend on which of them shows first.
    ASSERT_TRUE(waitFor([&] { return device->queryLive(-1) == 0 && !device->trouble().empty(); }, 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a reopen or two fails
    EXPECT_EQ(device->queryLive(-1), 0);
    const auto before = Clock::now();
    // Destroyed inside the timed stretch, while the source is still without its camera: the stop
    // must not wait for a device that will not come.
    device.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 1.0);
  }
  // Ends the capture; the text is not judged in this test.
  testing::internal::GetCapturedStderr();
  expectReleased();
}

TEST_F(FakeWebcam, ReconnectedCameraWithAnotherSizeIsNotTaken) {
  // The camera comes back offering only 160x120: the viewer's buffers are
  // 320x240, so the source keeps waiting instead of delivering wrong frames.
  play("format=yuyv,rate=60,unplug-at=2,replug-after=0.2,replug-sizes=160x120");
  testing::internal::CaptureStderr();
  {
    auto device = open(320, 240);
    ASSERT_TRUE(device);
    ASSERT_TRUE(waitFor([&] { return device->queryLive(-1) == 0; }, 10.0));
    // The emulator also counts as plugged before the unplug, so this wait proves a replug only
    // because the wait for queryLive() to become 0 comes first.
    ASSERT_TRUE(waitFor([&] { return stats().plugged == 1; }, 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(device->queryLive(-1), 0);
    // A camera that came back but was refused does not count as a restart.
    EXPECT_EQ(device->restarts(), 0);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/dev/video0: offers 160x120 frames, not 320x240 as before"), std::string::npos) << err;
  expectReleased();
}

// A busy camera is asked again kV4l2BusyRetries times before it is refused
// as busy; one released meanwhile is opened.
TEST_F(FakeWebcam, BusyDeviceIsNamedAndTheNextOpenWorks) {
  play("format=yuyv,rate=60,busy=" + std::to_string(1 + capture::kV4l2BusyRetries));
  capture::CaptureConfig config;
  config.devicePath = "/dev/video0";
  std::string error;
  EXPECT_FALSE(capture::createV4l2Device(config, &error));
  EXPECT_EQ(error, "/dev/video0 is busy: another program is using the camera (Device or resource busy, still after " +
                       std::to_string(capture::kV4l2BusyRetries) +
                       " tries); close that program, or give another camera with --device");
  play("format=yuyv,rate=60,busy=2");
  EXPECT_TRUE(capture::createV4l2Device(config, &error)) << "released after two tries: " << error;
  play("format=yuyv,rate=60");
  {
    auto device = open(320, 240);
    ASSERT_TRUE(device);
    Bytes frame;
    EXPECT_EQ(grabFrames(device.get(), 2, 5.0, &frame), 2);
  }
  expectReleased();
}

// The emulated webcam's options are a key=value list as the capture sources'
// are (platform/key_value_list.h): the same faults, the same words.
TEST_F(FakeWebcam, MalformedOptionsAreRefusedNamingTheItem) {
  struct Row {
    const char* options;
    const char* message;
  };
  const Row rows[] = {
      {"format=yuyv,,rate=60", "empty option in \"format=yuyv,,rate=60\""},
      {"format=yuyv,", "empty option in \"format=yuyv,\""},
      {"rate=60,format=yuyv,rate=30", "option \"rate\" is given twice"},
      {"format=yuyv,busy", "option \"busy\" has no value (expected key=value)"},
      {"colour=red", "unknown option 'colour'"},
      {"rate=fast", "'fast' is not a valid value of rate"},
  };
  const std::string source = "images:" + dir_.path();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    testing::internal::CaptureStderr();
    EXPECT_EQ(configure_(source.c_str(), row.options), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("fake webcam: ARV_FAKE_WEBCAM_OPTIONS: ") + row.message + "\n");
    for (const auto& d : capture::listV4l2CaptureDevices("/dev"))
      EXPECT_NE(d.card, "Emulated Webcam") << "a refused configuration leaves no device";
  }
  play("");  // no options: every default
  auto device = open(320, 240);
  EXPECT_TRUE(device);
}

TEST_F(FakeWebcam, ListedWithFormatsSizesAndRates) {
  play("format=both,rate=30,sizes=320x240:160x120,bus=usb-0000:00:14.0-2");
  const auto devices = capture::listV4l2CaptureDevices("/dev");
  bool found = false;
  // The machine running the test may have cameras of its own, so the emulated one is looked up by
  // path and other entries are passed over.
  for (const auto& d : devices)
    if (d.path == "/dev/video0") {
      found = true;
      EXPECT_EQ(d.card, "Emulated Webcam");
      EXPECT_EQ(d.bus, "usb-0000:00:14.0-2");
      EXPECT_EQ(d.driver, "uvcvideo");
    }
  EXPECT_TRUE(found);
  const std::string text = capture::describeV4l2Devices("/dev");
  // Searched for, not compared as a whole, as other devices may be in the text. Two formats times
  // two sizes give four lines, the sizes in the order of the options.
  EXPECT_NE(text.find("/dev/video0: Emulated Webcam (bus usb-0000:00:14.0-2, driver uvcvideo)\n"
                      "  YUYV (YUYV 4:2:2) 320x240 30 fps\n"
                      "  YUYV (YUYV 4:2:2) 160x120 30 fps\n"
                      "  MJPG (Motion-JPEG) 320x240 30 fps\n"
                      "  MJPG (Motion-JPEG) 160x120 30 fps\n"),
            std::string::npos)
      << text;
  expectReleased();
}

TEST_F(FakeWebcam, UnpluggedCameraLeavesTheListing) {
  play("format=yuyv,rate=60,unplug-at=1");
  {
    testing::internal::CaptureStderr();
    auto device = open(320, 240);
    ASSERT_TRUE(device);
    ASSERT_TRUE(waitFor([&] { return stats().plugged == 0; }, 10.0));
    for (const auto& d : capture::listV4l2CaptureDevices("/dev")) EXPECT_NE(d.path, "/dev/video0");
    // Destroyed before the capture ends, so that its last messages do not land in the test output.
    device.reset();
    testing::internal::GetCapturedStderr();
  }
  expectReleased();
}

// The pixel format and the frame rate: --format takes that format only; by
// default YUYV, unless YUYV's fastest interval at the size misses the rate
// that Motion-JPEG reaches; --fps takes the offered rate nearest it.
TEST_F(FakeWebcam, FormatAndRateFollowTheSettingsAndTheOfferedIntervals) {
  struct Row {
    const char* name;
    const char* options;
    const char* format;  // --format, or "" for the default choice
    int fps;             // --fps, or 0
    const char* fourcc;
    double rate;
    bool rateSaid;  // a line on standard error gives the rate that differs from --fps
  };
  const Row rows[] = {
      {"yuyv reaches 30", "format=both,rates=30:15", "", 0, "YUYV", 30, false},
      {"yuyv only 10: motion-jpeg", "format=both,rates=30:15,yuyv-rates=10:5", "", 0, "MJPG", 30, false},
      {"yuyv reaches the slower rate asked", "format=both,rates=30:15,yuyv-rates=15:10", "", 15, "YUYV", 15, false},
      {"yuyv misses the rate asked", "format=both,rates=60:30,yuyv-rates=30:15", "", 60, "MJPG", 60, false},
      {"neither reaches it: yuyv's is no slower", "format=both,rates=30", "", 60, "YUYV", 30, true},
      {"--format yuyv although it is slower", "format=both,rates=30:15,yuyv-rates=10", "yuyv", 0, "YUYV", 10, false},
      {"--format mjpeg", "format=both,rates=30:15", "mjpeg", 15, "MJPG", 15, false},
      {"the nearest offered rate", "format=both,rates=30:20:10", "", 24, "YUYV", 20, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    play(std::string(row.options) + ",sizes=320x240");
    {
      capture::CaptureConfig config;
      config.devicePath = "/dev/video0";
      config.width = 320;
      config.height = 240;
      config.pixelFormat = row.format;
      config.fps = row.fps;
      std::string error;
      testing::internal::CaptureStderr();
      auto device = capture::createV4l2Device(config, &error);
      ASSERT_TRUE(device) << error;
      EXPECT_EQ(device->connect(0), 1);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(device->describe().find(row.fourcc), std::string::npos) << device->describe();
      EXPECT_NEAR(device->frameRate(), row.rate, 1e-6);
      EXPECT_EQ(said.find("not " + std::to_string(row.fps) + " (--fps)") != std::string::npos, row.rateSaid) << said;
    }
    expectReleased();
  }
  // A format the camera does not offer.
  play("format=mjpeg,sizes=320x240");
  capture::CaptureConfig config;
  config.devicePath = "/dev/video0";
  config.pixelFormat = "yuyv";
  std::string error;
  auto device = capture::createV4l2Device(config, &error);
  ASSERT_TRUE(device) << error;
  testing::internal::CaptureStderr();
  EXPECT_EQ(device->connect(0), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("/dev/video0: does not offer YUYV frames (--format yuyv)"), std::string::npos) << said;
  device.reset();
  expectReleased();
}

// The controls as --list-devices shows them, set when the camera opens (read
// back through the same ioctls), and requests the camera cannot take refused
// with its list.
TEST_F(FakeWebcam, ControlsAreListedSetAndCheckedByName) {
  play("format=yuyv,rate=60,sizes=320x240");
  std::vector<capture::V4l2Control> controls;
  std::string error;
  ASSERT_TRUE(capture::queryV4l2Controls("/dev/video0", &controls, &error)) << error;
  const std::string listed = capture::describeV4l2Controls(controls, "  ");
  EXPECT_EQ(listed,
            "  brightness (int): min=0 max=255 step=1 default=128 value=128\n"
            "  white_balance_automatic (bool): default=1 value=1\n"
            "  auto_exposure (menu): min=0 max=3 default=3 value=3 (1: Manual Mode, 3: Aperture Priority Mode)\n"
            "  exposure_time_absolute (int): min=3 max=2047 step=1 default=250 value=250 inactive\n"
            "  focus_absolute (int): min=0 max=250 step=5 default=0 value=0 inactive\n"
            "  focus_automatic_continuous (bool): default=1 value=1\n");
  EXPECT_NE(capture::describeV4l2Devices("/dev").find("  controls:\n    brightness (int): min=0 max=255"),
            std::string::npos);
  expectReleased();

  {
    capture::CaptureConfig config;
    config.devicePath = "/dev/video0";
    config.controls = {{"brightness", 200}, {"focus_automatic_continuous", 0}, {"focus_absolute", 35},
                       {"auto_exposure", 1}, {"exposure_time_absolute", 3}, {"white_balance_automatic", 0}};
    auto device = capture::createV4l2Device(config, &error);
    ASSERT_TRUE(device) << error;
    ASSERT_EQ(device->connect(0), 1);
    ASSERT_TRUE(capture::queryV4l2Controls("/dev/video0", &controls, &error)) << error;
    EXPECT_EQ(capture::describeV4l2Controls(controls, "  "),
              "  brightness (int): min=0 max=255 step=1 default=128 value=200\n"
              "  white_balance_automatic (bool): default=1 value=0\n"
              "  auto_exposure (menu): min=0 max=3 default=3 value=1 (1: Manual Mode, 3: Aperture Priority Mode)\n"
              "  exposure_time_absolute (int): min=3 max=2047 step=1 default=250 value=3\n"
              "  focus_absolute (int): min=0 max=250 step=5 default=0 value=35\n"
              "  focus_automatic_continuous (bool): default=1 value=0\n");
  }
  expectReleased();

  struct Bad {
    const char* name;
    std::pair<std::string, long long> control;
    const char* message;  // the first line
  };
  const Bad bads[] = {
      {"unknown name", {"focus_auto", 0},
       "--control focus_auto=0: /dev/video0 (Emulated Webcam) has no control focus_auto; its controls:"},
      {"above the range", {"brightness", 256},
       "--control brightness=256: brightness of /dev/video0 (Emulated Webcam) takes 0 to 255, not 256; its controls:"},
      {"off the step", {"focus_absolute", 33},
       "--control focus_absolute=33: focus_absolute of /dev/video0 (Emulated Webcam) takes 0 to 250 in steps of 5, "
       "not 33; its controls:"},
      {"a boolean", {"white_balance_automatic", 2},
       "--control white_balance_automatic=2: white_balance_automatic of /dev/video0 (Emulated Webcam) takes 0 or 1, "
       "not 2; its controls:"},
      {"a menu index it skips", {"auto_exposure", 2},
       "--control auto_exposure=2: auto_exposure of /dev/video0 (Emulated Webcam) takes one of 1 (Manual Mode), "
       "3 (Aperture Priority Mode), not 2; its controls:"},
  };
  play("format=yuyv,rate=60,sizes=320x240");  // every control at its default again
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.name);
    capture::CaptureConfig config;
    config.devicePath = "/dev/video0";
    config.controls = {{"brightness", 10}, bad.control};
    error.clear();
    EXPECT_FALSE(capture::createV4l2Device(config, &error));
    EXPECT_EQ(error.substr(0, error.find('\n')), bad.message);
    EXPECT_NE(error.find("\n  brightness (int): min=0 max=255 step=1 default=128 value=128\n"), std::string::npos)
        << "the camera's list, its values untouched:\n" << error;
    EXPECT_NE(error.find("focus_automatic_continuous (bool)"), std::string::npos) << error;
  }
  expectReleased();
}

// v4l2-ctl's names: lower case, each run of other characters one '_'.
TEST(V4l2ControlName, IsTheNameV4l2CtlPrints) {
  const std::pair<const char*, const char*> rows[] = {
      {"Brightness", "brightness"},
      {"Focus, Automatic Continuous", "focus_automatic_continuous"},
      {"White Balance Temperature, Auto", "white_balance_temperature_auto"},
      {"Exposure (Absolute)", "exposure_absolute"},
      {"Power Line Frequency", "power_line_frequency"},
      {"  Gain--", "gain"},
      {"Pan/Tilt Reset", "pan_tilt_reset"},
  };
  for (const auto& [driver, name] : rows) EXPECT_EQ(capture::v4l2ControlName(driver), name) << driver;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before InitGoogleTest, which takes the flags it knows out of argv: a run started again
  // from what is left would lose its --gtest_filter.
  test_support::reexecWithFakeWebcam(argv, ARV_FAKE_WEBCAM_LIBRARY);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
