/*
 * Tests reading a camera's lens from OpenCV YAML, OpenCV XML and ROS YAML files, fitting that lens
 * to a frame size, and writing it as OpenCV YAML. The sample files are string literals; a test
 * takes one, often with a piece swapped by replaced(), writes it into a ScratchDir and passes the
 * path to read_camera_file. Results are compared with a Lens built by makeLens, and refusals by
 * their message, which starts with the quoted path. Because the swaps search for exact text, the
 * spacing and digits of the samples are part of the tests.
 */
#include "tracking/camera_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <initializer_list>
#include <string>

#include "tests/scratch_dir.h"

namespace {

using test_support::ScratchDir;

// One camera, as each format writes it (the values of a real 640 x 480
// webcam calibration, digits as OpenCV prints them).
const char* const kOpenCvYaml8 = R"(%YAML:1.0
---
calibration_time: "Tue 15 Dec 2026"
image_width: 640
image_height: 480
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 6.5746697944293521e+02, 0., 3.3152457305498049e+02, 0.,
       6.5599041748046875e+02, 2.2795117187500000e+02, 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 8
   cols: 1
   dt: d
   data: [ -2.9512317180633545e-01, 1.1260812729597092e-01,
       1.2317562335729599e-03, -8.2039111293852329e-04,
       -1.8371513485908508e-02, 1.5e-03, 2.5e-04, -3.1e-05 ]
)";

// The same camera as kOpenCvYaml8, with the numbers parted by blanks instead of commas.
// ReadsEachFormat compares both with one Lens, so a digit changed in one sample has to change in
// the others too.
const char* const kOpenCvXml8 = R"(<?xml version="1.0"?>
<opencv_storage>
<calibration_time>"Tue 15 Dec 2026"</calibration_time>
<image_width>640</image_width>
<image_height>480</image_height>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows>
  <cols>3</cols>
  <dt>d</dt>
  <data>
    6.5746697944293521e+02 0. 3.3152457305498049e+02 0.
    6.5599041748046875e+02 2.2795117187500000e+02 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix">
  <rows>8</rows>
  <cols>1</cols>
  <dt>d</dt>
  <data>
    -2.9512317180633545e-01 1.1260812729597092e-01
    1.2317562335729599e-03 -8.2039111293852329e-04
    -1.8371513485908508e-02 1.5e-03 2.5e-04 -3.1e-05</data></distortion_coefficients>
</opencv_storage>
)";

// The same camera again in plain decimals, which must parse to the same doubles as the exponent
// form. The coefficients are one row of 8 here and a column of 8 in the OpenCV samples; both
// shapes are read. Their order is k1, k2, p1, p2, k3, k4, k5, k6.
const char* const kRosYaml8 = R"(image_width: 640
image_height: 480
camera_name: webcam
camera_matrix:
  rows: 3
  cols: 3
  data: [657.46697944293521, 0, 331.52457305498049, 0, 655.99041748046875, 227.95117187500000, 0, 0, 1]
distortion_model: rational_polynomial
distortion_coefficients:
  rows: 1
  cols: 8
  data: [-0.29512317180633545, 0.11260812729597092, 0.0012317562335729599, -0.00082039111293852329, -0.018371513485908508, 0.0015, 0.00025, -0.000031]
rectification_matrix:
  rows: 3
  cols: 3
  data: [1, 0, 0, 0, 1, 0, 0, 0, 1]
projection_matrix:
  rows: 3
  cols: 4
  data: [657.46697944293521, 0, 331.52457305498049, 0, 0, 655.99041748046875, 227.95117187500000, 0, 0, 0, 1, 0]
)";

// The base of many altered files below. ImplausibleCamerasAreRefusedNamingTheValue repeats its two
// data lines word for word in order to find them, so edit both places together.
const char* const kRosPlumbBob = R"(image_width: 1280
image_height: 720
camera_name: wide
camera_matrix:
  rows: 3
  cols: 3
  data: [900.5, 0, 641.25, 0, 901.5, 355.75, 0, 0, 1]
