// The command line: accepted forms and the exit-2 messages of the wrong ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace viewer {
namespace {

// Feeds literal argument lists to parseOptions and checks three results: the outcome, the filled
// ViewerOptions, and the message for a refused line or for help and version. The helper puts the
// program name in front, because argument zero is not an option. It takes the vector by value, so
// the tables stay unchanged between rows. Most tests are tables whose rows each get a new
// ViewerOptions and message. Others reuse one pair over several calls, which works only because
// parseOptions puts the defaults back each time.
ParseOutcome parse(std::vector<const char*> args, ViewerOptions* options, std::string* message) {
  args.insert(args.begin(), "arviewer");
  return parseOptions(static_cast<int>(args.size()), args.data(), options, message);
}

// Empty strings and zeros mean "not given". Width, height and frame limit can use 0 this way
// because the parser refuses 0 as a typed value. Device index 0 is different: it is also a real
// choice, the first device.
TEST(Options, DefaultsAreTheFirstDeviceAndNoFiles) {
  ViewerOptions o;
  std::string message;
  ASSERT_EQ(parse({}, &o, &message), ParseOutcome::kRun);
  EXPECT_EQ(o.capture.source, "");
  EXPECT_EQ(o.capture.devicePath, "");
  EXPECT_EQ(o.capture.deviceIndex, 0);
  EXPECT_EQ(o.capture.width, 0);
  EXPECT_EQ(o.capture.height, 0);
  EXPECT_EQ(o.frameLimit, 0);
  EXPECT_EQ(o.screenshotPath, "");
}

// Every row states all the fields, including those its option must leave alone, so a value that
// lands in the wrong field fails too. Rows are filled by position, so a new field has to be added
// at the same place in each row.
struct GoodCase {
  const char* name;
  std::vector<const char*> args;
  // Expected: source, devicePath, deviceIndex, width, height, frames, screenshot.
  const char* source;
  // A --device value that is a number goes to the index and leaves this empty. Any other accepted
  // value goes here and leaves the index at 0.
  const char* path;
  int index, width, height;
  long frames;
  const char* screenshot;
};

TEST(Options, AcceptedForms) {
  // Only the first '=' parts an option from its value: "--source=images:/tmp/a,rate=5" gives the
  // source "images:/tmp/a,rate=5", with its own '=' kept. The size accepts either case of the
  // letter x, and the screenshot extension is matched without regard to case while the name is
  // stored as typed.
  const GoodCase cases[] = {
      {"DeviceNumber", {"--device", "2"}, "", "", 2, 0, 0, 0, ""},
      {"DevicePath", {"--device", "/dev/video1"}, "", "/dev/video1", 0, 0, 0, 0, ""},
      {"DeviceWithEquals", {"--device=3"}, "", "", 3, 0, 0, 0, ""},
      {"Size", {"--size", "1280x720"}, "", "", 0, 1280, 720, 0, ""},
      {"SizeUpperX", {"--size=640X480"}, "", "", 0, 640, 480, 0, ""},
      {"Source", {"--source", "synthetic:noise=2"}, "synthetic:noise=2", "", 0, 0, 0, 0, ""},
      {"SourceWithEqualsInValue", {"--source=images:/tmp/a,rate=5"}, "images:/tmp/a,rate=5", "", 0, 0, 0, 0, ""},
      {"Frames", {"--frames", "30"}, "", "", 0, 0, 0, 30, ""},
      {"Screenshot", {"--screenshot", "out.png"}, "", "", 0, 0, 0, 0, "out.png"},
      {"ScreenshotUpperCaseExtension", {"--screenshot=dir/Shot.PNG"}, "", "", 0, 0, 0, 0, "dir/Shot.PNG"},
      {"All", {"--source", "synthetic", "--frames", "30", "--screenshot", "a.png", "--size", "320x240"},
       "synthetic", "", 0, 320, 240, 30, "a.png"},
  };
  for (const GoodCase& c : cases) {
    ViewerOptions o;
    std::string message;
    // A refused line leaves nothing worth comparing, so ASSERT stops the test here and the rows
    // after it do not run. The row's name and the parser's message are printed to show which one
    // it was.
    ASSERT_EQ(parse(c.args, &o, &message), ParseOutcome::kRun) << c.name << ": " << message;
    EXPECT_EQ(o.capture.source, c.source) << c.name;
    EXPECT_EQ(o.capture.devicePath, c.path) << c.name;
    EXPECT_EQ(o.capture.deviceIndex, c.index) << c.name;
    EXPECT_EQ(o.capture.width, c.width) << c.name;
    EXPECT_EQ(o.capture.height, c.height) << c.name;
    EXPECT_EQ(o.frameLimit, c.frames) << c.name;
    EXPECT_EQ(o.screenshotPath, c.screenshot) << c.name;
  }
}

// The message has two uses. WrongCommandLinesNameTheFault compares it as the complete first line,
// while the focal length table further down reuses this type with fragments that may stand
// anywhere in the text.
struct BadCase {
  const char* name;
  std::vector<const char*> args;
  const char* message;  // first line of the message
};

TEST(Options, WrongCommandLinesNameTheFault) {
  // A following argument that starts with two dashes is not taken as a value, so "--source
  // --frames 3" reports a missing value for --source. One dash is taken: "--device -1" reaches the
  // device check and is refused there. The conflicts with --headless are found whichever option
  // comes first, as the two rows for it show.
  const BadCase cases[] = {
      {"UnknownOption", {"--fast"}, "arviewer: unknown option '--fast'"},
      {"UnknownOptionWithValue", {"--hue=red"}, "arviewer: unknown option '--hue'"},
      {"SingleDash", {"-h"}, "arviewer: unexpected argument '-h'"},
      {"Positional", {"video.avi"}, "arviewer: unexpected argument 'video.avi'"},
      {"MissingValueAtEnd", {"--frames"}, "arviewer: option '--frames' needs a value"},
      {"OptionAsValue", {"--source", "--frames", "3"}, "arviewer: option '--source' needs a value"},
      {"EmptyValue", {"--screenshot="}, "arviewer: option '--screenshot' needs a value"},
      {"FramesZero", {"--frames", "0"}, "arviewer: --frames: '0' is not a whole number from 1 to 1000000000"},
      {"FramesNegative", {"--frames=-5"}, "arviewer: --frames: '-5' is not a whole number from 1 to 1000000000"},
      {"FramesText", {"--frames", "12x"}, "arviewer: --frames: '12x' is not a whole number from 1 to 1000000000"},
      {"FramesHuge", {"--frames", "99999999999999999999"},
       "arviewer: --frames: '99999999999999999999' is not a whole number from 1 to 1000000000"},
      {"SizeWithoutX", {"--size", "640"}, "arviewer: --size: '640' is not WxH with W and H whole numbers from 1 to 32768"},
      {"SizeZero", {"--size", "0x480"}, "arviewer: --size: '0x480' is not WxH with W and H whole numbers from 1 to 32768"},
      {"SizeNegative", {"--size", "640x-480"}, "arviewer: --size: '640x-480' is not WxH with W and H whole numbers from 1 to 32768"},
      {"SizeTooLarge", {"--size", "40000x480"}, "arviewer: --size: '40000x480' is not WxH with W and H whole numbers from 1 to 32768"},
      {"SizeTrailing", {"--size", "640x480x3"}, "arviewer: --size: '640x480x3' is not WxH with W and H whole numbers from 1 to 32768"},
      {"DeviceNegative", {"--device", "-1"}, "arviewer: --device: '-1' is not a device number or path"},
      {"ScreenshotNotPng", {"--screenshot", "out.jpg"}, "arviewer: --screenshot: 'out.jpg' is not a file name ending in .png"},
      {"ScreenshotOnlyExtension", {"--screenshot", "dir/.png"}, "arviewer: --screenshot: 'dir/.png' is not a file name ending in .png"},
      {"HelpWithValue", {"--help=yes"}, "arviewer: option '--help' takes no value"},
      {"DetectWithValue", {"--detect=1"}, "arviewer: option '--detect' takes no value"},
      {"TrackLogWithoutValue", {"--track-log"}, "arviewer: option '--track-log' needs a value"},
      {"TrackLogEmpty", {"--track-log="}, "arviewer: option '--track-log' needs a value"},
      {"ViewUnknown", {"--view", "two"}, "arviewer: --view: 'two' is not one or three"},
      {"ViewWithoutValue", {"--view"}, "arviewer: option '--view' needs a value"},
      {"ModelWithoutValue", {"--model"}, "arviewer: option '--model' needs a value"},
      {"RecordWithoutValue", {"--record"}, "arviewer: option '--record' needs a value"},
      {"HeadlessWithValue", {"--headless=1"}, "arviewer: option '--headless' takes no value"},
      {"HeadlessScreenshot", {"--screenshot", "a.png", "--headless"},
       "arviewer: --screenshot needs a window; it cannot be used with --headless"},
      {"HeadlessView", {"--headless", "--view", "three"},
       "arviewer: --view needs a window; it cannot be used with --headless"},
      {"VideoLoopNotABoolean", {"--source", "video:a.mkv,loop=2"},
       "arviewer: --source: video source: bad value \"2\" for option loop (expected 0 or 1)"},
  };
  for (const BadCase& c : cases) {
    ViewerOptions o;
    std::string message;
    // EXPECT lets the loop go on after a failure, so one run reports every row that is wrong.
    EXPECT_EQ(parse(c.args, &o, &message), ParseOutcome::kUsageError) << c.name;
    // The whole text is compared, so a second fault line, a missing hint or a missing final line
    // end fails as well.
    EXPECT_EQ(message, std::string(c.message) + "\nTry 'arviewer --help' for the list of options.\n") << c.name;
  }
  // The outcome is an enum value and says nothing about the process status, so the number is
  // pinned separately.
  EXPECT_EQ(kUsageExitStatus, 2);
}

// Regression: a mistyped --source passed the command line and was reported as
// "No Capture Device!" with status 1, behind a message box that waited
// without saying why. It is a usage error that names the option and the
// fault, found before any window opens.
TEST(Options, MistypedSourceIsAUsageError) {
  struct Row {
    const char* name;
    const char* source;
    const char* fault;  // part of the message
  };
  // The first row fails on the kind of source, the others on the options or path that follow a
  // known kind. The faults are fragments because their wording comes with the source's own
  // description; only the part that identifies the mistake is fixed here.
  const Row rows[] = {
      {"UnknownKind", "bogus", "unknown capture source \"bogus\""},
      {"MalformedValue", "synthetic:noise=abc", "\"abc\""},
      {"UnknownKey", "synthetic:foo=1", "\"foo\""},
      {"RateZero", "images:/some/folder,rate=0", "rate"},
      {"ImagesWithoutPath", "images:", "path"},
      {"RepeatedKey", "synthetic:noise=1,noise=2", "option \"noise\" is given twice"},
      {"EmptyItem", "synthetic:noise=1,,blur=1", "empty option"},
  };
  for (const Row& r : rows) {
    ViewerOptions o;
    std::string message;
    // The valid "--frames 3" after the source shows that the error comes from the source alone and
    // is not covered up by a correct option behind it.
    EXPECT_EQ(parse({"--source", r.source, "--frames", "3"}, &o, &message), ParseOutcome::kUsageError) << r.name;
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(message.rfind("arviewer: --source: ", 0), 0u) << r.name << ": " << message;
    EXPECT_NE(message.find(r.fault), std::string::npos) << r.name << ": " << message;
    // The first line end must be the one that opens the hint. With "fault\nmore\nTry ..." the
    // first search gives 5 and the second 10, and the row fails.
    EXPECT_EQ(message.find('\n'), message.find("\nTry 'arviewer --help'")) << r.name << ": one line, then the hint";
  }
}

TEST(Options, ViewModeAtStart) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    bool threeViews;
  };
  // Three views is also the default, so "one" is the row that proves the option changes something;
  // the last row proves that naming the default is accepted.
  const Row rows[] = {
      {"DefaultIsThree", {}, true},
      {"One", {"--view", "one"}, false},
      {"ThreeWithEquals", {"--view=three"}, true},
  };
  for (const Row& r : rows) {
    ViewerOptions o;
    std::string message;
    ASSERT_EQ(parse(r.args, &o, &message), ParseOutcome::kRun) << r.name << ": " << message;
    EXPECT_EQ(o.threeViewMode, r.threeViews) << r.name;
  }
}

