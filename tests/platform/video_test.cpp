// Video files as a source and the recorder: lossless recordings of the
// synthetic camera replayed byte for byte, the end of a file with and without
// loop, paced play, PNG sequences, refusals and a full disk.
#include <gtest/gtest.h>
#include <stb_image_write.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/recorder.h"
#include "platform/synthetic_camera.h"
#include "tests/platform/ffv1_recording.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Each test declares this first, so that it is destroyed last, after the recorders and capture
// devices that use the files in it. The folder name is unique per instance, so tests running side
// by side do not meet.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array rather than a
    // pointer to a literal.
    char pattern[] = "/tmp/arv_video_XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    // The overloads taking an error_code do not report failures by throwing, and an exception
    // leaving a destructor would end the whole test program. What cannot be removed is simply left
    // behind.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  // Only joins the strings and creates nothing. A trailing slash in the name is kept, which the
  // recorder tests use to ask for a folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Frames 0..n-1 of a small orbiting synthetic camera, with noise so that
// neighbouring frames differ in every row.
std::vector<Bytes> syntheticFrames(int n, int w = 160, int h = 120) {
  capture::SyntheticOptions options;
  options.width = w;
  options.height = h;
  options.focal = 175;
  options.noise = 3;
  capture::SyntheticCamera camera(options);
  std::vector<Bytes> frames;
  // Each frame is rendered by its index k into a buffer of its own, so a test can compare any
  // delivery with frames[k] later. The tests that look up which frame arrived depend on all of
  // them being different.
  for (int k = 0; k < n; ++k) {
    Bytes f(camera.frameBytes());
    camera.render(k, f.data(), f.size(), nullptr);
    frames.push_back(std::move(f));
  }
  return frames;
}

// Records all frames in one go and closes the file. Every buffer must hold a w x h picture, since
// write() gets only a pointer and the size. The ASSERTs leave this helper only, not the test that
// called it; the test then goes on and fails at opening the file.
void record(const std::string& path, const std::vector<Bytes>& frames, double rate, int w = 160, int h = 120) {
  std::string error;
  auto recorder = capture::FrameRecorder::open(path, &error);
  ASSERT_NE(recorder, nullptr) << error;
  for (const Bytes& f : frames) ASSERT_TRUE(recorder->write(f.data(), w, h, rate, &error)) << error;
  ASSERT_TRUE(recorder->close(&error)) << error;
  // Asked after close(), so the count has to survive the end of the recording.
  EXPECT_EQ(recorder->framesWritten(), static_cast<long>(frames.size()));
}

// Opens a source the way the tests need it: created, connected and live. It returns a value, so
// the fatal ASSERT macros, which need a void function, cannot be used here. A failure is noted and
// null returned, and each caller has to check for null before using the device.
std::unique_ptr<capture::CaptureDevice> openSource(const std::string& source, bool frameExact) {
  capture::CaptureConfig config;
  config.source = source;
  config.frameExact = frameExact;
  std::string error;
  auto device = capture::createCaptureDevice(config, &error);
  EXPECT_NE(device, nullptr) << source << ": " << error;
  if (!device) return nullptr;
  EXPECT_EQ(device->connect(0), 1);
  EXPECT_EQ(device->setLive(1), 1);
  return device;
}

