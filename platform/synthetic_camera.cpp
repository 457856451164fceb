// The synthetic marker camera. See synthetic_camera.h for the scene, the
// camera relation and the options.
#include "platform/synthetic_camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "platform/frame_exchange.h"
#include "platform/key_value_list.h"
#include "platform/pixel_convert.h"

#ifdef ARV_HAVE_LIBJPEG
#include <csetjmp>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#endif

namespace capture {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A4 landscape, the marker in its middle.
constexpr double kSheetHalfW = 29.7 / 2;
constexpr double kSheetHalfH = 21.0 / 2;

// The tilting motion: seconds held at the start, seconds of the tilt, and
// its end (degrees).
constexpr double kTiltHold = 1.0;
constexpr double kTiltDuration = 4.0;
constexpr double kTiltEnd = 40.0;

// The cut: seconds before the jump, and the jump along the camera's x axis
// (units). The tremor: amplitude (degrees) and frequency (Hz). The swing:
// seconds held, seconds of the sweep, and the sweep (degrees of yaw).
constexpr double kCutAt = 2.0;
constexpr double kCutShift = 13.0;
constexpr double kTremorAmplitude = 0.5;
constexpr double kTremorHz = 5.0;
constexpr double kSwingAt = 1.0;
constexpr double kSwingDuration = 0.5;
constexpr double kSwingYaw = 40.0;

// The finger over a corner (marker units): its radius, how far inside the
// corner its axis passes, and where along the axis (from the point nearest
// the corner) its tip's centre and its far end lie.
constexpr double kFingerRadius = 0.8;
constexpr double kFingerInset = 0.6;
constexpr double kFingerTip = 2.5;
constexpr double kFingerFar = -8.0;
constexpr uint8_t kSkinBgr[3] = {140, 172, 224};

// Lighting, marker units: the fall-off runs along (cos 30, sin 30 deg) over
// kFalloffSpan centred on the marker; the shadow's edge is the line
// kShadowNormal . (X, Y) = kShadowOffset, its penumbra kShadowSoftness wide.
constexpr double kFalloffDir[2] = {0.8660254037844386, 0.5};
constexpr double kFalloffSpan = 36.0;
constexpr double kShadowNormal[2] = {0.6, -0.8};
constexpr double kShadowOffset = 2.0;
constexpr double kShadowSoftness = 4.0;

// Surface classes; pixels whose neighbourhood mixes classes are supersampled.
constexpr uint8_t kTable = 0, kPaper = 1, kInk = 2, kBeyond = 3;

// Colours, blue-green-red.
constexpr uint8_t kPaperBgr[3] = {222, 228, 232};
constexpr uint8_t kInkBgr[3] = {30, 28, 28};
constexpr uint8_t kBeyondBgr[3] = {96, 96, 96};

// Texture of the table: 256 x 256 texels of 0.5 units, repeating every 128.
constexpr int kTexBits = 8;
constexpr int kTexSize = 1 << kTexBits;
constexpr float kTexPerUnit = 2.0f;

long cutFrame(const SyntheticOptions& o) { return std::lround(kCutAt * o.fps); }
long swingStart(const SyntheticOptions& o) { return std::lround(kSwingAt * o.fps); }
long swingFrames(const SyntheticOptions& o) { return std::max(1L, std::lround(kSwingDuration * o.fps)); }

// The share of the swing's sweep done at frame k: 0 before it, 1 from its end on.
double swingProgress(const SyntheticOptions& o, long frame) {
  const long a = swingStart(o), d = swingFrames(o);
  if (frame <= a) return 0;
  if (frame >= a + d) return 1;
  const double x = static_cast<double>(frame - a) / static_cast<double>(d);
  return x - std::sin(kPi * x) / kPi;
}

uint64_t splitmix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double unit(uint64_t* state) { return (splitmix(state) >> 11) * (1.0 / 9007199254740992.0); }

template <typename T>
inline uint8_t classify(T X, T Y) {
  const T ax = std::fabs(X), ay = std::fabs(Y);
  if (ax <= static_cast<T>(marker::kOuterRect[2]) && ay <= static_cast<T>(marker::kOuterRect[3])) {
    const bool hole = X >= static_cast<T>(marker::kInnerRect[0]) && X <= static_cast<T>(marker::kInnerRect[2]) &&
                      Y >= static_cast<T>(marker::kInnerRect[1]) && Y <= static_cast<T>(marker::kInnerRect[3]);
    return hole ? kPaper : kInk;
  }
  return (ax <= static_cast<T>(kSheetHalfW) && ay <= static_cast<T>(kSheetHalfH)) ? kPaper : kTable;
}

struct Tremor {
  // Six degrees of freedom (pan, tilt, roll in radians; x, y, z in units),
  // each a sum of three sinusoids.
  double amplitude[6][3];
  double frequency[6][3];  // Hz
  double phase[6][3];
};

bool parseDouble(const std::string& v, double* out) {
  if (v.empty()) return false;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (*end != '\0' || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

bool parseSize(const std::string& v, int* w, int* h) {
  size_t x = v.find_first_of("xX");
  if (x == std::string::npos) return false;
  std::string a = v.substr(0, x), b = v.substr(x + 1);
  if (a.empty() || b.empty() || a.size() > 5 || b.size() > 5) return false;
  for (char c : a + b)
    if (c < '0' || c > '9') return false;
  *w = std::atoi(a.c_str());
  *h = std::atoi(b.c_str());
  return true;
}

}  // namespace

bool parseSyntheticOptions(const std::string& text, SyntheticOptions* options, std::string* error) {
  SyntheticOptions o = *options;
  auto fail = [&](const std::string& message) {
    if (error) *error = "synthetic camera: " + message;
    return false;
  };
  std::vector<KeyValue> items;
  std::string listError;
  if (!parseKeyValueList(text, &items, &listError)) return fail(listError);
  for (const KeyValue& item : items) {
    const std::string &key = item.key, &value = item.value;
    auto bad = [&](const char* expected) {
      return fail("bad value \"" + value + "\" for option " + key + " (expected " + expected + ")");
    };
    double d = 0;
    if (key == "size") {
      int w = 0, h = 0;
      if (!parseSize(value, &w, &h) || w < 16 || h < 16 || w > 8192 || h > 8192)
        return bad("WxH, each 16..8192");
      o.width = w;
      o.height = h;
      o.sizeGiven = true;
    } else if (key == "f") {
      if (!parseDouble(value, &d) || d < 1 || d > 1e5) return bad("pixels, 1..100000");
      o.focal = d;
    } else if (key == "fps") {
      if (!parseDouble(value, &d) || d < 0.1 || d > 1000) return bad("frames per second, 0.1..1000");
      o.fps = d;
    } else if (key == "motion") {
      if (value == "orbit")
        o.motion = SyntheticMotion::Orbit;
      else if (value == "static")
        o.motion = SyntheticMotion::Static;
      else if (value == "shake")
        o.motion = SyntheticMotion::Shake;
      else if (value == "tilting")
        o.motion = SyntheticMotion::Tilting;
      else if (value == "survey")
        o.motion = SyntheticMotion::Survey;
      else if (value == "cut")
        o.motion = SyntheticMotion::Cut;
      else if (value == "tremor")
        o.motion = SyntheticMotion::Tremor;
      else if (value == "swing")
        o.motion = SyntheticMotion::Swing;
      else
        return bad("orbit, static, shake, tilting, survey, cut, tremor or swing");
    } else if (key == "distance") {
      if (!parseDouble(value, &d) || d < 20 || d > 10000) return bad("marker units, 20..10000");
      o.distance = d;
    } else if (key == "tilt") {
      if (!parseDouble(value, &d) || d < 0 || d > 80) return bad("degrees, 0..80");
      o.tilt = d;
    } else if (key == "yaw") {
      if (!parseDouble(value, &d) || d < -360 || d > 360) return bad("degrees, -360..360");
      o.yaw = d;
    } else if (key == "roll") {
      if (!parseDouble(value, &d) || d < -360 || d > 360) return bad("degrees, -360..360");
      o.roll = d;
    } else if (key == "noise") {
      if (!parseDouble(value, &d) || d < 0 || d > 100) return bad("grey levels, 0..100");
      o.noise = d;
    } else if (key == "blur") {
      if (!parseDouble(value, &d) || d < 0 || d > 20) return bad("pixels, 0..20");
      o.blur = d;
    } else if (key == "falloff") {
      if (!parseDouble(value, &d) || d < 0 || d > 0.9) return bad("a share of the light, 0..0.9");
      o.falloff = d;
    } else if (key == "gradient") {
      if (!parseDouble(value, &d) || d < 0 || d > 0.9) return bad("a share of the light, 0..0.9");
      o.gradient = d;
    } else if (key == "shadow") {
      if (!parseDouble(value, &d) || d < 0 || d > 0.9) return bad("a share of the light, 0..0.9");
      o.shadow = d;
    } else if (key == "motionblur") {
      if (!parseDouble(value, &d) || d < 0 || d > 40) return bad("pixels, 0..40");
      o.motionBlur = d;
    } else if (key == "jpeg") {
      if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::atoi(value.c_str()) > 100)
        return bad("a quality 1..100, or 0 for none");
#ifndef ARV_HAVE_LIBJPEG
      if (std::atoi(value.c_str()) > 0) return fail("option jpeg needs libjpeg, which this build was made without");
#endif
      o.jpegQuality = std::atoi(value.c_str());
    } else if (key == "seed") {
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
        return bad("a non-negative integer");
      o.seed = std::strtoul(value.c_str(), nullptr, 10);
    } else if (key == "pan") {
      if (!parseDouble(value, &d) || d < -60 || d > 60) return bad("degrees, -60..60");
      o.pan = d;
    } else if (key == "fx" || key == "fy") {
      if (!parseDouble(value, &d) || d < 1 || d > 1e5) return bad("pixels, 1..100000");
      (key == "fx" ? o.fx : o.fy) = d;
      o.lensGiven = true;
    } else if (key == "cx" || key == "cy") {
      if (!parseDouble(value, &d)) return bad("pixels within the frame");
      (key == "cx" ? o.cx : o.cy) = d;
      o.lensGiven = true;
    } else if (key == "k1" || key == "k2" || key == "k3") {
      if (!parseDouble(value, &d) || d < -2 || d > 2) return bad("a radial coefficient, -2..2");
      (key == "k1" ? o.k1 : key == "k2" ? o.k2 : o.k3) = d;
      o.lensGiven = true;
    } else if (key == "p1" || key == "p2") {
      if (!parseDouble(value, &d) || d < -0.1 || d > 0.1) return bad("a tangential coefficient, -0.1..0.1");
      (key == "p1" ? o.p1 : o.p2) = d;
      o.lensGiven = true;
    } else if (key == "cover") {
      if (value == "none")
        o.cover = -1;
      else if (value.size() == 1 && value[0] >= '0' && value[0] <= '3')
        o.cover = value[0] - '0';
      else
        return bad("an outer corner 0..3, or none");
    } else {
      return fail("unknown option \"" + key +
                  "\" (known: size, f, fps, motion, distance, tilt, yaw, roll, noise, blur, seed, falloff, gradient, "
                  "shadow, motionblur, jpeg, pan, fx, fy, cx, cy, k1, k2, p1, p2, k3, cover)");
    }
  }
  // The principal point must lie within the frame, whose size may come after it.
  if (!std::isnan(o.cx) && !(o.cx >= -0.5 && o.cx <= o.width - 0.5))
    return fail("bad value for option cx (expected pixels within the frame, -0.5.." + std::to_string(o.width) + "-0.5)");
  if (!std::isnan(o.cy) && !(o.cy >= -0.5 && o.cy <= o.height - 0.5))
    return fail("bad value for option cy (expected pixels within the frame, -0.5.." + std::to_string(o.height) + "-0.5)");
  *options = o;
  return true;
}

Lens syntheticFileLens(const SyntheticOptions& o) {
  Lens lens;
  lens.fx = std::isnan(o.fx) ? o.focal : o.fx;
  lens.fy = std::isnan(o.fy) ? lens.fx : o.fy;
  lens.cx = std::isnan(o.cx) ? o.width / 2.0 : o.cx;
  // The pinhole's principal point is row H/2 in memory order.
  lens.cy = std::isnan(o.cy) ? o.height - 1 - o.height / 2.0 : o.cy;
  lens.k[kLensK1] = o.k1;
  lens.k[kLensK2] = o.k2;
  lens.k[kLensP1] = o.p1;
  lens.k[kLensP2] = o.p2;
  lens.k[kLensK3] = o.k3;
  lens.coefficients = o.lensGiven ? 5 : 0;
  lens.width = o.width;
  lens.height = o.height;
  return lens;
}

Lens syntheticLens(const SyntheticOptions& o) { return lens_flip_rows(syntheticFileLens(o)); }

bool syntheticEvent(const SyntheticOptions& o, SyntheticEvent* event) {
  SyntheticEvent e;
  if (o.motion == SyntheticMotion::Cut) {
    e.moveFrom = e.arrival = cutFrame(o);
  } else if (o.motion == SyntheticMotion::Swing) {
    e.moveFrom = swingStart(o) + 1;
    e.arrival = swingStart(o) + swingFrames(o);
  } else if (o.motion == SyntheticMotion::Tremor) {
    e.periodFrames = o.fps / kTremorHz;
  } else {
    return false;
  }
  *event = e;
  return true;
}

std::string describeSyntheticOptions(const SyntheticOptions& o) {
  const char* motion = o.motion == SyntheticMotion::Orbit    ? "orbit"
                       : o.motion == SyntheticMotion::Static ? "static"
                       : o.motion == SyntheticMotion::Shake  ? "shake"
                       : o.motion == SyntheticMotion::Tilting ? "tilting"
                       : o.motion == SyntheticMotion::Survey ? "survey"
                       : o.motion == SyntheticMotion::Cut    ? "cut"
                       : o.motion == SyntheticMotion::Tremor ? "tremor"
                                                             : "swing";
  char line[320];
  if (o.motion == SyntheticMotion::Orbit)
    std::snprintf(line, sizeof line, "synthetic camera %dx%d, f %g, %g fps, motion orbit, noise %g, blur %g, seed %lu",
                  o.width, o.height, o.focal, o.fps, o.noise, o.blur, o.seed);
  else
    std::snprintf(line, sizeof line,
                  "synthetic camera %dx%d, f %g, %g fps, motion %s (distance %g, tilt %g, yaw %g, roll %g), "
                  "noise %g, blur %g, seed %lu",
                  o.width, o.height, o.focal, o.fps, motion, o.distance, o.tilt, o.yaw, o.roll, o.noise, o.blur,
                  o.seed);
  std::string text = line;
  if (o.lensGiven) {
    const Lens lens = syntheticFileLens(o);
    char lensText[240];
    std::snprintf(lensText, sizeof lensText, ", lens fx %g fy %g cx %g cy %g k1 %g k2 %g p1 %g p2 %g k3 %g", lens.fx,
                  lens.fy, lens.cx, lens.cy, o.k1, o.k2, o.p1, o.p2, o.k3);
    text += lensText;
  }
  char extra[160];
  if (o.falloff > 0 || o.gradient > 0 || o.shadow > 0 || o.motionBlur > 0 || o.jpegQuality > 0) {
    std::snprintf(extra, sizeof extra, ", falloff %g, gradient %g, shadow %g, motion blur %g, jpeg %d", o.falloff,
                  o.gradient, o.shadow,
                  o.motionBlur, o.jpegQuality);
    text += extra;
  }
  if (o.cover >= 0) text += ", a finger over corner " + std::to_string(o.cover);
  return text;
}

// --- the renderer -------------------------------------------------------------

struct SyntheticCamera::Impl {
  std::vector<float> texture;       // kTexSize^2 grey levels
  std::vector<uint8_t> classes;     // one per pixel
  std::vector<uint8_t> mixedRow;    // one per column
  std::vector<uint32_t> gradientGain;  // per column, 16-bit fixed point
  std::vector<uint8_t> blurBuffer;  // one frame, when blurring
  std::vector<uint8_t> blurRow;     // one row with the edges replicated
  std::vector<uint32_t> blurAcc;    // one row of sums
  std::vector<int32_t> blurKernel;  // fixed point, sums to 1 << 16
  std::vector<int16_t> noiseTable;  // 65536 Gaussian quantiles times sigma
  std::vector<int32_t> smearKernel;  // motion blur, fixed point, sums to 1 << 16
  std::vector<uint8_t> smearRow;     // one row with the edges replicated
  std::vector<uint32_t> smearAcc;    // one row of sums
  Tremor tremor{};
  // With a lens: each pixel centre's ideal normalised point (NaN where the
  // lens cannot be undistorted), row by row.
  std::vector<double> idealX, idealY;
};

SyntheticCamera::SyntheticCamera(const SyntheticOptions& options) : options_(options), impl_(new Impl) {
  Impl& m = *impl_;
  const size_t pixels = static_cast<size_t>(options_.width) * options_.height;
  m.classes.resize(pixels);
  m.mixedRow.resize(static_cast<size_t>(options_.width));
  if (options_.lensGiven) {
    const Lens lens = syntheticLens(options_);
    m.idealX.resize(pixels);
    m.idealY.resize(pixels);
    for (int r = 0; r < options_.height; ++r)
      for (int c = 0; c < options_.width; ++c) {
        const size_t i = static_cast<size_t>(r) * options_.width + c;
        double xd, yd, x = NAN, y = NAN;
        lens_pixel_to_normalised(lens, c, r, &xd, &yd);
        if (!lens_undistort(lens, xd, yd, &x, &y)) x = y = NAN;
        m.idealX[i] = x;
        m.idealY[i] = y;
      }
  }

  // Table texture: two octaves of bilinearly interpolated value noise, a
  // coarse one (8-texel cells) and a fine one (2-texel cells), both periodic.
  uint64_t rng = 0x5EEDu ^ (options_.seed * 0x9E3779B97F4A7C15ull);
  auto octave = [&](int cell, double amplitude, std::vector<double>* out) {
    const int n = kTexSize / cell;
    std::vector<double> grid(static_cast<size_t>(n) * n);
    for (double& g : grid) g = (unit(&rng) * 2 - 1) * amplitude;
    for (int y = 0; y < kTexSize; ++y)
      for (int x = 0; x < kTexSize; ++x) {
        const double fx = static_cast<double>(x) / cell, fy = static_cast<double>(y) / cell;
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const double tx = fx - x0, ty = fy - y0;
        const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        auto at = [&](int gx, int gy) { return grid[static_cast<size_t>(gy % n) * n + gx % n]; };
        const double top = at(x0, y0) * (1 - sx) + at(x0 + 1, y0) * sx;
        const double bottom = at(x0, y0 + 1) * (1 - sx) + at(x0 + 1, y0 + 1) * sx;
        (*out)[static_cast<size_t>(y) * kTexSize + x] += top * (1 - sy) + bottom * sy;
      }
  };
  std::vector<double> tex(static_cast<size_t>(kTexSize) * kTexSize, 118.0);
  octave(16, 26.0, &tex);
  octave(2, 7.0, &tex);
  m.texture.resize(tex.size());
  for (size_t i = 0; i < tex.size(); ++i) m.texture[i] = static_cast<float>(std::clamp(tex[i], 0.0, 255.0));

  if (options_.gradient > 0) m.gradientGain.resize(static_cast<size_t>(options_.width));
  if (options_.blur > 0) {
    m.blurBuffer.resize(pixels * 3);
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * options_.blur)));
    std::vector<double> w(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += w[i + radius] = std::exp(-0.5 * i * i / (options_.blur * options_.blur));
    m.blurRow.resize(static_cast<size_t>(options_.width + 2 * radius) * 3);
    m.blurAcc.resize(static_cast<size_t>(options_.width) * 3);
    m.blurKernel.resize(w.size());
    int32_t total = 0;
    for (size_t i = 0; i < w.size(); ++i) total += m.blurKernel[i] = static_cast<int32_t>(std::lround(w[i] / sum * 65536));
    m.blurKernel[radius] += 65536 - total;  // exact unit gain
  }

  if (options_.motionBlur > 0) {
    // Box of the smear's length centred on the pixel: each tap weighs the
    // overlap of its pixel with the box.
    const double half = options_.motionBlur / 2;
    const int reach = static_cast<int>(std::ceil(std::max(0.0, half - 0.5)));
    std::vector<double> w(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
      sum += w[i + reach] = std::max(0.0, std::min(i + 0.5, half) - std::max(i - 0.5, -half));
    m.smearKernel.resize(w.size());
    int32_t total = 0;
    for (size_t i = 0; i < w.size(); ++i) total += m.smearKernel[i] = static_cast<int32_t>(std::lround(w[i] / sum * 65536));
    m.smearKernel[reach] += 65536 - total;
    m.smearRow.resize(static_cast<size_t>(options_.width + 2 * reach) * 3);
    m.smearAcc.resize(static_cast<size_t>(options_.width) * 3);
  }

  // Noise: 16 random bits index a table of the 65536 quantiles of a normal
  // distribution, Phi^-1((i + 1/2) / 65536) sigma, rounded; Phi is swept
  // once in steps of 1/1024 and the quantiles interpolated between steps.
  if (options_.noise > 0) {
    m.noiseTable.resize(65536);
    double x = -8, cdf = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double step = 1.0 / 1024;
    for (int i = 0; i < 65536; ++i) {
      const double p = (i + 0.5) / 65536;
      double next = 0.5 * std::erfc(-(x + step) / std::sqrt(2.0));
      while (next < p) {
        x += step;
        cdf = next;
        next = 0.5 * std::erfc(-(x + step) / std::sqrt(2.0));
      }
      const double z = x + step * (p - cdf) / (next - cdf);
      m.noiseTable[i] = static_cast<int16_t>(std::lround(z * options_.noise));
    }
  }

  uint64_t shakeRng = 0x7AB1Eu ^ (options_.seed * 0xD1B54A32D192ED03ull);
  const double amplitudes[6] = {1.5 * kDeg, 1.5 * kDeg, 1.0 * kDeg, 1.0, 1.0, 1.0};
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 3; ++j) {
      m.tremor.amplitude[k][j] = amplitudes[k] * (j == 0 ? 0.6 : j == 1 ? 0.3 : 0.15);
      m.tremor.frequency[k][j] = (j == 0 ? 0.3 : j == 1 ? 1.1 : 3.0) * (0.8 + 0.4 * unit(&shakeRng));
      m.tremor.phase[k][j] = 2 * kPi * unit(&shakeRng);
    }
}