TEST(Options, ModelPathOrNone) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    // The parser hands the text on as typed. "none" stays a word and is not turned into an empty
    // string, because empty already means that the option was not given.
    std::string model;
  };
  const Row rows[] = {
      {"default: the helicopter", {}, ""},
      {"another model", {"--model", "dir/plane.3ds"}, "dir/plane.3ds"},
      {"no model", {"--model=none"}, "none"},
  };
  for (const Row& r : rows) {
    ViewerOptions o;
    std::string message;
    ASSERT_EQ(parse(r.args, &o, &message), ParseOutcome::kRun) << r.name << ": " << message;
    EXPECT_EQ(o.modelPath, r.model) << r.name;
  }
}

// --model-scale: a factor, fit, or left to the model's format.
TEST(Options, ModelScaleFactorOrFit) {
  struct Row {
    const char* name;
    std::vector<const char*> args;
    ModelScale::Mode mode;
    // Stays 0 unless the mode is kFactor. The parser refuses 0 as a typed factor, so the two cases
    // cannot be confused.
    double factor;
  };
  const Row rows[] = {
      {"default: the format's", {}, ModelScale::kFormatDefault, 0},
      {"a factor", {"--model-scale", "0.5"}, ModelScale::kFactor, 0.5},
      {"a factor after '='", {"--model-scale=12"}, ModelScale::kFactor, 12},
      {"a tiny factor", {"--model-scale", "1e-6"}, ModelScale::kFactor, 1e-6},
      {"fit", {"--model", "a.obj", "--model-scale", "fit"}, ModelScale::kFit, 0},
  };
  for (const Row& r : rows) {
    ViewerOptions o;
    std::string message;
    ASSERT_EQ(parse(r.args, &o, &message), ParseOutcome::kRun) << r.name << ": " << message;
    EXPECT_EQ(o.modelScale.mode, r.mode) << r.name;
    // Exact comparison is intended: the text "1e-6" must give the same double as the literal 1e-6
    // in the table.
    EXPECT_EQ(o.modelScale.factor, r.factor) << r.name;
  }
  // Each entry fails for its own reason: 0 and -1 are not above 0, nan and inf are not usable
  // factors, 1e999 is beyond the range of a double, "fitted" and "Fit" are not exactly the word,
  // "2x" has text left over, and " 1" starts with a space, which the standard number functions
  // would skip without complaint.
  for (const char* bad : {"0", "-1", "nan", "inf", "1e999", "fitted", "Fit", "2x", " 1"}) {
    ViewerOptions o;
    std::string message;
    EXPECT_EQ(parse({"--model-scale", bad}, &o, &message), ParseOutcome::kUsageError) << bad;
    EXPECT_EQ(message, std::string("arviewer: --model-scale: '") + bad +
                           "' is not a number above 0 or fit\nTry 'arviewer --help' for the list of options.\n")
        << bad;
  }
}