distortion_model: plumb_bob
distortion_coefficients:
  rows: 1
  cols: 5
  data: [-0.3, 0.09, 0.001, -0.002, 0.0]
)";

// Only k1, k2, p1 and p2 are given, the shortest list these tests read. The matrices are packed on
// single lines, unlike kOpenCvXml8, so the reader cannot depend on the layout.
const char* const kOpenCvXml4 = R"(<?xml version="1.0"?>
<opencv_storage>
<image_width>320</image_width>
<image_height>240</image_height>
<camera_matrix type_id="opencv-matrix"><rows>3</rows><cols>3</cols><dt>d</dt>
<data>350. 0. 161.5 0. 351. 118.5 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix"><rows>1</rows><cols>4</cols><dt>d</dt>
<data>-0.25 0.05 0. 0.</data></distortion_coefficients>
</opencv_storage>
)";

// OpenCV 4 with CALIB_THIN_PRISM_MODEL off still writes 14 coefficients.
const char* const kOpenCvYaml14 = R"(%YAML:1.0
image_width: 640
image_height: 480
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 600., 0., 320., 0., 600., 240., 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 1
   cols: 14
   dt: d
   data: [ -0.1, 0.01, 0., 0., 0.001, 0.2, 0.02, 0.002, 0., 0., 0., 0., 0., 0. ]
)";

// Writes the text under that name and returns the path. The stream is a temporary that closes at
// the end of its statement, so the file is complete before a reader opens it; opening truncates,
// so a name can be used again for the next row.
std::string write(const ScratchDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Swaps the first occurrence only. When the text is not found the test fails and the sample comes
// back unchanged; without that check, a row whose swap no longer matches would quietly test the
// wrong file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Compares with ==, not a tolerance, since the same decimal number must give the same double in
// each format. All eight slots of k are compared, also those past the coefficient count, so stale
// values left there by a reader would show.
void expectSameLens(const Lens& a, const Lens& b, const std::string& name) {
  EXPECT_EQ(a.fx, b.fx) << name;
  EXPECT_EQ(a.fy, b.fy) << name;
  EXPECT_EQ(a.cx, b.cx) << name;
  EXPECT_EQ(a.cy, b.cy) << name;
  EXPECT_EQ(a.width, b.width) << name;
  EXPECT_EQ(a.height, b.height) << name;
  EXPECT_EQ(a.coefficients, b.coefficients) << name;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a.k[i], b.k[i]) << name << " k[" << i << "]";
}

// A lens with the given intrinsics, distortion coefficients (their count is
// the list's length) and frame size.
Lens makeLens(double fx, double fy, double cx, double cy, std::initializer_list<double> k, int width,
              int height) {
  Lens lens;
  lens.fx = fx;
  lens.fy = fy;
  lens.cx = cx;
  lens.cy = cy;
  int i = 0;
  // Nothing checks the length, so a list must fit in k; the callers here pass 4, 5 or 8 numbers.
  for (double v : k) lens.k[i++] = v;
  lens.coefficients = static_cast<int>(k.size());
  lens.width = width;
  lens.height = height;
  return lens;
}