TEST(VideoSource, LosslessRecordingReplaysFrameExactBitForBitAndEnds) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(12);
  record(dir.file("orbit.mkv"), frames, 30);

  auto video = openSource("video:" + dir.file("orbit.mkv"), true);
  ASSERT_NE(video, nullptr);
  int w = 0, h = 0;
  video->frameSize(&w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  EXPECT_DOUBLE_EQ(video->frameRate(), 30);
  EXPECT_EQ(video->frameCount(), 12);
  Bytes frame(frames[0].size());
  // grab() takes an array of plane pointers; there is one here, and it points into frame. The
  // vector must not be resized while planes is in use, or the pointer would dangle.
  unsigned char* planes[1] = {frame.data()};
  for (size_t k = 0; k < frames.size(); ++k) {
    ASSERT_EQ(video->grab(planes, -1, 0), 1) << "frame " << k;
    ASSERT_EQ(frame, frames[k]) << "frame " << k;
    // The end is known as soon as the last frame has been taken, so that a
    // frame loop does not process that frame a second time.
    const bool last = k + 1 == frames.size();
    EXPECT_EQ(video->finished(), last) << "frame " << k;
    EXPECT_EQ(video->queryLive(-1), last ? 0 : 1) << "frame " << k;
  }
  // Without loop the end is final: nothing more, not live, finished.
  std::fill(frame.begin(), frame.end(), 7);
  EXPECT_EQ(video->grab(planes, -1, 1000), 0);
  // The buffer was filled with 7s just before, so equality shows that a grab after the end leaves
  // the caller's memory untouched.
  EXPECT_EQ(frame, Bytes(frame.size(), 7));
  EXPECT_TRUE(video->finished());
  EXPECT_EQ(video->queryLive(-1), 0);
}

TEST(VideoSource, LoopStartsAgainAtTheFirstFrame) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(4);
  record(dir.file("short.mkv"), frames, 30);
  auto video = openSource("video:" + dir.file("short.mkv") + ",loop=1", true);
  ASSERT_NE(video, nullptr);
  Bytes frame(frames[0].size());
  unsigned char* planes[1] = {frame.data()};
  // Ten grabs of four frames pass the end twice: grab 4 must be frame 0 again, grab 8 too, and
  // grab 9 is frame 1.
  for (int k = 0; k < 10; ++k) {
    ASSERT_EQ(video->grab(planes, -1, 0), 1) << "grab " << k;
    ASSERT_EQ(frame, frames[k % 4]) << "grab " << k;
  }
  EXPECT_FALSE(video->finished());
  EXPECT_NE(video->queryLive(-1), 0);
}

// Opened without frameExact, so the device follows the clock: at 25 frames per second the six
// frames are 40 ms apart. Which frames a busy machine misses is not fixed, so only the order and
// the last frame are checked.
TEST(VideoSource, PacedPlayDeliversTheFramesInOrderAtTheFileRateThenFinishes) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(6);
  record(dir.file("paced.mkv"), frames, 25);
  auto video = openSource("video:" + dir.file("paced.mkv"), false);
  ASSERT_NE(video, nullptr);
  EXPECT_NE(video->describe().find("160x120 at 25 frames per second"), std::string::npos) << video->describe();
  Bytes frame(frames[0].size());
  unsigned char* planes[1] = {frame.data()};
  // A slow reader may miss frames, never sees one twice or out of order.
  size_t next = 0;
  while (video->grab(planes, -1, 2000) == 1) {
    // The search starts after the last frame seen. With next at 2, frame 3 is found at k = 3 and
    // next becomes 4; frame 1 delivered again would not be found, k would reach 6 and the ASSERT
    // would fail.
    size_t k = next;
    while (k < frames.size() && frame != frames[k]) ++k;
    ASSERT_LT(k, frames.size()) << "a frame that is not the next ones of the file";
    next = k + 1;
  }
  // Frames in between may be missing, but next reaches 6 only if the final frame itself arrived,
  // so pacing must not drop the end of a file.
  EXPECT_EQ(next, frames.size()) << "the last frame was delivered";
  EXPECT_TRUE(video->finished());
  EXPECT_EQ(video->queryLive(-1), 0);
}