TEST(Options, DetectionAndTrackLog) {
  ViewerOptions o;
  std::string message;
  ASSERT_EQ(parse({}, &o, &message), ParseOutcome::kRun);
  EXPECT_FALSE(o.detect);
  EXPECT_EQ(o.trackLogPath, "");
  // The track log is also accepted without --detect, as the next call shows; neither option
  // demands the other.
  ASSERT_EQ(parse({"--detect", "--track-log", "run.csv", "--frames", "3"}, &o, &message), ParseOutcome::kRun)
      << message;
  EXPECT_TRUE(o.detect);
  EXPECT_EQ(o.trackLogPath, "run.csv");
  EXPECT_EQ(o.frameLimit, 3);
  // The space stays in the path because each argument arrives as one string and the parser does
  // not split it again.
  ASSERT_EQ(parse({"--track-log=dir/a b.csv"}, &o, &message), ParseOutcome::kRun) << message;
  EXPECT_EQ(o.trackLogPath, "dir/a b.csv");
}

TEST(Options, RecordAndHeadless) {
  ViewerOptions o;
  std::string message;
  ASSERT_EQ(parse({}, &o, &message), ParseOutcome::kRun);
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.recordPath, "");
  // Headless goes together with a source and a recording; it is --screenshot and --view that it
  // excludes. The record path keeps its trailing slash, so telling a folder from a file is left to
  // whoever uses the path.
  ASSERT_EQ(parse({"--headless", "--source", "video:in.mkv,loop=1", "--record=out/"}, &o, &message), ParseOutcome::kRun)
      << message;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.recordPath, "out/");
  EXPECT_EQ(o.capture.source, "video:in.mkv,loop=1");
  EXPECT_FALSE(o.overwrite) << "an existing recording is kept unless asked";
  ASSERT_EQ(parse({"--record", "again.mkv", "--overwrite"}, &o, &message), ParseOutcome::kRun) << message;
  EXPECT_TRUE(o.overwrite);
  EXPECT_EQ(parse({"--overwrite=yes"}, &o, &message), ParseOutcome::kUsageError);
  // The line end is part of the expected prefix, so nothing may follow "takes no value" on that
  // line.
  EXPECT_EQ(message.rfind("arviewer: option '--overwrite' takes no value\n", 0), 0u) << message;
}

