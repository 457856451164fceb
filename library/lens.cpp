/*
 * Puts the viewer's camera file and lens functions behind the public types: each call converts its
 * lens, runs the viewer's function and, where a lens comes back, converts that too. Results go
 * through local variables in the reading and fitting functions, so a failure leaves the caller's
 * outputs alone. The version string and a compile-time check of the marker's geometry are here as
 * well.
 */
#include "arviewer/lens.h"

#include "arviewer/marker.h"
#include "arviewer/version.h"
#include "common/marker_geometry.h"
#include "library/internal.h"
#include "tracking/camera_file.h"

namespace arviewer {

const char* version() { return ARVIEWER_VERSION_STRING; }

// The public geometry is the one the detection and the tracking use.
constexpr bool sameGeometry() {
  // Runs at compile time only for the assertion below; an index past the end of the public arrays
  // would not be a constant expression and would stop the build too.
  for (int i = 0; i < ::marker::kPointCount; ++i) {
    if (marker::kPointX[i] != ::marker::kPointX[i] || marker::kPointY[i] != ::marker::kPointY[i]) return false;
  }
  return marker::kPointCount == ::marker::kPointCount && marker::kOuterWidth == ::marker::kOuterWidth &&
         marker::kOuterHeight == ::marker::kOuterHeight && marker::kInnerWidth == ::marker::kInnerWidth &&
         marker::kInnerHeight == ::marker::kInnerHeight && marker::kInnerCentreX == ::marker::kInnerCentreX &&
         marker::kInnerCentreY == ::marker::kInnerCentreY;
}
static_assert(sameGeometry(), "arviewer/marker.h differs from the marker the viewer uses");

namespace {

// The public lens and the viewer's have the same fields.
template <typename To, typename From>
To copyLens(const From& l) {
  // Works by field name in both directions, so the two structs need not share a layout. All eight
  // coefficients are copied, including those past `coefficients`, because the detector's
  // sameLens() compares all eight.
  To q;
  q.fx = l.fx;
  q.fy = l.fy;
  q.cx = l.cx;
  q.cy = l.cy;
  for (int i = 0; i < 8; ++i) q.k[i] = l.k[i];
  q.coefficients = l.coefficients;
  q.width = l.width;
  q.height = l.height;
  return q;
}

}  // namespace

::Lens detail::toInternal(const Lens& l) { return copyLens<::Lens>(l); }
Lens detail::fromInternal(const ::Lens& l) { return copyLens<Lens>(l); }

bool readCameraFile(const std::string& path, CameraFile* file, std::string* error) {
  ::Lens lens;
  ::CameraFileFormat format;
  // A local message gives the reader a string to write to even when the caller passes a null
  // error, and leaves *error unchanged on success.
  std::string message;
  if (!read_camera_file(path, &lens, &format, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  // The caller's file is written only from here on, after the read has succeeded.
  file->path = path;
  file->lens = detail::fromInternal(lens);
  // Mapped by name, not cast, so the two enums may order their values differently; a value that is
  // neither XML nor ROS becomes kOpenCvYaml.
  file->format = format == ::CameraFileFormat::kOpenCvXml ? CameraFileFormat::kOpenCvXml
                 : format == ::CameraFileFormat::kRosYaml ? CameraFileFormat::kRosYaml
                                                          : CameraFileFormat::kOpenCvYaml;
  return true;
}

bool writeCameraFile(const std::string& path, const Lens& lens, std::string* error) {
  std::string message;
  if (write_camera_file_opencv_yaml(path, detail::toInternal(lens), &message)) return true;
  if (error != nullptr) *error = message;
  return false;
}

// The fit is made in bottom-first rows and flipped only for top-first callers. With height 480, a
// fitted cy of 229 is returned as 250 for kTopFirst and as 229 for kBottomFirst.
bool fitLens(const CameraFile& file, int width, int height, RowOrder rows, Lens* lens, std::string* error) {
  ::Lens fitted;
  std::string message;
  if (!lens_for_frame(detail::toInternal(file.lens), file.path, width, height, &fitted, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  // lens_for_frame counts rows from the bottom, as the viewer does.
  *lens = detail::fromInternal(rows == RowOrder::kTopFirst ? lens_flip_rows(fitted) : fitted);
  return true;
}

// No rows are flipped here or in distortPixel(): the pixel must be in the same row order as the
// lens, or cy and p1 would be applied the wrong way up.
bool undistortPixel(const Lens& lens, double u, double v, double* idealU, double* idealV) {
  return lens_undistort_pixel(detail::toInternal(lens), u, v, idealU, idealV);
}

bool distortPixel(const Lens& lens, double idealU, double idealV, double* u, double* v) {
  return lens_distort_pixel(detail::toInternal(lens), idealU, idealV, u, v);
}

}  // namespace arviewer
