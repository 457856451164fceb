/*
 * Turns a calibrated lens into OpenCV YAML or XML text and puts that text on disk. The writer
 * settles the format from the path's extension, builds the whole text in memory and only then
 * touches the file system, so an unknown extension creates no file. The text replaces the target
 * through a temporary file and a rename. No state is kept between calls.
 */
#include "tracking/calibration_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// %.17g with a decimal point, as OpenCV writes a double ("0." for zero).
std::string number(double v) {
  // The longest finite result, such as -1.2345678901234567e-308, has 24 characters, so 40 leaves
  // room.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  std::string s = text;
  // Looking for 'e' and 'n' as well keeps 1e+20, inf and nan as they are; 640 becomes "640.".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".";
  return s;
}

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 name pass through.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Wants at least one character of file name before the extension: "cam.yaml" matches, ".yaml" and
// "out/.yaml" do not. The comparison is exact, so the caller lowers the case first.
bool endsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0 && s[s.size() - n - 1] != '/';
}

}  // namespace

bool calibration_file_format(const std::string& path, CalibrationFileFormat* format) {
  const std::string p = lower(path);
  if (endsWith(p, ".yaml") || endsWith(p, ".yml")) {
    *format = CalibrationFileFormat::kYaml;
    return true;
  }
  if (endsWith(p, ".xml")) {
    *format = CalibrationFileFormat::kXml;
    return true;
  }
  return false;
}

std::string calibration_file_text(const Lens& viewerLens, double rms, int views, CalibrationFileFormat format) {
  // The flip comes before any formatting; every lens value below must come from lens, not
  // viewerLens.
  const Lens lens = lens_flip_rows(viewerLens);
  const double K[9] = {lens.fx, 0, lens.cx, 0, lens.fy, lens.cy, 0, 0, 1};
  // Picks a list length of 4, 5 or 8: a count of 6 or 7 gives 5, and anything below 5 gives 4, so
  // a lens without coefficients is written with its first four k entries.
  const int n = lens.coefficients >= 5 ? (lens.coefficients >= 8 ? 8 : 5) : 4;
  std::string k, d;
  for (int i = 0; i < 9; ++i) k += (i ? (format == CalibrationFileFormat::kYaml ? ", " : " ") : "") + number(K[i]);
  for (int i = 0; i < n; ++i) d += (i ? (format == CalibrationFileFormat::kYaml ? ", " : " ") : "") + number(lens.k[i]);
  const std::string w = std::to_string(lens.width), h = std::to_string(lens.height), c = std::to_string(n);
  if (format == CalibrationFileFormat::kYaml) {
    return "%YAML:1.0\n---\nimage_width: " + w + "\nimage_height: " + h +
           "\ncamera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n   data: [ " + k +
           " ]\ndistortion_coefficients: !!opencv-matrix\n   rows: " + c + "\n   cols: 1\n   dt: d\n   data: [ " + d +
           " ]\navg_reprojection_error: " + number(rms) + "\nnr_of_frames: " + std::to_string(views) + "\n";
  }
  return "<?xml version=\"1.0\"?>\n<opencv_storage>\n<image_width>" + w + "</image_width>\n<image_height>" + h +
         "</image_height>\n<camera_matrix type_id=\"opencv-matrix\">\n  <rows>3</rows>\n  <cols>3</cols>\n  "
         "<dt>d</dt>\n  <data>\n    " +
         k + "</data></camera_matrix>\n<distortion_coefficients type_id=\"opencv-matrix\">\n  <rows>" + c +
         "</rows>\n  <cols>1</cols>\n  <dt>d</dt>\n  <data>\n    " + d +
         "</data></distortion_coefficients>\n<avg_reprojection_error>" + number(rms) +
         "</avg_reprojection_error>\n<nr_of_frames>" + std::to_string(views) + "</nr_of_frames>\n</opencv_storage>\n";
}

bool write_calibration_file(const std::string& path, const Lens& lens, double rms, int views, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ": " + what;
    return false;
  };
  CalibrationFileFormat format;
  if (!calibration_file_format(path, &format)) return fail("not a .yaml, .yml or .xml file name");
  const std::string text = calibration_file_text(lens, rms, views, format);
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with the terminating zero
  // mkstemp overwrites the six X in place, hence the writable buffer, and creates the file under a
  // name not yet taken.
  const int fd = mkstemp(name.data());
  if (fd < 0) return fail(std::string("cannot be written (") + std::strerror(errno) + ")");
  const std::string temp(name.data());
  std::size_t done = 0;
  bool ok = true;
  // write may accept only part of the text, so done advances by what was taken; an interrupted
  // call is repeated.
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  const int saved = errno;
  // The data has to reach the disk before the rename, or a crash could leave path naming an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // mkstemp makes the file readable by its owner only; a camera file is not
  // a secret, so it gets the usual permissions under the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A umask of 022 turns 0666 into 0644.
  ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
  // close stands on the left so that it runs even after an earlier failure; the other order would
  // leak the descriptor.
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : saved;
    ::unlink(temp.c_str());
    return fail(std::string("cannot be written (") + std::strerror(e ? e : EIO) + ")");
  }
  return true;
}
