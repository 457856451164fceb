// The emulated webcam. See fake_webcam.h.
//
// Every interposed call first asks, without a lock, whether its descriptor or
// path can be the emulated device; everything else goes straight to the next
// definition (the C library, or a sanitizer's interceptor before it). The
// emulation itself runs under one lock. While it decodes a frame of its own
// source (which opens and reads files), the thread is marked so that those
// calls pass through untouched.
#include "tools/fake_webcam.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture.h"
#include "platform/key_value_list.h"
#include "platform/pixel_convert.h"
#include "platform/source_spec.h"


namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The next definitions of the interposed functions.

struct RealCalls {
  // Variadic like the C declarations, so that the mode reaches the real function by the calling
  // convention it expects. The 64-bit variants of open, stat and mmap have no slot: their wrappers
  // end in the plain functions.
  int (*open)(const char*, int, ...);
  int (*openat)(int, const char*, int, ...);
  int (*close)(int);
  FILE* (*fopen)(const char*, const char*);
  int (*ioctl)(int, unsigned long, ...);
  void* (*mmap)(void*, size_t, int, int, int, off_t);
  int (*munmap)(void*, size_t);
  int (*poll)(pollfd*, nfds_t, int);
  int (*select)(int, fd_set*, fd_set*, fd_set*, timeval*);
  ssize_t (*read)(int, void*, size_t);
  int (*stat)(const char*, struct stat*);
  int (*lstat)(const char*, struct stat*);
  int (*fstat)(int, struct stat*);
  int (*access)(const char*, int);
  DIR* (*opendir)(const char*);
  dirent* (*readdir)(DIR*);
  dirent64* (*readdir64)(DIR*);
  int (*closedir)(DIR*);
};

// RTLD_NEXT starts the search after the object holding this code. A plain lookup could return the
// interposed function defined below, which would then call itself without end.
template <typename F>
void lookUp(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Filled on first use, not by a global constructor: an interposed call can arrive from another
// library's start-up code before this file's globals are initialized. The language makes the
// initialization of a local static happen once even when several threads arrive together.
const RealCalls& real() {
  static const RealCalls calls = [] {
    RealCalls c{};
    lookUp(&c.open, "open");
    lookUp(&c.openat, "openat");
    lookUp(&c.close, "close");
    lookUp(&c.fopen, "fopen");
    lookUp(&c.ioctl, "ioctl");
    lookUp(&c.mmap, "mmap");
    lookUp(&c.munmap, "munmap");
    lookUp(&c.poll, "poll");
    lookUp(&c.select, "select");
    lookUp(&c.read, "read");
    lookUp(&c.stat, "stat");
    lookUp(&c.lstat, "lstat");
    lookUp(&c.fstat, "fstat");
    lookUp(&c.access, "access");
    lookUp(&c.opendir, "opendir");
    lookUp(&c.readdir, "readdir");
    lookUp(&c.readdir64, "readdir64");
    lookUp(&c.closedir, "closedir");
    return c;
  }();
  return calls;
}

// ---------------------------------------------------------------------------
// Configuration.

struct Config {
  // The frame numbers among the options count delivered frames from 0, so -1 in an "At" field
  // means the event does not happen, and 0 does the same in an "Every" field. parseLong takes no
  // sign, so the options cannot set -1 themselves.
  std::string source;
  std::string device = "/dev/video0";
  std::string card = "Emulated Webcam";
  std::string bus = "usb-0000:00:14.0-1";
  bool yuyv = true;
  bool mjpeg = true;
  double rate = -1;  // -1: the source's
  std::vector<double> rates;      // rates=: offered frame rates (empty: `rate` alone)
  std::vector<double> yuyvRates;  // yuyv-rates=: YUYV's own (empty: as the others)
  std::vector<std::pair<int, int>> sizes;
  long unplugAt = -1;
  // Seconds between the unplugging and the return of the device; while negative, an unplugged
  // device stays away until it is configured again.
  double replugAfter = -1;
  std::vector<std::pair<int, int>> replugSizes;
  long eioAt = -1;
  long stallAt = -1;
  long corruptAt = -1;
  long corruptEvery = 0;
  long eioEvery = 0;
  long repeatEvery = 0;
  // Milliseconds added to the interval between frames; rate() works it in.
  double delayMs = 0;
  // How many opens fail with EBUSY before one is let through.
  long busy = 0;
  bool stamp = false;
};

// stamp=1: the frame number's 32 bits, highest first, as blocks of 8 x 8
// pixels along the top of the picture, white for 1 and black for 0, which
// YUYV keeps exactly and Motion JPEG closely (frames at least 256 wide).
void stampFrameNumber(long frame, int width, int height, std::vector<unsigned char>* rgb) {
  // 32 blocks of 8 pixels need 256 columns and 8 rows; a smaller picture is left unstamped, since
  // the memset below would otherwise run past its row or the vector.
  if (width < 256 || height < 8) return;
  for (int bit = 0; bit < 32; ++bit) {
    // Block 0 holds bit 31 and block 31 holds bit 0. Frame 5, binary 101, turns blocks 29 and 31
    // white, at columns 232 to 239 and 248 to 255.
    const unsigned char level = (static_cast<unsigned long>(frame) >> (31 - bit) & 1) ? 255 : 0;
    for (int r = 0; r < 8; ++r) std::memset(&(*rgb)[(static_cast<size_t>(r) * width + bit * 8) * 3], level, 8 * 3);
  }
}

// Plain decimal digits, without sign or spaces. At most twelve of them are taken, which a 64-bit
// long holds, so strtol cannot overflow.
bool parseLong(const std::string& text, long* out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *out = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

// The whole text has to be a finite number from 0 to 1e6. Empty text needs its own test because
// strtod then stops at the terminator, which looks like a complete parse. Rates and the delay in
// milliseconds come through here too, with tighter limits added by the callers.
bool parseSeconds(const std::string& text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1e6) return false;
  *out = v;
  return true;
}

// Appends the sizes of a list such as "640x480:320x240" to *out. The width has to be even because
// YUYV stores pixels in pairs. A trailing colon leaves one more, empty item to parse, which is
// refused.
bool parseSizes(const std::string& text, std::vector<std::pair<int, int>>* out) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t colon = text.find(':', start);
    const std::string item = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const size_t x = item.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !parseLong(item.substr(0, x), &w) || !parseLong(item.substr(x + 1), &h) || w < 2 ||
        h < 1 || w > 8192 || h > 8192 || (w & 1))
      return false;
    out->emplace_back(static_cast<int>(w), static_cast<int>(h));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return !out->empty();
}

// "R1:R2:...": frame rates above 0, at most 1000.
bool parseRates(const std::string& text, std::vector<double>* out) {
  // Zero is refused here, although rate= accepts it: a listed rate is turned into a fraction with
  // the rate as its denominator, and zero has no such form.
  out->clear();
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    double r = 0;
    if (!parseSeconds(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start), &r) ||
        !(r > 0 && r <= 1000))
      return false;
    out->push_back(r);
    if (colon == std::string::npos) return true;
    start = colon + 1;
  }
}

// Values go into *config as they are parsed, so after a failure it is partly filled.
// configureLocked leaves the device disabled in that case and the half-read settings are not used.
bool parseOptions(const std::string& text, Config* config, std::string* error) {
  std::vector<capture::KeyValue> items;
  if (!capture::parseKeyValueList(text, &items, error)) return false;
  for (const auto& [key, value] : items) {
    bool ok = true;
    if (key == "device") {
      // The leading slash matters later: entryName and isDeviceDir cut the path at its last slash
      // and rely on there being one.
      ok = value.size() > 5 && value[0] == '/';
      config->device = value;
    } else if (key == "format") {
      ok = value == "yuyv" || value == "mjpeg" || value == "both";
      // Both flags are derived by exclusion, so "both" sets the two of them, and no accepted value
      // leaves the device without a format.
      config->yuyv = value != "mjpeg";
      config->mjpeg = value != "yuyv";
    } else if (key == "sizes") {
      config->sizes.clear();
      ok = parseSizes(value, &config->sizes);
    } else if (key == "rate") {
      // Zero is allowed and means unpaced: a frame is made as soon as a buffer is queued, see
      // advance().
      ok = parseSeconds(value, &config->rate) && config->rate <= 1000;
    } else if (key == "rates") {
      ok = parseRates(value, &config->rates);
    } else if (key == "yuyv-rates") {
      ok = parseRates(value, &config->yuyvRates);
    } else if (key == "card") {
      // Below 32 characters, so that the name and its terminator fit V4L2's 32-byte card field
      // uncut; bus_info has the same size.
      ok = !value.empty() && value.size() < 32;
      config->card = value;
    } else if (key == "bus") {
      ok = !value.empty() && value.size() < 32;
      config->bus = value;
    } else if (key == "unplug-at") {
      ok = parseLong(value, &config->unplugAt);
    } else if (key == "replug-after") {
      ok = parseSeconds(value, &config->replugAfter);
    } else if (key == "replug-sizes") {
      ok = parseSizes(value, &config->replugSizes);
    } else if (key == "stamp") {
      ok = value == "0" || value == "1";
      config->stamp = value == "1";
    } else if (key == "eio-at") {
      ok = parseLong(value, &config->eioAt);
    } else if (key == "stall-at") {
      ok = parseLong(value, &config->stallAt);
    } else if (key == "corrupt-at") {
      ok = parseLong(value, &config->corruptAt);
    } else if (key == "corrupt-every") {
      ok = parseLong(value, &config->corruptEvery) && config->corruptEvery > 0;
    } else if (key == "eio-every") {
      ok = parseLong(value, &config->eioEvery) && config->eioEvery > 0;
    } else if (key == "repeat-every") {
      ok = parseLong(value, &config->repeatEvery) && config->repeatEvery > 0;
    } else if (key == "delay") {
      ok = parseSeconds(value, &config->delayMs) && config->delayMs <= 60000;
    } else if (key == "busy") {
      ok = parseLong(value, &config->busy);
    } else {
      *error = "unknown option '" + key + "'";
      return false;
    }
    if (!ok) {
      *error = "'" + value + "' is not a valid value of " + key;
      return false;
    }
  }
  return true;
}