TEST(VideoSource, DamagedFramesAreDroppedWithAMessage) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(8);
  record(dir.file("damaged.mkv"), frames, 30);
  // Overwrite bytes in the middle of the file: inside a frame's slices,
  // whose checksums no longer match.
  {
    // Opening for both in and out keeps the existing content. With out alone the file would be
    // emptied and there would be nothing left to damage.
    std::fstream f(dir.file("damaged.mkv"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    // The junk replaces 64 bytes and adds none, so the file keeps its length and everything behind
    // the damage stays where it was.
    f.seekp(size / 2);
    const std::string junk(64, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  ::testing::internal::CaptureStderr();
  // Opened only after the capture of stderr has begun, so messages written while opening land in
  // the log as well.
  auto video = openSource("video:" + dir.file("damaged.mkv"), true);
  ASSERT_NE(video, nullptr);
  Bytes frame(frames[0].size());
  unsigned char* planes[1] = {frame.data()};
  int good = 0, total = 0;
  // The limit of 20 ends the test if the source should keep delivering; a correct one stops before
  // 8.
  while (video->grab(planes, -1, 0) == 1 && total < 20) {
    ++total;
    // The recorded frames differ from each other, so a delivery adds 1 when it is intact and 0
    // when it is not. good equals total only if no damaged picture came through.
    for (const Bytes& f : frames) good += frame == f ? 1 : 0;
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(good, total) << "every frame delivered is one of the recording";
  EXPECT_LT(total, 8);
  EXPECT_NE(log.find("video " + dir.file("damaged.mkv") + ": frame dropped: "), std::string::npos) << log;
  EXPECT_TRUE(video->finished());
}

// Regression: a video cut off (a copy that stopped half-way) played its first
// frames and ended as if it were whole, without a word.
TEST(VideoSource, ACutOffFileSaysItEndsEarlyAndKeepsTheFramesBeforeTheCut) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(16);
  record(dir.file("whole.mkv"), frames, 30);
  fs::copy_file(dir.file("whole.mkv"), dir.file("cut.mkv"));
  // Cutting at half the size keeps the start of the file, so it still opens, and most likely ends
  // inside a frame.
  fs::resize_file(dir.file("cut.mkv"), fs::file_size(dir.file("whole.mkv")) / 2);

  struct Row {
    const char* name;
    std::string file;
    bool early;
  } rows[] = {{"whole file", dir.file("whole.mkv"), false}, {"cut in half", dir.file("cut.mkv"), true}};
  for (const Row& row : rows) {
    ::testing::internal::CaptureStderr();
    auto video = openSource("video:" + row.file, true);
    ASSERT_NE(video, nullptr) << row.name;
    Bytes frame(frames[0].size());
    unsigned char* planes[1] = {frame.data()};
    size_t played = 0;
    while (played <= frames.size() && video->grab(planes, -1, 0) == 1) {
      ASSERT_TRUE(frame == frames[played]) << row.name << ": frame " << played;
      ++played;
    }
    // Taken once per row, as the capture is started anew for each; the whole file's log must not
    // hold anything from another row.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(video->finished()) << row.name;
    if (!row.early) {
      EXPECT_EQ(played, frames.size()) << row.name;
      // The whole file is the counter-check: a normal end must stay silent, or the message would
      // mean nothing.
      EXPECT_EQ(log, "") << row.name;
      continue;
    }
    EXPECT_GT(played, 0u) << row.name;
    EXPECT_LT(played, frames.size()) << row.name;
    // The count in the message must be the number of frames this loop really received, not an
    // estimate from the file's length.
    const std::string said = "video " + row.file + ": the file ends early, after " + std::to_string(played) +
                             " frames, at ";
    EXPECT_NE(log.find(said), std::string::npos) << row.name << ": " << log;
    // 16 frames at 30 per second last 0.533 s, printed as 0.53. This is the length of the whole
    // recording, though only half of the file is there. A change of the frame count or the rate
    // above changes this text.
    EXPECT_NE(log.find(" of its 0.53 s: it is cut off or damaged\n"), std::string::npos) << row.name << ": " << log;
  }
}

// Recordings made before the recorder took UT Video are FFV1; they replay
// byte for byte as they always did, also at 640 x 480 where FFV1 codes
// several slices.
TEST(VideoSource, EarlierFfv1RecordingsReplayBitForBit) {
  TempDir dir;
  for (const auto& [w, h] : {std::pair<int, int>{160, 120}, {640, 480}}) {
    // Rendered anew for each size, since a frame's byte count follows from its width and height.
    const std::vector<Bytes> frames = syntheticFrames(5, w, h);
    const std::string path = dir.file("ffv1_" + std::to_string(w) + ".mkv");
    ASSERT_TRUE(writeFfv1Recording(path, frames, w, h)) << path;
    auto video = openSource("video:" + path, true);
    ASSERT_NE(video, nullptr);
    Bytes frame(frames[0].size());
    unsigned char* planes[1] = {frame.data()};
    for (size_t k = 0; k < frames.size(); ++k) {
      ASSERT_EQ(video->grab(planes, -1, 0), 1) << w << " frame " << k;
      ASSERT_EQ(frame, frames[k]) << w << " frame " << k;
    }
    // One grab beyond the five frames, to show that the file ends there and does not start again.
    EXPECT_EQ(video->grab(planes, -1, 0), 0);
    EXPECT_TRUE(video->finished());
  }
}

// Regression: UT Video keeps no checksum of its own, so a recording with one
// changed byte inside a frame replayed a wrong picture without a word. The
// recorder stores each frame's CRC beside it; the changed frame is dropped
// and the others replay exactly.
TEST(VideoSource, OneChangedByteInAFrameDropsThatFrameOnly) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(6);
  record(dir.file("flip.mkv"), frames, 30);
  std::string bytes;
  {
    // The inner block closes the reader before the same file is truncated and written again.
    std::ifstream in(dir.file("flip.mkv"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Frames are alike in size, so the middle of the file is inside frame 2
  // or 3, well away from any block's header.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before it is opened as a video.
  std::ofstream(dir.file("flip.mkv"), std::ios::binary | std::ios::trunc) << bytes;

  ::testing::internal::CaptureStderr();
  auto video = openSource("video:" + dir.file("flip.mkv"), true);
  ASSERT_NE(video, nullptr);
  Bytes frame(frames[0].size());
  unsigned char* planes[1] = {frame.data()};
  std::vector<size_t> seen;
  while (video->grab(planes, -1, 0) == 1 && seen.size() < 10) {
    // frames.size() stands for a picture that matches no recorded frame. Such an entry fails the
    // comparison further down, as k does not get past 5 there.
    size_t which = frames.size();
    for (size_t k = 0; k < frames.size(); ++k)
      if (frame == frames[k]) which = k;
    seen.push_back(which);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(seen.size(), frames.size() - 1) << log;
  // k runs along with i and steps over the gap once. If frame 2 was dropped, seen is 0, 1, 3, 4,
  // 5: at i = 2 the 3 differs from k = 2, k moves to 3, and the rest agree. The size check before
  // this leaves room for exactly one missing frame.
  for (size_t i = 0, k = 0; i < seen.size(); ++i, ++k) {
    if (seen[i] != k) ++k;  // the dropped one
    EXPECT_EQ(seen[i], k) << "delivery " << i << " is a recorded frame, in order";
  }
  EXPECT_NE(log.find("frame dropped: damaged data (its checksum does not match)"), std::string::npos) << log;
}

// Formats other than RGB go through libswscale: a grey PNG read as a
// one-frame video comes out upright (bottom row first) and grey.
TEST(VideoSource, OtherPixelFormatsAreConvertedUpright) {
  TempDir dir;
  // One byte per pixel, 8 wide and 4 high, top row first as PNG stores it. A different top row
  // makes a flipped picture show.
  Bytes grey(8 * 4, 200);
  for (int c = 0; c < 8; ++c) grey[c] = 40;  // the top row
  ASSERT_TRUE(stbi_write_png(dir.file("grey.png").c_str(), 8, 4, 1, grey.data(), 8));
  auto video = openSource("video:" + dir.file("grey.png"), true);
  ASSERT_NE(video, nullptr);
  Bytes frame(8 * 4 * 3);
  unsigned char* planes[1] = {frame.data()};
  ASSERT_EQ(video->grab(planes, -1, 0), 1);
  for (int k = 0; k < 3; ++k) {
    // The three bytes of a pixel are each compared with the same grey, so a colour cast fails too.
    // The tolerance of 2 allows for rounding in the conversion.
    EXPECT_NEAR(frame[k], 200, 2) << "memory row 0 is the bottom row";
    // A row is 8 * 3 = 24 bytes, so byte 72 begins the last of the four rows.
    EXPECT_NEAR(frame[3 * 8 * 3 + k], 40, 2) << "the last memory row is the top row";
  }
  EXPECT_EQ(video->grab(planes, -1, 0), 0);
  EXPECT_TRUE(video->finished());
}

TEST(VideoSource, FilesThatAreNoVideoAreRefusedNamingThem) {
  TempDir dir;
  std::ofstream(dir.file("notes.mp4")) << "This is a text file, not a film.\n";
  std::ofstream(dir.file("empty.mkv"));
  {
    // 0.1 s of silence: 8 kHz, mono, 8 bits.
    std::string wav = "RIFF____WAVEfmt ";
    const unsigned char fmt[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 8, 0};
    wav.append(reinterpret_cast<const char*>(fmt), sizeof fmt);
    wav += "data";
    const unsigned char size[] = {0x20, 0x03, 0, 0};
    wav.append(reinterpret_cast<const char*>(size), sizeof size);
    // In unsigned 8-bit samples 0x80 is the middle, hence silence. The count must agree with the
    // size bytes written just before, so change both together.
    wav.append(800, '\x80');
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself: 844 bytes in all
    // give 836.
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    // Written lowest byte first whatever the machine's byte order: 836 is 0x344, so the bytes are
    // 0x44, 0x03, 0, 0.
    for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>(riff >> (8 * i) & 0xff);
    std::ofstream(dir.file("tone.wav"), std::ios::binary) << wav;
  }
  struct Row {
    const char* name;
    std::string source;
    std::string message;
  } rows[] = {
      {"missing file", "video:" + dir.file("missing.mp4"),
       dir.file("missing.mp4") + ": cannot be opened as a video (No such file or directory)"},
      {"text named .mp4", "video:" + dir.file("notes.mp4"),
       dir.file("notes.mp4") + ": cannot be opened as a video (Invalid data found when processing input)"},
      {"empty file", "video:" + dir.file("empty.mkv"),
       dir.file("empty.mkv") + ": cannot be opened as a video (Invalid data found when processing input)"},
      {"sound only", "video:" + dir.file("tone.wav"), dir.file("tone.wav") + ": holds no video stream"},
      {"a folder", "video:" + dir.path(), dir.path() + ": is a folder, not a video file (images:PATH plays a folder of images)"},
      {"loop not 0 or 1", "video:" + dir.file("x.mkv") + ",loop=yes",
       "video source: bad value \"yes\" for option loop (expected 0 or 1)"},
      {"unknown option", "video:" + dir.file("x.mkv") + ",rate=3", "video source: unknown option \"rate\" (known: loop)"},
      {"no path", "video:", "video source: no path given (expected video:PATH[,loop=0|1])"},
  };
  // The whole message is compared, as it is what the user sees. The rows with x.mkv name a file
  // that is not created: they must still complain about the option, so a bad option is reported
  // ahead of a missing file.
  for (const Row& row : rows) {
    capture::CaptureConfig config;
    config.source = row.source;
    std::string error;
    EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr) << row.name;
    EXPECT_EQ(error, row.message) << row.name;
  }
}

TEST(Recorder, PngFolderHoldsNumberedFramesThatReplayExactly) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(3);
  // The trailing slash asks for a folder of PNG files, and the recorder has to create it. It also
  // lets the file names below be appended directly.
  const std::string folder = dir.file("shots/");
  record(folder, frames, 30);
  for (const char* name : {"00000000.png", "00000001.png", "00000002.png"})
    EXPECT_TRUE(fs::is_regular_file(folder + name)) << name;
  EXPECT_FALSE(fs::exists(folder + "00000003.png"));

  auto images = openSource("images:" + folder, true);
  ASSERT_NE(images, nullptr);
  Bytes frame(frames[0].size());
  unsigned char* planes[1] = {frame.data()};
  // One grab more than there are frames: grab 3 must be frame 0 again, so a folder of images
  // starts over without being given a loop option.
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(images->grab(planes, -1, 0), 1);
    EXPECT_EQ(frame, frames[k % 3]) << "grab " << k;
  }
}

TEST(Recorder, PlacesThatCannotBeWrittenAreRefusedAtOpen) {
  TempDir dir;
  std::ofstream(dir.file("file.txt")) << "x";
  fs::create_directory(dir.file("used"));
  // A single numbered PNG is enough for the folder to count as used; its content is not a picture.
  std::ofstream(dir.file("used/00000000.png")) << "x";
  struct Row {
    const char* name;
    std::string path;
    std::string message;
  } rows[] = {
      {"folder under a file", dir.file("file.txt/rec.mkv"), dir.file("file.txt/rec.mkv") + ": cannot be written ("},
      {"new folder under a file", dir.file("file.txt/rec/"), dir.file("file.txt/rec/") + ": Not a directory"},
      {"missing folder of a video", dir.file("nowhere/rec.mkv"), dir.file("nowhere/rec.mkv") + ": cannot be written (No such file or directory)"},
      {"neither .mkv nor a folder", dir.file("rec.mp4"), dir.file("rec.mp4") + ": no such folder"},
      {"a file, not a folder", dir.file("file.txt"), dir.file("file.txt") + ": not a folder nor a name ending in .mkv"},
      {"earlier frames", dir.file("used"), dir.file("used") + ": the folder already holds PNG files"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_EQ(capture::FrameRecorder::open(row.path, &error), nullptr) << row.name;
    // rfind with position 0 tests whether the error begins with the message. The first row stops
    // at the bracket, leaving the system's reason open.
    EXPECT_EQ(error.rfind(row.message, 0), 0u) << row.name << ": " << error;
  }
  // A refused name must leave nothing behind, in particular no folder called rec.mp4.
  EXPECT_FALSE(fs::exists(dir.file("rec.mp4")));
}

TEST(Recorder, AFolderWithoutWritePermissionIsRefusedAtOpen) {
  // Root is not bound by permission bits, so the folder would be writable and the refusal could
  // not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, who may write anywhere";
  TempDir dir;
  fs::create_directory(dir.file("locked"));
  // Without further options permissions() replaces the mode, so the write bit goes away while
  // listing and entering still work.
  fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  // Covers both kinds of recording: PNG files put into the folder and a video created inside it.
  for (const std::string& path : {dir.file("locked"), dir.file("locked/rec.mkv")}) {
    std::string error;
    EXPECT_EQ(capture::FrameRecorder::open(path, &error), nullptr) << path;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  }
}

TEST(Recorder, AFullDiskStopsTheRecordingWithAMessage) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // /dev/full opens normally but fails each write with "no space left". The link gives it a name
  // ending in .mkv, which the recorder needs to choose a video.
  fs::create_symlink("/dev/full", dir.file("full.mkv"));
  std::string error;
  // A device is written into directly, as it cannot be renamed over.
  auto recorder = capture::FrameRecorder::open(dir.file("full.mkv"), &error, capture::FrameRecorder::Existing::kReplace);
  ASSERT_NE(recorder, nullptr) << error;
  const std::vector<Bytes> frames = syntheticFrames(2, 320, 240);
  bool failed = false;
  // The first writes may succeed, as output can be held in buffers before it reaches the device.
  // So up to 60 frames are offered, and the loop ends at the first refusal.
  for (int k = 0; k < 60 && !failed; ++k) failed = !recorder->write(frames[k % 2].data(), 320, 240, 30, &error);
  ASSERT_TRUE(failed) << "60 frames of 230 kB fitted on a full disk";
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_NE(error.find("recording stopped"), std::string::npos) << error;
  EXPECT_TRUE(recorder->stopped());
  EXPECT_FALSE(recorder->write(frames[0].data(), 320, 240, 30, &error));
  // error still held the first message before this call, so write() has to clear it. A caller that
  // prints every non-empty error then prints the stop once and not for each later frame.
  EXPECT_TRUE(error.empty()) << "the stop is reported once: " << error;
  // close() succeeds after a stop that was already reported. A caller learns of the failure from
  // write() or stopped(), not from here.
  EXPECT_TRUE(recorder->close(&error)) << error;
}

// The names in a folder that are not `keep`.
std::vector<std::string> otherNames(const std::string& folder, const std::vector<std::string>& keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The folder is listed in no particular order, so callers rely on the number of names, or on
    // the one name when there is just one.
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
  }
  return names;
}

// A file that cannot be opened gives an empty string, so compare with text that is known not to be
// empty.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Regression: a recording opened its file at once, emptying what was there,
// and a run cut short left a file that could not be played.
TEST(Recorder, AVideoIsWrittenBesideItsNameAndTakesItOnlyWhenFinished) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(3);
  std::ofstream(dir.file("kept.mkv")) << "an earlier recording";
  std::string error;
  // Without kReplace an existing name is refused at open, before any frame is taken.
  EXPECT_EQ(capture::FrameRecorder::open(dir.file("kept.mkv"), &error), nullptr);
  EXPECT_EQ(error, dir.file("kept.mkv") + ": already exists");

  auto recorder = capture::FrameRecorder::open(dir.file("kept.mkv"), &error, capture::FrameRecorder::Existing::kReplace);
  ASSERT_NE(recorder, nullptr) << error;
  for (const Bytes& f : frames) ASSERT_TRUE(recorder->write(f.data(), 160, 120, 30, &error)) << error;
  EXPECT_GT(recorder->bytesWritten(), 1000);
  EXPECT_EQ(contents(dir.file("kept.mkv")), "an earlier recording") << "replaced only at the end";
  // While recording, the only other entry is a hidden file in the same folder, named after the
  // target. Anything else here would be a stray file.
  const std::vector<std::string> during = otherNames(dir.path(), {"kept.mkv"});
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".kept.mkv.", 0), 0u) << during[0];
  ASSERT_TRUE(recorder->close(&error)) << error;
  EXPECT_TRUE(otherNames(dir.path(), {"kept.mkv"}).empty()) << "the hidden file took the name";
  // Compared after close(), so the count must include what is written when the file is finished,
  // not just the frames.
  EXPECT_EQ(static_cast<long long>(fs::file_size(dir.file("kept.mkv"))), recorder->bytesWritten());
  auto video = openSource("video:" + dir.file("kept.mkv"), true);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->frameCount(), 3);

  // A new name appears only at the end, too; a symbolic link stays a link to
  // the new recording.
  recorder = capture::FrameRecorder::open(dir.file("new.mkv"), &error);
  ASSERT_NE(recorder, nullptr) << error;
  ASSERT_TRUE(recorder->write(frames[0].data(), 160, 120, 30, &error)) << error;
  EXPECT_FALSE(fs::exists(dir.file("new.mkv")));
  ASSERT_TRUE(recorder->close(&error)) << error;
  EXPECT_TRUE(fs::is_regular_file(dir.file("new.mkv")));
  // The target is relative and so resolved from the link's own folder. As the name now exists,
  // opening it needs kReplace.
  fs::create_symlink("new.mkv", dir.file("link.mkv"));
  recorder = capture::FrameRecorder::open(dir.file("link.mkv"), &error, capture::FrameRecorder::Existing::kReplace);
  ASSERT_NE(recorder, nullptr) << error;
  for (const Bytes& f : frames) ASSERT_TRUE(recorder->write(f.data(), 160, 120, 30, &error)) << error;
  ASSERT_TRUE(recorder->close(&error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.mkv")));
  video = openSource("video:" + dir.file("new.mkv"), true);
  ASSERT_NE(video, nullptr);
  // new.mkv held one frame before; three show that the recording made through the link replaced
  // the link's target.
  EXPECT_EQ(video->frameCount(), 3);

  // No frame, no recording: the earlier file stays; discard() likewise.
  const std::string before = contents(dir.file("kept.mkv"));
  recorder = capture::FrameRecorder::open(dir.file("kept.mkv"), &error, capture::FrameRecorder::Existing::kReplace);
  ASSERT_NE(recorder, nullptr) << error;
  EXPECT_TRUE(recorder->close(&error)) << error;
  recorder = capture::FrameRecorder::open(dir.file("kept.mkv"), &error, capture::FrameRecorder::Existing::kReplace);
  ASSERT_NE(recorder, nullptr) << error;
  // Unlike close(), this gives the recording up. The checks below want the earlier file byte for
  // byte and no hidden file left from either attempt.
  recorder->discard();
  EXPECT_EQ(contents(dir.file("kept.mkv")), before);
  EXPECT_TRUE(otherNames(dir.path(), {"kept.mkv", "new.mkv", "link.mkv"}).empty());
}

TEST(Recorder, ANameTakenDuringTheRecordingIsNotReplaced) {
  TempDir dir;
  const std::vector<Bytes> frames = syntheticFrames(1);
  std::string error;
  // Opened without kReplace while the name is still free, so the check at open passes. The name is
  // taken only afterwards, and close() has to notice that by itself.
  auto recorder = capture::FrameRecorder::open(dir.file("late.mkv"), &error);
  ASSERT_NE(recorder, nullptr) << error;
  ASSERT_TRUE(recorder->write(frames[0].data(), 160, 120, 30, &error)) << error;
  std::ofstream(dir.file("late.mkv")) << "someone else's";
  EXPECT_FALSE(recorder->close(&error));
  EXPECT_EQ(contents(dir.file("late.mkv")), "someone else's");
  const std::vector<std::string> part = otherNames(dir.path(), {"late.mkv"});
  // The hidden file is kept on this failure, so the recorded frames are not lost, and the message
  // must give its full path for the user to find them.
  ASSERT_EQ(part.size(), 1u);
  EXPECT_NE(error.find("its frames are in " + dir.file(part[0])), std::string::npos) << error;
}

TEST(Recorder, AFrameOfAnotherSizeStopsTheRecording) {
  TempDir dir;
  std::string error;
  auto recorder = capture::FrameRecorder::open(dir.file("sizes.mkv"), &error);
  ASSERT_NE(recorder, nullptr) << error;
  const std::vector<Bytes> frames = syntheticFrames(1);
  ASSERT_TRUE(recorder->write(frames[0].data(), 160, 120, 30, &error)) << error;
  // 120x160 needs as many bytes as 160x120, so the buffer is valid for both and only the
  // dimensions passed in reveal the change.
  EXPECT_FALSE(recorder->write(frames[0].data(), 120, 160, 30, &error));
  EXPECT_NE(error.find("the frame size changed to 120x160"), std::string::npos) << error;
  // The stop does not spoil what came before: close() still finishes the file, and the one good
  // frame can be played.
  ASSERT_TRUE(recorder->close(&error)) << error;
  auto video = openSource("video:" + dir.file("sizes.mkv"), true);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->frameCount(), 1);
}

}  // namespace
