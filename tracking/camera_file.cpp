/*
 * Turns camera calibration text into a checked Lens, fits that lens to a live frame size, and
 * writes a lens back as YAML. Reading runs in stages: readFile loads the bytes, the first
 * characters choose parseXml or parseYaml, either parser fills a CameraText of raw strings, and
 * checkCamera converts and judges those strings. Because both parsers deliver plain text, number
 * parsing and the error wording for bad values live in one place. Helpers report through a `what`
 * string, which read_camera_file prefixes with the path. Results are built in locals and copied to
 * the outputs after the last check, so a failure leaves the outputs alone.
 */
#include "tracking/camera_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Calibration files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Largest image side accepted, 32768. The messages in checkCamera spell this number out, so they
// must change together with it.
constexpr long kMaxSide = 1 << 15;

// A matrix node as both OpenCV formats and ROS give it: its numbers as text.
struct MatrixText {
  // Set when the node exists, even if it has no usable content. With hasData it lets readNumbers
  // tell a missing node from a node without a data list.
  bool present = false;
  long rows = -1, cols = -1;  // -1: not given
  std::vector<std::string> data;
  // An empty list still sets this flag, which is how a file states that it has no distortion.
  bool hasData = false;
};

// What a file says, before it is checked.
struct CameraText {
  // Kept as text so that checkCamera can quote the file's own spelling in its messages. The flags
  // separate a missing node from one whose text is empty.
  std::string width, height;
  bool hasWidth = false, hasHeight = false;
  MatrixText cameraMatrix;
  MatrixText distortion;
  std::string model;  // ROS only
  bool hasModel = false;
};