// A path names a source: folders and image files play as images, anything
// else as a looping video. The camera, the empty description, is not one the
// emulated camera can play.
std::string sourceDescription(const std::string& text) {
  // Text that already names a source kind other than the camera is passed on unchanged. The rest
  // is judged first as a folder, then by its ending: "/clips/A.JPG" becomes "images:/clips/A.JPG"
  // and "/clips/a.avi" becomes "video:/clips/a.avi,loop=1".
  const capture::SourceKindInfo* kind = capture::findSourceKind(text, nullptr);
  if (kind != nullptr && kind->kind != capture::SourceKind::kCamera) return text;
  struct stat st;
  // The real stat, so that the check does not go through the emulation.
  if (real().stat(text.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "images:" + text;
  // Four characters are kept, so ".jpeg" is recognized by its last four letters, without the dot.
  std::string ext = text.size() > 4 ? text.substr(text.size() - 4) : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png" || ext == ".jpg" || ext == "jpeg" || ext == ".bmp" || ext == ".tga") return "images:" + text;
  return "video:" + text + ",loop=1";
}

// ---------------------------------------------------------------------------
// The frames: the source's next picture, scaled and encoded.

class FramePlayer {
 public:
  // False with *error when the source cannot be opened.
  bool open(const std::string& text, std::string* error) {
    // Sets up one of two ways of making pictures: a synthetic camera that renders on request, or a
    // capture device opened through the source's own entry. next() tells them apart by which
    // pointer is set. webcam code calls this inside a PassThrough, because opening a source reads
    // files.
    capture::CaptureConfig config;
    config.source = sourceDescription(text);
    config.frameExact = true;
    capture::SourceSpec spec;
    if (!capture::parseSourceSpec(config, &spec, error)) return false;
    if (spec.kind() == capture::SourceKind::kSynthetic) {
      synthetic_ = std::make_unique<capture::SyntheticCamera>(spec.synthetic);
      width_ = spec.synthetic.width;
      height_ = spec.synthetic.height;
      rate_ = spec.synthetic.fps;
    } else {
      spec.video.loop = true;  // a camera does not run out of frames
      file_ = spec.info->open(spec, config, error);
      if (!file_) return false;
      file_->connect(0);
      file_->setLive(1);
      file_->frameSize(&width_, &height_);
      rate_ = file_->frameRate();
    }
    if (width_ <= 0 || height_ <= 0) {
      *error = "the source has no frame size";
      return false;
    }
    // Zeroed, so a source that has nothing to give on the first grab yields a black picture and
    // not leftover memory.
    bgr_.assign(static_cast<size_t>(width_) * height_ * 3, 0);
    return true;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  double rate() const { return rate_; }

  // The next picture: blue-green-red, bottom row first. A source that has
  // nothing new repeats its last picture.
  const unsigned char* next() {
    // The synthetic camera is driven by its own frame counter, which moves only when a picture is
    // asked for. Frames the device drops are not rendered, so they leave no gap in the pictures.
    if (synthetic_) {
      synthetic_->render(frame_++, bgr_.data(), bgr_.size(), nullptr);
    } else {
      unsigned char* planes[1] = {bgr_.data()};
      file_->grab(planes, -1, 1000);
    }
    return bgr_.data();
  }

 private:
  // After a successful open exactly one of these two is set.
  std::unique_ptr<capture::SyntheticCamera> synthetic_;
  std::unique_ptr<capture::CaptureDevice> file_;
  std::vector<unsigned char> bgr_;
  int width_ = 0, height_ = 0;
  double rate_ = 0;
  long frame_ = 0;
};

// Nearest-pixel scaling of a bottom-up BGR picture into top-down RGB.
void scaleToRgb(const unsigned char* bgr, int sw, int sh, int dw, int dh, std::vector<unsigned char>* rgb) {
  // The products are taken in long so that a large coordinate times a large size does not overflow
  // an int before the division.
  rgb->resize(static_cast<size_t>(dw) * dh * 3);
  for (int y = 0; y < dh; ++y) {
    // Output row 0 is the top of the picture, which is the last row of a bottom-up source. Going
    // from 480 rows to 240, row 0 reads source row 479 and row 1 reads 477.
    const int sy = sh - 1 - static_cast<int>(static_cast<long>(y) * sh / dh);
    const unsigned char* row = bgr + static_cast<size_t>(sy) * sw * 3;
    unsigned char* out = rgb->data() + static_cast<size_t>(y) * dw * 3;
    for (int x = 0; x < dw; ++x) {
      const unsigned char* p = row + static_cast<size_t>(static_cast<long>(x) * sw / dw) * 3;
      // Blue and red change places here; the later stages all take red first.
      out[3 * x] = p[2];
      out[3 * x + 1] = p[1];
      out[3 * x + 2] = p[0];
    }
  }
}

unsigned char clampByte(int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ITU-R BT.601 studio range: Y = 16 + 219 Y', Cb/Cr = 128 + 224 (B'-Y')/1.772,
// (R'-Y')/1.402, in 8-bit fixed point; chroma averaged over each pixel pair.
void rgbToYuyv(const unsigned char* rgb, int width, int height, unsigned char* out) {
  // Two pixels become the four bytes Y0 Cb Y1 Cr. An odd last column would be left unwritten,
  // which is why the sizes on offer have even widths. A pure red pair gives 82, 90, 82, 240; a
  // white one 235, 128, 235, 128.
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = rgb + static_cast<size_t>(y) * width * 3;
    unsigned char* o = out + static_cast<size_t>(y) * width * 2;
    for (int x = 0; x + 1 < width; x += 2, p += 6, o += 4) {
      const int r0 = p[0], g0 = p[1], b0 = p[2], r1 = p[3], g1 = p[4], b1 = p[5];
      // The added 1 rounds the average of the pair to the nearest value, with halves going up.
      const int r = (r0 + r1 + 1) / 2, g = (g0 + g1 + 1) / 2, b = (b0 + b1 + 1) / 2;
      // The coefficients are scaled by 256, and the 128 rounds before the shift. The offset 16 is
      // added after it: black gives 128 >> 8 = 0, hence 16, and white 56228 >> 8 = 219, hence 235.
      o[0] = clampByte(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
      o[1] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      o[2] = clampByte(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
      o[3] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

// ---------------------------------------------------------------------------
// The device.

constexpr int kMaxFd = 4096;

// The character device numbers of the node: 81 is Video4Linux's major.
constexpr unsigned kMajor = 81, kMinor = 0;
// Where sysfs describes the node; programs find it from the node's st_rdev.
constexpr char kSysFolder[] = "/sys/dev/char/81:0/";
// Indexed by descriptor and read without the lock, so that calls on ordinary descriptors cost one
// load. Webcam::open and Webcam::close write it under the lock.
std::atomic<bool> gFake[kMaxFd];
// Per thread: while one thread decodes a picture, the calls of the others on the device are still
// answered by the emulation.
thread_local bool tPassThrough = false;

// Marks the thread for the length of a scope. The scopes must not be nested, since the end of the
// inner one would clear the mark while the outer still needs it.
struct PassThrough {
  PassThrough() { tPassThrough = true; }
  ~PassThrough() { tPassThrough = false; }
};

// A buffer is a memory file mapped twice, here at `ours` for writing the frame and in the program
// through mmap(). It is queued (waiting to be filled), done (filled, waiting for VIDIOC_DQBUF), or
// neither, and then belongs to the program. The MAP_FAILED and -1 defaults let freeBuffers clean
// up a half-built one.
struct Buffer {
  int memfd = -1;
  void* ours = MAP_FAILED;
  size_t length = 0;
  bool queued = false;
  bool done = false;
  uint32_t bytesUsed = 0;
  uint32_t sequence = 0;
  long frame = -1;
  bool eio = false;
  timeval stamp{};
};

// An open descriptor stays bound to the device generation it was opened in. Once the device has
// come back under a new generation, the handle can only be closed.
struct Handle {
  long generation = 0;
  bool nonblock = false;
  uint32_t priority = V4L2_PRIORITY_DEFAULT;  // VIDIOC_S_PRIORITY's
};

struct Mapping {
  // Mappings outlive the device they came from, so the generation tells leftovers of an earlier
  // one from mappings that still hold the present buffers.
  long generation;
  size_t length;
};

// The controls the webcam offers, in the order of their ids (the order
// V4L2_CTRL_FLAG_NEXT_CTRL walks them), with a UVC webcam's names, ranges and
// defaults. A menu's items are indexed by value; a null item is one the menu
// skips, as a webcam's exposure menu does.
struct FakeControl {
  // findControl returns the first entry above a given id, so a new control has to be inserted in
  // id order or enumeration skips entries. `items` has four places, and the code that reads it
  // checks an index against 4 as well as against the maximum.
  uint32_t id;
  const char* name;
  uint32_t type;
  int32_t minimum, maximum, step, defaultValue;
  const char* items[4];
};

const FakeControl kFakeControls[] = {
    {V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, {}},
    {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, {}},
    {V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", V4L2_CTRL_TYPE_MENU, 0, 3, 1, 3,
     {nullptr, "Manual Mode", nullptr, "Aperture Priority Mode"}},
    {V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250, {}},
    {V4L2_CID_FOCUS_ABSOLUTE, "Focus, Absolute", V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0, {}},
    {V4L2_CID_FOCUS_AUTO, "Focus, Automatic Continuous", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, {}},
};

// State of the one emulated device. The interposed functions take `mutex` and then call in. There
// is no thread of its own: time passes when a call arrives, with updatePlug() bringing a device
// back and advance() making the frames that have fallen due. One descriptor at a time, owner_,
// holds the buffers and the stream, and generation_ separates successive devices.
class Webcam {
 public:
  // Recursive: a call the emulation itself makes while holding it (a
  // library freeing memory with munmap) comes back through the interposed
  // functions.
  std::recursive_mutex mutex;

  // Called under the lock by everything that needs the configuration.
  void ensureConfigured() {
    // The environment is read once, at the first call that needs it. After an explicit
    // configuration it is not consulted, as configureLocked sets the flag too.
    if (configured_) return;
    configured_ = true;
    const char* source = std::getenv("ARV_FAKE_WEBCAM_SOURCE");
    const char* options = std::getenv("ARV_FAKE_WEBCAM_OPTIONS");
    configureLocked(source, options);
  }

  // Replaces the device with a new one. Buffers go first, while the old state still describes
  // them. Old handles stay in the map, marked dead, so that the program can close them. Returns -1
  // for bad options; a null or empty source returns 0 and leaves the device switched off.
  int configureLocked(const char* source, const char* options) {
    configured_ = true;
    resetDevice();
    for (auto& h : handles_) h.second.generation = -1;  // descriptors of the old device are dead
    config_ = Config{};
    enabled_ = false;
    player_.reset();
    playerFailed_ = false;
    delivered_ = dropped_ = opens_ = streamOns_ = 0;
    unplugDone_ = eioDone_ = stallDone_ = corruptDone_ = false;
    plugged_ = true;
    ++generation_;
    resetControls();
    // enabled_ is still false at this point, so an early return here or below means the device
    // does not exist for the program.
    if (source == nullptr || !*source) return 0;
    std::string error;
    if (options != nullptr && !parseOptions(options, &config_, &error)) {
      std::fprintf(stderr, "fake webcam: ARV_FAKE_WEBCAM_OPTIONS: %s\n", error.c_str());
      return -1;
    }
    config_.source = source;
    busyLeft_ = config_.busy;
    enabled_ = true;
    return 0;
  }

  // Compares the text of the path, so another spelling of the same file does not match. It is true
  // while the device is unplugged too; the callers then answer ENOENT in place of asking the real
  // system.
  bool isDevicePath(const char* path) {
    ensureConfigured();
    return enabled_ && path != nullptr && config_.device == path;
  }

  bool isDeviceDir(const char* path) {
    ensureConfigured();
    if (!enabled_ || path == nullptr) return false;
    // "/dev/video0" gives "/dev"; trailing slashes of the asked path are dropped below, so "/dev/"
    // matches as well.
    std::string dir = config_.device.substr(0, config_.device.rfind('/'));
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p == dir;
  }

  std::string entryName() const { return config_.device.substr(config_.device.rfind('/') + 1); }

  // A replug that has fallen due is applied first, so the answer holds for this moment.
  bool present() {
    updatePlug();
    return enabled_ && plugged_;
  }

  // Everything not set here is zero. st_rdev carries 81:0, the numbers that lead a program to the
  // files sysFile() provides.
  void fillStat(struct stat* st) const {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(kMajor, kMinor);
    st->st_nlink = 1;
    st->st_blksize = 4096;
  }

  // open: the descriptor (a /dev/null of our own) or -1 with errno.
  int open(int flags) {
    // The order of the checks decides what the program sees: a missing device gives ENOENT, then
    // the configured number of EBUSY failures is used up, and only then is the source opened, with
    // EIO if that fails.
    updatePlug();
    if (!enabled_ || !plugged_) {
      errno = ENOENT;
      return -1;
    }
    if (busyLeft_ > 0) {
      --busyLeft_;
      errno = EBUSY;
      return -1;
    }
    if (!player_ && !openPlayer()) {
      errno = EIO;
      return -1;
    }
    // An actual descriptor keeps its number taken in the kernel, so no other file can receive it
    // while the program holds the camera, and the final close has something to close.
    const int fd = real().open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    // gFake has no place for a larger number, so the device could not be recognized by it later.
    if (fd >= kMaxFd) {
      real().close(fd);
      errno = EMFILE;
      return -1;
    }
    Handle h;
    h.generation = generation_;
    h.nonblock = (flags & O_NONBLOCK) != 0;
    // The handle is stored before the flag is raised, because other threads test the flag without
    // the lock.
    handles_[fd] = h;
    gFake[fd] = true;
    ++opens_;
    return fd;
  }

  // Undoes open() except for the real descriptor, which the interposed close() closes afterwards.
  // With the flag cleared first, the number can be reused by another file without being taken for
  // the camera. Mappings stay on record until the program unmaps them.
  void close(int fd) {
    auto it = handles_.find(fd);
    if (it == handles_.end()) return;
    if (owner_ == fd) {
      stopStream();
      freeBuffers();
      owner_ = -1;
    }
    handles_.erase(it);
    gFake[fd] = false;
  }

  // The text of a file of the node's sysfs folder (kSysFolder + name), as
  // the video4linux class gives it; false for other names and while the
  // device is unplugged.
  bool sysFile(const std::string& name, std::string* text) {
    // With the default device, "dev" reads "81:0" and "uevent" ends in DEVNAME=video0, each line
    // closed by a newline.
    if (!present()) return false;
    const std::string node = entryName();
    if (name == "uevent")
      *text = "MAJOR=" + std::to_string(kMajor) + "\nMINOR=" + std::to_string(kMinor) + "\nDEVNAME=" + node + "\n";
    else if (name == "dev")
      *text = std::to_string(kMajor) + ":" + std::to_string(kMinor) + "\n";
    else if (name == "name")
      *text = config_.card + "\n";
    else if (name == "index")
      *text = "0\n";
    else
      return false;
    return true;
  }

  // A handle from generation 1 stays dead after the device has come back as generation 2, so the
  // program has to open it again, as with a real camera that was pulled out.
  bool alive(int fd) {
    updatePlug();
    auto it = handles_.find(fd);
    return it != handles_.end() && plugged_ && it->second.generation == generation_;
  }

  // Offsets are the tokens describeBuffer() hands out, not positions in a file: they are looked up
  // among the buffers, and the memory file is then mapped from its beginning. An unknown offset or
  // a length above the buffer's gives EINVAL.
  void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    if (!alive(fd)) {
      errno = ENODEV;
      return MAP_FAILED;
    }
    if (!(flags & MAP_SHARED) || fd != owner_) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    for (Buffer& b : buffers_) {
      if (static_cast<off_t>(offsetOf(&b - buffers_.data())) != offset) continue;
      if (length > b.length) break;
      // The same pages as the buffer's `ours`, so what fill() writes is visible to the program
      // without a copy. They stay valid in the program after freeBuffers() has dropped this side.
      void* p = real().mmap(addr, length, prot, flags, b.memfd, 0);
      if (p != MAP_FAILED) mappings_[p] = Mapping{generation_, length};
      return p;
    }
    errno = EINVAL;
    return MAP_FAILED;
  }

  // An address that is not on record is ignored, so munmap() can report whatever it is given.
  void unmapped(void* addr) { mappings_.erase(addr); }
  bool isMapping(void* addr) { return mappings_.count(addr) != 0; }

  // poll: the events of one descriptor now, and the time of the next change.
  short events(int fd, Clock::time_point* wake) {
    // Without a running stream on this descriptor the answer is POLLERR, as V4L2 defines for poll
    // before streaming.
    if (!alive(fd)) return POLLERR | POLLHUP;
    if (fd != owner_ || !streaming_) return POLLERR;
    advance();
    // Asked again because advance() may just have unplugged the device.
    if (!plugged_) return POLLERR | POLLHUP;
    for (const Buffer& b : buffers_)
      if (b.done) return POLLIN | POLLRDNORM;
    const Clock::time_point next = nextDue();
    // *wake is only ever moved earlier, so after several descriptors it holds the nearest time.
    if (next < *wake) *wake = next;
    return 0;
  }

  void stats(ArvFakeWebcamStats* out) {
    // Brings `plugged` up to date first. The handle and mapping counts include those of an earlier
    // device that the program has not released yet, which is how a test can notice a leak.
    updatePlug();
    out->framesDelivered = delivered_;
    out->framesDropped = dropped_;
    out->opens = opens_;
    out->streamOns = streamOns_;
    out->plugged = enabled_ && plugged_ ? 1 : 0;
    out->openHandles = static_cast<int>(handles_.size());
    out->mappings = static_cast<int>(mappings_.size());
  }

 private:
  // Rounds up to 4096 bytes. A 320 x 240 frame takes 153600 bytes and its buffer 155648, so the
  // second buffer has offset 155648.
  static size_t pageRound(size_t n) { return (n + 4095) & ~static_cast<size_t>(4095); }
  // Depends on the current frame size, so width_ and height_ must not change while buffers exist;
  // setFormat() refuses that.
  size_t offsetOf(size_t index) const { return index * pageRound(frameCapacity()); }
  // Two bytes a pixel: exact for YUYV, and the room given to a Motion JPEG picture, which fill()
  // cuts if it is larger.
  size_t frameCapacity() const { return static_cast<size_t>(width_) * height_ * 2; }

  // Frames per second; delay= adds its milliseconds to every frame's
  // interval (a slow camera).
  double rate() const {
    // The first that applies wins: a list of offered rates (the chosen one or its first), rate=,
    // the source's own rate, then 30. Zero means unpaced.
    double base = 30;
    if (const std::vector<double>* offered = offeredRates(pixelFormat_)) {
      base = chosenRate_ > 0 ? chosenRate_ : (*offered)[0];
    } else if (config_.rate >= 0) {
      base = config_.rate;
    } else if (player_ && player_->rate() > 0) {
      base = player_->rate();
    }
    if (config_.delayMs <= 0) return base;
    // Intervals add up, not rates: 30 frames a second with a delay of 100 ms gives 1 / (0.0333 +
    // 0.1) = 7.5. An unpaced device with a delay of 50 ms gives 20.
    return 1.0 / ((base > 0 ? 1.0 / base : 0.0) + config_.delayMs / 1000.0);
  }

  bool openPlayer() {
    // A source that failed once is not tried again until the next configuration, so repeated opens
    // neither repeat the message nor the work.
    if (playerFailed_) return false;
    player_ = std::make_unique<FramePlayer>();
    std::string error;
    bool ok;
    {
      // Ends before the message below is printed, and covers the files the source opens and reads.
      PassThrough pass;
      ok = player_->open(config_.source, &error);
    }
    if (!ok) {
      std::fprintf(stderr, "fake webcam: %s: %s\n", config_.source.c_str(), error.c_str());
      player_.reset();
      playerFailed_ = true;
      return false;
    }
    // Without sizes=, the source's own size comes first and is the default, its width rounded down
    // to even: 641 x 480 becomes 640 x 480, and the standard 640 x 480 is then not listed twice.
    // The list cannot be empty afterwards, which setDefaultFormat() and nearestSize() count on.
    if (config_.sizes.empty()) {
      const int w = player_->width() & ~1;
      if (w >= 2) config_.sizes.emplace_back(w, player_->height());
      for (auto s : {std::make_pair(640, 480), std::make_pair(320, 240), std::make_pair(160, 120)}) {
        bool have = false;
        for (auto t : config_.sizes) have = have || t == s;
        if (!have) config_.sizes.push_back(s);
      }
    }
    setDefaultFormat();
    return true;
  }

  void setDefaultFormat() {
    pixelFormat_ = config_.yuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
    width_ = config_.sizes[0].first;
    height_ = config_.sizes[0].second;
  }

  bool offers(uint32_t format) const {
    return (format == V4L2_PIX_FMT_YUYV && config_.yuyv) || (format == V4L2_PIX_FMT_MJPEG && config_.mjpeg);
  }

  // Smallest sum of the differences in width and height; the earlier entry wins a tie. Asked for
  // 500 x 400, 640 x 480 scores 140 + 80 = 220 and 320 x 240 scores 180 + 160 = 340, so the first
  // is taken.
  std::pair<int, int> nearestSize(int w, int h) const {
    std::pair<int, int> best = config_.sizes[0];
    long bestScore = -1;
    for (auto s : config_.sizes) {
      const long score = std::labs(static_cast<long>(s.first) - w) + std::labs(static_cast<long>(s.second) - h);
      if (bestScore < 0 || score < bestScore) {
        bestScore = score;
        best = s;
      }
    }
    return best;
  }

  void describeFormat(v4l2_pix_format* pix, uint32_t format, int w, int h) const {
    std::memset(pix, 0, sizeof *pix);
    pix->width = static_cast<uint32_t>(w);
    pix->height = static_cast<uint32_t>(h);
    pix->pixelformat = format;
    pix->field = V4L2_FIELD_NONE;
    // Zero for Motion JPEG, because a compressed picture has no fixed line length.
    pix->bytesperline = format == V4L2_PIX_FMT_YUYV ? static_cast<uint32_t>(w) * 2 : 0;
    pix->sizeimage = static_cast<uint32_t>(w) * h * 2;
    pix->colorspace = V4L2_COLORSPACE_SRGB;
    pix->priv = V4L2_PIX_FMT_PRIV_MAGIC;
    // Matches what the encoders write: rgbToYuyv() uses the studio range, JPEG the full one.
    pix->quantization = format == V4L2_PIX_FMT_MJPEG ? V4L2_QUANTIZATION_FULL_RANGE : V4L2_QUANTIZATION_LIM_RANGE;
  }

  // Replugging needs no timer: the calls that depend on the device come through here first and
  // notice that the time is up. The new generation makes earlier descriptors and mappings stale,
  // and replug-sizes= lets the device return with other frame sizes.
  void updatePlug() {
    if (!plugged_ && config_.replugAfter >= 0 &&
        Clock::now() - unpluggedAt_ >= std::chrono::duration<double>(config_.replugAfter)) {
      plugged_ = true;
      ++generation_;
      if (!config_.replugSizes.empty()) config_.sizes = config_.replugSizes;
      if (player_) setDefaultFormat();
    }
  }

  void unplug() {
    // Handles are kept and fail alive() from now on. The program's own mappings stay readable,
    // since they hold the memory files' pages by themselves.
    resetDevice();
    plugged_ = false;
    unpluggedAt_ = Clock::now();
  }

  void resetDevice() {
    stopStream();
    freeBuffers();
    owner_ = -1;
    stalled_ = false;
  }

  // Returns the buffers to the program: whatever was queued or filled is forgotten, and a stall
  // ends, so a program can recover by stopping and starting the stream.
  void stopStream() {
    streaming_ = false;
    stalled_ = false;
    queue_.clear();
    for (Buffer& b : buffers_) b.queued = b.done = b.eio = false;
  }

  // Also used when reqbufs() fails halfway, hence the tests for parts that were not created. The
  // real calls are used because this memory and these descriptors are not the program's.
  void freeBuffers() {
    for (Buffer& b : buffers_) {
      if (b.ours != MAP_FAILED) real().munmap(b.ours, b.length);
      if (b.memfd >= 0) real().close(b.memfd);
    }
    buffers_.clear();
  }

  // Mappings of an earlier generation do not count, so a program that has not unmapped them yet
  // can still set up the returned device.
  bool mappedNow() const {
    for (const auto& m : mappings_)
      if (m.second.generation == generation_) return true;
    return false;
  }

  // When a waiting call should look again. A stopped or stalled stream has no next frame, so 20 ms
  // is the interval for noticing a change. Otherwise frame number due_ falls at start_ + due_ /
  // rate: at 30 a second, frame 3 comes 100 ms after the start.
  Clock::time_point nextDue() const {
    const double r = rate();
    if (!streaming_ || stalled_) return Clock::now() + std::chrono::milliseconds(20);
    if (r <= 0) return queue_.empty() ? Clock::now() + std::chrono::milliseconds(5) : Clock::now();
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due_ / r));
  }

  // Makes every frame due by now: fills queued buffers or drops frames.
  void advance() {
    // Runs inside poll and VIDIOC_DQBUF and catches up with the clock. `target` is the number of
    // frames that should exist by now, due_ the number already dealt with; the loop closes the
    // gap. It may unplug or stall the device, so callers check the state again afterwards.
    if (!streaming_ || stalled_ || !plugged_) return;
    const double r = rate();
    long target;
    if (r <= 0) {
      // Unpaced: one frame for each buffer waiting, so nothing is dropped.
      target = due_ + static_cast<long>(queue_.size());
    } else {
      const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
      // The 1 is for frame 0, which is due at the start itself. After 0.11 s at 30 a second, 3.3
      // rounds down to 3 and the target is 4: frames 0 to 3.
      target = static_cast<long>(std::floor(seconds * r)) + 1;
      // A consumer far behind misses frames, as with a real camera; only the
      // last few can still find a buffer.
      const long keep = static_cast<long>(buffers_.size()) + 1;
      if (target - due_ > keep) {
        // With 4 buffers keep is 5; at due_ 10 and target 100, 85 frames are skipped and due_
        // becomes 95. The sequence number moves by the same 85, so the program can see the gap.
        dropped_ += target - due_ - keep;
        sequence_ += static_cast<uint32_t>(target - due_ - keep);
        due_ = target - keep;
      }
    }
    while (due_ < target) {
      // When this frame fell due: a camera's start of exposure, the time the
      // buffer is stamped with however late the program asks for it.
      const Clock::time_point dueAt =
          r <= 0 ? Clock::now()
                 : start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due_ / r));
      // Tested before the frame is made, so unplug-at=10 lets ten frames through. delivered_ keeps
      // counting after a replug, and the flag prevents the same count from unplugging the device a
      // second time.
      if (config_.unplugAt >= 0 && !unplugDone_ && delivered_ == config_.unplugAt) {
        unplugDone_ = true;
        unplug();
        return;
      }
      // The frame that was due is not counted as dealt with. Nothing more is made until
      // stopStream() clears the stall.
      if (config_.stallAt >= 0 && !stallDone_ && delivered_ == config_.stallAt) {
        stallDone_ = true;
        stalled_ = true;
        return;
      }
      ++due_;
      // No buffer to fill: the frame is lost but uses up a sequence number, as a skipped frame
      // does.
      if (queue_.empty()) {
        ++dropped_;
        ++sequence_;
        continue;
      }
      const int index = queue_.front();
      queue_.pop_front();
      fill(buffers_[index], dueAt);
    }
  }

  void fill(Buffer& b, Clock::time_point dueAt) {
    // Counts delivered frames only, and the fault options below are compared with this number. An
    // "every" option of N strikes at N-1, 2N-1 and so on: with 10, at frames 9 and 19.
    const long frame = delivered_++;
    // repeat-every=N: the buffer holds the frame before again, with its
    // sequence number, as a driver that hands out a stale buffer does.
    const bool repeat = config_.repeatEvery > 0 && frame > 0 && !rgb_.empty() &&
                        frame % config_.repeatEvery == config_.repeatEvery - 1;
    if (!repeat) {
      const unsigned char* bgr;
      {
        // The source may open and read files here while the lock is held; those calls must reach
        // the real functions.
        PassThrough pass;
        bgr = player_->next();
      }
      // The scaled picture stays in rgb_ after the call, and a repeated frame encodes it again,
      // stamp included.
      scaleToRgb(bgr, player_->width(), player_->height(), width_, height_, &rgb_);
      if (config_.stamp) stampFrameNumber(frame, width_, height_, &rgb_);
    }
    auto* out = static_cast<unsigned char*>(b.ours);
    size_t used;
    if (pixelFormat_ == V4L2_PIX_FMT_YUYV) {
      rgbToYuyv(rgb_.data(), width_, height_, out);
      used = frameCapacity();
    } else {
      capture::encodeJpeg(rgb_.data(), width_, height_, false, 90, &jpeg_);
      // A picture larger than its buffer is cut to the buffer's length, so the copy cannot run
      // past the end.
      used = std::min(jpeg_.size(), b.length);
      std::memcpy(out, jpeg_.data(), used);
    }
    const bool corruptNow = config_.corruptEvery > 0 && frame % config_.corruptEvery == config_.corruptEvery - 1;
    if ((config_.corruptAt == frame && !corruptDone_) || corruptNow) {
      if (config_.corruptAt == frame) corruptDone_ = true;
      // Damage is a short payload: half of a YUYV frame (307200 of 614400 bytes at 640 x 480), or
      // at most 40 bytes of a JPEG. The program can tell from bytesused.
      used = pixelFormat_ == V4L2_PIX_FMT_YUYV ? used / 2 : std::min<size_t>(used, 40);
    }
    b.bytesUsed = static_cast<uint32_t>(used);
    // A repeat does not advance the sequence, so the next new frame follows without a gap.
    b.sequence = repeat ? sequence_ - 1 : sequence_++;
    b.frame = frame;
    b.queued = false;
    b.done = true;
    // Only noted here; VIDIOC_DQBUF turns it into the error when the buffer's turn comes.
    b.eio = (config_.eioAt == frame && !eioDone_) ||
            (config_.eioEvery > 0 && frame % config_.eioEvery == config_.eioEvery - 1);
    // On CLOCK_MONOTONIC, as the buffer's flags say, whatever clock Clock is.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The present time less the age of the frame. Due 15 ms ago at 100.010 s gives 99.995 s,
    // stored as 99 seconds and 995000 microseconds.
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec -
                         std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - dueAt).count();
    b.stamp.tv_sec = static_cast<time_t>(ns / 1000000000);
    b.stamp.tv_usec = static_cast<suseconds_t>(ns % 1000000000 / 1000);
    doneOrder_.push_back(static_cast<int>(&b - buffers_.data()));
  }

  // Sets errno and returns -1, so a handler can refuse in one return statement.
  int fail(int e) {
    errno = e;
    return -1;
  }

  // --- Frame rates offered as a list (rates=, yuyv-rates=).

  const std::vector<double>* offeredRates(uint32_t format) const {
    // YUYV's own list goes before the common one; null means the device has a single rate, and
    // interval() describes it.
    if (format == V4L2_PIX_FMT_YUYV && !config_.yuyvRates.empty()) return &config_.yuyvRates;
    return config_.rates.empty() ? nullptr : &config_.rates;
  }

  // V4L2 gives the time of a frame, so the rate ends up in the denominator: 30 becomes 1/30, and
  // 29.97 becomes 1000/29970, thousandths being enough for fractional rates.
  static v4l2_fract rateFraction(double r) {
    v4l2_fract f;
    if (std::fabs(r - std::round(r)) < 1e-6) {
      f.numerator = 1;
      f.denominator = static_cast<uint32_t>(std::lround(r));
    } else {
      f.numerator = 1000;
      f.denominator = static_cast<uint32_t>(std::lround(r * 1000));
    }
    return f;
  }

  int enumOfferedInterval(const std::vector<double>& offered, v4l2_frmivalenum* e) {
    if (e->index >= offered.size()) return fail(EINVAL);
    e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    e->discrete = rateFraction(offered[e->index]);
    return 0;
  }

  // VIDIOC_S_PARM: the offered rate nearest the one asked, as a driver
  // rounds to the intervals it has.
  void chooseRate(const v4l2_fract& asked) {
    const std::vector<double>* offered = offeredRates(pixelFormat_);
    // A zero in either part asks for nothing definite, and the current rate stays. So does a
    // device without a list, whose rate is fixed by its configuration.
    if (offered == nullptr || asked.numerator == 0 || asked.denominator == 0) return;
    const double want = static_cast<double>(asked.denominator) / asked.numerator;
    double best = (*offered)[0];
    for (double r : *offered)
      if (std::fabs(r - want) < std::fabs(best - want)) best = r;
    chosenRate_ = best;
  }

  // --- Controls (kFakeControls), as a UVC webcam answers them.

  enum ControlCall { kGetControls, kSetControls, kTryControls };

  // Gives each control in the table a value; controlFlags() uses at(), which would throw for one
  // that is missing.
  void resetControls() {
    controlValues_.clear();
    for (const FakeControl& c : kFakeControls) controlValues_[c.id] = c.defaultValue;
  }

  // The control `id` names, or with V4L2_CTRL_FLAG_NEXT_CTRL the first one
  // after it; null when there is none.
  static const FakeControl* findControl(uint32_t id) {
    // Both flag bits are removed before comparing. Asked with the next flag and id 0, it returns
    // the first table entry; asked with that flag and the last id, null, which the callers turn
    // into the EINVAL that ends an enumeration.
    const uint32_t flags = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    const bool next = (id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
    const uint32_t base = id & ~flags;
    for (const FakeControl& c : kFakeControls) {
      if (next ? c.id > base : c.id == base) return &c;
    }
    return nullptr;
  }

  // Exposure time and focus are held by their automatic modes.
  uint32_t controlFlags(const FakeControl& c) const {
    // The flag is information for the program. setControl() still stores a value for an inactive
    // control, and it is there when the automatic mode is switched off.
    if (c.id == V4L2_CID_EXPOSURE_ABSOLUTE && controlValues_.at(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL)
      return V4L2_CTRL_FLAG_INACTIVE;
    if (c.id == V4L2_CID_FOCUS_ABSOLUTE && controlValues_.at(V4L2_CID_FOCUS_AUTO) != 0) return V4L2_CTRL_FLAG_INACTIVE;
    return 0;
  }

  int queryControl(v4l2_queryctrl* q) {
    // The id is input as well as output, so it is looked up before the structure is cleared and
    // then written back without the next flag, ready for the following step of an enumeration.
    const FakeControl* c = findControl(q->id);
    if (c == nullptr) return fail(EINVAL);
    std::memset(q, 0, sizeof *q);
    q->id = c->id;
    q->type = c->type;
    std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s", c->name);
    q->minimum = c->minimum;
    q->maximum = c->maximum;
    q->step = c->step;
    q->default_value = c->defaultValue;
    q->flags = controlFlags(*c);
    return 0;
  }

  int queryExtControl(v4l2_query_ext_ctrl* q) {
    const FakeControl* c = findControl(q->id);
    if (c == nullptr) return fail(EINVAL);
    std::memset(q, 0, sizeof *q);
    q->id = c->id;
    q->type = c->type;
    std::snprintf(q->name, sizeof q->name, "%s", c->name);
    q->minimum = c->minimum;
    q->maximum = c->maximum;
    q->step = static_cast<uint64_t>(c->step);
    q->default_value = c->defaultValue;
    q->flags = controlFlags(*c);
    // One plain 32-bit value; no control here is an array or a compound.
    q->elem_size = sizeof(int32_t);
    q->elems = 1;
    return 0;
  }

  int queryMenu(v4l2_querymenu* m) {
    // A menu item is asked for by its exact id. The flags are stripped for the lookup and the next
    // flag is then refused. For the exposure menu, indexes 0 and 2 give EINVAL, so a program
    // walking the items has to step over such gaps.
    const FakeControl* c = findControl(m->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND));
    if (c == nullptr || (m->id & V4L2_CTRL_FLAG_NEXT_CTRL) || c->type != V4L2_CTRL_TYPE_MENU ||
        m->index > static_cast<uint32_t>(c->maximum) || m->index >= 4 || c->items[m->index] == nullptr)
      return fail(EINVAL);
    const uint32_t id = m->id, index = m->index;
    std::memset(m, 0, sizeof *m);
    m->id = id;
    m->index = index;
    std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "%s", c->items[index]);
    return 0;
  }

  // The value a control takes for `asked`: integers clamped to the range
  // and rounded to the step, booleans to 0 or 1, as UVC does; false for a
  // menu index the menu does not have.
  static bool coerce(const FakeControl& c, int64_t asked, int32_t* value) {
    if (c.type == V4L2_CTRL_TYPE_MENU) {
      // The bounds come first because `asked` indexes the array right after them.
      if (asked < c.minimum || asked > c.maximum || asked >= 4 || c.items[asked] == nullptr) return false;
      *value = static_cast<int32_t>(asked);
      return true;
    }
    // Clamped in 64 bits before rounding. For focus, with step 5, 123 becomes (123 + 2) / 5 * 5 =
    // 125 and 122 becomes 120; 999 is first brought down to 250. A boolean asked for 7 becomes 1.
    int64_t v = std::min<int64_t>(std::max<int64_t>(asked, c.minimum), c.maximum);
    v = c.minimum + (v - c.minimum + c.step / 2) / c.step * c.step;
    // Rounding up can pass a maximum that is not a whole number of steps from the minimum; one
    // step back is then in range.
    if (v > c.maximum) v -= c.step;
    *value = static_cast<int32_t>(v);
    return true;
  }

  int getControl(v4l2_control* control) {
    const FakeControl* c = findControl(control->id);
    if (c == nullptr || (control->id & V4L2_CTRL_FLAG_NEXT_CTRL)) return fail(EINVAL);
    control->value = static_cast<int32_t>(controlValues_[c->id]);
    return 0;
  }

  int setControl(v4l2_control* control) {
    const FakeControl* c = findControl(control->id);
    if (c == nullptr || (control->id & V4L2_CTRL_FLAG_NEXT_CTRL)) return fail(EINVAL);
    int32_t value = 0;
    if (!coerce(*c, control->value, &value)) return fail(EINVAL);
    controlValues_[c->id] = value;
    // The caller gets back the value in effect, which may differ from the one asked.
    control->value = value;
    return 0;
  }

  // All or nothing: every control is checked before any is set; error_idx
  // names the first one at fault (the count when the fault is in the call).
  int extControls(v4l2_ext_controls* list, ControlCall call) {
    const bool defaults = list->which == V4L2_CTRL_WHICH_DEF_VAL;
    // Defaults can be read but not set or tried.
    if (defaults && call != kGetControls) {
      list->error_idx = list->count;
      return fail(EINVAL);
    }
    if (list->count == 0) return 0;  // whether the call is supported at all
    if (list->controls == nullptr || list->count > 64) {
      list->error_idx = list->count;
      return fail(EINVAL);
    }
    // The first pass leaves the adjusted values here, so the second has nothing left that can
    // fail, and a refused call has changed no control.
    std::vector<int32_t> values(list->count);
    for (uint32_t i = 0; i < list->count; ++i) {
      v4l2_ext_control& one = list->controls[i];
      const FakeControl* c = findControl(one.id);
      if (c == nullptr || (one.id & V4L2_CTRL_FLAG_NEXT_CTRL) ||
          (call != kGetControls && !coerce(*c, one.value, &values[i]))) {
        list->error_idx = i;
        return fail(EINVAL);
      }
    }
    for (uint32_t i = 0; i < list->count; ++i) {
      v4l2_ext_control& one = list->controls[i];
      const FakeControl* c = findControl(one.id);
      if (call == kGetControls) {
        one.value = defaults ? c->defaultValue : static_cast<int32_t>(controlValues_[c->id]);
      } else {
        one.value = values[i];
        // Trying differs from setting in this line alone: the adjusted value is reported either
        // way.
        if (call == kSetControls) controlValues_[c->id] = values[i];
      }
    }
    return 0;
  }

  int querycap(v4l2_capability* cap) {
    std::memset(cap, 0, sizeof *cap);
    std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "uvcvideo");
    std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", config_.card.c_str());
    std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "%s", config_.bus.c_str());
    cap->version = 0x00060100;
    cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
    // `capabilities` speaks for the whole device and includes metadata capture, which this node
    // does not have; device_caps, for the node itself, leaves it out. A program that reads the
    // wrong one of the two can be caught by this.
    cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
    return 0;
  }

  int enumFormat(v4l2_fmtdesc* d) {
    if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    std::vector<uint32_t> formats;
    if (config_.yuyv) formats.push_back(V4L2_PIX_FMT_YUYV);
    if (config_.mjpeg) formats.push_back(V4L2_PIX_FMT_MJPEG);
    if (d->index >= formats.size()) return fail(EINVAL);
    // Saved because the memset clears the input. The indexes run over the enabled formats without
    // gaps, so with format=mjpeg index 0 is Motion JPEG.
    const uint32_t index = d->index;
    std::memset(d, 0, sizeof *d);
    d->index = index;
    d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    d->pixelformat = formats[index];
    const bool jpeg = d->pixelformat == V4L2_PIX_FMT_MJPEG;
    d->flags = jpeg ? V4L2_FMT_FLAG_COMPRESSED : 0;
    std::snprintf(reinterpret_cast<char*>(d->description), sizeof d->description, jpeg ? "Motion-JPEG" : "YUYV 4:2:2");
    return 0;
  }

  bool offersSize(uint32_t w, uint32_t h) const {
    for (auto s : config_.sizes)
      if (static_cast<uint32_t>(s.first) == w && static_cast<uint32_t>(s.second) == h) return true;
    return false;
  }

  int enumSizes(v4l2_frmsizeenum* e) {
    // Both formats share one list of sizes.
    if (!offers(e->pixel_format) || e->index >= config_.sizes.size()) return fail(EINVAL);
    e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    e->discrete.width = static_cast<uint32_t>(config_.sizes[e->index].first);
    e->discrete.height = static_cast<uint32_t>(config_.sizes[e->index].second);
    return 0;
  }

  v4l2_fract interval() const {
    const double r = rate();
    v4l2_fract f;
    // An unpaced stream has no interval to report, so it is given as 1/30.
    if (r <= 0) {
      f.numerator = 1;
      f.denominator = 30;
    } else if (std::fabs(r - std::round(r)) < 1e-6) {
      f.numerator = 1;
      f.denominator = static_cast<uint32_t>(std::lround(r));
    } else {
      f.numerator = 1000;
      f.denominator = static_cast<uint32_t>(std::lround(r * 1000));
    }
    return f;
  }

  int enumIntervals(v4l2_frmivalenum* e) {
    if (!offers(e->pixel_format) || !offersSize(e->width, e->height)) return fail(EINVAL);
    // With a list the index runs through its rates; without one there is a single interval, at
    // index 0.
    if (const std::vector<double>* offered = offeredRates(e->pixel_format)) return enumOfferedInterval(*offered, e);
    if (e->index != 0) return fail(EINVAL);
    e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    e->discrete = interval();
    return 0;
  }

  int getFormat(v4l2_format* f) {
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    describeFormat(&f->fmt.pix, pixelFormat_, width_, height_);
    return 0;
  }

  int setFormat(int fd, v4l2_format* f, bool apply) {
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    uint32_t format = f->fmt.pix.pixelformat;
    // An unknown format or size is not an error in V4L2: the nearest thing on offer is put in its
    // place, and the caller reads the result from the structure.
    if (!offers(format)) format = config_.yuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
    const auto size = nearestSize(static_cast<int>(f->fmt.pix.width), static_cast<int>(f->fmt.pix.height));
    // Buffer lengths and offsets follow from the frame size, so it is fixed while buffers exist.
    // Trying a format changes nothing and is allowed at such times.
    if (apply && ((owner_ >= 0 && owner_ != fd) || !buffers_.empty())) return fail(EBUSY);
    describeFormat(&f->fmt.pix, format, size.first, size.second);
    if (apply) {
      // The chosen rate may not be on the other format's list, so it falls back to that list's
      // first.
      if (format != pixelFormat_) chosenRate_ = 0;
      pixelFormat_ = format;
      width_ = size.first;
      height_ = size.second;
    }
    return 0;
  }

  int parm(v4l2_streamparm* p, bool set) {
    if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    // Read before the memset below clears the request; the reply then holds the interval actually
    // in effect.
    if (set) chooseRate(p->parm.capture.timeperframe);
    std::memset(&p->parm, 0, sizeof p->parm);
    p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    p->parm.capture.timeperframe = interval();
    p->parm.capture.readbuffers = 0;
    return 0;
  }

  int reqbufs(int fd, v4l2_requestbuffers* r) {
    if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
    if (owner_ >= 0 && owner_ != fd) return fail(EBUSY);
    // Buffers the program still has mapped are not replaced beneath it: it has to unmap them
    // first.
    if (streaming_ || mappedNow()) return fail(EBUSY);
    freeBuffers();
    std::memset(r->reserved, 0, sizeof r->reserved);
    if (r->count == 0) {
      // A count of 0 frees the buffers and gives up the ownership, so another descriptor can take
      // the stream.
      owner_ = -1;
      return 0;
    }
    // Between 2 and 8: asking for 1 gives 2, asking for 32 gives 8. The caller learns the result
    // from r->count.
    const uint32_t count = std::min<uint32_t>(std::max<uint32_t>(r->count, 2), 8);
    buffers_.resize(count);
    for (Buffer& b : buffers_) {
      b.length = pageRound(frameCapacity());
      b.memfd = memfd_create("fake-webcam-buffer", MFD_CLOEXEC);
      if (b.memfd < 0 || ftruncate(b.memfd, static_cast<off_t>(b.length)) != 0) {
        freeBuffers();
        return fail(ENOMEM);
      }
      b.ours = real().mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, b.memfd, 0);
      if (b.ours == MAP_FAILED) {
        freeBuffers();
        return fail(ENOMEM);
      }
    }
    r->count = count;
    // Taken only once the buffers are complete; a failure above frees what was made and leaves the
    // owner as it was.
    owner_ = fd;
    return 0;
  }

  void describeBuffer(size_t index, v4l2_buffer* out) {
    const Buffer& b = buffers_[index];
    // Callers pass the request's own index, which arrives here by value and so survives this
    // memset.
    std::memset(out, 0, sizeof *out);
    out->index = static_cast<uint32_t>(index);
    out->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out->memory = V4L2_MEMORY_MMAP;
    out->length = static_cast<uint32_t>(b.length);
    // The token the program passes to mmap(), where Webcam::mmap compares it with the same
    // offsetOf().
    out->m.offset = static_cast<uint32_t>(offsetOf(index));
    out->field = V4L2_FIELD_NONE;
    out->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    if (b.queued) out->flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.done) out->flags |= V4L2_BUF_FLAG_DONE;
    for (const auto& m : mappings_)
      if (m.second.generation == generation_) out->flags |= V4L2_BUF_FLAG_MAPPED;
    out->bytesused = b.bytesUsed;
    out->sequence = b.sequence;
    out->timestamp = b.stamp;
  }

  int querybuf(int fd, v4l2_buffer* b) {
    if (fd != owner_ || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= buffers_.size()) return fail(EINVAL);
    describeBuffer(b->index, b);
    return 0;
  }

  int qbuf(int fd, v4l2_buffer* b) {
    if (fd != owner_ || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP ||
        b->index >= buffers_.size())
      return fail(EINVAL);
    Buffer& buf = buffers_[b->index];
    // Such a buffer is the driver's at the moment. Queueing it twice would put its index into
    // queue_ twice.
    if (buf.queued || buf.done) return fail(EINVAL);
    buf.queued = true;
    buf.bytesUsed = 0;
    // Allowed before the stream starts; the first frames then find these buffers waiting.
    queue_.push_back(static_cast<int>(b->index));
    describeBuffer(b->index, b);
    return 0;
  }

  int dqbuf(int fd, v4l2_buffer* b, std::unique_lock<std::recursive_mutex>* lock) {
    if (fd != owner_ || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
    for (;;) {
      // Checked in each round: while the lock is released below, another thread can close the
      // descriptor, stop the stream or reconfigure the device.
      if (!alive(fd)) return fail(ENODEV);
      if (!streaming_) return fail(EINVAL);
      advance();
      if (!plugged_) return fail(ENODEV);
      while (!doneOrder_.empty() && !buffers_[doneOrder_.front()].done) doneOrder_.pop_front();
      if (!doneOrder_.empty()) break;
      if (handles_[fd].nonblock) return fail(EAGAIN);
      const Clock::time_point wake = std::min(nextDue(), Clock::now() + std::chrono::milliseconds(20));
      // The wait runs without the lock so that other threads can queue buffers or stop the stream.
      // The mutex is recursive, so this works only while the caller holds it once, as ioctl()
      // does.
      lock->unlock();
      std::this_thread::sleep_until(wake);
      lock->lock();
    }
    const int index = doneOrder_.front();
    doneOrder_.pop_front();
    Buffer& buf = buffers_[index];
    buf.done = false;
    if (buf.eio) {
      // The frame is lost; the buffer goes back to the driver's queue.
      eioDone_ = true;
      buf.eio = false;
      buf.queued = true;
      // The failed call returns no index, so the program could not queue this buffer again itself.
      // It goes to the front and takes the next frame.
      queue_.push_front(index);
      return fail(EIO);
    }
    describeBuffer(static_cast<size_t>(index), b);
    return 0;
  }

  // As the V4L2 core keeps it: each descriptor has its own, the device's is
  // the highest among its open descriptors.
  uint32_t priority() const {
    // Starts from the lowest value; handles of an earlier generation are left out.
    uint32_t p = V4L2_PRIORITY_UNSET;
    for (const auto& h : handles_)
      if (h.second.generation == generation_ && h.second.priority > p) p = h.second.priority;
    return p == V4L2_PRIORITY_UNSET ? static_cast<uint32_t>(V4L2_PRIORITY_DEFAULT) : p;
  }

  int setPriority(int fd, uint32_t p) {
    if (p == V4L2_PRIORITY_UNSET) p = V4L2_PRIORITY_DEFAULT;
    if (p != V4L2_PRIORITY_BACKGROUND && p != V4L2_PRIORITY_INTERACTIVE && p != V4L2_PRIORITY_RECORD)
      return fail(EINVAL);
    Handle& mine = handles_[fd];
    // While another descriptor holds the record priority, one that does not hold it cannot change
    // its own.
    for (const auto& h : handles_)
      if (h.first != fd && h.second.generation == generation_ && h.second.priority == V4L2_PRIORITY_RECORD &&
          mine.priority != V4L2_PRIORITY_RECORD)
        return fail(EBUSY);
    mine.priority = p;
    return 0;
  }

  int streamon(int fd, const int* type) {
    if (fd != owner_ || *type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffers_.empty()) return fail(EINVAL);
    // Starting a running stream succeeds without touching the clock, so its frames keep their
    // times.
    if (streaming_) return 0;
    streaming_ = true;
    start_ = Clock::now();
    // Counts from start_, which makes the first frame due at once.
    due_ = 0;
    ++streamOns_;
    return 0;
  }

  int streamoff(int fd, const int* type) {
    if (*type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    if (owner_ >= 0 && fd != owner_) return fail(EBUSY);
    stopStream();
    doneOrder_.clear();
    return 0;
  }

  Config config_;
  bool configured_ = false;
  double chosenRate_ = 0;  // VIDIOC_S_PARM's among the offered rates; 0: the first
  std::map<uint32_t, int64_t> controlValues_;
  bool enabled_ = false;
  std::unique_ptr<FramePlayer> player_;
  bool playerFailed_ = false;
  // Raised by a configuration and by a replug; handles and mappings carry the value they were made
  // under.
  long generation_ = 0;
  bool plugged_ = true;
  Clock::time_point unpluggedAt_;
  long busyLeft_ = 0;
  bool unplugDone_ = false, eioDone_ = false, stallDone_ = false, corruptDone_ = false;
  long delivered_ = 0, dropped_ = 0, opens_ = 0, streamOns_ = 0;

  std::map<int, Handle> handles_;
  std::map<void*, Mapping> mappings_;
  uint32_t pixelFormat_ = V4L2_PIX_FMT_YUYV;
  int width_ = 0, height_ = 0;
  // The descriptor that allocated the buffers, or -1. Format changes, buffer calls and the stream
  // are checked against it.
  int owner_ = -1;
  std::vector<Buffer> buffers_;
  std::deque<int> queue_;      // queued, in order
  std::deque<int> doneOrder_;  // filled, in order
  bool streaming_ = false;
  bool stalled_ = false;
  Clock::time_point start_;
  // Frames made or dropped since the stream started; divided by the rate, it gives the time of the
  // next.
  long due_ = 0;
  uint32_t sequence_ = 0;
  std::vector<unsigned char> rgb_, jpeg_;

 public:
  // Used by ioctl below.
  int dispatch(int fd, unsigned long request, void* arg, std::unique_lock<std::recursive_mutex>* lock) {
    // The caller holds the lock and has checked that the descriptor is alive and `arg` is not
    // null, so the handlers do neither again. The lock is passed on for VIDIOC_DQBUF, the one
    // request here that waits.
    switch (request) {
      case VIDIOC_QUERYCAP: return querycap(static_cast<v4l2_capability*>(arg));
      case VIDIOC_ENUM_FMT: return enumFormat(static_cast<v4l2_fmtdesc*>(arg));
      case VIDIOC_ENUM_FRAMESIZES: return enumSizes(static_cast<v4l2_frmsizeenum*>(arg));
      case VIDIOC_ENUM_FRAMEINTERVALS: return enumIntervals(static_cast<v4l2_frmivalenum*>(arg));
      case VIDIOC_G_FMT: return getFormat(static_cast<v4l2_format*>(arg));
      case VIDIOC_S_FMT: return setFormat(fd, static_cast<v4l2_format*>(arg), true);
      case VIDIOC_TRY_FMT: return setFormat(fd, static_cast<v4l2_format*>(arg), false);
      case VIDIOC_G_PARM: return parm(static_cast<v4l2_streamparm*>(arg), false);
      case VIDIOC_S_PARM: return parm(static_cast<v4l2_streamparm*>(arg), true);
      case VIDIOC_REQBUFS: return reqbufs(fd, static_cast<v4l2_requestbuffers*>(arg));
      case VIDIOC_QUERYBUF: return querybuf(fd, static_cast<v4l2_buffer*>(arg));
      case VIDIOC_QBUF: return qbuf(fd, static_cast<v4l2_buffer*>(arg));
      case VIDIOC_DQBUF: return dqbuf(fd, static_cast<v4l2_buffer*>(arg), lock);
      case VIDIOC_STREAMON: return streamon(fd, static_cast<const int*>(arg));
      case VIDIOC_STREAMOFF: return streamoff(fd, static_cast<const int*>(arg));
      case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(arg);
        if (in->index != 0) return fail(EINVAL);
        std::memset(in, 0, sizeof *in);
        std::snprintf(reinterpret_cast<char*>(in->name), sizeof in->name, "Camera 1");
        in->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
      }
      case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return 0;
      case VIDIOC_S_INPUT: return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
      case VIDIOC_G_PRIORITY: *static_cast<uint32_t*>(arg) = priority(); return 0;
      case VIDIOC_S_PRIORITY: return setPriority(fd, *static_cast<const uint32_t*>(arg));
      case VIDIOC_QUERYCTRL: return queryControl(static_cast<v4l2_queryctrl*>(arg));
      case VIDIOC_QUERY_EXT_CTRL: return queryExtControl(static_cast<v4l2_query_ext_ctrl*>(arg));
      case VIDIOC_QUERYMENU: return queryMenu(static_cast<v4l2_querymenu*>(arg));
      case VIDIOC_G_CTRL: return getControl(static_cast<v4l2_control*>(arg));
      case VIDIOC_S_CTRL: return setControl(static_cast<v4l2_control*>(arg));
      case VIDIOC_G_EXT_CTRLS: return extControls(static_cast<v4l2_ext_controls*>(arg), kGetControls);
      case VIDIOC_S_EXT_CTRLS: return extControls(static_cast<v4l2_ext_controls*>(arg), kSetControls);
      case VIDIOC_TRY_EXT_CTRLS: return extControls(static_cast<v4l2_ext_controls*>(arg), kTryControls);
      // The error V4L2 uses for a request a driver does not implement; programs probe for features
      // by it.
      default: return fail(ENOTTY);
    }
  }
};