TEST(Options, HelpAndVersionEndTheRunSuccessfully) {
  ViewerOptions o;
  std::string message;
  // --help ends the parsing where it stands. "--bogus" behind it is never judged; otherwise the
  // outcome would be a usage error for an unknown option.
  ASSERT_EQ(parse({"--frames", "3", "--help", "--bogus"}, &o, &message), ParseOutcome::kExitSuccess);
  EXPECT_EQ(message, usageText());
  // A hand-kept list: an option added to the parser is not checked against the usage text until it
  // is named here or, like --list-devices, in its own test.
  for (const char* option : {"--device", "--size", "--source", "--frames", "--screenshot", "--view", "--detect",
                             "--track-log", "--show-marker-frame", "--model", "--model-scale", "--record", "--overwrite", "--headless", "video:",
                             "--help", "--version"}) {
    EXPECT_NE(message.find(option), std::string::npos) << option;
  }
  ASSERT_EQ(parse({"--version"}, &o, &message), ParseOutcome::kExitSuccess);
  // Only the program name and the space are fixed, so a new version number does not break the
  // test.
  EXPECT_EQ(message.rfind("arviewer ", 0), 0u);
}

TEST(Options, SubpixelAndKnownFocalLength) {
  struct Good {
    const char* name;
    std::vector<const char*> args;
    bool subpixel;
    // At most one of the two is above 0, since giving both is refused. The angle is stored in
    // degrees as typed and is not converted: "--fov 49.6" leaves the focal length at 0.
    double focal, fov;
  };
  const Good good[] = {
      {"Neither", {}, false, 0, 0},
      {"Subpixel", {"--subpixel"}, true, 0, 0},
      {"Focal", {"--focal", "700"}, false, 700, 0},
      {"FocalFraction", {"--focal=512.25"}, false, 512.25, 0},
      {"Fov", {"--fov", "49.6"}, false, 0, 49.6},
      {"SubpixelAndFov", {"--fov=90", "--subpixel"}, true, 0, 90},
  };
  for (const Good& c : good) {
    ViewerOptions o;
    std::string message;
    ASSERT_EQ(parse(c.args, &o, &message), ParseOutcome::kRun) << c.name << ": " << message;
    EXPECT_EQ(o.subpixel, c.subpixel) << c.name;
    EXPECT_EQ(o.focalLength, c.focal) << c.name;
    EXPECT_EQ(o.fieldOfView, c.fov) << c.name;
  }

  const char* const kFocal = "is not a focal length in pixels (a number above 0)";
  const char* const kFov = "is not a field of view in degrees (more than 0, less than 180)";
  // The limits in the 1e308 row follow from focal length = half the width / tan(half the angle).
  // The narrowest frame at the widest angle gives 0.5 / tan(85°) = 0.0437 pixels; the widest,
  // 32768 pixels, at 0.5 degrees gives 16384 / tan(0.25°) = about 3.755e+06. An angle of 1e-320 is
  // above 0, but the same division exceeds the largest double, so it needs a check of its own.
  const BadCase bad[] = {
      {"SubpixelWithValue", {"--subpixel=1"}, "arviewer: option '--subpixel' takes no value"},
      {"FocalMissing", {"--focal"}, "arviewer: option '--focal' needs a value"},
      {"FocalZero", {"--focal", "0"}, kFocal},
      {"FocalNegative", {"--focal=-700"}, kFocal},
      {"FocalNotANumber", {"--focal", "nan"}, kFocal},
      {"FocalInfinite", {"--focal", "inf"}, kFocal},
      {"FocalOverflow", {"--focal", "1e999"}, kFocal},
      {"FocalTrailing", {"--focal", "700px"}, kFocal},
      {"FovZero", {"--fov", "0"}, kFov},
      {"FovStraightAngle", {"--fov", "180"}, kFov},
      {"FovNegative", {"--fov=-30"}, kFov},
      {"FovText", {"--fov", "wide"}, kFov},
      // Regression: passed the check, then overflowed to an infinite focal
      // length that the run silently ignored.
      {"FovFocalLengthOverflows", {"--fov", "1e-320"}, "is too small a field of view"},
      // Regression: accepted, and then no pose ever came.
      {"FocalNoCameraHasForAnyFrameSize", {"--focal", "1e308"},
       "arviewer: --focal: '1e308' is no camera's focal length for any frame size (0.5 to 170 degrees of "
       "field of view take from 0.0437 to 3.755e+06 pixels)"},
      {"FocalFarBelowAPixel", {"--focal", "0.01"}, "is no camera's focal length for any frame size"},
      {"BothGiven", {"--focal", "700", "--fov", "50"},
       "arviewer: options '--focal' and '--fov' both give the focal length; use one of them"},
  };
  for (const BadCase& c : bad) {
    ViewerOptions o;
    std::string message;
    EXPECT_EQ(parse(c.args, &o, &message), ParseOutcome::kUsageError) << c.name;
    // A search and not a comparison, because some rows hold a whole line and others only the part
    // that names the fault. The check after it still fixes how the message begins.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.rfind("arviewer: ", 0), 0u) << c.name;
  }
}