// Text made up of blanks alone gives an empty string, because the second loop stops at b. The cast
// matters: std::isspace is undefined for negative char values, which bytes above 127 can be.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Accepts text that is one finite number with optional blanks around it, and leaves *value alone
// otherwise.
bool parseNumber(const std::string& text, double* value) {
  const std::string t = trim(text);
  if (t.empty() || t.size() > 64) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod stops at the first character it cannot use, so end must be the end of the text: "1.5x"
  // fails, "0." passes. The isfinite test refuses "nan", "inf" and numbers too large for a double,
  // such as "1e999".
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Accepts plain decimal digits whose value lies in [lo, hi]. Signs, points and exponents are
// refused, so "640" passes while "+640" and "640.0" do not.
bool parseWhole(const std::string& text, long lo, long hi, long* value) {
  const std::string t = trim(text);
  // Nine digits give at most 999999999, which fits even a 32-bit long, so strtol below cannot
  // overflow.
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  const long v = std::strtol(t.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Extraction with >> skips runs of spaces, tabs and newlines, so data wrapped over several lines
// reads as one list. A null text gives an empty list, which the XML reader needs for an empty data
// element.
std::vector<std::string> splitBlanks(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text != nullptr ? text : "");
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// ---- YAML (both OpenCV's and ROS's) ----

void yamlMatrix(const YAML::Node& root, const char* name, MatrixText* m) {
  // The root is const here, so looking up a missing key gives an undefined node and does not add
  // the key to the document.
  const YAML::Node node = root[name];
  if (!node.IsDefined() || node.IsNull()) return;
  m->present = true;
  if (!node.IsMap()) return;
  long v = 0;
  if (node["rows"].IsScalar() && parseWhole(node["rows"].Scalar(), 0, 1000, &v)) m->rows = v;
  if (node["cols"].IsScalar() && parseWhole(node["cols"].Scalar(), 0, 1000, &v)) m->cols = v;
  const YAML::Node data = node["data"];
  if (data.IsSequence()) {
    m->hasData = true;
    // A nested list or mapping inside data becomes "?", which parseNumber later refuses. Dropping
    // it instead would shift the following numbers into the wrong places.
    for (const YAML::Node& item : data) m->data.push_back(item.IsScalar() ? item.Scalar() : std::string("?"));
  }
}

void yamlScalar(const YAML::Node& root, const char* name, std::string* value, bool* has) {
  const YAML::Node node = root[name];
  // IsDefined is asked first because yaml-cpp throws when the type of a node for a missing key is
  // queried. A list or mapping under this name leaves *has false, so it is reported as a missing
  // node.
  if (node.IsDefined() && node.IsScalar()) {
    *value = node.Scalar();
    *has = true;
  }
}

// ---- checking ----

std::string matrixShape(const MatrixText& m) {
  return std::to_string(m.rows) + " x " + std::to_string(m.cols);
}

// Converts a matrix's text to doubles, stopping at the first problem. It checks the count against
// the stated shape; which counts make sense for a given matrix is left to checkCamera.
bool readNumbers(const MatrixText& m, const char* name, std::vector<double>* out, std::string* what) {
  if (!m.present) {
    *what = std::string("no node '") + name + "'";
    return false;
  }
  if (!m.hasData) {
    *what = std::string("node '") + name + "' has no data";
    return false;
  }
  // The shape is compared when both sides are known: 3 x 3 with 8 numbers fails, 0 x 0 with an
  // empty list passes. parseWhole limited each side to 1000, so the product is at most 1000000.
  if (m.rows >= 0 && m.cols >= 0 && static_cast<std::size_t>(m.rows * m.cols) != m.data.size()) {
    *what = std::string("node '") + name + "' has " + std::to_string(m.data.size()) + " numbers for " +
            matrixShape(m);
    return false;
  }
  out->clear();
  for (const std::string& s : m.data) {
    double v = 0;
    if (!parseNumber(s, &v)) {
      *what = std::string("node '") + name + "' has '" + s + "', not a finite number";
      return false;
    }
    out->push_back(v);
  }
  return true;
}

// Checks run from presence to syntax to plausibility, so the message names the most basic thing
// wrong. The result stays in the file's pixel coordinates, and *lens is assigned after the last
// check.
bool checkCamera(const CameraText& text, CameraFileFormat format, Lens* lens, std::string* what) {
  Lens out;
  long w = 0, h = 0;
  if (!text.hasWidth) {
    *what = "no node 'image_width'";
    return false;
  }
  if (!text.hasHeight) {
    *what = "no node 'image_height'";
    return false;
  }
  if (!parseWhole(text.width, 1, kMaxSide, &w)) {
    *what = "image_width '" + trim(text.width) + "' is not a whole number from 1 to 32768";
    return false;
  }
  if (!parseWhole(text.height, 1, kMaxSide, &h)) {
    *what = "image_height '" + trim(text.height) + "' is not a whole number from 1 to 32768";
    return false;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);

  std::vector<double> m;
  if (!readNumbers(text.cameraMatrix, "camera_matrix", &m, what)) return false;
  if (m.size() != 9) {
    *what = "camera_matrix has " + std::to_string(m.size()) + " numbers, not 9 (3 x 3)";
    return false;
  }
  // Indices are row-major: 0 is fx, 2 is cx, 4 is fy and 5 is cy.
  if (!(m[0] > 0)) {
    *what = "the focal length fx (" + trim(text.cameraMatrix.data[0]) + ") is not a finite number above 0";
    return false;
  }
  if (!(m[4] > 0)) {
    *what = "the focal length fy (" + trim(text.cameraMatrix.data[4]) + ") is not a finite number above 0";
    return false;
  }
  // The comparison is exact. A skew term in m[1] has no place in Lens, so a file with one is
  // refused rather than read with the skew dropped.
  if (m[1] != 0 || m[3] != 0 || m[6] != 0 || m[7] != 0 || m[8] != 1) {
    *what = "camera_matrix is not of the form [fx 0 cx; 0 fy cy; 0 0 1]";
    return false;
  }
  out.fx = m[0];
  out.cx = m[2];
  out.fy = m[4];
  out.cy = m[5];

  std::vector<double> d;
  if (format == CameraFileFormat::kRosYaml) {
    if (!text.hasModel) {
      *what = "no node 'distortion_model'";
      return false;
    }
    const std::string model = trim(text.model);
    if (model != "plumb_bob" && model != "rational_polynomial") {
      *what = "distortion model '" + model + "' is not known (plumb_bob or rational_polynomial)";
      return false;
    }
    if (!readNumbers(text.distortion, "distortion_coefficients", &d, what)) return false;
    const std::size_t n = d.size();
    // An empty list is accepted for either model and means no distortion. Four numbers are k1 k2
    // p1 p2, with k3 left out.
    const bool fits = model == "plumb_bob" ? (n == 0 || n == 4 || n == 5) : (n == 0 || n == 8);
    if (!fits) {
      *what = "distortion model '" + model + "' with " + std::to_string(n) + " coefficients (" +
              (model == "plumb_bob" ? "5" : "8") + " expected)";
      return false;
    }
  } else {
    if (!readNumbers(text.distortion, "distortion_coefficients", &d, what)) return false;
    const std::size_t n = d.size();
    // Starts false for 8 or fewer numbers, so those go to the count check below. A list of 14
    // whose last six are zero is cut to 8; 14 with a nonzero ninth is refused, since dropping that
    // term would change the lens.
    bool zeroTail = n > 8;
    for (std::size_t i = 8; i < n; ++i) zeroTail = zeroTail && d[i] == 0;
    if (zeroTail) {
      d.resize(8);
    } else if (n != 0 && n != 4 && n != 5 && n != 8) {
      *what = "distortion_coefficients has " + std::to_string(n) +
              " coefficients; the distortion model takes 4, 5 or 8 (k1 k2 p1 p2 k3 k4 k5 k6)";
      return false;
    }
  }
  // Both branches above leave at most 8 numbers in d. Entries of out.k beyond d.size() keep the
  // values Lens starts with.
  for (std::size_t i = 0; i < d.size(); ++i) out.k[i] = d[i];
  out.coefficients = static_cast<int>(d.size());
  if (!lens_plausible(out, what)) return false;
  *lens = out;
  return true;
}

// For modes that already failed S_ISREG. stat and fstat follow symbolic links, so a link never
// shows up here, and a socket is the type that remains.
const char* notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a camera file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  return "is a socket, not a regular file";
}

// A FIFO, a device or a folder is refused before it is opened (opening a
// FIFO for reading waits for a writer, for ever); the open itself does not
// block, in case the name changed in between.
bool readFile(const std::string& path, std::string* content, std::string* what) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *what = std::string("cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *what = notRegular(st.st_mode);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *what = std::string("cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  std::string s;
  // Asks the open descriptor itself, since the path may have come to name something else after the
  // stat above.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) *what = ::fstat(fd, &st) == 0 ? notRegular(st.st_mode) : "cannot be read";
  char buffer[8192];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal arriving before any data was read is no error, so the read is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *what = std::string("cannot be read (") + std::strerror(errno) + ")";
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      s.append(buffer, static_cast<std::size_t>(got));
      // Tested after each block, so memory use stays within the limit plus one 8192-byte buffer
      // even if the file grows while being read. A file of exactly 1048576 bytes still passes.
      if (s.size() > kMaxFileBytes) {
        *what = "is larger than 1 MB, too large for a camera file";
        ok = false;
      }
    }
  }
  ::close(fd);
  if (ok) *content = s;
  return ok;
}

