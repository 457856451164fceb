// The live pose stream (--pose-stream udp://HOST:PORT or -): one JSON object
// per processed frame, on one line ending in "\n", sent as one UDP datagram
// to HOST:PORT or written to standard output (flushed) for "-".
//
// JSON lines rather than OSC: no library to depend on, and every language's
// standard library reads a datagram of JSON (README has a Python receiver).
//
// A message, in this order (numbers in the C locale, 10 significant digits):
//   {"frame":N,"found":true|false,"settled":true|false,"units":"mm"|"marker",
//    "pose":null | {"q":[w,x,y,z],"R":[r0,...,r8],"t":[tx,ty,tz],"camera":[x,y,z]},
//    "intrinsics":null | {"fx":F,"fy":F,"cx":X,"cy":Y,"width":W,"height":H}}
//   frame     the track log's frame number (0 for the first processed frame)
//   found     the track log's found: a marker has been identified
//   settled   the focal length is fixed (the track log then has the same
//             pose in its sheet_ columns); false while it is provisional
//   units     of t and camera: millimetres with --marker-size, else marker
//             units (1 unit = 1 cm at the design's print size)
//   pose      the sheet's pose as tracking/sheet_pose.h gives it, x_cam =
//             R X + t (camera x right, y down, z forward; sheet X along the
//             long side away from the hole, Z out of the printed face): R
//             row-major, q the same rotation as a unit quaternion with w >= 0,
//             camera the camera's centre in the sheet's frame; null while the
//             tracking has no usable camera. It stays the last one while the
//             marker is not seen, as the track log's does.
//   intrinsics the pinhole that goes with the pose: pixels with the origin
//             at the centre of the picture's top-left pixel (OpenCV's
//             convention: cy = H - 1 - the track log's cy), so a sheet point
//             X shows at (fx x/z + cx, fy y/z + cy) of x = R X + t; null with
//             pose
//
// Failures: open() refuses (false, *error) a HOST that does not resolve or a
// socket that cannot be made. A datagram that cannot be sent (nobody
// listening: ECONNREFUSED, a full buffer) is dropped; the first such failure
// is said once on standard error and the run goes on. Writes to standard
// output that fail are counted the same way.
#pragma once

#include <string>

namespace viewer {

// One frame's message content.
struct PoseMessage {
  long frame = 0;
  bool found = false;
  bool settled = false;
  bool millimetres = false;
  bool hasPose = false;
  double rotation[9] = {};     // row-major, the sheet's pose
  double translation[3] = {};  // in `units`
  double cameraCentre[3] = {};
  double fx = 0, fy = 0, cx = 0, cy = 0;  // top-left origin
  int width = 0, height = 0;
};

// The unit quaternion (w, x, y, z), w >= 0, of a row-major rotation.
void rotationQuaternion(const double* rotation, double* quaternion);

// The JSON line of a message, "\n" included.
std::string poseMessageJson(const PoseMessage& message);

class PoseStream {
 public:
  PoseStream() = default;
  ~PoseStream();
  PoseStream(const PoseStream&) = delete;
  PoseStream& operator=(const PoseStream&) = delete;

  // target is "-" or udp://HOST:PORT (options.h's parsePoseStreamTarget).
  bool open(const std::string& target, std::string* error);
  // Sends one message; false when it was dropped.
  bool send(const PoseMessage& message);
  void close();
  long dropped() const { return dropped_; }

 private:
  std::string target_;
  int socket_ = -1;
  bool toStdout_ = false;
  long dropped_ = 0;
  std::string line_;
};

}  // namespace viewer
