/*
 * Writes lens calibrations to files in a scratch folder and reads them back through the camera
 * file reader, which must give the same lens once it is converted for the frame. The file counts
 * rows from the top and the viewer from the bottom, so the round trip covers the flip in both
 * directions. Counting the folder's entries shows whether writing left anything besides the
 * finished file, or anything at all after a failure.
 */
#include "tracking/calibration_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/scratch_dir.h"
#include "tracking/camera_file.h"

namespace {

using test_support::ScratchDir;

// Takes at most 5 coefficients, the size of the table below; the others keep Lens's defaults. fx
// has 16 digits, so a file written with fewer would fail the exact comparison.
Lens calibrated(int coefficients) {
  Lens lens;
  lens.fx = 701.2345678901234;
  lens.fy = 703.25;
  lens.cx = 331.5;
  lens.cy = 231.125;
  const double k[5] = {-0.3, 0.12, 0.001, -0.0007, 0.0123};
  for (int i = 0; i < coefficients; ++i) lens.k[i] = k[i];
  lens.coefficients = coefficients;
  lens.width = 640;
  lens.height = 480;
  return lens;
}

// Names starting with a dot, "." and ".." among them, are not counted. A folder that cannot be
// opened counts as 0.
int entries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

struct FormatCase {
  const char* name;
  const char* file;
  CameraFileFormat format;
  int coefficients;
};

class CalibrationFileRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CalibrationFileRoundTrip, ReadsBackToTheSameLensInTheViewersCoordinates) {
  const FormatCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.path() + "/" + c.file;
  const Lens lens = calibrated(c.coefficients);
  std::string error;
  ASSERT_TRUE(write_calibration_file(path, lens, 0.2345, 24, &error)) << error;
  Lens file, back;
  CameraFileFormat format;
  ASSERT_TRUE(read_camera_file(path, &file, &format, &error)) << error;
  EXPECT_EQ(format, c.format);
  ASSERT_TRUE(lens_for_frame(file, path, 640, 480, &back, &error)) << error;
  EXPECT_EQ(back.fx, lens.fx);
  EXPECT_EQ(back.fy, lens.fy);
  EXPECT_EQ(back.cx, lens.cx);
  // Flipped twice: 479 - 231.125 = 247.875 in the file, and 479 - 247.875 = 231.125 again. These
  // values are exact in binary, so no tolerance is needed.
  EXPECT_EQ(back.cy, lens.cy);
  // All 8 are compared, so coefficients that were not set must come back unchanged too.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.k[i], lens.k[i]) << i;
  EXPECT_EQ(back.coefficients, c.coefficients);
  // In the file, row 0 is the top: cy = H - 1 - cy, p1 negated.
  EXPECT_EQ(file.cy, 479 - lens.cy);
  EXPECT_EQ(file.k[kLensP1], -lens.k[kLensP1]);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("avg_reprojection_error"), std::string::npos);
  EXPECT_NE(text.str().find("nr_of_frames"), std::string::npos);
  EXPECT_EQ(entries(dir.path()), 1) << "no temporary file left beside it";
}

// The row names become part of the test names, where only letters, digits and underscores may
// stand. camera.YML checks that the extension's case does not matter.
INSTANTIATE_TEST_SUITE_P(Formats, CalibrationFileRoundTrip,
                         ::testing::Values(FormatCase{"yaml", "camera.yaml", CameraFileFormat::kOpenCvYaml, 4},
                                           FormatCase{"yml_k3", "camera.YML", CameraFileFormat::kOpenCvYaml, 5},
                                           FormatCase{"xml_k3", "camera.xml", CameraFileFormat::kOpenCvXml, 5}),
                         [](const ::testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

TEST(CalibrationFile, ReplacesAnOldFileWhole) {
  ScratchDir dir;
  const std::string path = dir.path() + "/camera.yaml";
  { std::ofstream(path) << "old contents that are much longer than nothing at all\n"; }
  std::string error;
  ASSERT_TRUE(write_calibration_file(path, calibrated(4), 0.5, 10, &error)) << error;
  Lens file;
  CameraFileFormat format;
  // Parsing succeeds only if none of the old text is left to disturb it.
  EXPECT_TRUE(read_camera_file(path, &file, &format, &error)) << error;
  EXPECT_EQ(entries(dir.path()), 1);
}

TEST(CalibrationFile, FailuresNameThePathAndLeaveNothing) {
  ScratchDir dir;
  std::string error;
  const std::string missing = dir.path() + "/no/such/folder/camera.yaml";
  EXPECT_FALSE(write_calibration_file(missing, calibrated(4), 0.5, 10, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(write_calibration_file(dir.path() + "/camera.txt", calibrated(4), 0.5, 10, &error));
  EXPECT_NE(error.find("camera.txt"), std::string::npos) << error;
  EXPECT_EQ(entries(dir.path()), 0);
  CalibrationFileFormat format;
  // A name that is only an extension is refused, with or without a folder before it.
  EXPECT_FALSE(calibration_file_format(".yaml", &format));
  EXPECT_FALSE(calibration_file_format("dir/.xml", &format));
  EXPECT_TRUE(calibration_file_format("a.XML", &format));
}

}  // namespace