// Fills *text from the direct children of the root element. Missing nodes are no failure here;
// checkCamera reports them.
bool parseXml(const std::string& content, CameraText* text, std::string* what) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(content.c_str(), content.size()) != tinyxml2::XML_SUCCESS) {
    *what = std::string("is not well-formed XML (") + (doc.ErrorStr() != nullptr ? doc.ErrorStr() : "") + ")";
    return false;
  }
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr || std::strcmp(root->Name(), "opencv_storage") != 0) {
    *what = "is XML without <opencv_storage>: not an OpenCV camera file";
    return false;
  }
  // Takes the first element of that name. An empty element counts as present with empty text, so
  // the message speaks of a bad value and not of a missing node.
  const auto scalar = [&](const char* name, std::string* value, bool* has) {
    const tinyxml2::XMLElement* e = root->FirstChildElement(name);
    if (e != nullptr) {
      *value = e->GetText() != nullptr ? e->GetText() : "";
      *has = true;
    }
  };
  const auto matrix = [&](const char* name, MatrixText* m) {
    const tinyxml2::XMLElement* e = root->FirstChildElement(name);
    if (e == nullptr) return;
    m->present = true;
    long v = 0;
    const tinyxml2::XMLElement* rows = e->FirstChildElement("rows");
    const tinyxml2::XMLElement* cols = e->FirstChildElement("cols");
    // A size that is absent or not a whole number stays at -1, and readNumbers then skips its
    // comparison of shape and count.
    if (rows != nullptr && rows->GetText() != nullptr && parseWhole(rows->GetText(), 0, 1000, &v)) m->rows = v;
    if (cols != nullptr && cols->GetText() != nullptr && parseWhole(cols->GetText(), 0, 1000, &v)) m->cols = v;
    const tinyxml2::XMLElement* data = e->FirstChildElement("data");
    if (data != nullptr) {
      m->hasData = true;
      m->data = splitBlanks(data->GetText());
    }
  };
  scalar("image_width", &text->width, &text->hasWidth);
  scalar("image_height", &text->height, &text->hasHeight);
  matrix("camera_matrix", &text->cameraMatrix);
  matrix("distortion_coefficients", &text->distortion);
  return true;
}

