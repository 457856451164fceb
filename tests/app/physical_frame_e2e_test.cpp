// The whole chain held to physics: a picture of the printed sheet made here by
// an independent pinhole camera (the usual axes: x right, y down, z forward,
// rows from the top, pixel centres at whole numbers), run through the viewer
// headless, against the sheet's pose the track log gives and the overlay the
// viewer draws (the marker frame's axes through the logged camera).
//
// The scene: the A4 sheet on a grey table, the marker printed on it, an
// upright camera in front of the sheet's bottom edge, above the table, and a
// pole 12 units tall standing on the hole's centre (not drawn: only where its
// top appears is compared).
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "app/draw/marker_frame.h"
#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 640, kH = 480;
constexpr double kF = 700;

struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return (1 / std::sqrt(dot(a, a))) * a; }

// A pinhole camera in the sheet's frame: x_cam = R (X - C).
struct Pinhole {
  Vec row[3];  // the camera's x, y, z axes in sheet coordinates
  Vec centre;
  double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0;

  // Standing at `distance` from the marker's centre, `tilt` degrees from the
  // sheet's normal, turned `yaw` degrees about it from the bottom edge,
  // looking at the centre, the table's up toward the picture's top.
  static Pinhole upright(double distance, double tilt, double yaw) {
    const double t = tilt * kPi / 180, y = yaw * kPi / 180;
    Pinhole p;
    p.centre = {distance * std::sin(t) * std::sin(y), -distance * std::sin(t) * std::cos(y), distance * std::cos(t)};
    const Vec z = unit(Vec{0, 0, 0} - p.centre);
    const Vec up{0, 0, 1};
    const Vec down = unit(Vec{0, 0, 0} - (up - dot(up, z) * z));
    p.row[0] = cross(down, z);
    p.row[1] = down;
    p.row[2] = z;
    return p;
  }
  Vec toCamera(Vec X) const {
    const Vec d = X - centre;
    return {dot(row[0], d), dot(row[1], d), dot(row[2], d)};
  }
  // Pixel (column, row from the top).
  void project(Vec X, double* col, double* rowTop) const {
    const Vec c = toCamera(X);
    *col = kF * c.x / c.z + cx;
    *rowTop = kF * c.y / c.z + cy;
  }
};

// Grey level of the sheet, the marker or the table at sheet point (X, Y).
double surface(double X, double Y) {
  const bool inMarker = std::fabs(X) <= 12.5 && std::fabs(Y) <= 7.5;
  const bool inHole = std::fabs(X + 5.5) <= 4.0 && std::fabs(Y) <= 4.5;
  if (inMarker && !inHole) return 25;
  if (std::fabs(X) <= 29.7 / 2 && std::fabs(Y) <= 21.0 / 2) return 225;
  return 110;
}

// The picture, rows from the top, 8 x 8 samples per pixel.
std::vector<unsigned char> render(const Pinhole& cam) {
  std::vector<unsigned char> rgb(static_cast<size_t>(kW) * kH * 3);
  constexpr int kS = 8;
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      double sum = 0;
      for (int i = 0; i < kS; ++i) {
        for (int j = 0; j < kS; ++j) {
          const double u = c - 0.5 + (j + 0.5) / kS, v = r - 0.5 + (i + 0.5) / kS;
          const Vec dCam{(u - cam.cx) / kF, (v - cam.cy) / kF, 1};
          const Vec d{cam.row[0].x * dCam.x + cam.row[1].x * dCam.y + cam.row[2].x * dCam.z,
                      cam.row[0].y * dCam.x + cam.row[1].y * dCam.y + cam.row[2].y * dCam.z,
                      cam.row[0].z * dCam.x + cam.row[1].z * dCam.y + cam.row[2].z * dCam.z};
          const double s = -cam.centre.z / d.z;
          sum += s > 0 ? surface(cam.centre.x + s * d.x, cam.centre.y + s * d.y) : 110;
        }
      }
      const auto g = static_cast<unsigned char>(std::lround(sum / (kS * kS)));
      for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(r) * kW + c) * 3 + k] = g;
    }
  }
  return rgb;
}

// The named columns of the log's last line.
struct LogLine {
  std::vector<std::string> names, values;
  double operator[](const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return values.at(i).empty() ? NAN : std::stod(values[i]);
    }
    ADD_FAILURE() << "no column " << name;
    return NAN;
  }
};

LogLine lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string header, line, last;
  std::getline(in, header);
  while (std::getline(in, line)) last = line;
  return {viewer_test::csvFields(header), viewer_test::csvFields(last)};
}

// Angle between two rotations, degrees.
double rotationAngle(const double* a, const double* b) {
  double trace = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) trace += a[3 * i + k] * b[3 * i + k];
  return std::acos(std::max(-1.0, std::min(1.0, (trace - 1) / 2))) * 180 / kPi;
}

