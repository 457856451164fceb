/*
 * Turns the command line into a filled ViewerOptions, or into a message and an outcome that tells
 * the caller to exit. parseOptions() starts from default options, walks the arguments from left to
 * right, finds each name in kOptionTable and hands the value to that row's function, which writes
 * into the options and returns an empty string or what is wrong. Since values are stored as they
 * are met, a later option can override an earlier one. Conflicts between options are judged after
 * the loop, when their order no longer matters. After a usage error the options may be partly
 * filled, so only the message is meaningful then.
 */
#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tracking/calibration_file.h"
#include "tracking/camera_file.h"

#ifndef ARV_VERSION
// The build may define this; it must be a quoted string, because versionText() appends it to a
// std::string.
#define ARV_VERSION "unknown"
#endif

namespace viewer {
namespace {

// The largest frame width or height, 32768. applyFocal() and applyFov() take it as the widest
// frame, and the message in applySize() spells the number out, so they change together.
constexpr long kMaxSide = 1 << 15;
// Ten digits long, which is the longest text parseCount() lets through; a larger limit would need
// that length check raised too.
constexpr long kMaxFrames = 1000000000L;

// A decimal number of digits only (no sign, no blanks) in [lo, hi].
bool parseCount(const std::string& text, long lo, long hi, long* value) {
  // The length is counted with leading zeros, so "00000000001" (11 characters) is refused although
  // its value is 1.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    // strtol alone would accept a leading blank or sign and stop quietly at the first other
    // character, so "12abc" would become 12.
    if (c < '0' || c > '9') return false;
  }
  // strtol sets errno on overflow but never clears it, so an old error would make a good number
  // fail. Ten digits can overflow a 32-bit long (9999999999 does); with a 64-bit long the range
  // check refuses such a value instead.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Sets no limit on the length, so a caller has to bound the text before converting it:
// applyDevice() goes on through parseCount(), applyControl() allows at most 18 digits.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Accepts "shots/a.PNG", but neither ".png" nor "shots/.png", where nothing but the extension
// would name the file.
bool endsWithPng(const std::string& path) {
  if (path.size() < 5) return false;  // at least one character before ".png"
  std::string ext = path.substr(path.size() - 4);
  // Lowers only A to Z and only in the copy of the extension, so the result does not depend on the
  // locale and the path keeps its spelling.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // With the last four characters as the extension, size() - 5 is the one just before it; a '/'
  // there means the file name is empty before the dot. The length check above keeps this index in
  // range.
  return ext == ".png" && path[path.size() - 5] != '/';
}

// Fills the message and returns the outcome in one call, so that a caller can write "return
// usageError(...)". The text ends in a newline because main() prints it with fputs, which adds
// none.
ParseOutcome usageError(std::string* message, const std::string& what) {
  *message = "arviewer: " + what + "\nTry 'arviewer --help' for the list of options.\n";
  return ParseOutcome::kUsageError;
}

// Each option's effect on the options: empty when the value is accepted,
// else what is wrong with it (the parser names the option). Flags get an
// empty value.
using ApplyFn = std::string (*)(const std::string& value, ViewerOptions* options);

std::string quoted(const std::string& value) { return "'" + value + "'"; }

// "2" becomes index 2 with an empty path, "/dev/video2" becomes that path with index 0. Each
// accepted form sets both fields, so no remainder of the other form stays behind. A file whose
// name is only digits has to be written with a folder, as "./2".
std::string applyDevice(const std::string& value, ViewerOptions* options) {
  long index = 0;
  if (allDigits(value)) {
    // Reached by digits that are still no index, such as 1000001; they are refused here and not
    // tried as a path.
    if (!parseCount(value, 0, 1000000, &index)) return quoted(value) + " is not a device number or path";
    options->capture.deviceIndex = static_cast<int>(index);
    // Reading value[0] relies on parseOptions() having refused empty values. A leading '-' is
    // refused so that "-1" is reported as a wrong number and not kept as a file name.
    options->capture.devicePath.clear();
  } else if (value[0] == '-') {
    return quoted(value) + " is not a device number or path";
  } else {
    options->capture.devicePath = value;
    options->capture.deviceIndex = 0;
  }
  return "";
}

std::string applySize(const std::string& value, ViewerOptions* options) {
  // Splits at the first x, so "640x480" gives "640" and "480", while "640x480x2" leaves "480x2"
  // for the height and fails on its digits.
  const std::size_t x = value.find_first_of("xX");
  long w = 0, h = 0;
  // The test for a missing x comes first because x + 1 would otherwise wrap to 0. Both numbers are
  // parsed before either is stored, so a wrong height does not leave a new width behind.
  if (x == std::string::npos || !parseCount(value.substr(0, x), 1, kMaxSide, &w) ||
      !parseCount(value.substr(x + 1), 1, kMaxSide, &h)) {
    return quoted(value) + " is not WxH with W and H whole numbers from 1 to 32768";
  }
  options->capture.width = static_cast<int>(w);
  options->capture.height = static_cast<int>(h);
  return "";
}

// The source's form is checked here, so that a mistyped one is a usage error
// before any window opens; whether it can start is only known when it is
// opened.
std::string applySource(const std::string& value, ViewerOptions* options) {
  // The check gets a fresh config holding nothing but the source, so its verdict does not depend
  // on options given before this one. Its error text is returned as it is, and parseOptions() puts
  // the option's name in front.
  capture::CaptureConfig config;
  config.source = value;
  std::string error;
  if (!capture::checkCaptureSource(config, &error)) return error;
  options->capture.source = value;
  return "";
}

std::string applyFrames(const std::string& value, ViewerOptions* options) {
  long n = 0;
  // The limits in this message are written out by hand and have to follow kMaxFrames. Zero is
  // refused.
  if (!parseCount(value, 1, kMaxFrames, &n)) return quoted(value) + " is not a whole number from 1 to 1000000000";
  options->frameLimit = n;
  return "";
}

std::string applyScreenshot(const std::string& value, ViewerOptions* options) {
  if (!endsWithPng(value)) return quoted(value) + " is not a file name ending in .png";
  options->screenshotPath = value;
  return "";
}

std::string applyTrackLog(const std::string& value, ViewerOptions* options) {
  options->trackLogPath = value;
  return "";
}

std::string applyRecord(const std::string& value, ViewerOptions* options) {
  options->recordPath = value;
  return "";
}

std::string applyOverwrite(const std::string&, ViewerOptions* options) {
  options->overwrite = true;
  return "";
}

std::string applyHeadless(const std::string&, ViewerOptions* options) {
  options->headless = true;
  return "";
}

std::string applyView(const std::string& value, ViewerOptions* options) {
  // Records that the option was present, which threeViewMode cannot show when the value equals the
  // default. parseOptions() needs this to refuse --view together with --headless.
  options->viewGiven = true;
  if (value == "one") {
    options->threeViewMode = false;
  } else if (value == "three") {
    options->threeViewMode = true;
  } else {
    return quoted(value) + " is not one or three";
  }
  return "";
}

std::string applyModel(const std::string& value, ViewerOptions* options) {
  options->modelPath = value;
  return "";
}

std::string applyDetect(const std::string&, ViewerOptions* options) {
  options->detect = true;
  return "";
}

std::string applyColour(const std::string& value, ViewerOptions* options) {
  if (value == "natural") {
    options->naturalColours = true;
  } else if (value == "tinted") {
    options->naturalColours = false;
  } else {
    return quoted(value) + " is not natural or tinted";
  }
  return "";
}

// Writes the same fields as --view, --detect and --colour, so order decides: "--demo --view three"
// ends with three views, "--view three --demo" with one. viewGiven is left alone; the conflict
// with --headless is found through the demo flag.
std::string applyDemo(const std::string&, ViewerOptions* options) {
  options->demo = true;
  options->threeViewMode = false;
  options->detect = true;
  options->naturalColours = true;
  return "";
}

std::string applyShowMarkerFrame(const std::string&, ViewerOptions* options) {
  options->showMarkerFrame = true;
  return "";
}

std::string applySubpixel(const std::string&, ViewerOptions* options) {
  options->subpixel = true;
  return "";
}

std::string applyTracking(const std::string& value, ViewerOptions* options) {
  if (value == "default") {
    options->trackingDesign = false;
  } else if (value == "design") {
    options->trackingDesign = true;
  } else {
    return quoted(value) + " is neither default nor design";
  }
  return "";
}

// A plain decimal number (strtod's syntax, nothing after it) that is finite.
bool parseReal(const std::string& text, double* value) {
  // strtod would skip blanks before the number, so a leading space or tab is refused first. What
  // strtod reads as a number is otherwise accepted, including "1e3" and hexadecimal, and the
  // decimal point is the one of the current locale.
  if (text.empty() || text.size() > 64 || text[0] == ' ' || text[0] == '\t') return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The three tests catch text with no number at all ("abc"), text left over after it ("30px"),
  // and values that strtod reads but that are not finite: "inf", "nan", or "1e999", which
  // overflows to infinity.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string applyModelScale(const std::string& value, ViewerOptions* options) {
  // Tested before the number is parsed, since strtod would refuse the word. The 0 stored with kFit
  // is a filler; the factor belongs to kFactor.
  if (value == "fit") {
    options->modelScale = {ModelScale::kFit, 0};
    return "";
  }
  double factor = 0;
  // Zero and negative factors are refused, as they would flatten or mirror the model.
  if (!parseReal(value, &factor) || !(factor > 0)) return quoted(value) + " is not a number above 0 or fit";
  options->modelScale = {ModelScale::kFactor, factor};
  return "";
}

std::string applyFocal(const std::string& value, ViewerOptions* options) {
  double f = 0;
  if (!parseReal(value, &f) || !(f > 0)) return quoted(value) + " is not a focal length in pixels (a number above 0)";
  // No frame has come yet: a value that is no camera's for any frame size a
  // source can deliver is refused now (the bands of the sizes from 1 to
  // kMaxSide join up), the rest against the first frame's size.
  const double degrees = 3.14159265358979323846 / 180.0;
  // The focal length is W / 2 / tan(fov / 2), so it is smallest for a frame one pixel wide at the
  // widest view and largest for kMaxSide pixels at the narrowest. At 90 degrees, for example, tan
  // is 1 and these widths would give 0.5 and 16384 pixels.
  const double lo = 0.5 / std::tan(0.5 * kMaxFieldOfView * degrees);
  const double hi = 0.5 * static_cast<double>(kMaxSide) / std::tan(0.5 * kMinFieldOfView * degrees);
  if (!(f >= lo && f <= hi)) {
    // snprintf cuts the text at the buffer's size if it grows; a longer message or more digits
    // needs a larger buffer to be shown whole.
    char range[160];
    std::snprintf(range, sizeof range, " is no camera's focal length for any frame size (%g to %g degrees of field "
                  "of view take from %.3g to %.4g pixels)", kMinFieldOfView, kMaxFieldOfView, lo, hi);
    return quoted(value) + range;
  }
  options->focalLength = f;
  return "";
}

std::string applyFov(const std::string& value, ViewerOptions* options) {
  double fov = 0;
  // Both ends are excluded: at 0 the tangent below would be 0 and divide by zero, and at 180 the
  // half angle is 90 degrees, where the tangent has no finite value.
  if (!parseReal(value, &fov) || !(fov > 0 && fov < 180)) {
    return quoted(value) + " is not a field of view in degrees (more than 0, less than 180)";
  }
  // The focal length it gives, W / 2 / tan(fov / 2), must be a usable number
  // for every frame width a source can deliver: a field of view so small
  // that it overflows would otherwise be dropped silently at the first frame.
  const double halfAngle = 0.5 * fov * 3.14159265358979323846 / 180.0;
  // The two ends of the frame widths, 32768 and 1 pixels. At 90 degrees they give 16384 and 0.5.
  // At 1e-310 degrees the half angle is about 8.7e-313 radians, and 16384 divided by its tangent
  // exceeds the largest double, so widest becomes infinite and the value is refused.
  const double widest = 0.5 * static_cast<double>(kMaxSide) / std::tan(halfAngle), narrowest = 0.5 / std::tan(halfAngle);
  if (!(std::isfinite(widest) && narrowest > 0)) {
    return quoted(value) + " is too small a field of view: its focal length in pixels is not a finite number";
  }
  options->fieldOfView = fov;
  return "";
}

// Only sets a flag, so the rest of the command line is still checked before main() lists the
// devices; --help and --version return at once instead.
std::string applyListDevices(const std::string&, ViewerOptions* options) {
  options->listDevices = true;
  return "";
}

// Only the name is kept here; a missing or unreadable file is not noticed while parsing. The clash
// with --focal and --fov is looked for after the loop.
std::string applyCamera(const std::string& value, ViewerOptions* options) {
  options->cameraPath = value;
  return "";
}

// That the source is synthetic cannot be checked yet, because --source may still follow on the
// command line.
std::string applyWriteCamera(const std::string& value, ViewerOptions* options) {
  options->writeCameraPath = value;
  return "";
}

std::string applyCalibrateCamera(const std::string& value, ViewerOptions* options) {
  // Filled by the call but not kept: only the success of the call matters here, and the options
  // store the file name alone.
  CalibrationFileFormat format;
  if (!calibration_file_format(value, &format)) return quoted(value) + " is not a file name ending in .yaml, .yml or .xml";
  options->calibrationPath = value;
  return "";
}

std::string applyMarkerSize(const std::string& value, ViewerOptions* options) {
  double mm = 0;
  // Both limits are allowed values. Writing the range as a negated "inside" test would also refuse
  // a NaN, though parseReal() lets none through.
  if (!parseReal(value, &mm) || !(mm >= 1 && mm <= 100000)) {
    return quoted(value) + " is not the marker's long side in millimetres (a number from 1 to 100000)";
  }
  options->markerSize = mm;
  return "";
}

std::string applyPoseStream(const std::string& value, ViewerOptions* options) {
  std::string host, port, error;
  if (value != "-" && !parsePoseStreamTarget(value, &host, &port, &error)) return quoted(value) + " " + error;
  options->poseStream = value;
  return "";
}

std::string applyFps(const std::string& value, ViewerOptions* options) {
  long n = 0;
  // The lower limit of 1 also matters to parseOptions(), which reads an fps above 0 as "--fps was
  // given".
  if (!parseCount(value, 1, 1000, &n)) return quoted(value) + " is not a frame rate (a whole number from 1 to 1000)";
  options->capture.fps = static_cast<int>(n);
  return "";
}

std::string applyFormat(const std::string& value, ViewerOptions* options) {
  // Only these two spellings pass, in lower case. A non-empty pixelFormat later tells
  // parseOptions() that --format was given.
  if (value != "yuyv" && value != "mjpeg") return quoted(value) + " is not yuyv or mjpeg";
  options->capture.pixelFormat = value;
  return "";
}

// NAME=VALUE: a name as v4l2-ctl prints it (lower-case letters, digits and
// '_') and a whole number; whether the camera has it is known when it opens.
std::string applyControl(const std::string& value, ViewerOptions* options) {
  // For "--control=brightness=128" parseOptions() has already cut at the first '=', so
  // "brightness=128" arrives here and this finds the second one. Without any '=' the whole text
  // becomes the name, and the check below refuses it before eq + 1 is used.
  const std::size_t eq = value.find('=');
  const std::string name = value.substr(0, eq);
  bool nameOk = !name.empty() && name.size() <= 64;
  for (char c : name) nameOk = nameOk && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (eq == std::string::npos || !nameOk) {
    return quoted(value) + " is not NAME=VALUE with a control's name as v4l2-ctl prints it (e.g. brightness=128)";
  }
  const std::string number = value.substr(eq + 1);
  // Only a minus sign is taken off; "+5" keeps its plus and fails as not all digits, and a lone
  // "-" leaves an empty string, which fails too.
  const bool negative = !number.empty() && number[0] == '-';
  const std::string digits = negative ? number.substr(1) : number;
  // Eighteen digits give at most 999999999999999999, which is below the long long limit of about
  // 9.2e18, so the conversion needs no overflow check.
  if (!allDigits(digits) || digits.size() > 18) return quoted(value) + ": " + quoted(number) + " is not a whole number";
  // Converts the text with its sign, not the stripped digits.
  const long long v = std::strtoll(number.c_str(), nullptr, 10);
  // --control may be repeated, so the general check for repeated options skips it and a repeated
  // name has to be found here. Otherwise the list would hold two values for one control.
  for (auto& control : options->capture.controls) {
    if (control.first == name) return quoted(value) + ": control " + name + " is given twice";
  }
  // Appending keeps the controls in the order of the command line.
  options->capture.controls.emplace_back(name, v);
  return "";
}

// One row of the option table. The rows fill these members by position, so their order here must
// match the rows; a row that leaves out the last member is not repeatable.
struct OptionSpec {
  const char* name;
  bool takesValue;
  ApplyFn apply;
  bool repeatable = false;  // each value adds to the ones before (--control)
};

// Names carry their dashes because parseOptions() looks them up as typed. --help and --version are
// missing on purpose: the loop answers them before any lookup. A new option needs a row here, its
// function above and its lines in usageText().
const OptionSpec kOptionTable[] = {
    {"--device", true, applyDevice},
    {"--size", true, applySize},
    {"--source", true, applySource},
    {"--frames", true, applyFrames},
    {"--screenshot", true, applyScreenshot},
    {"--view", true, applyView},
    {"--detect", false, applyDetect},
    {"--colour", true, applyColour},
    {"--demo", false, applyDemo},
    {"--track-log", true, applyTrackLog},
    {"--show-marker-frame", false, applyShowMarkerFrame},
    {"--model", true, applyModel},
    {"--model-scale", true, applyModelScale},
    {"--record", true, applyRecord},
    {"--overwrite", false, applyOverwrite},
    {"--headless", false, applyHeadless},
    {"--subpixel", false, applySubpixel},
    {"--tracking", true, applyTracking},
    {"--focal", true, applyFocal},
    {"--fov", true, applyFov},
    {"--list-devices", false, applyListDevices},
    {"--marker-size", true, applyMarkerSize},
    {"--pose-stream", true, applyPoseStream},
    {"--fps", true, applyFps},
    {"--format", true, applyFormat},
    {"--control", true, applyControl, true},
    {"--camera", true, applyCamera},
    {"--write-camera", true, applyWriteCamera},
    {"--calibrate-camera", true, applyCalibrateCamera},
};

// Compares whole names, so an abbreviation such as "--dev" is unknown. The pointer returned goes
// into the constant table and stays valid for the whole run; null means no such option.
const OptionSpec* findOption(const std::string& name) {
  for (const OptionSpec& spec : kOptionTable) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

bool parsePoseStreamTarget(const std::string& text, std::string* host, std::string* port, std::string* error) {
  *error = "is not udp://HOST:PORT (a host name or address, [ADDRESS] for IPv6, and a port from 1 to 65535) or -";
  const std::string scheme = "udp://";
  // The scheme has to be in lower case. A text shorter than the scheme compares as unequal, so the
  // substr below starts within the text.
  if (text.compare(0, scheme.size(), scheme) != 0) return false;
  const std::string rest = text.substr(scheme.size());
  std::size_t colon;
  std::string name;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    // The bracket has to be followed directly by the colon of the port; the length is tested
    // before that character is read. In "[::1]:9000" close is 4, so the name is the three
    // characters "::1" and colon is 5.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    name = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    // Without brackets the first colon ends the host, so a bare IPv6 address fails: "::1:9000" has
    // an empty host, and "fe80::1:9000" leaves ":1:9000" as the port, which is not all digits.
    colon = rest.find(':');
    if (colon == std::string::npos) return false;
    name = rest.substr(0, colon);
    if (name.find(':') != std::string::npos) return false;
  }
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    // Leaves printable ASCII without the characters that would belong to a path, a bracketed
    // address or a user name. Bytes above 127 are negative where char is signed and fail the first
    // test; the cast catches them where it is unsigned.
    if (c <= ' ' || c == '/' || c == '[' || c == ']' || c == '@' || static_cast<unsigned char>(c) >= 127) return false;
  }
  long number = 0;
  const std::string portText = rest.substr(colon + 1);
  // Everything after the colon has to be the port, so "9000/" is refused. The caller gets the text
  // and not the number, with leading zeros as typed.
  if (!parseCount(portText, 1, 65535, &number)) return false;
  *host = name;
  *port = portText;
  error->clear();
  return true;
}

// The pieces join into one string, so each line carries its own newline. Limits and defaults are
// typed in by hand and have to be kept in step with the code. The text contains bare percent
// signs, so it must be printed as main() does, with fputs, and never as a printf format.
std::string usageText() {
  return "Usage: arviewer [options]\n"
         "Shows the camera picture in three views (red, green, blue) with the frame\n"
         "rate and a keyboard panel for the image filters and marker detection.\n"
         "\n"
         "Options:\n"
         "  --device N|PATH        capture from the N-th video device (0 is the first)\n"
         "                         or from the device file PATH, e.g. /dev/video2\n"
         "  --size WxH             ask the capture device for W x H frames\n"
         "  --source SOURCE        capture source instead of a camera:\n"
         "                           synthetic[:k=v,...]   a rendered marker\n"
         "                             size=WxH (640x480) f=F (700) fps=N (30)\n"
         "                             motion=orbit|static|shake|tilting|survey|cut|\n"
         "                               tremor|swing (orbit)\n"
         "                             distance=D (80) tilt=DEG (20) yaw=DEG (0) roll=DEG (0)\n"
         "                             noise=SIGMA (0) blur=SIGMA (0) seed=N (1)\n"
         "                             falloff=F (0) shadow=S (0) motionblur=PIXELS (0)\n"
         "                             jpeg=QUALITY (0: none)\n"
         "                             cover=K (none; 0..3: a finger over that corner)\n"
         "                             fx= fy= cx= cy= (pixels, row 0 at the top)\n"
         "                             k1= k2= p1= p2= k3= (a lens, as OpenCV's)\n"
         "                           images:PATH[,rate=N]  an image file or a folder of them\n"
         "                           video:PATH[,loop=0|1] a video file, once or looping\n"
         "  --frames N             exit with status 0 after N processed frames; message\n"
         "                         boxes only print, and 10 s without a frame ends the\n"
         "                         run with status 1 (for scripts); images and videos\n"
         "                         then give one frame per processed frame, from the\n"
         "                         first, and the end of a video ends the run\n"
         "  --screenshot FILE.png  save the window contents to FILE.png at exit\n"
         "  --view one|three       start with one view or three (as the 'c' key\n"
         "                         switches them; default three)\n"
         "  --detect               start with marker detection on in the detection view\n"
         "                         (1 on screen; as line 6 of its panel)\n"
         "  --colour natural|tinted  show the one view in the picture's own colours\n"
         "                         or tinted red (default; the 'n' key switches them);\n"
         "                         the three views keep their red, green and blue\n"
         "  --demo                 the AR view at once: --view one --detect\n"
         "                         --colour natural; options after it still apply\n"
         "  --track-log FILE.csv   write a header line and one line per processed frame:\n"
         "                         frame,found,p0x,p0y,...,p7x,p7y: frame number from 0;\n"
         "                         found 1 once a marker is known; its eight points\n"
         "                         (outer corners 0-3, inner 4-7) in pixels, column and\n"
         "                         row in memory order (row 0 = bottom of the picture),\n"
         "                         empty while found is 0; with the synthetic camera\n"
         "                         also gt0x,gt0y,...,gt7x,gt7y, its exact points;\n"
         "                         then the camera after smoothing, f,r0,...,r8,t0,t1,t2\n"
         "                         (focal length in pixels, rotation row-major,\n"
         "                         translation in marker units; empty before the first\n"
         "                         calibration), and with the synthetic camera its true\n"
         "                         camera, gt_f,gt_r0,...,gt_r8,gt_t0,gt_t1,gt_t2;\n"
         "                         the sheet's pose (README); last fy,cx,cy, the rest\n"
         "                         of the camera (f is fx; the principal point in the\n"
         "                         points' pixels; W/2, H/2 without --camera)\n"
         "  --show-marker-frame    draw the marker's outlines and its X, Y, Z axes\n"
         "                         (red, green, blue) through the tracked camera\n"
         "  --model PATH|none      draw the model PATH on the marker instead of the\n"
         "                         helicopter, or no model for 'none': a 3D Studio\n"
         "                         file (.3ds, also told by its content) with its\n"
         "                         textures from PATH's folder, or a file of any format\n"
         "                         the Open Asset Import Library reads (.obj with its\n"
         "                         .mtl, .gltf, .glb, .fbx, .dae, .ply, .stl, ...),\n"
         "                         whose textures and other files must lie in PATH's\n"
         "                         folder; such a file that cannot be read ends the run\n"
         "                         with status 1 and one line naming it and the reason\n"
         "  --model-scale S|fit    marker units (1 unit = 1 cm on the sheet) per unit\n"
         "                         of the model: a number above 0, or 'fit' to make the\n"
         "                         model's largest horizontal extent the marker's long\n"
         "                         side (25 units); default 0.07 for a 3D Studio file,\n"
         "                         fit for the other formats\n"
         "  --record PATH          write every processed frame, as it came from the\n"
         "                         source, to PATH: a lossless video (UT Video) when\n"
         "                         PATH ends in .mkv, else one PNG per frame in the\n"
         "                         folder PATH (new, or existing without PNG files);\n"
         "                         written beside PATH under a hidden name and renamed\n"
         "                         at the end; refused when PATH is the source itself\n"
         "  --overwrite            let the run's files (--track-log, --record,\n"
         "                         --screenshot, --write-camera, --calibrate-camera)\n"
         "                         replace existing files (a PNG folder's files are\n"
         "                         never replaced); each is written beside its name and\n"
         "                         renamed when whole\n"
         "  --headless             no window: process every frame of the source as fast\n"
         "                         as possible with detection and tracking on, writing\n"
         "                         --track-log and --record; ends at --frames or at the\n"
         "                         end of a video\n"
         "  --tracking default|design\n"
         "                         how the pose is found (default: default): the pose\n"
         "                         of least reprojection error of the sub-pixel\n"
         "                         corners, one motion-adaptive smoothing, the focal\n"
         "                         length settled from every view and a covered corner\n"
         "                         left out; or the viewer's original chain: whole-pixel\n"
         "                         corners, two Kalman smoothers and the closed-form\n"
         "                         calibration. The t key switches between them\n"
         "  --subpixel             refine the marker points to sub-pixel precision from\n"
         "                         the picture (always so with --tracking default); a\n"
         "                         frame where a side does not fit a straight edge\n"
         "                         counts as one without a marker\n"
         "  --focal F              the camera's focal length in pixels, kept by every\n"
         "                         calibration instead of estimated on the first\n"
         "  --fov DEG              the same given as the horizontal field of view of\n"
         "                         the frame, in degrees (more than 0, less than 180)\n"
         "  --list-devices         list every video capture device (path, name, bus)\n"
         "                         with the formats, sizes and frame rates it offers\n"
         "                         and its controls (name as v4l2-ctl prints it, type,\n"
         "                         range, default, current value, menu items), and exit\n"
         "  --fps N                ask the camera for N frames per second (default 30\n"
         "                         when it lets us choose); a camera that cannot give\n"
         "                         them says which rate it gives\n"
         "  --format yuyv|mjpeg    the camera's pixel format; by default YUYV, or\n"
         "                         Motion-JPEG when YUYV does not reach the frame rate\n"
         "                         (--fps, else 30) at the frame size and Motion-JPEG\n"
         "                         does\n"
         "  --control NAME=VALUE   set the camera's control NAME (as --list-devices and\n"
         "                         v4l2-ctl name it) to the whole number VALUE when it\n"
         "                         opens, e.g. focus_automatic_continuous=0,\n"
         "                         focus_absolute=30, auto_exposure=1 (manual),\n"
         "                         white_balance_automatic=0; repeatable, set in order;\n"
         "                         a name the camera does not have or a value outside\n"
         "                         its range ends the run with the camera's controls\n"
         "  --marker-size MM       the printed marker's long black side in millimetres\n"
         "                         as measured on the sheet (the design's is 250 at\n"
         "                         100 %): the track log's translations (t0-t2,\n"
         "                         sheet_t0-2, cam_x-z and their gt_ columns) and the\n"
         "                         pose stream's are then millimetres; without it they\n"
         "                         are marker units, 1 unit = 1 cm at the design's size;\n"
         "                         the model and the marker frame on screen are unchanged\n"
         "  --pose-stream udp://HOST:PORT|-\n"
         "                         send one JSON line per processed frame, as a UDP\n"
         "                         datagram to HOST:PORT (HOST resolved once, e.g.\n"
         "                         127.0.0.1, [::1] or a machine's name), or to standard\n"
         "                         output for '-': frame, found, settled (the focal\n"
         "                         length is fixed), units, the sheet's pose (rotation\n"
         "                         as quaternion w,x,y,z and row-major matrix,\n"
         "                         translation, camera centre) and the camera (fx, fy,\n"
         "                         cx, cy from the picture's top-left, width, height);\n"
         "                         pose and camera null until tracked (README); a\n"
         "                         message nobody receives is dropped and the run goes on\n"
         "  --camera FILE          the camera's calibration: an OpenCV FileStorage file\n"
         "                         (YAML or XML, as OpenCV's calibration writes it) or\n"
         "                         a ROS camera_info YAML file; its focal lengths and\n"
         "                         principal point are kept by every calibration, its\n"
         "                         lens distortion (4, 5 or 8 coefficients) taken out of\n"
         "                         the marker's points, and the picture shown undistorted\n"
         "                         so that the model stays on the marker; frames of\n"
         "                         another size with the same aspect ratio scale it\n"
         "  --write-camera FILE    with --source synthetic: write the synthetic camera's\n"
         "                         lens (fx= fy= cx= cy= k1= k2= p1= p2= k3=) as an\n"
         "                         OpenCV YAML camera file and exit\n"
         "  --calibrate-camera OUT calibrate the camera's lens from views of the printed\n"
         "                         marker (with sub-pixel points) and write OUT as an\n"
         "                         OpenCV file (.yaml, .yml or .xml) that --camera and\n"
         "                         OpenCV read: in a window until the solution is\n"
         "                         stable or Enter is pressed, headless from every frame\n"
         "                         given; status 1 and nothing written when the views\n"
         "                         do not determine the lens\n"
         "  --help                 show this help and exit\n"
         "  --version              show the version and exit\n"
         "\n"
         "Keys in the window: Esc or q quits, F11 switches full screen, h or F1 shows\n"
         "the keys, p or F12 saves a screenshot (arviewer-DATE-TIME.png in the current\n"
         "folder), n switches the one view's colours, c one view or three; w, s, a, d,\n"
         "Space and 1, 2, 3 work the panel, f starts the tracking afresh.\n"
         "Without a camera the window offers the synthetic camera (the s key) or a\n"
         "video file dropped onto it.\n"
         "\n"
         "Without options the first video capture device is used and no file is written.\n"
         "Exit status: 0 on success, 1 when the viewer cannot run (no capture device,\n"
         "no display, no frames in a scripted run, a --model file other than .3ds\n"
         "that cannot be read), 2 for a wrong command line,\n"
         "130, 143 or 129 after Ctrl-C (SIGINT), SIGTERM or SIGHUP, which end the run\n"
         "at the next frame with its files closed.\n";
}

std::string versionText() { return std::string("arviewer ") + ARV_VERSION + "\n"; }

// Takes "--name value" and "--name=value" alike and stops at the first problem. Arguments count in
// order: "--frames 5 --help" prints the help, but an unknown option before --help is reported
// instead. On kRun the message is empty.
ParseOutcome parseOptions(int argc, const char* const* argv, ViewerOptions* options,
                          std::string* message) {
  *options = ViewerOptions{};
  message->clear();
  std::vector<std::string> given;  // the options with a value seen so far
  for (int i = 1; i < argc; ++i) {
    // Building a string from a null pointer is undefined, so a null entry becomes an empty
    // argument, which is then refused as unexpected.
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "--help") {
      *message = usageText();
      return ParseOutcome::kExitSuccess;
    }
    if (arg == "--version") {
      *message = versionText();
      return ParseOutcome::kExitSuccess;
    }
    // Also refuses "--" alone, single-dash options and bare file names: there are no positional
    // arguments, so a value appears only behind its option.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      return usageError(message, "unexpected argument '" + arg + "'");
    }

    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Splits at the first '=' only, so a value may contain more of them:
    // "--source=synthetic:size=320x240" gives the value "synthetic:size=320x240".
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const OptionSpec* spec = findOption(name);
    if (spec == nullptr) {
      // The plain forms have returned above, so these names arrive here only with a '=' attached,
      // as in "--help=x".
      if (name == "--help" || name == "--version") {
        return usageError(message, "option '" + name + "' takes no value");
      }
      return usageError(message, "unknown option '" + name + "'");
    }
    if (!spec->takesValue) {
      // "--detect=" is refused as well, because the '=' counts even when nothing follows it.
      if (hasValue) return usageError(message, "option '" + name + "' takes no value");
    } else {
      if (!hasValue) {
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
          return usageError(message, "option '" + name + "' needs a value");
        }
        // Moves the loop index past the value, so that it is not read again as an option.
        value = argv[++i];
      }
      // Keeps "--track-log --detect" from writing a log named "--detect"; the same holds for a
      // value after '='. A single "-" passes, as --pose-stream needs it. A file whose name starts
      // with two dashes can be given as "./--name".
      if (value.empty() || value.compare(0, 2, "--") == 0) {
        return usageError(message, "option '" + name + "' needs a value");
      }
      // A second value would silently replace the first.
      for (const std::string& earlier : given)
        if (earlier == name && !spec->repeatable)
          return usageError(message, "option '" + name + "' is given twice; give it once");
      // Flags are not recorded, so repeating one is allowed: it just sets the same fields again.
      given.push_back(name);
    }
    const std::string wrong = spec->apply(value, options);
    // The value's complaint follows the option's name, for example "--frames: '0' is not a whole
    // number from 1 to 1000000000".
    if (!wrong.empty()) return usageError(message, name + ": " + wrong);
  }
  // A batch run has no window to show or save.
  if (options->headless && !options->screenshotPath.empty()) {
    return usageError(message, "--screenshot needs a window; it cannot be used with --headless");
  }
  // Tested by its own flag, because the fields --demo sets could equally come from other options.
  if (options->headless && options->demo) {
    return usageError(message, "--demo needs a window; it cannot be used with --headless");
  }
  if (options->headless && options->viewGiven) {
    return usageError(message, "--view needs a window; it cannot be used with --headless");
  }
  // --focal and --fov store only numbers above 0, so a value above 0 is read as "given". If both
  // are present, the message names --focal.
  if (!options->cameraPath.empty() && (options->focalLength > 0 || options->fieldOfView > 0)) {
    return usageError(message, std::string("option '--camera' gives the focal length; it cannot be used with '") +
                                   (options->focalLength > 0 ? "--focal" : "--fov") + "'");
  }
  // Looks at the finished capture settings, so --source may stand before or after --write-camera.
  if (!options->writeCameraPath.empty() && !capture::isSyntheticSource(options->capture)) {
    return usageError(message, "--write-camera writes the synthetic camera's lens; it needs --source synthetic[:...]");
  }
  if (!options->capture.source.empty()) {
    // Picks the first camera setting present, in the order rate, format, controls; with several of
    // them the message names just that one.
    const char* cameraOption = options->capture.fps > 0                  ? "--fps"
                               : !options->capture.pixelFormat.empty()   ? "--format"
                               : !options->capture.controls.empty()      ? "--control"
                                                                         : nullptr;
    if (cameraOption != nullptr) {
      return usageError(message, std::string(cameraOption) + " sets the camera; it cannot be used with --source");
    }
  }
  if (options->focalLength > 0 && options->fieldOfView > 0) {
    return usageError(message, "options '--focal' and '--fov' both give the focal length; use one of them");
  }
  return ParseOutcome::kRun;
}

}  // namespace viewer