TEST(CameraFile, ReadsEachFormat) {
  ScratchDir dir;
  const Lens eight = makeLens(6.5746697944293521e+02, 6.5599041748046875e+02, 3.3152457305498049e+02,
                              2.2795117187500000e+02,
                              {-2.9512317180633545e-01, 1.1260812729597092e-01, 1.2317562335729599e-03,
                               -8.2039111293852329e-04, -1.8371513485908508e-02, 1.5e-03, 2.5e-04, -3.1e-05},
                              640, 480);
  // Matches yaml5 below, which keeps the first five numbers: k[5] to k[7] go back to 0 and the
  // count drops to 5.
  Lens five = eight;
  for (int i = 5; i < 8; ++i) five.k[i] = 0;
  five.coefficients = 5;
  const Lens plumb = makeLens(900.5, 901.5, 641.25, 355.75, {-0.3, 0.09, 0.001, -0.002, 0}, 1280, 720);
  const Lens four = makeLens(350, 351, 161.5, 118.5, {-0.25, 0.05, 0, 0}, 320, 240);
  // The file lists 14 numbers, but the Lens expected has 8: the six zeros at the end are dropped,
  // and the count with them.
  const Lens fourteen = makeLens(600, 600, 320, 240, {-0.1, 0.01, 0, 0, 0.001, 0.2, 0.02, 0.002}, 640, 480);

  // Two swaps, because the number of values has to agree with rows x cols: with only the data cut,
  // the file would have 5 numbers for 8 x 1 and be refused.
  const std::string yaml5 = replaced(
      replaced(kOpenCvYaml8, "rows: 8", "rows: 5"),
      "-1.8371513485908508e-02, 1.5e-03, 2.5e-04, -3.1e-05 ]", "-1.8371513485908508e-02 ]");

  const struct Row {
    const char* name;
    std::string text;
    CameraFileFormat format;
    Lens lens;
  } rows[] = {
      {"opencv yaml, 8 coefficients", kOpenCvYaml8, CameraFileFormat::kOpenCvYaml, eight},
      {"opencv xml, 8 coefficients", kOpenCvXml8, CameraFileFormat::kOpenCvXml, eight},
      {"ros rational_polynomial", kRosYaml8, CameraFileFormat::kRosYaml, eight},
      {"opencv yaml, 5 coefficients", yaml5, CameraFileFormat::kOpenCvYaml, five},
      {"ros plumb_bob", kRosPlumbBob, CameraFileFormat::kRosYaml, plumb},
      {"opencv xml, 4 coefficients in a row", kOpenCvXml4, CameraFileFormat::kOpenCvXml, four},
      {"opencv yaml, 14 with zeros past 8", kOpenCvYaml14, CameraFileFormat::kOpenCvYaml, fourteen},
      {"opencv yaml with a byte order mark", std::string("\xEF\xBB\xBF") + kOpenCvYaml8,
       CameraFileFormat::kOpenCvYaml, eight},
  };
  for (const Row& row : rows) {
    // Each row is written to the same name without an extension, so the format has to be
    // recognised from the content.
    const std::string path = write(dir, "camera", row.text);
    Lens lens;
    CameraFileFormat format{};
    std::string error;
    // ASSERT stops here on a refusal, as the comparisons after it would only describe an unfilled
    // Lens.
    ASSERT_TRUE(read_camera_file(path, &lens, &format, &error)) << row.name << ": " << error;
    EXPECT_EQ(format, row.format) << row.name;
    expectSameLens(lens, row.lens, row.name);
  }
}

