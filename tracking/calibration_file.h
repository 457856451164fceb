// Writing a calibrated camera as OpenCV FileStorage YAML or XML, the files
// read_camera_file (camera_file.h) and OpenCV read back.
//
// Nodes: image_width, image_height, camera_matrix (3 x 3, [fx 0 cx; 0 fy cy;
// 0 0 1]) and distortion_coefficients (k1 k2 p1 p2 [k3], one column) as
// opencv-matrix with dt d, plus avg_reprojection_error (pixels) and
// nr_of_frames (the views used), as OpenCV's calibration sample names them.
// Numbers carry 17 significant digits, so the file reads back to the same
// doubles.
//
// The lens is given in the viewer's pixel coordinates (row 0 at the bottom,
// lens.h) and written in the file's (row 0 at the top).
//
// Never a half-written file: the text goes to a new file beside `path` (same
// folder), is flushed to the disk, then renamed over `path`; on any failure
// the temporary file is removed and `path` is left as it was.
#pragma once

#include <string>

#include "tracking/lens.h"

enum class CalibrationFileFormat { kYaml, kXml };

// The format named by the path's extension (.yaml, .yml or .xml, any case);
// false for any other.
bool calibration_file_format(const std::string& path, CalibrationFileFormat* format);

// The file's text.
std::string calibration_file_text(const Lens& lens, double rms, int views, CalibrationFileFormat format);

// Writes the file (format from the extension). False with *error naming
// `path` and what went wrong.
bool write_calibration_file(const std::string& path, const Lens& lens, double rms, int views, std::string* error);