Webcam& webcam() {
  // Never destroyed: descriptors may be used until the process's last moment.
  static Webcam* w = new Webcam;
  return *w;
}

// The range test protects the array index. A relaxed load is enough for a hint, as the device's
// state is read afterwards under the lock.
bool fakeFd(int fd) { return !tPassThrough && fd >= 0 && fd < kMaxFd && gFake[fd].load(std::memory_order_relaxed); }

// Keeps the lock and the configuration out of the way of paths that cannot match, which is nearly
// every file a program opens.
bool mayBeDevicePath(const char* path) {
  return !tPassThrough && path != nullptr && std::strncmp(path, "/dev", 4) == 0;
}

// The state of a listing of the device's folder: whether the device's entry
// has been handed out yet.
struct Listing {
  // One per open directory stream. The entries live here because readdir() returns a pointer that
  // has to stay valid after the call; a std::map does not move its elements.
  bool added = false;
  dirent entry;
  dirent64 entry64;
};
// Guarded by the webcam's mutex. Allocated and not freed, so a directory closed during process
// exit still finds it.
std::map<DIR*, Listing>& listings() {
  static auto* m = new std::map<DIR*, Listing>;
  return *m;
}

// *handled separates two kinds of -1: false means the path is not the device and the real call
// should be made, true means the emulation refused and errno says why.
int openDevice(const char* path, int flags, bool* handled) {
  *handled = false;
  if (!mayBeDevicePath(path)) return -1;
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  if (!w.isDevicePath(path)) return -1;
  *handled = true;
  return w.open(flags);
}