SyntheticCamera::~SyntheticCamera() = default;

size_t SyntheticCamera::frameBytes() const { return static_cast<size_t>(options_.width) * options_.height * 3; }

void SyntheticCamera::groundTruth(long frame, GroundTruth* truth) const {
  if (!truth) return;
  const SyntheticOptions& o = options_;
  const double s = frame / o.fps;
  double D = o.distance, tilt = o.tilt * kDeg, yaw = o.yaw * kDeg, roll = o.roll * kDeg;
  if (o.motion == SyntheticMotion::Orbit) {
    D = 90 + 30 * std::sin(2 * kPi * s / 23);
    tilt = (25 + 15 * std::sin(2 * kPi * s / 17 + 1)) * kDeg;
    yaw = 9 * s * kDeg;
    roll = 10 * std::sin(2 * kPi * s / 31) * kDeg;
  }
  double pan[2] = {0, 0};  // survey: about the camera's y and x axes
  if (o.motion == SyntheticMotion::Survey) {
    D = 80 + 20 * std::sin(2 * kPi * s / 11);
    tilt = (30 + 10 * std::sin(2 * kPi * s / 7)) * kDeg;
    yaw = 47 * s * kDeg;
    roll = 0;
    pan[0] = 15 * std::sin(2 * kPi * s / 5) * kDeg;
    pan[1] = 10 * std::sin(2 * kPi * s / 3.3 + 0.7) * kDeg;
  }
  if (o.motion == SyntheticMotion::Tilting) {
    // Held for a second, then eased (zero speed at both ends) to 40 degrees.
    const double x = std::clamp((s - kTiltHold) / kTiltDuration, 0.0, 1.0);
    tilt += (kTiltEnd * kDeg - tilt) * x * x * (3 - 2 * x);
  }
  if (o.motion == SyntheticMotion::Swing) yaw += kSwingYaw * kDeg * swingProgress(o, frame);
  double shake[6] = {0, 0, 0, 0, 0, 0};
  if (o.motion == SyntheticMotion::Shake)
    for (int k = 0; k < 6; ++k)
      for (int j = 0; j < 3; ++j)
        shake[k] += impl_->tremor.amplitude[k][j] * std::sin(2 * kPi * impl_->tremor.frequency[k][j] * s + impl_->tremor.phase[k][j]);

  // The pose is built as a physical camera stands, in the sheet's frame (X
  // along the long side away from the hole, Z out of the printed face, Y =
  // Z x X) and the usual camera axes (x right, y down, z forward): the
  // camera's centre C on the printed side, z toward the marker's centre, the
  // picture's up toward the far side of the table (the direction away from
  // the camera across it, which is also where the table's normal projects
  // for any tilt above zero), then rolled about z.
  const double C[3] = {D * std::sin(tilt) * std::sin(yaw) + shake[3], -D * std::sin(tilt) * std::cos(yaw) + shake[4],
                       D * std::cos(tilt) + shake[5]};
  const double n = std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]);
  const double ez[3] = {-C[0] / n, -C[1] / n, -C[2] / n};
  const double h[3] = {-std::sin(yaw), std::cos(yaw), 0};
  const double hz = h[0] * ez[0] + h[1] * ez[1] + h[2] * ez[2];
  double ey[3] = {-(h[0] - hz * ez[0]), -(h[1] - hz * ez[1]), -(h[2] - hz * ez[2])};
  const double ny = std::sqrt(ey[0] * ey[0] + ey[1] * ey[1] + ey[2] * ey[2]);
  for (double& e : ey) e /= ny;
  // x = y cross z, so that det R = +1.
  const double ex[3] = {ey[1] * ez[2] - ey[2] * ez[1], ey[2] * ez[0] - ey[0] * ez[2], ey[0] * ez[1] - ey[1] * ez[0]};
  double S[9];  // rows: the camera's axes in sheet coordinates
  for (int i = 0; i < 3; ++i) {
    S[i] = std::cos(roll) * ex[i] + std::sin(roll) * ey[i];
    S[3 + i] = -std::sin(roll) * ex[i] + std::cos(roll) * ey[i];
    S[6 + i] = ez[i];
  }
  if (o.motion == SyntheticMotion::Shake) {
    // Small rotation about the camera's own axes: pan (about y), tilt (about
    // x), roll (about z), applied after the aim.
    const double a = shake[0], b = shake[1], c = shake[2];
    double Ry[9], Rx[9], Rz[9], Q[9];
    mat3_rotation_y(a, Ry);
    mat3_rotation_x(b, Rx);
    mat3_rotation_z(c, Rz);
    mat3_multiply(Ry, Rx, Q);
    mat3_multiply(Rz, Q, Q);
    mat3_multiply(Q, S, S);
  }
  if (o.pan != 0) {
    // Turned about its own vertical axis after the aim: the marker moves
    // sideways in the picture, toward its edge.
    double Ry[9];
    mat3_rotation_y(o.pan * kDeg, Ry);
    mat3_multiply(Ry, S, S);
  }
  if (o.motion == SyntheticMotion::Tremor) {
    double Ry[9];
    mat3_rotation_y(kTremorAmplitude * kDeg * std::sin(2 * kPi * kTremorHz * s), Ry);
    mat3_multiply(Ry, S, S);
  }
  if (o.motion == SyntheticMotion::Survey) {
    double Ry[9], Rx[9], Q[9];
    mat3_rotation_y(pan[0], Ry);
    mat3_rotation_x(pan[1], Rx);
    mat3_multiply(Ry, Rx, Q);
    mat3_multiply(Q, S, S);
  }
  // The camera relation of the calibration in sheet terms (see the header):
  // R = F S F and T = F (-S C), F = diag(1, -1, 1).
  double R[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[3 * i + j] = ((i == 1) != (j == 1) ? -1 : 1) * S[3 * i + j];
  double Ct[3] = {C[0], -C[1], C[2]};  // the centre in the marker's axes, F C
  const Lens lens = syntheticLens(o);
  truth->f = lens.fx;
  truth->fy = lens.fy;
  truth->cx = lens.cx;
  truth->cy = lens.cy;
  for (int i = 0; i < 5; ++i) truth->k[i] = lens.k[i];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) truth->r[3 * i + j] = R[3 * i + j];
    truth->t[i] = -(R[3 * i] * Ct[0] + R[3 * i + 1] * Ct[1] + R[3 * i + 2] * Ct[2]);
  }
  if (o.motion == SyntheticMotion::Cut && frame >= cutFrame(o)) truth->t[0] += kCutShift;
  bool visible = true;
  for (int p = 0; p < marker::kPointCount; ++p) {
    const double X = marker::kPointX[p], Y = marker::kPointY[p];
    const double x = R[0] * X + R[1] * Y + truth->t[0];
    const double y = R[3] * X + R[4] * Y + truth->t[1];
    const double w = R[6] * X + R[7] * Y + truth->t[2];
    if (w <= 0) {
      visible = false;
      truth->points[p][0] = truth->points[p][1] = -1;
      continue;
    }
    double col = o.focal * x / w + o.width / 2.0, row = o.focal * y / w + o.height / 2.0;
    if (o.lensGiven) {
      double xd = 0, yd = 0;
      if (!lens_distort(lens, x / w, y / w, &xd, &yd)) {
        visible = false;
        truth->points[p][0] = truth->points[p][1] = -1;
        continue;
      }
      lens_normalised_to_pixel(lens, xd, yd, &col, &row);
    }
    truth->points[p][0] = col;
    truth->points[p][1] = row;
    if (col < 0 || row < 0 || col > o.width - 1 || row > o.height - 1) visible = false;
  }
  truth->markerVisible = visible;
  truth->frameNumber = frame;
}

