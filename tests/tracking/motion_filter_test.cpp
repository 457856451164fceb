#include "tracking/motion_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/rotation3.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrame = 1.0 / 30.0;
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

// Seeded Gaussian noise from mt19937's specified sequence (Box-Muller).
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : engine_(seed) {}
  double next(double sigma) {
    const double a = (engine_() + 0.5) / 4294967296.0;
    const double b = (engine_() + 0.5) / 4294967296.0;
    return sigma * std::sqrt(-2.0 * std::log(a)) * std::cos(2.0 * kPi * b);
  }

 private:
  std::mt19937 engine_;
};

// The rotation about z by `angle`, and the angle about z of a rotation that
// turns about z only.
void turnZ(double angle, double* R) { mat3_rotation_z(angle, R); }
double angleZ(const double* R) { return std::atan2(R[3], R[0]); }

// A track of one coordinate: the translation's x (marker units) or the turn
// about z (radians); the other parts of the pose stay fixed.
enum class Part { kTranslation, kRotation };

struct Output {
  std::vector<double> values;  // the filtered coordinate, frame by frame
};

template <typename Signal>
Output run(Part part, int frames, Signal signal, pose::MotionFilter* filter = nullptr) {
  pose::MotionFilter own;
  pose::MotionFilter& f = filter ? *filter : own;
  Output out;
  for (int k = 0; k < frames; ++k) {
    const double value = signal(k);
    double R[9], t[3] = {0, 0, 60}, Rf[9], tf[3];
    if (part == Part::kTranslation) {
      for (int i = 0; i < 9; ++i) R[i] = kIdentity[i];
      t[0] = value;
    } else {
      turnZ(value, R);
    }
    EXPECT_TRUE(pose::motion_filter_update(&f, k * kFrame, R, t, Rf, tf));
    out.values.push_back(part == Part::kTranslation ? tf[0] : angleZ(Rf));
  }
  return out;
}

// A cut: at rest for a second, then a jump held for a second. No output goes
// past the jump; after the second frame of it at most 1 % is left.
TEST(MotionFilter, FollowsACutWithoutOvershootWithinTwoFrames) {
  struct Case {
    const char* name;
    Part part;
    double from, to;
    double leftAfterOne, leftAfterTwo;  // fractions of the jump, upper bounds
  };
  const Case cases[] = {
      {"5 units across", Part::kTranslation, 0.0, 5.0, 0.04, 0.003},
      {"-8 units across", Part::kTranslation, 2.0, -6.0, 0.03, 0.002},
      {"10 degrees", Part::kRotation, 0.0, radians(10), 0.02, 0.001},
      {"-25 degrees", Part::kRotation, radians(5), radians(-20), 0.01, 0.001},
  };
  for (const Case& c : cases) {
    const Output out = run(c.part, 60, [&](int k) { return k < 30 ? c.from : c.to; });
    const double jump = c.to - c.from;
    for (int k = 0; k < 30; ++k) EXPECT_NEAR(out.values[k], c.from, 1e-12) << c.name << " frame " << k;
    for (int k = 30; k < 60; ++k) {
      // Between the last output and the target, never beyond it.
      EXPECT_LE((out.values[k] - c.to) / jump, 1e-12) << c.name << " frame " << k;
      EXPECT_GE((out.values[k] - c.from) / jump, 0.0) << c.name << " frame " << k;
      if (k > 30) {
        EXPECT_GE((out.values[k] - out.values[k - 1]) / jump, -1e-12) << c.name << " frame " << k;
      }
    }
    EXPECT_LT(std::fabs(c.to - out.values[30]) / std::fabs(jump), c.leftAfterOne) << c.name;
    EXPECT_LT(std::fabs(c.to - out.values[31]) / std::fabs(jump), c.leftAfterTwo) << c.name;
    EXPECT_LT(std::fabs(c.to - out.values[59]) / std::fabs(jump), 1e-6) << c.name;
  }
}

// Steady motion: behind by a small lag, never ahead; when the motion stops
// the output comes to rest at the stop without passing it (a
// constant-velocity predictor would run on).
TEST(MotionFilter, FollowsARampWithSmallLagAndStopsWithoutOvershoot) {
  struct Case {
    const char* name;
    Part part;
    double speed;   // units or radians per second
    double maxLag;  // same units
  };
  const Case cases[] = {
      {"10 units/s", Part::kTranslation, 10.0, 0.06},
      {"-30 units/s", Part::kTranslation, -30.0, 0.05},
      {"30 degrees/s", Part::kRotation, radians(30), radians(0.1)},
      {"-90 degrees/s", Part::kRotation, radians(-90), radians(0.1)},
  };
  for (const Case& c : cases) {
    // 40 frames of motion from 0, then still.
    auto signal = [&](int k) { return c.speed * kFrame * (k < 40 ? k : 40); };
    const Output out = run(c.part, 70, signal);
    const double direction = c.speed > 0 ? 1.0 : -1.0;
    for (int k = 10; k < 40; ++k) {
      const double lag = direction * (signal(k) - out.values[k]);
      EXPECT_GE(lag, -1e-12) << c.name << " frame " << k;
      EXPECT_LE(lag, c.maxLag) << c.name << " frame " << k;
    }
    for (int k = 40; k < 70; ++k) {
      EXPECT_LE(direction * (out.values[k] - signal(40)), 1e-12) << c.name << " frame " << k;
    }
    EXPECT_NEAR(out.values[69], signal(40), 1e-3 * std::fabs(c.maxLag)) << c.name;
  }
}