// A file of the node's sysfs folder: a memory file holding its text, read
// only, as sysfs attributes are to a user.
int openSysFile(const char* path, int flags, bool* handled) {
  *handled = false;
  // Without the terminator, so that the comparison is one of prefixes and path + prefix is the
  // bare file name.
  const size_t prefix = sizeof kSysFolder - 1;
  if (tPassThrough || path == nullptr || std::strncmp(path, kSysFolder, prefix) != 0) return -1;
  Webcam& w = webcam();
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> lock(w.mutex);
    w.ensureConfigured();
    // Other names, and an unplugged device, are left to the real call.
    if (!w.sysFile(path + prefix, &text)) return -1;
  }
  *handled = true;
  if ((flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  const int fd = memfd_create("fake-webcam-sysfs", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (fd < 0) return -1;
  // Writing leaves the position at the end, so it is moved back for the program to read from the
  // start. The descriptor is not marked in gFake: reads on it are ordinary ones.
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    // Closing may change errno, and the first error is the one to report.
    const int e = errno;
    real().close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int openAny(const char* path, int flags, bool* handled) {
  const int fd = openDevice(path, flags, handled);
  return *handled ? fd : openSysFile(path, flags, handled);
}

// Serves a mix of emulated and ordinary descriptors. It loops: ask the device under the lock, then
// wait in the real poll on the others, or sleep if there are none, for at most about 20 ms, until
// something is ready or the deadline has passed. Without an emulated descriptor the real poll does
// the whole job.
int pollAny(pollfd* fds, nfds_t n, int timeoutMs) {
  bool any = false;
  for (nfds_t i = 0; i < n; ++i) any = any || fakeFd(fds[i].fd);
  if (!any) return real().poll(fds, n, timeoutMs);
  const Clock::time_point deadline =
      timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<pollfd> others;
  // Where an entry of `others` sits in the caller's array, for copying its result back.
  std::vector<nfds_t> otherIndex;
  for (nfds_t i = 0; i < n; ++i) {
    if (fakeFd(fds[i].fd)) continue;
    others.push_back(fds[i]);
    otherIndex.push_back(i);
  }
  Webcam& w = webcam();
  for (;;) {
    int ready = 0;
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(20);
    {
      std::lock_guard<std::recursive_mutex> lock(w.mutex);
      for (nfds_t i = 0; i < n; ++i) {
        if (!fakeFd(fds[i].fd)) continue;
        const short ev = w.events(fds[i].fd, &wake);
        // Errors and hang-ups are reported whether or not they were asked for, as poll does.
        fds[i].revents = static_cast<short>(ev & (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
        if (fds[i].revents) ++ready;
      }
    }
    const Clock::time_point now = Clock::now();
    if (wake > deadline) wake = deadline;
    // Zero when a result is already there or the time has come. The added 1 makes up for the
    // truncation: with 4.6 ms left it waits 5, not 4, which would wake too early and spin until
    // the frame is due.
    int waitMs = ready || now >= wake ? 0 : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()) + 1;
    if (waitMs > 20) waitMs = 20;
    if (!others.empty()) {
      // Called even with a wait of 0, so ordinary descriptors that are ready are reported together
      // with the camera.
      const int r = real().poll(others.data(), others.size(), waitMs);
      if (r < 0) return -1;
      for (size_t k = 0; k < others.size(); ++k) {
        fds[otherIndex[k]].revents = others[k].revents;
        if (others[k].revents) ++ready;
      }
    } else if (waitMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    // With a timeout of 0 the loop ends here after one round, which may return 0.
    if (ready || Clock::now() >= deadline) return ready;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The interposed calls.

extern "C" {

// Takes the place of the environment variables. Descriptors open at this time are dead afterwards
// and can only be closed.
__attribute__((visibility("default"))) int arv_fake_webcam_configure(const char* source, const char* options) {
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  return w.configureLocked(source, options);
}

__attribute__((visibility("default"))) void arv_fake_webcam_stats(ArvFakeWebcamStats* out) {
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  w.stats(out);
}

#define ARV_EXPORT __attribute__((visibility("default")))

// The mode argument exists only when a file may be created, and va_arg must not read one that was
// not passed. O_TMPFILE shares a bit with O_DIRECTORY, so the whole pattern is compared.
static int modeArgument(int flags, va_list* ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(*ap, int) : 0;
}

ARV_EXPORT int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int mode = modeArgument(flags, &ap);
  va_end(ap);
  bool handled = false;
  const int fd = openAny(path, flags, &handled);
  return handled ? fd : real().open(path, flags, mode);
}

ARV_EXPORT int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int mode = modeArgument(flags, &ap);
  va_end(ap);
  bool handled = false;
  const int fd = openAny(path, flags, &handled);
  return handled ? fd : real().open(path, flags, mode);
}

// glibc's fortified headers turn some open calls into these two, which would otherwise go past the
// emulation.
ARV_EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
ARV_EXPORT int __open64_2(const char* path, int flags) { return open(path, flags); }

ARV_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int mode = modeArgument(flags, &ap);
  va_end(ap);
  bool handled = false;
  // An absolute path makes dirfd irrelevant, so it is treated as in open(). A relative one goes
  // straight to the real call.
  const int fd = path[0] == '/' ? openAny(path, flags, &handled) : -1;
  return handled ? fd : real().openat(dirfd, path, flags, mode);
}

ARV_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int mode = modeArgument(flags, &ap);
  va_end(ap);
  bool handled = false;
  const int fd = path[0] == '/' ? openAny(path, flags, &handled) : -1;
  return handled ? fd : real().openat(dirfd, path, flags, mode);
}

// Only sysfs files: the node itself is opened with open().
ARV_EXPORT FILE* fopen(const char* path, const char* mode) {
  bool handled = false;
  const bool readOnly = mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
  // Needed besides open() because the C library's fopen does not come back through the interposed
  // open. Modes that can write are left to the real call; "e" asks for close-on-exec.
  const int fd = readOnly ? openSysFile(path, O_RDONLY | (std::strchr(mode, 'e') ? O_CLOEXEC : 0), &handled) : -1;
  if (!handled) return real().fopen(path, mode);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  // fdopen takes over the descriptor only when it succeeds.
  if (f == nullptr) real().close(fd);
  return f;
}

ARV_EXPORT FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

ARV_EXPORT int close(int fd) {
  // The emulated state goes first, and then the placeholder descriptor is closed like an ordinary
  // one. The other way round, another thread could be given the number while it still counted as
  // the camera.
  if (fakeFd(fd)) {
    Webcam& w = webcam();
    std::lock_guard<std::recursive_mutex> lock(w.mutex);
    w.close(fd);
  }
  return real().close(fd);
}

ARV_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (!fakeFd(fd)) return real().ioctl(fd, request, arg);
  Webcam& w = webcam();
  // A unique_lock, since dqbuf() has to let go of it while it waits.
  std::unique_lock<std::recursive_mutex> lock(w.mutex);
  if (!w.alive(fd)) {
    errno = ENODEV;
    return -1;
  }
  if (arg == nullptr) {
    errno = EFAULT;
    return -1;
  }
  return w.dispatch(fd, request, arg, &lock);
}

ARV_EXPORT void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (!fakeFd(fd)) return real().mmap(addr, length, prot, flags, fd, offset);
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  return w.mmap(addr, length, prot, flags, fd, offset);
}

ARV_EXPORT void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return mmap(addr, length, prot, flags, fd, offset);
}

ARV_EXPORT int munmap(void* addr, size_t length) {
  if (!tPassThrough) {
    Webcam& w = webcam();
    std::lock_guard<std::recursive_mutex> lock(w.mutex);
    // Forgotten before the memory is unmapped: afterwards another thread's mmap could get the same
    // address, and its new record would be erased.
    w.unmapped(addr);
  }
  return real().munmap(addr, length);
}

ARV_EXPORT int poll(pollfd* fds, nfds_t n, int timeoutMs) { return pollAny(fds, n, timeoutMs); }

// Translated to pollAny() when an emulated descriptor is in one of the sets, and back afterwards.
// The sets are cleared only after success, so an error leaves them as the caller filled them.
ARV_EXPORT int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
  bool any = false;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd)
    if (fakeFd(fd) && ((readfds && FD_ISSET(fd, readfds)) || (writefds && FD_ISSET(fd, writefds)) ||
                       (exceptfds && FD_ISSET(fd, exceptfds))))
      any = true;
  if (!any) return real().select(nfds, readfds, writefds, exceptfds, timeout);
  std::vector<pollfd> fds;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    short events = 0;
    if (readfds && FD_ISSET(fd, readfds)) events |= POLLIN;
    if (writefds && FD_ISSET(fd, writefds)) events |= POLLOUT;
    if (exceptfds && FD_ISSET(fd, exceptfds)) events |= POLLPRI;
    if (events) fds.push_back(pollfd{fd, events, 0});
  }
  // Whole milliseconds, rounded down: 2500 microseconds wait 2 ms. A null timeout becomes -1,
  // without end.
  const int ms = timeout ? static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000) : -1;
  const int r = pollAny(fds.data(), fds.size(), ms);
  if (r < 0) return -1;
  if (readfds) FD_ZERO(readfds);
  if (writefds) FD_ZERO(writefds);
  if (exceptfds) FD_ZERO(exceptfds);
  // Counts set bits, as select does, so a descriptor ready in two sets counts twice.
  int count = 0;
  for (const pollfd& p : fds) {
    // A gone device reads as ready and exceptional, as select reports POLLERR.
    if (readfds && (p.revents & (POLLIN | POLLERR | POLLHUP))) { FD_SET(p.fd, readfds); ++count; }
    if (writefds && (p.revents & (POLLOUT | POLLERR))) { FD_SET(p.fd, writefds); ++count; }
    if (exceptfds && (p.revents & (POLLPRI | POLLERR))) { FD_SET(p.fd, exceptfds); ++count; }
  }
  return count;
}