namespace {

// Maps pixel (c, r) to the table plane: (a, b, s) = base + c dc + r dr and
// (X, Y) = (a, b) / s; s <= 0 means the ray misses the plane.
struct PlaneMap {
  double base[3], dc[3], dr[3];
};

// A = [r1 r2 T] maps (X, Y, 1) to the camera point; *inv = A^-1. False
// when the camera lies in the plane.
bool invertPlaneCamera(const GroundTruth& t, double inv[3][3]) {
  const double A[3][3] = {{t.r[0], t.r[1], t.t[0]}, {t.r[3], t.r[4], t.t[1]}, {t.r[6], t.r[7], t.t[2]}};
  const double det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                     A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  if (std::fabs(det) < 1e-12) return false;  // the camera lies in the plane
  inv[0][0] = (A[1][1] * A[2][2] - A[1][2] * A[2][1]) / det;
  inv[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) / det;
  inv[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) / det;
  inv[1][0] = (A[1][2] * A[2][0] - A[1][0] * A[2][2]) / det;
  inv[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) / det;
  inv[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) / det;
  inv[2][0] = (A[1][0] * A[2][1] - A[1][1] * A[2][0]) / det;
  inv[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) / det;
  inv[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) / det;
  return true;
}

bool planeMapFor(const GroundTruth& t, int width, int height, PlaneMap* pm) {
  // The ray through image point (u, v) is (u, v, f), so (X, Y, 1) ~ A^-1 (u, v, f).
  double inv[3][3];
  if (!invertPlaneCamera(t, inv)) return false;
  // Pixel (c, r) is image point (c - W/2, r - H/2).
  const double u0 = -width / 2.0, v0 = -height / 2.0;
  for (int i = 0; i < 3; ++i) {
    pm->dc[i] = inv[i][0];
    pm->dr[i] = inv[i][1];
    pm->base[i] = inv[i][0] * u0 + inv[i][1] * v0 + inv[i][2] * t.f;
  }
  return true;
}

inline float textureAt(const float* tex, float X, float Y) {
  const float fx = X * kTexPerUnit, fy = Y * kTexPerUnit;
  // floor without a library call: truncate, then step down for negatives.
  const int ix = static_cast<int>(fx) - (fx < 0 ? 1 : 0), iy = static_cast<int>(fy) - (fy < 0 ? 1 : 0);
  const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
  const int m = kTexSize - 1;
  const float* r0 = tex + ((iy & m) << kTexBits);
  const float* r1 = tex + (((iy + 1) & m) << kTexBits);
  const float a = r0[ix & m] + (r0[(ix + 1) & m] - r0[ix & m]) * tx;
  const float b = r1[ix & m] + (r1[(ix + 1) & m] - r1[ix & m]) * tx;
  return a + (b - a) * ty;
}

// The share of the light that reaches the sheet at (X, Y): 1 without
// fall-off and shadow.
double lightAt(const SyntheticOptions& o, double X, double Y) {
  double gain = 1.0;
  if (o.falloff > 0) {
    const double d = std::clamp((X * kFalloffDir[0] + Y * kFalloffDir[1]) / kFalloffSpan + 0.5, 0.0, 1.0);
    gain *= 1.0 - o.falloff * d;
  }
  if (o.shadow > 0) {
    const double d =
        std::clamp((X * kShadowNormal[0] + Y * kShadowNormal[1] - kShadowOffset) / kShadowSoftness + 0.5, 0.0, 1.0);
    gain *= 1.0 - o.shadow * d * d * (3 - 2 * d);
  }
  return gain;
}

#ifdef ARV_HAVE_LIBJPEG
struct JpegFailure {
  jpeg_error_mgr manager;
  jmp_buf back;
};

void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Compresses the frame (pixel_convert.h) and decompresses it in place. Only
// plain C objects are made between setjmp and the longjmp of a libjpeg
// error; on an error the frame is left as it was (or partly decoded) and
// false returned.
bool jpegRoundTrip(uint8_t* bgr, int W, int H, int quality) {
  std::vector<unsigned char> bytes;
  if (!encodeJpeg(bgr, W, H, true, quality, &bytes)) return false;
  JpegFailure failure;
  jpeg_decompress_struct dec;
  volatile bool decCreated = false;  // read after a longjmp
  dec.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpegFail;
  failure.manager.emit_message = jpegQuiet;
  if (setjmp(failure.back) != 0) {
    if (decCreated) jpeg_destroy_decompress(&dec);
    return false;
  }
  jpeg_create_decompress(&dec);
  decCreated = true;
  jpeg_mem_src(&dec, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&dec, TRUE);
  dec.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&dec);
  if (dec.output_width != static_cast<JDIMENSION>(W) || dec.output_height != static_cast<JDIMENSION>(H) ||
      dec.output_components != 3) {
    jpeg_abort_decompress(&dec);
  } else {
    while (dec.output_scanline < dec.output_height) {
      JSAMPROW row = bgr + static_cast<size_t>(dec.output_scanline) * W * 3;
      jpeg_read_scanlines(&dec, &row, 1);
    }
    jpeg_finish_decompress(&dec);
  }
  jpeg_destroy_decompress(&dec);
  return true;
}
#endif