TEST(Options, ListDevicesIsAFlag) {
  ViewerOptions o;
  std::string message;
  ASSERT_EQ(parse({"--list-devices"}, &o, &message), ParseOutcome::kRun) << message;
  EXPECT_TRUE(o.listDevices);
  // The same object is parsed into again without the option. The flag must fall back to false,
  // which shows that results do not pile up from call to call.
  ASSERT_EQ(parse({}, &o, &message), ParseOutcome::kRun);
  EXPECT_FALSE(o.listDevices);
  EXPECT_EQ(parse({"--list-devices=yes"}, &o, &message), ParseOutcome::kUsageError);
  // Cuts the hint off, leaving the first line for an exact comparison.
  EXPECT_EQ(message.substr(0, message.find('\n')), "arviewer: option '--list-devices' takes no value");
  EXPECT_NE(usageText().find("--list-devices"), std::string::npos);
}

TEST(Options, CameraFileAndWritingTheSyntheticLens) {
  ViewerOptions o;
  std::string message;
  ASSERT_EQ(parse({"--camera", "cam.yaml", "--subpixel"}, &o, &message), ParseOutcome::kRun) << message;
  EXPECT_EQ(o.cameraPath, "cam.yaml");
  // Writing a camera file is accepted only with a synthetic source. The rows below try it with no
  // source and with an images source, and both are refused.
  ASSERT_EQ(parse({"--source", "synthetic:k1=-0.3", "--write-camera=lens.yaml"}, &o, &message), ParseOutcome::kRun)
      << message;
  EXPECT_EQ(o.writeCameraPath, "lens.yaml");

  // The type has no name, so the loop below has to use auto. The two focal length conflicts are
  // given in opposite orders, --camera first and then --camera last, and the message puts --camera
  // first in both.
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* message;
  } bad[] = {
      {"CameraMissing", {"--camera"}, "arviewer: option '--camera' needs a value"},
      {"CameraAndFocal", {"--camera", "c.yaml", "--focal", "700"},
       "arviewer: option '--camera' gives the focal length; it cannot be used with '--focal'"},
      {"FovAndCamera", {"--fov=60", "--camera=c.xml"},
       "arviewer: option '--camera' gives the focal length; it cannot be used with '--fov'"},
      {"WriteCameraWithoutSynthetic", {"--write-camera", "lens.yaml"}, "it needs --source synthetic"},
      {"WriteCameraFromImages", {"--source", "images:/tmp", "--write-camera", "lens.yaml"},
       "it needs --source synthetic"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(parse(c.args, &o, &message), ParseOutcome::kUsageError) << c.name;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
  }
}