// A 0.5 degree, 5 Hz wobble sampled at 30 fps: followed to well under its own
// RMS (0.35 degrees), once the filter has seen a few periods.
TEST(MotionFilter, TracksAFastSmallWobble) {
  const double amplitude = radians(0.5);
  auto signal = [&](int k) { return amplitude * std::sin(2.0 * kPi * 5.0 * k * kFrame + 0.3); };
  const Output out = run(Part::kRotation, 150, signal);
  double sum = 0;
  int n = 0;
  for (int k = 30; k < 150; ++k, ++n) sum += std::pow(out.values[k] - signal(k), 2);
  const double rms = std::sqrt(sum / n);
  EXPECT_LT(degrees(rms), 0.12);
  // A still filter (the output held at the mean) would be off by the
  // wobble's RMS; a plain 1 Hz low-pass by almost as much.
  EXPECT_LT(rms, 0.35 * amplitude / std::sqrt(2.0));
}

// The translation's parameters these bounds were set for: the default's
// speed filter of 2 Hz and beta of 4 s/cm, before the tremor scenario moved
// them to 4 Hz and 10 s/cm (motion_filter.h).
constexpr pose::OneEuroParameters kSlowTranslation = {1.0, 4.0, 2.0};

// White jitter at rest, of the size the corners' 0.03 px give: its standard
// deviation is more than halved, and the mean is kept.
TEST(MotionFilter, ReducesJitterAtRest) {
  struct Case {
    const char* name;
    bool rotation;
    double sigma;  // per axis: units, or radians
    double maxRatio;
  };
  const Case cases[] = {
      {"translation 0.005 units", false, 0.005, 0.45},
      {"translation 0.013 units", false, 0.013, 0.5},
      {"rotation 2e-4 rad", true, 2e-4, 0.5},
      {"rotation 4e-4 rad", true, 4e-4, 0.58},
  };
  for (const Case& c : cases) {
    Noise noise(31);
    pose::MotionFilter f;
    f.parameters.translation = kSlowTranslation;
    const double t0[3] = {1, -2, 60};
    double in2 = 0, out2 = 0, mean[3] = {0, 0, 0};
    const int frames = 900, skip = 60;
    for (int k = 0; k < frames; ++k) {
      double R[9], t[3] = {t0[0], t0[1], t0[2]}, Rf[9], tf[3];
      double e[3] = {noise.next(c.sigma), noise.next(c.sigma), noise.next(c.sigma)};
      if (c.rotation) {
        double Rx[9], Ry[9], Rz[9];
        mat3_rotation_x(e[0], Rx);
        mat3_rotation_y(e[1], Ry);
        mat3_rotation_z(e[2], Rz);
        mat3_multiply(Rx, Ry, R);
        mat3_multiply(R, Rz, R);
      } else {
        for (int i = 0; i < 9; ++i) R[i] = kIdentity[i];
        for (int i = 0; i < 3; ++i) t[i] += e[i];
      }
      ASSERT_TRUE(pose::motion_filter_update(&f, k * kFrame, R, t, Rf, tf));
      if (k < skip) continue;
      if (c.rotation) {
        in2 += std::pow(mat3_rotation_angle(R), 2);
        out2 += std::pow(mat3_rotation_angle(Rf), 2);
      } else {
        for (int i = 0; i < 3; ++i) {
          in2 += std::pow(t[i] - t0[i], 2);
          out2 += std::pow(tf[i] - t0[i], 2);
          mean[i] += (tf[i] - t0[i]) / (frames - skip);
        }
      }
    }
    EXPECT_LT(std::sqrt(out2 / in2), c.maxRatio) << c.name;
    EXPECT_GT(std::sqrt(out2 / in2), 0.2) << c.name;  // a filter, not a freeze
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(mean[i]), 0.1 * c.sigma) << c.name;
  }
}

TEST(MotionFilter, FirstSampleAndTheFirstAfterAResetPassUnfiltered) {
  pose::MotionFilter f;
  f.parameters.translation.minCutoff = 0.25;
  double R[9], Rf[9], tf[3];
  turnZ(radians(40), R);
  const double t[3] = {3, 4, 50};
  ASSERT_TRUE(pose::motion_filter_update(&f, 10.0, R, t, Rf, tf));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(Rf[i], R[i], 1e-15);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tf[i], t[i]);
  const double moved[3] = {4, 4, 50};
  ASSERT_TRUE(pose::motion_filter_update(&f, 10.0 + kFrame, R, moved, Rf, tf));
  EXPECT_GT(tf[0], 3.0);
  EXPECT_LT(tf[0], 4.0);

  pose::motion_filter_reset(&f);
  EXPECT_FALSE(f.started);
  EXPECT_EQ(f.parameters.translation.minCutoff, 0.25);
  double R2[9];
  turnZ(radians(-100), R2);
  const double far[3] = {-30, 10, 200};
  ASSERT_TRUE(pose::motion_filter_update(&f, 11.0, R2, far, Rf, tf));
  EXPECT_NEAR(angleZ(Rf), radians(-100), 1e-14);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tf[i], far[i]);
}