TEST(CameraFile, RefusesWithOneLineNamingTheFileAndTheFault) {
  ScratchDir dir;
  // Rows that alter a count often change two places, so that the intended check is the one that
  // refuses. The camera matrix of 8 numbers is also declared 2 x 4, which passes the count against
  // rows x cols and fails on its size. The binary row gives its length, 10, because a string built
  // from the bare literal would end at the first NUL.
  const struct Row {
    const char* name;
    std::string text;  // empty: no file at all
    const char* what;  // expected in the message
  } rows[] = {
      {"missing file", "", "cannot be read"},
      {"no camera_matrix", replaced(kOpenCvYaml8, "camera_matrix:", "camera_matrx:"), "no node 'camera_matrix'"},
      {"no image_width (xml)", replaced(kOpenCvXml8, "<image_width>640</image_width>", ""),
       "no node 'image_width'"},
      {"no distortion_coefficients (ros)", replaced(kRosPlumbBob, "distortion_coefficients:", "distortion:"),
       "no node 'distortion_coefficients'"},
      {"no distortion_model (ros)", replaced(kRosPlumbBob, "distortion_model: plumb_bob", ""),
       "no node 'distortion_model'"},
      {"zero fx", replaced(kOpenCvXml4, "<data>350.", "<data>0."), "focal length fx (0.)"},
      {"negative fy", replaced(kRosPlumbBob, "901.5", "-901.5"), "focal length fy (-901.5)"},
      {"fx not a number", replaced(kRosPlumbBob, "900.5", ".nan"), "'.nan', not a finite number"},
      {"infinite fx", replaced(kOpenCvXml4, "<data>350.", "<data>1e999"), "'1e999', not a finite number"},
      {"unknown distortion model", replaced(kRosPlumbBob, "plumb_bob", "equidistant"),
       "distortion model 'equidistant' is not known"},
      {"plumb_bob with 8", replaced(kRosYaml8, "rational_polynomial", "plumb_bob"),
       "'plumb_bob' with 8 coefficients"},
      {"6 coefficients", replaced(replaced(kOpenCvXml4, "<cols>4</cols>", "<cols>6</cols>"), "0. 0.</data>", "0. 0. 1. 2.</data>"),
       "has 6 coefficients"},
      {"data shorter than rows x cols", replaced(kOpenCvYaml14, "cols: 14", "cols: 15"), "has 14 numbers for 1 x 15"},
      {"camera matrix of 8 numbers",
       replaced(replaced(kRosPlumbBob, ", 0, 0, 1]", ", 0, 0]"), "rows: 3\n  cols: 3", "rows: 2\n  cols: 4"),
       "camera_matrix has 8 numbers"},
      {"skewed camera matrix", replaced(kRosPlumbBob, "900.5, 0,", "900.5, 2,"), "not of the form"},
      {"image_width not a number", replaced(kRosPlumbBob, "1280", "wide"), "image_width 'wide'"},
      {"image_height zero", replaced(kOpenCvXml4, ">240<", ">0<"), "image_height '0'"},
      {"broken yaml", replaced(kRosPlumbBob, "data: [900.5", "data: [[900.5"), "is not valid YAML"},
      {"broken xml", replaced(kOpenCvXml4, "</opencv_storage>", ""), "is not well-formed XML"},
      {"other xml", "<svg></svg>", "not an OpenCV camera file"},
      {"other yaml", "name: helicopter\nsize: 3\n", "not an OpenCV or ROS camera file"},
      {"a scalar", "42\n", "not an OpenCV or ROS camera file"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "not a text file"},
  };
  for (const Row& row : rows) {
    // A file name of its own for each row, so that the missing file cannot be found as a leftover
    // of another row. The names contain blanks, which the quoted path in the message has to carry
    // unchanged.
    const std::string path = dir.file(std::string("cam ") + row.name);
    if (!row.text.empty()) write(dir, std::string("cam ") + row.name, row.text);
    Lens lens;
    // A mark that must still be there afterwards, like the format set below: a refusal writes
    // neither output, so a caller keeps the lens it had.
    lens.fx = 123;
    CameraFileFormat format = CameraFileFormat::kOpenCvXml;
    std::string error;
    EXPECT_FALSE(read_camera_file(path, &lens, &format, &error)) << row.name;
    EXPECT_EQ(error.find('\n'), std::string::npos) << row.name << ": " << error;
    // Position 0 means that the message begins with the quoted path, not merely that it contains
    // it.
    EXPECT_EQ(error.find("camera file '" + path + "'"), 0u) << row.name << ": " << error;
    EXPECT_NE(error.find(row.what), std::string::npos) << row.name << ": " << error;
    EXPECT_EQ(lens.fx, 123) << row.name;
    EXPECT_EQ(format, CameraFileFormat::kOpenCvXml) << row.name;
  }
}