inline void tableColour(float grey, uint8_t* out) {
  const int g = static_cast<int>(grey + 0.5f);
  out[0] = static_cast<uint8_t>(g > 4 ? g - 4 : 0);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(g < 250 ? g + 5 : 255);
}

}  // namespace

// The picture's geometry and light through the lens: as the pinhole passes
// of render(), with each pixel's ray from its undistorted centre and the
// antialiasing samples on the map's local linearisation. False, with the
// frame filled with the background, when the camera lies in the plane.
bool SyntheticCamera::renderThroughLens(const GroundTruth& gt, unsigned char* bgr) {
  Impl& m = *impl_;
  const int W = options_.width, H = options_.height;
  double inv[3][3];
  if (!invertPlaneCamera(gt, inv)) {
    for (size_t i = 0; i < frameBytes(); i += 3) std::memcpy(bgr + i, kBeyondBgr, 3);
    return false;
  }
  const float* tex = m.texture.data();
  const double* idealX = m.idealX.data();
  const double* idealY = m.idealY.data();
  // (X, Y, 1) ~ A^-1 (x, y, 1) for the ideal normalised point (x, y).
  const auto plane = [&](double x, double y, double* a, double* b, double* s) {
    *a = inv[0][0] * x + inv[0][1] * y + inv[0][2];
    *b = inv[1][0] * x + inv[1][1] * y + inv[1][2];
    *s = inv[2][0] * x + inv[2][1] * y + inv[2][2];
  };

  for (int r = 0; r < H; ++r) {
    uint8_t* cls = &m.classes[static_cast<size_t>(r) * W];
    uint8_t* out = bgr + static_cast<size_t>(r) * W * 3;
    for (int c = 0; c < W; ++c, out += 3) {
      const size_t i = static_cast<size_t>(r) * W + c;
      double a = 0, b = 0, s = -1;
      if (!std::isnan(idealX[i])) plane(idealX[i], idealY[i], &a, &b, &s);
      if (s <= 0) {
        cls[c] = kBeyond;
        std::memcpy(out, kBeyondBgr, 3);
        continue;
      }
      const double X = a / s, Y = b / s;
      const uint8_t k = classify(X, Y);
      cls[c] = k;
      if (k == kTable)
        tableColour(textureAt(tex, static_cast<float>(X), static_cast<float>(Y)), out);
      else
        std::memcpy(out, k == kPaper ? kPaperBgr : kInkBgr, 3);
    }
  }

  // The ideal point's change per column or row at pixel i: central
  // differences, one-sided at the border or next to a pixel beyond the fold.
  const auto slope = [&](const double* map, size_t i, int at, int last, size_t step) {
    const bool back = at > 0 && !std::isnan(map[i - step]);
    const bool ahead = at < last && !std::isnan(map[i + step]);
    if (back && ahead) return (map[i + step] - map[i - step]) / 2;
    if (ahead) return map[i + step] - map[i];
    if (back) return map[i] - map[i - step];
    return 0.0;
  };
  for (int r = 0; r < H; ++r) {
    const uint8_t* cls = &m.classes[static_cast<size_t>(r) * W];
    const uint8_t* above = r + 1 < H ? cls + W : cls;
    const uint8_t* below = r > 0 ? cls - W : cls;
    for (int c = 0; c < W; ++c) {
      const uint8_t k = cls[c];
      const bool mixed = above[c] != k || below[c] != k || (c > 0 && cls[c - 1] != k) || (c + 1 < W && cls[c + 1] != k);
      if (!mixed) continue;
      const size_t i = static_cast<size_t>(r) * W + c;
      if (std::isnan(idealX[i])) continue;
      const double xc = slope(idealX, i, c, W - 1, 1), yc = slope(idealY, i, c, W - 1, 1);
      const double xr = slope(idealX, i, r, H - 1, W), yr = slope(idealY, i, r, H - 1, W);
      double a, b, s;
      plane(idealX[i], idealY[i], &a, &b, &s);
      uint8_t tableBgr[3] = {kBeyondBgr[0], kBeyondBgr[1], kBeyondBgr[2]};
      if (s > 0) tableColour(textureAt(tex, static_cast<float>(a / s), static_cast<float>(b / s)), tableBgr);
      int acc[3] = {0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const double dy = (j + 0.5) / 4 - 0.5;
        for (int q = 0; q < 4; ++q) {
          const double dx = (q + 0.5) / 4 - 0.5;
          double sa, sb, ss;
          plane(idealX[i] + dx * xc + dy * xr, idealY[i] + dx * yc + dy * yr, &sa, &sb, &ss);
          const uint8_t sk = ss <= 0 ? kBeyond : classify(sa / ss, sb / ss);
          const uint8_t* col = sk == kTable ? tableBgr : sk == kPaper ? kPaperBgr : sk == kInk ? kInkBgr : kBeyondBgr;
          acc[0] += col[0];
          acc[1] += col[1];
          acc[2] += col[2];
        }
      }
      uint8_t* out = bgr + i * 3;
      for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>((acc[ch] + 8) / 16);
    }
  }

  if (options_.falloff > 0 || options_.shadow > 0) {
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
      if (std::isnan(idealX[i])) continue;
      double a, b, s;
      plane(idealX[i], idealY[i], &a, &b, &s);
      if (s <= 0) continue;
      uint8_t* out = bgr + i * 3;
      const uint32_t gain = static_cast<uint32_t>(lightAt(options_, a / s, b / s) * 65536.0 + 0.5);
      for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>((out[ch] * gain + 32768u) >> 16);
    }
  }
  return true;
}