// Keeps yaml-cpp's exceptions inside this function: a syntax error or a failed node access becomes
// a message and false. *text may be partly filled by then, so it must not be used after a failure.
bool parseYaml(const std::string& content, bool openCv, CameraText* text, std::string* what) {
  try {
    YAML::Node root = YAML::Load(content);
    // An empty document loads as a null node, so an empty file ends here too.
    if (!root.IsMap()) {
      *what = "is not an OpenCV or ROS camera file (no YAML mapping at the top)";
      return false;
    }
    yamlScalar(root, "image_width", &text->width, &text->hasWidth);
    yamlScalar(root, "image_height", &text->height, &text->hasHeight);
    yamlMatrix(root, "camera_matrix", &text->cameraMatrix);
    yamlMatrix(root, "distortion_coefficients", &text->distortion);
    // The model name matters in checkCamera's ROS branch alone; OpenCV files are judged by the
    // number of their coefficients.
    if (!openCv) yamlScalar(root, "distortion_model", &text->model, &text->hasModel);
    return true;
  } catch (const YAML::Exception& e) {
    *what = "is not valid YAML (line " + std::to_string(e.mark.line + 1) + ": " + e.msg + ")";
  } catch (const std::exception& e) {
    *what = std::string("could not be parsed (") + e.what() + ")";
  }
  return false;
}

// Shortens a value to six significant digits for messages. The file writer uses 17 digits instead,
// because its numbers must read back unchanged.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Multiplying by this turns degrees into radians; dividing turns radians into degrees.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// r R(r) of lens.h for the radius r; false where the denominator is not
// positive or the value not finite.
bool radialMapping(const Lens& lens, double r, double* rd) {
  const double r2 = r * r, r4 = r2 * r2, r6 = r4 * r2;
  const double* k = lens.k;
  const double num = 1 + k[kLensK1] * r2 + k[kLensK2] * r4 + k[kLensK3] * r6;
  const double den = 1 + k[kLensK4] * r2 + k[kLensK5] * r4 + k[kLensK6] * r6;
  // Written as !(den > 0) so that a NaN, possible when huge terms overflow and cancel, is refused
  // along with zero and negative values.
  if (!(den > 0)) return false;
  *rd = r * num / den;
  return std::isfinite(*rd);
}

}  // namespace

// A wide view means a short focal length, so the largest angle gives the lower limit. For 640 x
// 480 the side is 640: lo is 320 / tan(85 degrees), about 28, and hi is 320 / tan(0.25 degrees),
// about 73338.
bool focal_length_plausible(double f, const char* name, int width, int height, std::string* what) {
  const double side = std::max(width, height);
  const double lo = 0.5 * side / std::tan(0.5 * kMaxFieldOfView * kDegrees);
  const double hi = 0.5 * side / std::tan(0.5 * kMinFieldOfView * kDegrees);
  if (std::isfinite(f) && f >= lo && f <= hi) return true;
  // Serves the message alone. A zero, negative or non-finite f shows as 0 degrees, which also
  // avoids dividing by zero.
  const double fov = std::isfinite(f) && f > 0 ? 2 * std::atan(0.5 * side / f) / kDegrees : 0;
  *what = std::string("the focal length ") + name + " (" + number(f) + ") is no camera's for " +
          std::to_string(width) + " x " + std::to_string(height) + " frames: a field of view of " + number(fov) +
          " degrees across " + std::to_string(int(side)) + " pixels, where a camera has " + number(kMinFieldOfView) +
          " to " + number(kMaxFieldOfView) + " (" + name + " from " + number(lo) + " to " + number(hi) + ")";
  return false;
}

