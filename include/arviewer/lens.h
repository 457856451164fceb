// A calibrated camera's lens and the camera files it is read from.
//
// Model (the one OpenCV's calibration fits): a camera point (X, Y, Z) has the
// normalised image point x = X/Z, y = Y/Z; with r^2 = x^2 + y^2 the lens moves
// it to
//   xd = x R + 2 p1 x y + p2 (r^2 + 2 x^2)
//   yd = y R + p1 (r^2 + 2 y^2) + 2 p2 x y
//   R  = (1 + k1 r^2 + k2 r^4 + k3 r^6) / (1 + k4 r^2 + k5 r^4 + k6 r^6)
// and the pixel is u = fx xd + cx, v = fy yd + cy.
//
// Pixel coordinates: a Lens is in one row order (frame.h), that of the frame
// it is used with; its pixel functions take and give pixels in that order.
// Files (OpenCV's and ROS's) count rows from the top, and so does
// CameraFile::lens; fitLens gives the file's lens for a frame size in either
// row order (from the bottom: cy -> height - 1 - cy and p1 -> -p1).
//
// Camera files, told apart by content: OpenCV FileStorage YAML ("%YAML:1.0",
// camera_matrix and distortion_coefficients as !!opencv-matrix, image_width,
// image_height), OpenCV FileStorage XML (<opencv_storage> with the same
// nodes) and ROS camera_info YAML (camera_matrix.data, distortion_model
// plumb_bob or rational_polynomial, distortion_coefficients.data). The
// coefficients are OpenCV's k1 k2 p1 p2 [k3 [k4 k5 k6]].
//
// Failure: the functions that read, write or fit answer false with a message
// of one line naming the file and what is wrong, leaving their outputs
// untouched; nothing here throws except std::bad_alloc. Units: fx, fy, cx,
// cy in pixels of a width x height frame; the coefficients dimensionless.
#pragma once

#include <string>

#include "arviewer/export.h"
#include "arviewer/frame.h"

namespace arviewer {

struct Lens {
  double fx = 0, fy = 0;  // focal lengths, pixels
  double cx = 0, cy = 0;  // principal point, pixels
  // k1 k2 p1 p2 k3 k4 k5 k6; those past `coefficients` are zero.
  double k[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int coefficients = 0;       // 0 (no distortion), 4, 5 or 8
  int width = 0, height = 0;  // the frame size the values belong to, pixels
};

enum class CameraFileFormat { kOpenCvYaml, kOpenCvXml, kRosYaml };

struct CameraFile {
  std::string path;
  Lens lens;  // as the file gives it: rows from the top, the file's frame size
  CameraFileFormat format = CameraFileFormat::kOpenCvYaml;
};

// Reads the camera file `path` into *file.
ARVIEWER_API bool readCameraFile(const std::string& path, CameraFile* file, std::string* error);

// Writes `lens` (rows from the top) as an OpenCV FileStorage YAML file that
// readCameraFile reads back to the same doubles.
ARVIEWER_API bool writeCameraFile(const std::string& path, const Lens& lens, std::string* error);

// The file's lens for frames of width x height pixels in row order `rows`:
// scaled when the size differs with the same aspect ratio, refused for
// another aspect ratio (the message names the file and both sizes).
ARVIEWER_API bool fitLens(const CameraFile& file, int width, int height, RowOrder rows, Lens* lens,
                          std::string* error);

// The pixel an ideal camera with the same fx, fy, cx, cy would have seen the
// captured pixel (u, v) at, and the inverse. False (outputs untouched) where
// the model cannot be inverted (beyond the edge of a strongly barrel-shaped
// lens's field of view) or the result is not finite.
ARVIEWER_API bool undistortPixel(const Lens& lens, double u, double v, double* idealU, double* idealV);
ARVIEWER_API bool distortPixel(const Lens& lens, double idealU, double idealV, double* u, double* v);

}  // namespace arviewer