namespace {

// The finger over outer corner k: the segment of its axis, from the far end
// (beyond the sheet) to the tip's centre, in marker coordinates. With n the
// corner's outward diagonal and u = n turned toward the marker's long side,
// the axis passes kFingerInset inside the corner, q = corner - kFingerInset n.
void fingerAxis(int k, double far[2], double tip[2]) {
  const double X = marker::kPointX[k], Y = marker::kPointY[k];
  const double sx = X > 0 ? 1.0 : -1.0, sy = Y > 0 ? 1.0 : -1.0;
  const double h = std::sqrt(0.5);
  const double n[2] = {sx * h, sy * h}, u[2] = {-sx * h, sy * h};
  const double q[2] = {X - kFingerInset * n[0], Y - kFingerInset * n[1]};
  for (int i = 0; i < 2; ++i) {
    far[i] = q[i] + kFingerFar * u[i];
    tip[i] = q[i] + kFingerTip * u[i];
  }
}

// Distance of (X, Y) from the segment a-b.
double segmentDistance(const double a[2], const double b[2], double X, double Y) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double t = std::clamp(((X - a[0]) * dx + (Y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(X - a[0] - t * dx, Y - a[1] - t * dy);
}

}  // namespace

// Paints the finger of options.cover over the picture. A pixel whose centre
// lies further from the bar's edge than the pixel's size on the sheet is
// wholly in or out; the others mix by 4 x 4 samples. The colour is the
// skin's, shaded by the cosine across the bar at the pixel's centre.
void SyntheticCamera::drawCover(const GroundTruth& gt, unsigned char* bgr) {
  const Impl& m = *impl_;
  const int W = options_.width, H = options_.height;
  double far[2], tip[2];
  fingerAxis(options_.cover, far, tip);
  double inv[3][3];
  if (!invertPlaneCamera(gt, inv)) return;
  PlaneMap pm{};
  if (!options_.lensGiven && !planeMapFor(gt, W, H, &pm)) return;
  // The sheet point under picture point (col, row); false off the plane.
  const auto onPlane = [&](double col, double row, double* X, double* Y) {
    double a, b, s;
    if (options_.lensGiven) {
      // The ideal point, bilinear between the pixel centres around.
      const int c0 = std::clamp(static_cast<int>(std::floor(col)), 0, W - 2);
      const int r0 = std::clamp(static_cast<int>(std::floor(row)), 0, H - 2);
      const double tx = col - c0, ty = row - r0;
      const size_t i = static_cast<size_t>(r0) * W + c0;
      const double* ix = m.idealX.data();
      const double* iy = m.idealY.data();
      const auto mix = [&](const double* v) {
        return (v[i] * (1 - tx) + v[i + 1] * tx) * (1 - ty) + (v[i + W] * (1 - tx) + v[i + W + 1] * tx) * ty;
      };
      const double x = mix(ix), y = mix(iy);
      if (std::isnan(x) || std::isnan(y)) return false;
      a = inv[0][0] * x + inv[0][1] * y + inv[0][2];
      b = inv[1][0] * x + inv[1][1] * y + inv[1][2];
      s = inv[2][0] * x + inv[2][1] * y + inv[2][2];
    } else {
      a = pm.base[0] + row * pm.dr[0] + col * pm.dc[0];
      b = pm.base[1] + row * pm.dr[1] + col * pm.dc[1];
      s = pm.base[2] + row * pm.dr[2] + col * pm.dc[2];
    }
    if (!(s > 0)) return false;
    *X = a / s;
    *Y = b / s;
    return true;
  };
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      double X, Y, Xc, Yc, Xr, Yr;
      if (!onPlane(c, r, &X, &Y)) continue;
      const double d = segmentDistance(far, tip, X, Y);
      // The pixel's size on the sheet, from its neighbours' centres.
      double size = 1e9;
      if (onPlane(c + 1, r, &Xc, &Yc) && onPlane(c, r + 1, &Xr, &Yr))
        size = std::max(std::hypot(Xc - X, Yc - Y), std::hypot(Xr - X, Yr - Y));
      if (d >= kFingerRadius + size) continue;
      int inside = 16;
      if (d > kFingerRadius - size) {
        inside = 0;
        for (int j = 0; j < 4; ++j)
          for (int q = 0; q < 4; ++q) {
            double sX, sY;
            if (onPlane(c + (q + 0.5) / 4 - 0.5, r + (j + 0.5) / 4 - 0.5, &sX, &sY) &&
                segmentDistance(far, tip, sX, sY) < kFingerRadius)
              ++inside;
          }
        if (inside == 0) continue;
      }
      const double across = std::min(1.0, d / kFingerRadius);
      const double shade = 0.7 + 0.3 * std::sqrt(1 - across * across);
      uint8_t* out = bgr + (static_cast<size_t>(r) * W + c) * 3;
      for (int ch = 0; ch < 3; ++ch) {
        const double skin = kSkinBgr[ch] * shade;
        out[ch] = static_cast<uint8_t>(std::lround((out[ch] * (16 - inside) + skin * inside) / 16));
      }
    }
  }
}