// --marker-size, --pose-stream and the camera's settings: accepted forms.
TEST(Options, OutputUnitsPoseStreamAndCameraSettings) {
  ViewerOptions o;
  std::string message;
  // --control is the option with a value that may be repeated, as long as the control names
  // differ. In "--control=focus_absolute=-30" the first '=' ends the option and the second parts
  // name from value, so the value is -30.
  ASSERT_EQ(parse({"--marker-size", "152.5", "--pose-stream", "udp://[::1]:9000", "--fps", "60", "--format=mjpeg",
                   "--control", "focus_automatic_continuous=0", "--control=focus_absolute=-30"},
                  &o, &message),
            ParseOutcome::kRun)
      << message;
  EXPECT_EQ(o.markerSize, 152.5);
  // The brackets of an IPv6 address are still there: the option stores the text unchanged, and
  // parsePoseStreamTarget removes them when it splits the target.
  EXPECT_EQ(o.poseStream, "udp://[::1]:9000");
  EXPECT_EQ(o.capture.fps, 60);
  EXPECT_EQ(o.capture.pixelFormat, "mjpeg");
  // Must stop the test on a wrong size, because the next two lines index the vector.
  ASSERT_EQ(o.capture.controls.size(), 2u);
  EXPECT_EQ(o.capture.controls[0], std::make_pair(std::string("focus_automatic_continuous"), 0LL));
  EXPECT_EQ(o.capture.controls[1], std::make_pair(std::string("focus_absolute"), -30LL));

  ASSERT_EQ(parse({}, &o, &message), ParseOutcome::kRun);
  EXPECT_EQ(o.markerSize, 0) << "marker units unless asked";
  EXPECT_EQ(o.poseStream, "");
  EXPECT_EQ(o.capture.fps, 0);
  EXPECT_EQ(o.capture.pixelFormat, "");
  // The two controls from the first call must be gone; a list that was only appended to would
  // still hold them.
  EXPECT_TRUE(o.capture.controls.empty());

  struct Target {
    const char* text;
    const char* host;
    const char* port;
  };
  // The ports include both ends of the valid range, 1 and 65535. "[::1]" comes out as "::1",
  // without brackets, and the port stays text.
  const Target targets[] = {
      {"udp://127.0.0.1:5005", "127.0.0.1", "5005"},
      {"udp://localhost:1", "localhost", "1"},
      {"udp://[::1]:65535", "::1", "65535"},
      {"udp://studio-pc.local:7000", "studio-pc.local", "7000"},
  };
  for (const Target& t : targets) {
    std::string host, port, error;
    ASSERT_TRUE(parsePoseStreamTarget(t.text, &host, &port, &error)) << t.text << ": " << error;
    EXPECT_EQ(host, t.host) << t.text;
    EXPECT_EQ(port, t.port) << t.text;
  }
  // A lone dash is a complete target of its own, with no host or port, and is kept as typed.
  ASSERT_EQ(parse({"--pose-stream", "-"}, &o, &message), ParseOutcome::kRun) << message;
  EXPECT_EQ(o.poseStream, "-");
}