// The file's rows count from the top; the viewer's from the bottom.
// Regression: --camera naming a FIFO blocked in open() for ever, waiting for
// a writer; a device or a folder is refused by what it is too.
TEST(CameraFile, FifosDevicesAndFoldersAreRefusedWithoutBlocking) {
  ScratchDir dir;
  const std::string fifo = dir.file("camera.yaml");
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test instead of failing it. Its name ends in .yaml, so only the kind of file can give it away.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct Row {
    std::string path, message;
  } rows[] = {
      {fifo, "camera file '" + fifo + "': is a FIFO, not a regular file"},
      {"/dev/null", "camera file '/dev/null': is a character device, not a regular file"},
      {dir.path(), "camera file '" + dir.path() + "': is a folder, not a camera file"},
  };
  for (const Row& row : rows) {
    Lens lens;
    CameraFileFormat format{};
    std::string error;
    EXPECT_FALSE(read_camera_file(row.path, &lens, &format, &error)) << row.path;
    // The whole message is compared, since it has to say which kind of thing the path is and not
    // just that reading failed.
    EXPECT_EQ(error, row.message);
  }
}

TEST(CameraFile, LensForFrameScalesAndFlipsRows) {
  // The third coefficient, 0.002, is p1. It is not zero so that its change of sign can be seen
  // below.
  const Lens file = makeLens(600, 602, 331.5, 227.5, {-0.3, 0, 0.002, 0, 0}, 640, 480);
  const struct Row {
    const char* name;
    int width, height;
    // Focal lengths scale with the frame. Pixel centres lie at whole numbers, so the principal
    // point scales about -0.5: at twice the size cx = 2 * (331.5 + 0.5) - 0.5 = 663.5. cy scales
    // the same way, to 455.5, and is then counted from the other edge: 959 - 455.5 = 503.5.
    double fx, fy, cx, cy;
  } rows[] = {
      {"same size", 640, 480, 600, 602, 331.5, 479 - 227.5},
      {"twice the size", 1280, 960, 1200, 1204, 663.5, 959 - 455.5},
      {"half the size", 320, 240, 300, 301, 165.5, 239 - 113.5},
  };
  for (const Row& row : rows) {
    Lens lens;
    std::string error;
    ASSERT_TRUE(lens_for_frame(file, "cam.yaml", row.width, row.height, &lens, &error)) << row.name;
    EXPECT_DOUBLE_EQ(lens.fx, row.fx) << row.name;
    EXPECT_DOUBLE_EQ(lens.fy, row.fy) << row.name;
    EXPECT_DOUBLE_EQ(lens.cx, row.cx) << row.name;
    EXPECT_DOUBLE_EQ(lens.cy, row.cy) << row.name;
    // Turning the rows over negates y. The radial terms depend on r^2 and keep their sign, while
    // p1 acts along y and changes its own, from 0.002 to -0.002. The coefficients apply to
    // coordinates divided by the focal length, so the frame size does not scale them.
    EXPECT_EQ(lens.k[kLensP1], -0.002) << row.name;
    EXPECT_EQ(lens.k[kLensK1], -0.3) << row.name;
    EXPECT_EQ(lens.width, row.width) << row.name;
  }
  Lens lens;
  // A mark again: a refused size must leave the lens as it was.
  lens.fx = 7;
  std::string error;
  // 800 / 450 is 1.78 and 640 / 480 is 1.33, so no single scale takes one frame to the other.
  EXPECT_FALSE(lens_for_frame(file, "cam.yaml", 800, 450, &lens, &error));
  EXPECT_EQ(lens.fx, 7);
  EXPECT_EQ(error,
            "camera file 'cam.yaml': is for 640 x 480 frames; the camera gives 800 x 450 frames, another "
            "aspect ratio");
}