bool SyntheticCamera::render(long frame, unsigned char* bgr, size_t size, GroundTruth* truth) {
  if (!bgr || size < frameBytes()) return false;
  Impl& m = *impl_;
  const int W = options_.width, H = options_.height;
  GroundTruth gt;
  groundTruth(frame, &gt);
  if (truth) *truth = gt;

  if (options_.lensGiven) {
    if (!renderThroughLens(gt, bgr)) return true;
  } else {
  PlaneMap pm;
  if (!planeMapFor(gt, W, H, &pm)) {
    for (size_t i = 0; i < frameBytes(); i += 3) std::memcpy(bgr + i, kBeyondBgr, 3);
    return true;
  }
  const float* tex = m.texture.data();

  // Pass 1: one sample at every pixel centre gives its class and colour.
  for (int r = 0; r < H; ++r) {
    uint8_t* cls = &m.classes[static_cast<size_t>(r) * W];
    uint8_t* out = bgr + static_cast<size_t>(r) * W * 3;
    double a = pm.base[0] + r * pm.dr[0], b = pm.base[1] + r * pm.dr[1], s = pm.base[2] + r * pm.dr[2];
    for (int c = 0; c < W; ++c, a += pm.dc[0], b += pm.dc[1], s += pm.dc[2], out += 3) {
      if (s <= 0) {
        cls[c] = kBeyond;
        std::memcpy(out, kBeyondBgr, 3);
        continue;
      }
      const double inv = 1.0 / s;
      const double X = a * inv, Y = b * inv;
      const uint8_t k = classify(X, Y);
      cls[c] = k;
      if (k == kTable)
        tableColour(textureAt(tex, static_cast<float>(X), static_cast<float>(Y)), out);
      else
        std::memcpy(out, k == kPaper ? kPaperBgr : kInkBgr, 3);
    }
  }

  // Pass 2: a pixel whose four neighbours share its class lies wholly in one
  // region (a straight edge through a pixel always separates its centre from
  // one of those neighbours), so its one sample stands; the others are
  // averaged over 4 x 4 samples.
  for (int r = 0; r < H; ++r) {
    const uint8_t* cls = &m.classes[static_cast<size_t>(r) * W];
    const uint8_t* above = r + 1 < H ? cls + W : cls;
    const uint8_t* below = r > 0 ? cls - W : cls;
    // Nonzero where a neighbour's class differs: a plain byte loop that the
    // compiler vectorises, then a scan of eight bytes at a time.
    uint8_t* mixed = m.mixedRow.data();
    mixed[0] = static_cast<uint8_t>((above[0] ^ cls[0]) | (below[0] ^ cls[0]) | (W > 1 ? cls[1] ^ cls[0] : 0));
    for (int c = 1; c < W - 1; ++c)
      mixed[c] = static_cast<uint8_t>((above[c] ^ cls[c]) | (below[c] ^ cls[c]) | (cls[c - 1] ^ cls[c]) | (cls[c + 1] ^ cls[c]));
    if (W > 1)
      mixed[W - 1] = static_cast<uint8_t>((above[W - 1] ^ cls[W - 1]) | (below[W - 1] ^ cls[W - 1]) | (cls[W - 2] ^ cls[W - 1]));
    for (int c = 0; c < W; ++c) {
      if (c + 8 <= W) {
        uint64_t eight;
        std::memcpy(&eight, mixed + c, 8);
        if (eight == 0) {
          c += 7;
          continue;
        }
      }
      if (!mixed[c]) continue;
      const double a = pm.base[0] + r * pm.dr[0] + c * pm.dc[0];
      const double b = pm.base[1] + r * pm.dr[1] + c * pm.dc[1];
      const double s = pm.base[2] + r * pm.dr[2] + c * pm.dc[2];
      // The table's texture varies slowly: its value at the centre serves
      // every table sample of the pixel.
      uint8_t tableBgr[3] = {kBeyondBgr[0], kBeyondBgr[1], kBeyondBgr[2]};
      if (s > 0) tableColour(textureAt(tex, static_cast<float>(a / s), static_cast<float>(b / s)), tableBgr);
      int acc[3] = {0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const double dy = (j + 0.5) / 4 - 0.5;
        for (int i = 0; i < 4; ++i) {
          const double dx = (i + 0.5) / 4 - 0.5;
          const double sa = a + dx * pm.dc[0] + dy * pm.dr[0];
          const double sb = b + dx * pm.dc[1] + dy * pm.dr[1];
          const double ss = s + dx * pm.dc[2] + dy * pm.dr[2];
          const uint8_t sk = ss <= 0 ? kBeyond : classify(sa / ss, sb / ss);
          const uint8_t* col = sk == kTable ? tableBgr : sk == kPaper ? kPaperBgr : sk == kInk ? kInkBgr : kBeyondBgr;
          acc[0] += col[0];
          acc[1] += col[1];
          acc[2] += col[2];
        }
      }
      uint8_t* out = bgr + (static_cast<size_t>(r) * W + c) * 3;
      for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>((acc[ch] + 8) / 16);
    }
  }

  if (options_.falloff > 0 || options_.shadow > 0) {
    for (int r = 0; r < H; ++r) {
      uint8_t* out = bgr + static_cast<size_t>(r) * W * 3;
      double a = pm.base[0] + r * pm.dr[0], b = pm.base[1] + r * pm.dr[1], s = pm.base[2] + r * pm.dr[2];
      for (int c = 0; c < W; ++c, a += pm.dc[0], b += pm.dc[1], s += pm.dc[2], out += 3) {
        if (s <= 0) continue;
        const uint32_t gain = static_cast<uint32_t>(lightAt(options_, a / s, b / s) * 65536.0 + 0.5);
        for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>((out[ch] * gain + 32768u) >> 16);
      }
    }
  }
  }

  if (options_.cover >= 0) drawCover(gt, bgr);

  if (options_.gradient > 0) {
    // Across the whole picture, table and sheet alike: full light in column 0,
    // 1 - gradient in the last column.
    for (int c = 0; c < W; ++c) {
      const double d = W > 1 ? static_cast<double>(c) / (W - 1) : 0.0;
      m.gradientGain[c] = static_cast<uint32_t>((1.0 - options_.gradient * d) * 65536.0 + 0.5);
    }
    for (int r = 0; r < H; ++r) {
      uint8_t* out = bgr + static_cast<size_t>(r) * W * 3;
      for (int c = 0; c < W; ++c, out += 3) {
        const uint32_t gain = m.gradientGain[c];
        for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>((out[ch] * gain + 32768u) >> 16);
      }
    }
  }

  if (options_.blur > 0) {
    // Separable Gaussian with replicated edges: rows into the scratch frame,
    // then columns back. Both passes accumulate whole rows so that the inner
    // loops are plain multiply-adds over contiguous bytes.
    const int radius = static_cast<int>(m.blurKernel.size() / 2);
    const int32_t* k = m.blurKernel.data();
    const size_t stride = static_cast<size_t>(W) * 3;
    uint8_t* tmp = m.blurBuffer.data();
    uint8_t* pad = m.blurRow.data();
    uint32_t* acc = m.blurAcc.data();
    for (int r = 0; r < H; ++r) {
      const uint8_t* in = bgr + r * stride;
      for (int d = 0; d < radius; ++d) {
        std::memcpy(pad + d * 3, in, 3);
        std::memcpy(pad + (radius + W + d) * 3, in + stride - 3, 3);
      }
      std::memcpy(pad + radius * 3, in, stride);
      std::fill(acc, acc + stride, 1u << 15);
      for (int d = 0; d <= 2 * radius; ++d) {
        const uint32_t w = static_cast<uint32_t>(k[d]);
        const uint8_t* src = pad + d * 3;
        for (size_t x = 0; x < stride; ++x) acc[x] += w * src[x];
      }
      uint8_t* o = tmp + r * stride;
      for (size_t x = 0; x < stride; ++x) o[x] = static_cast<uint8_t>(acc[x] >> 16);
    }
    for (int r = 0; r < H; ++r) {
      std::fill(acc, acc + stride, 1u << 15);
      for (int d = -radius; d <= radius; ++d) {
        const uint32_t w = static_cast<uint32_t>(k[d + radius]);
        const uint8_t* src = tmp + std::clamp(r + d, 0, H - 1) * stride;
        for (size_t x = 0; x < stride; ++x) acc[x] += w * src[x];
      }
      uint8_t* o = bgr + r * stride;
      for (size_t x = 0; x < stride; ++x) o[x] = static_cast<uint8_t>(acc[x] >> 16);
    }
  }

  if (options_.motionBlur > 0) {
    const int reach = static_cast<int>(m.smearKernel.size() / 2);
    const int32_t* k = m.smearKernel.data();
    const size_t stride = static_cast<size_t>(W) * 3;
    uint8_t* pad = m.smearRow.data();
    uint32_t* acc = m.smearAcc.data();
    for (int r = 0; r < H; ++r) {
      uint8_t* row = bgr + r * stride;
      for (int d = 0; d < reach; ++d) {
        std::memcpy(pad + d * 3, row, 3);
        std::memcpy(pad + (reach + W + d) * 3, row + stride - 3, 3);
      }
      std::memcpy(pad + reach * 3, row, stride);
      std::fill(acc, acc + stride, 1u << 15);
      for (int d = 0; d <= 2 * reach; ++d) {
        const uint32_t w = static_cast<uint32_t>(k[d]);
        const uint8_t* src = pad + d * 3;
        for (size_t x = 0; x < stride; ++x) acc[x] += w * src[x];
      }
      for (size_t x = 0; x < stride; ++x) row[x] = static_cast<uint8_t>(acc[x] >> 16);
    }
  }

  if (options_.noise > 0) {
    // Independent per channel and pixel; the generator is seeded by the seed
    // and the frame number so that any frame can be rendered again alone.
    uint64_t rng = options_.seed * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(frame) * 0xC2B2AE3D27D4EB4Full) ^ 0x4015Eull;
    const int16_t* table = m.noiseTable.data();
    const size_t n = frameBytes();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const uint64_t bits = splitmix(&rng);
      for (int j = 0; j < 4; ++j)
        bgr[i + j] = static_cast<uint8_t>(std::clamp(bgr[i + j] + table[(bits >> (16 * j)) & 0xFFFF], 0, 255));
    }
    const uint64_t bits = splitmix(&rng);
    for (int j = 0; i < n; ++i, ++j)
      bgr[i] = static_cast<uint8_t>(std::clamp(bgr[i] + table[(bits >> (16 * j)) & 0xFFFF], 0, 255));
  }