ARV_EXPORT ssize_t read(int fd, void* buf, size_t count) {
  if (!fakeFd(fd)) return real().read(fd, buf, count);
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  // Like uvcvideo, the device offers streaming I/O only.
  errno = w.alive(fd) ? EINVAL : ENODEV;
  return -1;
}

static int statDevice(const char* path, struct stat* st, bool* handled) {
  *handled = false;
  if (!mayBeDevicePath(path)) return -1;
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  if (!w.isDevicePath(path)) return -1;
  *handled = true;
  // The path belongs to the emulation even when the device is away, so the answer is ENOENT and a
  // real node of that name stays hidden.
  if (!w.present()) {
    errno = ENOENT;
    return -1;
  }
  if (st) w.fillStat(st);
  return 0;
}

ARV_EXPORT int stat(const char* path, struct stat* st) {
  bool handled = false;
  const int r = statDevice(path, st, &handled);
  return handled ? r : real().stat(path, st);
}

ARV_EXPORT int stat64(const char* path, struct stat64* st) {
  // Relies on the two structures having the same layout, as they do on 64-bit Linux.
  return stat(path, reinterpret_cast<struct stat*>(st));
}

// The same answer as stat(), because the emulated node is not a symbolic link.
ARV_EXPORT int lstat(const char* path, struct stat* st) {
  bool handled = false;
  const int r = statDevice(path, st, &handled);
  return handled ? r : real().lstat(path, st);
}