// The default translation filter follows a tremor's shift at once and still
// takes a third off the corners' jitter at rest.
TEST(MotionFilter, DefaultTranslationStillSmoothsJitterAtRest) {
  for (const double sigma : {0.005, 0.013}) {
    Noise noise(31);
    pose::MotionFilter f;
    const double t0[3] = {1, -2, 60};
    double in2 = 0, out2 = 0, Rf[9], tf[3];
    for (int k = 0; k < 600; ++k) {
      double t[3];
      for (int i = 0; i < 3; ++i) t[i] = t0[i] + noise.next(sigma);
      ASSERT_TRUE(pose::motion_filter_update(&f, k * kFrame, kIdentity, t, Rf, tf));
      if (k < 30) continue;
      for (int i = 0; i < 3; ++i) {
        in2 += std::pow(t[i] - t0[i], 2);
        out2 += std::pow(tf[i] - t0[i], 2);
      }
    }
    EXPECT_LT(std::sqrt(out2 / in2), 0.67) << sigma;
  }
}

// A stamp not after the previous one counts as one step of the previous
// length; a long gap lets the measurement through almost whole.
TEST(MotionFilter, TimeStamps) {
  auto second = [](double t1, double t2) {
    pose::MotionFilter f;
    f.parameters.translation = kSlowTranslation;
    double Rf[9], tf[3];
    const double a[3] = {0, 0, 60}, b[3] = {0.3, 0, 60}, c[3] = {0.6, 0, 60};
    pose::motion_filter_update(&f, 0.0, kIdentity, a, Rf, tf);
    pose::motion_filter_update(&f, t1, kIdentity, b, Rf, tf);
    pose::motion_filter_update(&f, t2, kIdentity, c, Rf, tf);
    return tf[0];
  };
  const double regular = second(kFrame, 2 * kFrame);
  EXPECT_EQ(second(kFrame, kFrame), regular);
  EXPECT_EQ(second(kFrame, 0.0), regular);
  EXPECT_EQ(second(kFrame, std::nan("")), regular);
  EXPECT_GT(second(kFrame, kFrame + 5.0), 0.6 - 0.01);
  EXPECT_LT(second(kFrame, 2 * kFrame), 0.6 - 0.05);
}

TEST(MotionFilter, RefusesANonFiniteSampleAndKeepsItsState) {
  pose::MotionFilter f;
  double Rf[9], tf[3];
  const double t[3] = {1, 2, 60};
  ASSERT_TRUE(pose::motion_filter_update(&f, 0.0, kIdentity, t, Rf, tf));
  const pose::MotionFilter before = f;
  double badR[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  badR[4] = std::numeric_limits<double>::quiet_NaN();
  const double badT[3] = {1, std::numeric_limits<double>::infinity(), 60};
  Rf[0] = tf[0] = -7;
  EXPECT_FALSE(pose::motion_filter_update(&f, kFrame, badR, t, Rf, tf));
  EXPECT_FALSE(pose::motion_filter_update(&f, kFrame, kIdentity, badT, Rf, tf));
  EXPECT_EQ(Rf[0], -7);
  EXPECT_EQ(tf[0], -7);
  EXPECT_EQ(f.time, before.time);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.translation[i], before.translation[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.rotation[i], before.rotation[i]);
}

// Large turns go the short way round: from 170 degrees to -170 degrees is a
// 20 degree turn through 180, not 340 degrees back through 0; and the
// outputs are rotations.
TEST(MotionFilter, TurnsTheShortWayAndStaysARotation) {
  const Output out = run(Part::kRotation, 40, [](int k) { return k < 20 ? radians(170) : radians(-170); });
  for (int k = 20; k < 40; ++k) {
    const double a = out.values[k] < 0 ? out.values[k] + 2 * kPi : out.values[k];
    EXPECT_GE(a, radians(170) - 1e-12) << k;
    EXPECT_LE(a, radians(190) + 1e-12) << k;
  }
  pose::MotionFilter f;
  double Rf[9], tf[3];
  const double t[3] = {0, 0, 60};
  for (int k = 0; k < 50; ++k) {
    double R[9], Rx[9];
    mat3_rotation_z(0.3 * k, R);
    mat3_rotation_x(0.2 * k, Rx);
    mat3_multiply(R, Rx, R);
    ASSERT_TRUE(pose::motion_filter_update(&f, k * kFrame, R, t, Rf, tf));
    double RtR[9];
    mat3_transpose_multiply(Rf, Rf, RtR);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(RtR[i], kIdentity[i], 1e-12) << k;
  }
}

}  // namespace