TEST(CameraFile, WrittenOpenCvYamlReadsBackExactly) {
  ScratchDir dir;
  // Values that show lost digits: 1e-3 / 3 has no finite decimal form, and 331.49999999999994 is
  // the double just below 331.5. A double needs up to 17 significant digits to come back
  // unchanged, and expectSameLens accepts nothing less.
  const Lens lens = makeLens(700.1234567890123, 699.9, 331.49999999999994, 227.5,
                             {-0.3, 0.0123456789012345678, 1e-3 / 3, -2e-3, 0.01}, 640, 480);
  const std::string path = dir.file("lens.yaml");
  std::string error;
  ASSERT_TRUE(write_camera_file_opencv_yaml(path, lens, &error)) << error;
  Lens back;
  CameraFileFormat format{};
  ASSERT_TRUE(read_camera_file(path, &back, &format, &error)) << error;
  EXPECT_EQ(format, CameraFileFormat::kOpenCvYaml);
  expectSameLens(back, lens, "written");
  // The folders in this path do not exist, so the file cannot be created; the writer has to report
  // that and name the path.
  EXPECT_FALSE(write_camera_file_opencv_yaml(dir.file("no/such/folder.yaml"), lens, &error));
  EXPECT_NE(error.find("no/such/folder.yaml"), std::string::npos);
}