ARV_EXPORT int lstat64(const char* path, struct stat64* st) {
  return lstat(path, reinterpret_cast<struct stat*>(st));
}

ARV_EXPORT int fstat(int fd, struct stat* st) {
  if (!fakeFd(fd)) return real().fstat(fd, st);
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  // Without this the program would see the numbers of /dev/null. It works for a dead descriptor
  // too, as for a file still open.
  w.fillStat(st);
  return 0;
}

ARV_EXPORT int fstat64(int fd, struct stat64* st) { return fstat(fd, reinterpret_cast<struct stat*>(st)); }

// For the device just its presence counts; the mode is not looked at.
ARV_EXPORT int access(const char* path, int mode) {
  bool handled = false;
  struct stat st;
  const int r = statDevice(path, &st, &handled);
  return handled ? r : real().access(path, mode);
}

ARV_EXPORT DIR* opendir(const char* path) {
  // The folder itself is a real one and has to exist. Only listings of the device's folder are
  // recorded, so closedir() and nextEntry() can tell them from others.
  DIR* d = real().opendir(path);
  if (d == nullptr || !mayBeDevicePath(path)) return d;
  Webcam& w = webcam();
  std::lock_guard<std::recursive_mutex> lock(w.mutex);
  if (w.isDeviceDir(path)) listings()[d] = Listing{};
  return d;
}

