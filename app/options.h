// The viewer's command line.
//
//   --device N|PATH      the N-th capture device (N decimal) or the device file PATH
//   --size WxH           requested frame size
//   --source SOURCE      capture source (capture.h); its form is checked here
//   --frames N           end with status 0 after N processed frames (scripted run)
//   --screenshot FILE.png  save the window contents at exit
//   --view one|three     the view mode at start (default three)
//   --detect             start with marker detection on in view 0
//   --colour natural|tinted  the one view in the picture's own colours, or
//                        the design's red (default tinted)
//   --demo               the AR view at once: --view one --detect
//                        --colour natural (a later option still changes them)
//   --track-log FILE     write one CSV row per processed frame (track_log.h)
//   --show-marker-frame  draw the marker's outlines and axes over the marker
//   --model PATH|none    the model drawn on the marker (.3ds or any format the
//                        Open Asset Import Library reads), or none
//   --model-scale S|fit  the model's units to marker units (S > 0, finite), or
//                        fit; default 0.07 for .3ds files, fit for the others
//   --record PATH        write every processed frame to PATH.mkv or a folder
//   --overwrite          the run's outputs may replace existing files
//   --headless           run the frame loop without a window (batch.h);
//                        --screenshot and --view are then usage errors
//   --subpixel           refine the marker points to sub-pixel precision
//   --focal F            known focal length, pixels (finite, positive)
//   --fov DEG            known horizontal field of view, degrees in (0, 180)
//   --list-devices       list the video capture devices (with their controls)
//                        and exit
//   --marker-size MM     the printed black rectangle's long side, millimetres;
//                        the track log's and the pose stream's translations
//                        are then millimetres (else marker units, 1 = 1 cm at
//                        the design's 250 mm)
//   --pose-stream udp://HOST:PORT|-  one JSON line per processed frame
//                        (app/output/pose_stream.h)
//   --fps N, --format yuyv|mjpeg, --control NAME=VALUE (repeatable)  the
//                        camera's frame rate, pixel format and controls
//                        (platform/v4l2_camera.h)

//   --camera FILE        the camera's calibration (OpenCV or ROS file); not
//                        with --focal or --fov
//   --write-camera FILE  with the synthetic source: write its lens as an
//                        OpenCV YAML camera file and exit
//   --calibrate-camera OUT  calibrate the lens from views of the marker and
//                        write OUT (.yaml, .yml or .xml; camera_calibration.h)
//   --help, --version
//
// The options are the rows of one table in options.cpp (name, whether it
// takes a value, the function that applies it); a new option is a new row.
// Each option with a value takes it as the next argument or after '=', once:
// a second one is a usage error naming it (a flag may be repeated). A wrong
// value is a usage error naming the option and what is wrong.
// Defaults: the first capture device at its own size, three views, run until
// the window is closed, no files written. parseOptions() never exits; it says
// what main should do.
#pragma once

#include <string>

#include "platform/capture.h"

namespace viewer {

// The model's units to marker units (--model-scale).
struct ModelScale {
  enum Mode { kFormatDefault, kFactor, kFit };
  Mode mode = kFormatDefault;
  double factor = 0;  // kFactor: finite and above 0
};

struct ViewerOptions {
  capture::CaptureConfig capture;
  long frameLimit = 0;         // 0: until the window is closed
  std::string screenshotPath;  // empty: none
  bool detect = false;         // view 0 starts with `detect` set
  std::string trackLogPath;    // empty: none
  bool showMarkerFrame = false;  // state.showMarkerFrame at start
  std::string modelPath;         // empty: the helicopter; "none": no model
  ModelScale modelScale;         // --model-scale
  bool threeViewMode = true;     // state.panel.threeViewMode at start
  std::string recordPath;      // empty: none
  bool overwrite = false;      // the run's outputs may replace existing files
  bool headless = false;
  bool viewGiven = false;      // --view was on the command line
  bool naturalColours = false;   // state.panel.naturalColours at start (--colour)
  bool demo = false;             // --demo was on the command line
  bool subpixel = false;         // state.detector.params.refine
  bool trackingDesign = false;   // --tracking design: the original chain
  double focalLength = 0;        // state.tracker.params.knownFocalLength; 0: not given
  double fieldOfView = 0;        // state.tracker.params.knownFieldOfView; 0: not given
  bool listDevices = false;      // --list-devices: print the cameras and exit
  double markerSize = 0;         // --marker-size, millimetres; 0: not given (marker units)
  std::string poseStream;        // --pose-stream udp://HOST:PORT or "-"; empty: none

  std::string cameraPath;        // --camera; empty: none
  std::string writeCameraPath;   // --write-camera; empty: none
  std::string calibrationPath;   // --calibrate-camera OUT; empty: none
};

enum class ParseOutcome {
  kRun,          // options complete; run the viewer
  kExitSuccess,  // --help or --version: print `message` to standard output, exit 0
  kUsageError,   // print `message` to standard error, exit kUsageExitStatus
};

constexpr int kUsageExitStatus = 2;

ParseOutcome parseOptions(int argc, const char* const* argv, ViewerOptions* options,
                          std::string* message);

// The HOST and PORT of --pose-stream udp://HOST:PORT ([ADDRESS] for IPv6,
// PORT from 1 to 65535), not resolved; false with *error saying what the
// form should be.
bool parsePoseStreamTarget(const std::string& text, std::string* host, std::string* port, std::string* error);

std::string usageText();
std::string versionText();

}  // namespace viewer
