// The pose stream's message: the rotation's quaternion and the JSON line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/output/pose_stream.h"

namespace viewer {
namespace {

// The row-major rotation of the unit quaternion (w, x, y, z).
void quaternionMatrix(const double* q, double* r) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                       2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                       2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  for (int i = 0; i < 9; ++i) r[i] = m[i];
}

// Rodrigues: the rotation by `angle` about the unit axis (ax, ay, az).
void axisAngle(double ax, double ay, double az, double angle, double* r) {
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  const double m[9] = {c + ax * ax * k,      ax * ay * k - az * s, ax * az * k + ay * s,
                       ay * ax * k + az * s, c + ay * ay * k,      ay * az * k - ax * s,
                       az * ax * k - ay * s, az * ay * k + ax * s, c + az * az * k};
  for (int i = 0; i < 9; ++i) r[i] = m[i];
}

TEST(PoseStream, QuaternionOfEachBranchGivesBackItsRotation) {
  const double h = std::sqrt(0.5);
  const double third = 1 / std::sqrt(3.0);
  struct Row {
    const char* name;
    double axis[3];
    double angle;  // radians
    double q[4];   // expected, w >= 0
  };
  // Angles near pi make each diagonal entry in turn the largest one.
  const Row rows[] = {
      {"identity", {1, 0, 0}, 0, {1, 0, 0, 0}},
      {"quarter turn about z", {0, 0, 1}, M_PI / 2, {h, 0, 0, h}},
      {"half turn about x", {1, 0, 0}, M_PI, {0, 1, 0, 0}},
      {"half turn about y", {0, 1, 0}, M_PI, {0, 0, 1, 0}},
      {"half turn about z", {0, 0, 1}, M_PI, {0, 0, 0, 1}},
      {"half turn about x+y", {h, h, 0}, M_PI, {0, h, h, 0}},
      {"a turn past half about -z", {0, 0, -1}, 1.5 * M_PI, {-std::cos(0.75 * M_PI), 0, 0, std::sin(0.75 * M_PI)}},
      {"two thirds about the diagonal", {third, third, third}, 2 * M_PI / 3, {0.5, 0.5, 0.5, 0.5}},
  };
  for (const Row& row : rows) {
    double r[9], q[4], back[9];
    axisAngle(row.axis[0], row.axis[1], row.axis[2], row.angle, r);
    rotationQuaternion(r, q);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], row.q[i], 1e-12) << row.name << " q[" << i << "]";
    EXPECT_GE(q[0], 0) << row.name;
    quaternionMatrix(q, back);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], r[i], 1e-12) << row.name << " r" << i;
  }
}

TEST(PoseStream, QuaternionOfANearlyOrthonormalRotationIsUnit) {
  // The smoothed pose is orthonormal to single precision only.
  double r[9];
  axisAngle(0.6, 0.0, 0.8, 2.0, r);
  for (double& v : r) v *= 1 + 3e-7;
  double q[4];
  rotationQuaternion(r, q);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-14);
}

TEST(PoseStream, MessageWithAndWithoutAPose) {
  PoseMessage m;
  m.frame = 7;
  m.found = false;
  EXPECT_EQ(poseMessageJson(m),
            "{\"frame\":7,\"found\":false,\"settled\":false,\"units\":\"marker\",\"pose\":null,\"intrinsics\":null}\n");

  m.frame = 12;
  m.found = true;
  m.settled = true;
  m.millimetres = true;
  m.hasPose = true;
  // Half a turn about x: the sheet faces the camera.
  const double r[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) m.rotation[i] = r[i];
  m.translation[0] = 1.5;
  m.translation[1] = -2.25;
  m.translation[2] = 800;
  m.cameraCentre[0] = -1.5;
  m.cameraCentre[1] = -2.25;
  m.cameraCentre[2] = 800;
  m.fx = 700;
  m.fy = 703.5;
  m.cx = 320;
  m.cy = 239;
  m.width = 640;
  m.height = 480;
  EXPECT_EQ(poseMessageJson(m),
            "{\"frame\":12,\"found\":true,\"settled\":true,\"units\":\"mm\","
            "\"pose\":{\"q\":[0,1,0,0],\"R\":[1,0,0,0,-1,0,0,0,-1],\"t\":[1.5,-2.25,800],\"camera\":[-1.5,-2.25,800]},"
            "\"intrinsics\":{\"fx\":700,\"fy\":703.5,\"cx\":320,\"cy\":239,\"width\":640,\"height\":480}}\n");

  // JSON has no NaN: a number that is not finite is written as null.
  m.translation[2] = std::nan("");
  const std::string line = poseMessageJson(m);
  EXPECT_NE(line.find("\"t\":[1.5,-2.25,null]"), std::string::npos) << line;
}

}  // namespace
}  // namespace viewer