#ifdef ARV_HAVE_LIBJPEG
  if (options_.jpegQuality > 0) jpegRoundTrip(bgr, W, H, options_.jpegQuality);
#endif
  return true;
}

// --- the capture device ---------------------------------------------------------

namespace {

class SyntheticDevice : public ProducerDevice {
 public:
  explicit SyntheticDevice(const SyntheticOptions& options)
      : ProducerDevice("synthetic camera"), camera_(options) {}
  ~SyntheticDevice() override { stopProducer(); }

  void frameSize(int* width, int* height) override {
    if (width) *width = connected() ? camera_.options().width : 0;
    if (height) *height = connected() ? camera_.options().height : 0;
  }

  const GroundTruth* groundTruth() const override { return exchange_.truth(); }

  std::string describe() const override { return describeSyntheticOptions(camera_.options()); }
  double frameRate() const override { return camera_.options().fps; }

 private:
  size_t producerFrameBytes() const override { return camera_.frameBytes(); }

  // Renders frames nextFrame_, nextFrame_ + 1, ... at options.fps. A slow
  // render delays the next frame instead of skipping frame numbers.
  void produce() override {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1.0 / camera_.options().fps);
    const auto start = Clock::now();
    for (long n = 1; !exchange_.stopRequested(); ++n) {
      GroundTruth truth;
      camera_.render(nextFrame_++, exchange_.backBuffer(), exchange_.frameBytes(), &truth);
      exchange_.publish(&truth);
      if (exchange_.sleepUntil(start + std::chrono::duration_cast<Clock::duration>(period * n))) break;
    }
    exchange_.setRunning(false);
  }

  SyntheticCamera camera_;  // the producer's while it runs
  long nextFrame_ = 0;  // the producer's while it runs
};

}  // namespace

std::unique_ptr<CaptureDevice> createSyntheticDevice(const SyntheticOptions& options) {
  return std::make_unique<SyntheticDevice>(options);
}

}  // namespace capture