// Order matters: fx and fy are proved positive and the principal point finite before the corner
// radius below divides by one and subtracts the other.
bool lens_plausible(const Lens& lens, std::string* what) {
  const int w = lens.width, h = lens.height;
  if (!focal_length_plausible(lens.fx, "fx", w, h, what) || !focal_length_plausible(lens.fy, "fy", w, h, what))
    return false;
  // For a width of 640, cx may run from -640 to 1280. A centre outside the frame is allowed, as a
  // cropped picture can have one.
  const auto centre = [&](double c, int size, const char* name) {
    if (std::isfinite(c) && c >= -size && c <= 2.0 * size) return true;
    *what = std::string("the principal point's ") + name + " (" + number(c) + ") lies more than a frame outside the " +
            std::to_string(w) + " x " + std::to_string(h) + " frame (" + name + " from " + number(-size) + " to " +
            number(2.0 * size) + ")";
    return false;
  };
  if (!centre(lens.cx, w, "cx") || !centre(lens.cy, h, "cy")) return false;
  for (int i : {kLensP1, kLensP2})
    if (!(std::fabs(lens.k[i]) <= 1)) {
      *what = std::string("the tangential distortion ") + (i == kLensP1 ? "p1" : "p2") + " (" + number(lens.k[i]) +
              ") is no lens's (from -1 to 1)";
      return false;
    }
  // Without distortion there is no radial curve to follow, so the sampling is skipped.
  if (!lens_has_distortion(lens)) return true;
  // The farthest corner of the frame (pixel edges) in normalised units.
  double cornerRadius = 0;
  // Pixel centres are whole numbers, so the frame's edges lie half a pixel further out. For 640 x
  // 480, fx = fy = 640 and centre (319.5, 239.5), each corner is at (0.5, 0.375), a radius of
  // 0.625.
  for (double u : {-0.5, w - 0.5})
    for (double v : {-0.5, h - 0.5})
      cornerRadius = std::max(cornerRadius, std::hypot((u - lens.cx) / lens.fx, (v - lens.cy) / lens.fy));
  // Largest ideal radius tried. With the corner at 0.625, 100 times that is 62.5, so tan(89
  // degrees), about 57.3, is the limit and one step is about 0.0029.
  const double reach = std::min(100 * cornerRadius, std::tan(89 * kDegrees));
  constexpr int kSamples = 20000;
  const std::string coefficients = "the radial distortion (k1 " + number(lens.k[kLensK1]) + ", k2 " +
                                   number(lens.k[kLensK2]) + ", k3 " + number(lens.k[kLensK3]) + ", k4 " +
                                   number(lens.k[kLensK4]) + ", k5 " + number(lens.k[kLensK5]) + ", k6 " +
                                   number(lens.k[kLensK6]) + ")";
  // Distorted radius of the last good sample, starting at the centre. It also tells the message
  // how far the mapping got.
  double previous = 0;
  for (int i = 1; i <= kSamples; ++i) {
    const double r = reach * i / kSamples;
    double rd = 0;
    // Example with k1 = -0.5 alone: r (1 - 0.5 r^2) peaks near r = 0.816 at about 0.544. Short of
    // a corner at 0.625 the next sample falls, so the lens is refused at about 87% of the way.
    if (!radialMapping(lens, r, &rd) || !(rd > previous)) {
      *what = coefficients + " folds the picture over inside the frame, " + number(100 * previous / cornerRadius) +
              "% of the way to its farthest corner; no lens does (calibrate the camera again)";
      return false;
    }
    // The corner is covered, so what the curve does further out cannot affect the picture and is
    // not examined.
    if (rd >= cornerRadius) {
      // The first step is at most cornerRadius / 200, as reach is at most 100 times the corner.
      // Arriving there already means a stretch beyond the allowed factor of 100, so control drops
      // to the error after the loop.
      if (i == 1) break;
      return true;
    }
    previous = rd;
  }
  *what = coefficients + " moves the frame's farthest corner (normalised radius " + number(cornerRadius) +
          ") from an ideal radius beyond what a lens does (from " + number(cornerRadius / 100) + " to " +
          number(reach) + "; calibrate the camera again)";
  // Reached when the first sample overshot the corner, or when the samples kept rising yet stayed
  // short of it up to reach.
  return false;
}

namespace {

std::string inFile(const std::string& path, const std::string& what) {
  return "camera file '" + path + "': " + what;
}

}  // namespace