TEST(Options, WrongOutputUnitsPoseStreamAndCameraSettingsNameTheFault) {
  const char kTarget[] =
      "is not udp://HOST:PORT (a host name or address, [ADDRESS] for IPv6, and a port from 1 to 65535) or -";
  struct WrongLine {
    const char* name;
    std::vector<const char*> args;
    // A std::string and not a pointer, because several rows join two texts. The joined text is a
    // temporary, and a pointer into it would dangle once the table is built.
    std::string message;
  };
  const WrongLine cases[] = {
      {"MarkerSizeZero", {"--marker-size", "0"},
       "arviewer: --marker-size: '0' is not the marker's long side in millimetres (a number from 1 to 100000)"},
      {"MarkerSizeUnit", {"--marker-size", "250mm"},
       "arviewer: --marker-size: '250mm' is not the marker's long side in millimetres (a number from 1 to 100000)"},
      {"PoseStreamTcp", {"--pose-stream", "tcp://127.0.0.1:5005"},
       std::string("arviewer: --pose-stream: 'tcp://127.0.0.1:5005' ") + kTarget},
      {"PoseStreamNoPort", {"--pose-stream", "udp://127.0.0.1"},
       std::string("arviewer: --pose-stream: 'udp://127.0.0.1' ") + kTarget},
      {"PoseStreamPortZero", {"--pose-stream", "udp://localhost:0"},
       std::string("arviewer: --pose-stream: 'udp://localhost:0' ") + kTarget},
      {"PoseStreamPortTooLarge", {"--pose-stream", "udp://localhost:65536"},
       std::string("arviewer: --pose-stream: 'udp://localhost:65536' ") + kTarget},
      {"PoseStreamBareIpv6", {"--pose-stream", "udp://::1:5005"},
       std::string("arviewer: --pose-stream: 'udp://::1:5005' ") + kTarget},
      {"PoseStreamFile", {"--pose-stream", "poses.json"}, std::string("arviewer: --pose-stream: 'poses.json' ") + kTarget},
      {"FpsZero", {"--fps", "0"}, "arviewer: --fps: '0' is not a frame rate (a whole number from 1 to 1000)"},
      {"FpsFraction", {"--fps", "29.97"}, "arviewer: --fps: '29.97' is not a frame rate (a whole number from 1 to 1000)"},
      {"FormatUnknown", {"--format", "h264"}, "arviewer: --format: 'h264' is not yuyv or mjpeg"},
      {"ControlWithoutValue", {"--control", "brightness"},
       "arviewer: --control: 'brightness' is not NAME=VALUE with a control's name as v4l2-ctl prints it (e.g. "
       "brightness=128)"},
      {"ControlDisplayName", {"--control", "Focus, Absolute=3"},
       "arviewer: --control: 'Focus, Absolute=3' is not NAME=VALUE with a control's name as v4l2-ctl prints it (e.g. "
       "brightness=128)"},
      {"ControlValueNotANumber", {"--control", "auto_exposure=manual"},
       "arviewer: --control: 'auto_exposure=manual': 'manual' is not a whole number"},
      {"ControlTwice", {"--control", "brightness=1", "--control", "brightness=2"},
       "arviewer: --control: 'brightness=2': control brightness is given twice"},
      {"FpsWithSource", {"--source", "synthetic", "--fps", "30"},
       "arviewer: --fps sets the camera; it cannot be used with --source"},
      {"ControlWithSource", {"--control", "brightness=1", "--source", "synthetic"},
       "arviewer: --control sets the camera; it cannot be used with --source"},
  };
  for (const WrongLine& c : cases) {
    ViewerOptions o;
    std::string message;
    EXPECT_EQ(parse(c.args, &o, &message), ParseOutcome::kUsageError) << c.name;
    EXPECT_EQ(message, c.message + "\nTry 'arviewer --help' for the list of options.\n") << c.name;
  }
}

