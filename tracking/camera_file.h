// Camera calibration files, as OpenCV and ROS write them.
//
// Formats, told apart by content:
//   - OpenCV FileStorage YAML: a first line "%YAML:1.0" (or "%YAML 1.x"),
//     nodes camera_matrix and distortion_coefficients as !!opencv-matrix
//     (rows, cols, dt, data) and image_width, image_height;
//   - OpenCV FileStorage XML: <opencv_storage> with the same nodes (matrices
//     with type_id="opencv-matrix" and data as blank-separated numbers);
//   - ROS camera_info YAML: image_width, image_height, camera_matrix.data,
//     distortion_model (plumb_bob or rational_polynomial) and
//     distortion_coefficients.data.
// camera_matrix is 3 x 3 row-major [fx 0 cx; 0 fy cy; 0 0 1]; the
// distortion coefficients are OpenCV's k1 k2 p1 p2 [k3 [k4 k5 k6]] (4, 5 or
// 8; a longer list whose coefficients past the eighth are all zero is read as
// 8, an empty one as none). Every number is read as text with the C
// library's strtod, so the three formats give the same doubles.
//
// Pixel coordinates: as in the file, row 0 at the TOP of the picture
// (lens.h); lens_for_frame turns a file's camera into the viewer's.
// Failure: a message of one line naming the file and what is wrong; the
// outputs are then untouched. The YAML and XML parsers are yaml-cpp and
// tinyxml2; no exception leaves these functions.
#pragma once

#include <string>

#include "tracking/lens.h"

enum class CameraFileFormat { kOpenCvYaml, kOpenCvXml, kRosYaml };

// Reads the camera file `path`: its lens in the file's own pixel coordinates
// (row 0 at the top) and its frame size, and the format it was in.
bool read_camera_file(const std::string& path, Lens* lens, CameraFileFormat* format,
                      std::string* error);

// The file's camera for frames of width x height pixels in the viewer's
// pixel coordinates (row 0 at the bottom): scaled when the size differs with
// the same aspect ratio (width * file height == height * file width), then
// rows flipped. Another aspect ratio is refused, naming `path` and both sizes.
bool lens_for_frame(const Lens& file_lens, const std::string& path, int width, int height, Lens* lens,
                    std::string* error);

// A plausible camera, its values checked against its frame of
// lens.width x lens.height pixels (either row convention):
//   - fx and fy give a field of view across the frame's larger side L
//     between kMinFieldOfView and kMaxFieldOfView degrees, that is
//     f = L / 2 / tan(fov / 2) from 0.0437 L to 114.6 L;
//   - the principal point lies within one frame size of the frame
//     (-W <= cx <= 2 W, -H <= cy <= 2 H);
//   - tangential coefficients |p1|, |p2| <= 1;
//   - the radial mapping r -> r_d = r R(r) (lens.h) of normalised radii
//     rises strictly (its denominator positive) from the centre until it
//     reaches the frame corner farthest from the principal point, sampled
//     numerically, and it reaches that corner at an ideal radius within a
//     factor of 100 of the corner's own, below tan(89 degrees): a lens that
//     folds over inside the frame shows two points of the scene at one
//     pixel, and one outside those bounds is no lens.
// read_camera_file refuses a file whose camera is not plausible. False with
// *what naming the value and the allowed range.
constexpr double kMinFieldOfView = 0.5, kMaxFieldOfView = 170;  // degrees
bool lens_plausible(const Lens& lens, std::string* what);
// The focal-length part alone: `name` (e.g. "fx") of f pixels for frames of
// width x height pixels.
bool focal_length_plausible(double f, const char* name, int width, int height, std::string* what);

// Writes `lens` (in file coordinates, row 0 at the top) as an OpenCV
// FileStorage YAML file that read_camera_file reads back to the same doubles
// (17 significant digits). False with a message naming `path` when it cannot
// be written.
bool write_camera_file_opencv_yaml(const std::string& path, const Lens& lens, std::string* error);
// The text of that file.
std::string camera_file_opencv_yaml_text(const Lens& lens);