extern "C++" {
// The folder's own entries, without one of the device's name, then the
// device's while it is plugged in.
template <typename Entry, typename Next>
static Entry* nextEntry(DIR* d, Next next, Entry Listing::*slot) {
  // One body for dirent and dirent64: `next` is the real function of that type and `slot` the
  // member of Listing that holds the added entry.
  if (tPassThrough) return next(d);
  Webcam& w = webcam();
  std::unique_lock<std::recursive_mutex> lock(w.mutex);
  auto it = listings().find(d);
  if (it == listings().end()) {
    // A listing of another folder is read without the lock, as it does not concern the device.
    lock.unlock();
    return next(d);
  }
  const std::string name = w.entryName();
  for (;;) {
    Entry* e = next(d);
    if (e == nullptr) break;
    // A real entry of the device's name is passed over, so the name appears once while plugged in
    // and not at all while unplugged.
    if (name != e->d_name) return e;
  }
  Listing& l = it->second;
  if (l.added || !w.present()) return nullptr;
  // Set before the entry is returned, so the following call ends the listing.
  l.added = true;
  Entry* e = &(l.*slot);
  std::memset(e, 0, sizeof *e);
  e->d_ino = 1;
  e->d_reclen = sizeof *e;
  e->d_type = DT_CHR;
  std::snprintf(e->d_name, sizeof e->d_name, "%s", name.c_str());
  return e;
}

}  // extern "C++"

ARV_EXPORT dirent* readdir(DIR* d) { return nextEntry(d, real().readdir, &Listing::entry); }
ARV_EXPORT dirent64* readdir64(DIR* d) { return nextEntry(d, real().readdir64, &Listing::entry64); }

ARV_EXPORT int closedir(DIR* d) {
  if (!tPassThrough) {
    Webcam& w = webcam();
    std::lock_guard<std::recursive_mutex> lock(w.mutex);
    // Erased before the stream is closed, since its address may be given to the next opendir() at
    // once.
    listings().erase(d);
  }
  return real().closedir(d);
}

}  // extern "C"