// Regression: an option given twice silently took its last value, so a
// script's --track-log after the user's own wrote elsewhere than asked.
TEST(Options, AnOptionWithAValueGivenTwiceIsAUsageErrorNamingIt) {
  // The rule covers a repeated value that is the same, and the two spellings mixed, such as
  // "--track-log=a.csv" followed by "--track-log b.csv". What counts is the option's name.
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* option;
  } rows[] = {
      {"the same value", {"--frames", "3", "--frames", "3"}, "--frames"},
      {"another value", {"--frames", "3", "--frames", "4"}, "--frames"},
      {"a view mode and another", {"--view=three", "--view", "one"}, "--view"},
      {"a model scale and another", {"--model-scale", "fit", "--model-scale", "2"}, "--model-scale"},
      {"another value after '='", {"--track-log=a.csv", "--track-log", "b.csv"}, "--track-log"},
      {"among others", {"--source", "synthetic", "--record", "a.mkv", "--detect", "--record", "b.mkv"}, "--record"},
  };
  for (const auto& row : rows) {
    ViewerOptions o;
    std::string message;
    EXPECT_EQ(parse(row.args, &o, &message), ParseOutcome::kUsageError) << row.name;
    // The name is searched for with its quotes, so a longer option that merely begins with the
    // same letters does not match.
    EXPECT_NE(message.find(std::string("option '") + row.option + "' is given twice; give it once"), std::string::npos)
        << row.name << ": " << message;
  }
  ViewerOptions o;
  std::string message;
  EXPECT_EQ(parse({"--detect", "--detect", "--frames", "2"}, &o, &message), ParseOutcome::kRun)
      << "a flag given twice asks the same: " << message;
}

}  // namespace
}  // namespace viewer