// Where the viewer's drawing puts model point m, as the modelview and
// projection built from the logged camera do: the camera point R (X, Y, -Z)
// + T, pixel (f x / w + W/2, f y / w + H/2) in memory order; returned with
// rows from the top (row r of memory order is row H - 1 - r).
void drawnPixel(const LogLine& log, const double* m, double* col, double* rowTop) {
  double R[9], T[3];
  for (int i = 0; i < 9; ++i) R[i] = log["r" + std::to_string(i)];
  for (int i = 0; i < 3; ++i) T[i] = log["t" + std::to_string(i)];
  const double f = log["f"];
  const double p[3] = {m[0], m[1], -m[2]};
  double cam[3];
  for (int i = 0; i < 3; ++i) cam[i] = R[3 * i] * p[0] + R[3 * i + 1] * p[1] + R[3 * i + 2] * p[2] + T[i];
  *col = f * cam[0] / cam[2] + kW / 2.0;
  *rowTop = kH - 1 - (f * cam[1] / cam[2] + kH / 2.0);
}

struct Pose {
  const char* name;
  double distance, tilt, yaw;
};

TEST(PhysicalFrame, SheetPoseAndOverlayOfAnIndependentPinholePicture) {
  const test_support::ScratchDir scratch("arviewer-physical");
  ASSERT_FALSE(scratch.path().empty());
  const Pose poses[] = {{"in front, 50 degrees", 70, 50, 0}, {"turned 25 degrees, tilted 40", 80, 40, 25}};
  for (const Pose& pose : poses) {
    SCOPED_TRACE(pose.name);
    const Pinhole cam = Pinhole::upright(pose.distance, pose.tilt, pose.yaw);
    const std::string png = scratch.path() + "/sheet.png", log = scratch.path() + "/track.csv";
    const std::vector<unsigned char> rgb = render(cam);
    ASSERT_NE(stbi_write_png(png.c_str(), kW, kH, 3, rgb.data(), kW * 3), 0);
    const viewer_test::ViewerRun run = viewer_test::runBinary(
        ARVIEWER_PATH, "--headless --source images:'" + png + "' --frames 6 --subpixel --focal 700 --overwrite --track-log '" + log + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const LogLine line = lastLine(log);

    // The logged sheet pose against the camera's own, x_cam = R X + t.
    double R[9], t[3];
    for (int i = 0; i < 3; ++i) {
      const Vec& a = cam.row[i];
      R[3 * i] = a.x;
      R[3 * i + 1] = a.y;
      R[3 * i + 2] = a.z;
      t[i] = -dot(a, cam.centre);
    }
    double logged[9];
    for (int i = 0; i < 9; ++i) logged[i] = line["sheet_r" + std::to_string(i)];
    EXPECT_LT(rotationAngle(logged, R), 0.5);
    const double tn = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    double err = 0;
    for (int i = 0; i < 3; ++i) err += std::pow(line["sheet_t" + std::to_string(i)] - t[i], 2);
    EXPECT_LT(std::sqrt(err) / tn, 0.01);
    EXPECT_NEAR(line["cam_x"], cam.centre.x, 0.01 * pose.distance);
    EXPECT_NEAR(line["cam_y"], cam.centre.y, 0.01 * pose.distance);
    EXPECT_NEAR(line["cam_z"], cam.centre.z, 0.01 * pose.distance);

    // The overlay: the marker frame's axes start at the marker's centre and
    // point where the sheet's X (along the long side away from the hole) and
    // Z (the pole, out of the printed face) appear in the picture.
    double segments[viewer::kMarkerFrameSegments * 6];
    viewer::markerFrameSegments(segments);
    const auto axisCheck = [&](int axis, Vec tip, const char* name) {
      const double* seg = segments + 6 * (8 + axis);
      double c0, r0, c1, r1, e0, f0, e1, f1;
      drawnPixel(line, seg, &c0, &r0);
      drawnPixel(line, seg + 3, &c1, &r1);
      cam.project({0, 0, 0}, &e0, &f0);
      cam.project(tip, &e1, &f1);
      EXPECT_NEAR(c0, e0, 1.0) << name;
      EXPECT_NEAR(r0, f0, 1.0) << name;
      const double drawn = std::atan2(r1 - r0, c1 - c0), truth = std::atan2(f1 - f0, e1 - e0);
      double diff = std::fabs(drawn - truth) * 180 / kPi;
      if (diff > 180) diff = 360 - diff;
      EXPECT_LT(diff, 5.0) << name;
    };
    axisCheck(0, {viewer::kMarkerAxisLength, 0, 0}, "X");
    axisCheck(1, {0, viewer::kMarkerAxisLength, 0}, "Y");
    axisCheck(2, {0, 0, viewer::kMarkerAxisLength}, "Z");

    // The pole's top, drawn through the logged camera at the sheet point
    // (-5.5, 0, 12), i.e. model (-5.5, 0, -12), lands where the picture has it.
    const double top[3] = {-5.5, 0, -12};
    double col, row, tc, tr;
    drawnPixel(line, top, &col, &row);
    cam.project({-5.5, 0, 12}, &tc, &tr);
    EXPECT_NEAR(col, tc, 1.5);
    EXPECT_NEAR(row, tr, 1.5);
  }
}

}  // namespace