bool read_camera_file(const std::string& path, Lens* lens, CameraFileFormat* format, std::string* error) {
  std::string content, what;
  if (!readFile(path, &content, &what)) {
    *error = inFile(path, what);
    return false;
  }
  // Tested before parsing, because a NUL would end the text early for code that works on C
  // strings. UTF-16 files with ASCII characters are turned away here as well.
  if (content.find('\0') != std::string::npos) {
    *error = inFile(path, "is not a text file");
    return false;
  }
  std::size_t start = 0;
  // Skips a UTF-8 byte order mark, then leading blanks, so that the format tests below see the
  // first real character. In an empty or blank file start ends at content.size(), which compare
  // and substr still accept.
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  while (start < content.size() && std::isspace(static_cast<unsigned char>(content[start]))) ++start;

  CameraText text;
  CameraFileFormat found;
  bool parsed = false;
  if (content.compare(start, 1, "<") == 0) {
    found = CameraFileFormat::kOpenCvXml;
    parsed = parseXml(content.substr(start), &text, &what);
  } else if (content.compare(start, 5, "%YAML") == 0) {
    // OpenCV writes the directive as "%YAML:1.0", which no YAML parser of
    // version 1.1 or later accepts; the document after it is plain YAML.
    found = CameraFileFormat::kOpenCvYaml;
    // Parsing starts after the directive's line. If no newline follows, the document is empty and
    // parseYaml refuses it.
    const std::size_t eol = content.find('\n', start);
    parsed = parseYaml(eol == std::string::npos ? "" : content.substr(eol + 1), true, &text, &what);
  } else {
    found = CameraFileFormat::kRosYaml;
    parsed = parseYaml(content.substr(start), false, &text, &what);
    // With neither node present this is some other YAML file, and saying so helps more than naming
    // one missing node. If either is there, checkCamera gives the precise complaint.
    if (parsed && !text.hasModel && !text.cameraMatrix.present) {
      what = "is not an OpenCV or ROS camera file (no camera_matrix)";
      parsed = false;
    }
  }
  Lens out;
  // The short circuit keeps the parser's message in what, and checkCamera never sees a half-filled
  // text.
  if (!parsed || !checkCamera(text, found, &out, &what)) {
    *error = inFile(path, what);
    return false;
  }
  *lens = out;
  *format = found;
  return true;
}

bool lens_for_frame(const Lens& file_lens, const std::string& path, int width, int height, Lens* lens,
                    std::string* error) {
  // Cross-multiplying compares the ratios without rounding, and long long keeps the products from
  // overflowing. For a 1280 x 720 file, 640 x 360 frames give 460800 on both sides and pass; 640 x
  // 480 gives 460800 against 614400 and is refused.
  if (width <= 0 || height <= 0 ||
      static_cast<long long>(width) * file_lens.height != static_cast<long long>(height) * file_lens.width) {
    *error = inFile(path, "is for " + std::to_string(file_lens.width) + " x " + std::to_string(file_lens.height) +
                              " frames; the camera gives " + std::to_string(width) + " x " +
                              std::to_string(height) + " frames, another aspect ratio");
    return false;
  }
  Lens scaled = file_lens;
  // Equal sizes skip the scaling, so the file's doubles go on unchanged. Scaling comes before the
  // flip, while the lens is still in the file's row order.
  if (width != file_lens.width || height != file_lens.height) scaled = lens_scaled(file_lens, width, height);
  *lens = lens_flip_rows(scaled);
  return true;
}

std::string camera_file_opencv_yaml_text(const Lens& lens) {
  std::string text;
  // Holds the output of one add call. snprintf cuts off what does not fit, so a longer piece of
  // text needs a larger buffer or several calls.
  char line[256];
  const auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  // A lens with no coefficients is written as a column of five taken from k, so reading the file
  // back gives a count of 5 instead of 0.
  const int n = lens.coefficients == 0 ? 5 : lens.coefficients;
  // The doubled percent sign prints as one, because this string is a printf format.
  add("%%YAML:1.0\n---\nimage_width: %d\nimage_height: %d\n", lens.width, lens.height);
  add("camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n   dt: d\n"
      "   data: [ %.17g, 0., %.17g, 0., %.17g, %.17g, 0., 0., 1. ]\n",
      lens.fx, lens.cx, lens.fy, lens.cy);
  add("distortion_coefficients: !!opencv-matrix\n   rows: %d\n   cols: 1\n   dt: d\n   data: [ ", n);
  for (int i = 0; i < n; ++i) add("%s%.17g", i == 0 ? "" : ", ", lens.k[i]);
  text += " ]\n";
  return text;
}

bool write_camera_file_opencv_yaml(const std::string& path, const Lens& lens, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    *error = "cannot write camera file '" + path + "' (" + std::strerror(errno) + ")";
    return false;
  }
  const std::string text = camera_file_opencv_yaml_text(lens);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too: buffered text may reach the disk only at this point, and a full disk can show up here.
  if (std::fclose(f) != 0 || !ok) {
    *error = "cannot write camera file '" + path + "'";
    return false;
  }
  return true;
}