// Regression: values whose pixels cannot be finite, or that no camera has,
// were accepted (fx 1e300 or 1e-300, cx 1e300, k1 1e300: no pose ever came;
// cx -1e6 gave a wrong pose silently). A camera is checked against its own
// frame size when the file is read, each refusal naming the value.
TEST(CameraFile, ImplausibleCamerasAreRefusedNamingTheValue) {
  ScratchDir dir;
  const std::string matrix = "data: [900.5, 0, 641.25, 0, 901.5, 355.75, 0, 0, 1]";
  const std::string distortion = "data: [-0.3, 0.09, 0.001, -0.002, 0.0]";
  // Puts another list of nine numbers, row by row, in place of the camera matrix and leaves the
  // rest of the 1280 x 720 sample as it is.
  const auto withMatrix = [&](const std::string& data) { return replaced(kRosPlumbBob, matrix, "data: [" + data + "]"); };
  const auto withDistortion = [&](const std::string& data) {
    return replaced(kRosPlumbBob, distortion, "data: [" + data + "]");
  };
  // The focal limits follow from f = 640 / tan(angle / 2): 170 degrees gives 55.99 and 0.5 degrees
  // gives 146676. fy is held to the same 1280 pixels as fx, so 28 means 2 * atan(640 / 28) =
  // 174.99 degrees. The principal point may lie up to one frame outside: cx from -1280 to 2560,
  // and cy up to 1440, which makes 1441 the first whole number refused.
  const struct Row {
    const char* name;
    // Distortion must keep growing with the radius r. With k1 = -0.5, r * (1 - 0.5 r^2) peaks at r
    // = 0.816, where it is only 0.544, while the farthest corner is about 0.82 from the centre, so
    // the picture folds. With k1 = -0.4 and k2 = 0.1 the slope 1 - 1.2 r^2 + 0.5 r^4 has no real
    // root and stays positive, so that lens passes.
    std::string text;
    const char* what;  // nullptr: plausible
  } rows[] = {
      {"the webcam as calibrated", kRosPlumbBob, nullptr},
      {"wide angle, 158 degrees", withMatrix("120, 0, 640, 0, 120, 360, 0, 0, 1"), nullptr},
      {"telephoto, 1.2 degrees", withMatrix("60000, 0, 640, 0, 60000, 360, 0, 0, 1"), nullptr},
      {"principal point a frame outside", withMatrix("900, 0, -1200, 0, 900, 1400, 0, 0, 1"), nullptr},
      {"strong barrel that stays monotonic", withDistortion("-0.4, 0.1, 0, 0, 0"), nullptr},
      {"rational model cancelling out", replaced(replaced(kRosYaml8, "rational_polynomial", "rational_polynomial"),
                                                 "-0.29512317180633545, 0.11260812729597092",
                                                 "30, 0.11260812729597092"),
       nullptr},
      {"fx 1e300", withMatrix("1e300, 0, 641.25, 0, 901.5, 355.75, 0, 0, 1"),
       "the focal length fx (1e+300) is no camera's for 1280 x 720 frames"},
      {"fx 1e-300", withMatrix("1e-300, 0, 641.25, 0, 901.5, 355.75, 0, 0, 1"), "the focal length fx (1e-300)"},
      {"fy of 175 degrees", withMatrix("900.5, 0, 641.25, 0, 28, 355.75, 0, 0, 1"),
       "the focal length fy (28) is no camera's for 1280 x 720 frames: a field of view of 174.99 degrees across 1280 "
       "pixels, where a camera has 0.5 to 170 (fy from 55.9927 to 146676)"},
      {"cx 1e300", withMatrix("900.5, 0, 1e300, 0, 901.5, 355.75, 0, 0, 1"), "the principal point's cx (1e+300)"},
      {"cx -1e6", withMatrix("900.5, 0, -1e6, 0, 901.5, 355.75, 0, 0, 1"),
       "the principal point's cx (-1e+06) lies more than a frame outside the 1280 x 720 frame (cx from -1280 to 2560)"},
      {"cy below the frame", withMatrix("900.5, 0, 641.25, 0, 901.5, 1441, 0, 0, 1"), "the principal point's cy (1441)"},
      {"k1 1e300", withDistortion("1e300, 0.09, 0.001, -0.002, 0.0"),
       "the radial distortion (k1 1e+300, k2 0.09, k3 0, k4 0, k5 0, k6 0) moves the frame's farthest corner"},
      {"k1 folding inside the frame", withDistortion("-0.5, 0, 0, 0, 0"),
       "the radial distortion (k1 -0.5, k2 0, k3 0, k4 0, k5 0, k6 0) folds the picture over inside the frame"},
      {"rational model turning back", replaced(kRosYaml8, "0.0015, 0.00025", "10, 0.00025"),
       "folds the picture over inside the frame"},
      {"p1 1e300", withDistortion("-0.3, 0.09, 1e300, -0.002, 0.0"), "the tangential distortion p1 (1e+300)"},
  };
  for (const Row& row : rows) {
    const std::string path = write(dir, "camera.yaml", row.text);
    Lens lens;
    CameraFileFormat format{};
    std::string error;
    const bool read = read_camera_file(path, &lens, &format, &error);
    // The plausible rows guard the limits from the other side: a check made too strict fails here.
    if (row.what == nullptr) {
      EXPECT_TRUE(read) << row.name << ": " << error;
      continue;
    }
    EXPECT_FALSE(read) << row.name;
    EXPECT_EQ(error.find("camera file '" + path + "': "), 0u) << row.name << ": " << error;
    EXPECT_NE(error.find(row.what), std::string::npos) << row.name << ": " << error;
  }
  // --focal's own check, for frame sizes known only at the start.
  std::string what;
  // The second argument is worded into the message after "the focal length", as the 1e308 case
  // below shows.
  EXPECT_TRUE(focal_length_plausible(700, "f", 640, 480, &what));
  EXPECT_FALSE(focal_length_plausible(1e308, "given with --focal", 640, 480, &what));
  EXPECT_EQ(what.find("the focal length given with --focal (1e+308) is no camera's for 640 x 480 frames"), 0u) << what;
  // The same 80000 pixels are judged against the frame width: 2 * atan(320 / 80000) is 0.46
  // degrees at 640 and refused, 2 * atan(960 / 80000) is 1.38 degrees at 1920 and accepted.
  EXPECT_FALSE(focal_length_plausible(80000, "f", 640, 480, &what)) << "under half a degree";
  EXPECT_TRUE(focal_length_plausible(80000, "f", 1920, 1080, &what)) << what;
}

}  // namespace
