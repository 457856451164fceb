// Broken variants of sound fixtures: every one is refused with an empty model
// or read into a consistent one, and the sanitizers see nothing.
#include <gtest/gtest.h>

#include <random>

#include "import3ds/load3ds.h"
#include "tests/import3ds/model_checks.h"
#include "tests/import3ds/writer3ds.h"

using namespace w3ds;

namespace {

std::vector<Fixture> soundFixtures() {
  std::vector<Fixture> out;
  for (Fixture& f : fixtures())
    if (f.name == "cube_smooth.3ds" || f.name == "scene.3ds" || f.name == "editor_starts_with_material.3ds")
      out.push_back(std::move(f));
  return out;
}

void putU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void putU16(Bytes& b, size_t at, uint16_t v) {
  for (int i = 0; i < 2 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t getU32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void loadAndCheck(const Bytes& b, const std::string& what) {
  SCOPED_TRACE(what);
  Model3ds m;
  Load3dsReason r;
  testing::internal::CaptureStderr();  // a corrupted version may warn
  const bool ok = load3dsFromMemory(b.data(), b.size(), "t.3ds", m, &r);
  testing::internal::GetCapturedStderr();
  if (ok) {
    expectConsistent(m);
  } else {
    expectEmpty(m);
    EXPECT_NE(r.text[0], '\0');
  }
}

TEST(Load3dsRobust, TruncationAtEveryByteIsRefused) {
  for (const Fixture& f : soundFixtures()) {
    for (size_t n = 0; n < f.bytes.size(); ++n) {
      Model3ds m;
      Load3dsReason r;
      ASSERT_FALSE(load3dsFromMemory(f.bytes.data(), n, f.name.c_str(), m, &r)) << f.name << " cut at " << n;
      expectEmpty(m);
    }
  }
}

// The main chunk made to end where the cut is, so the inner chunks' checks see
// every cut.
TEST(Load3dsRobust, TruncationInsideChunksReadsOrRefuses) {
  for (const Fixture& f : soundFixtures()) {
    for (size_t n = 6; n <= f.bytes.size(); ++n) {
      Bytes b(f.bytes.begin(), f.bytes.begin() + n);
      putU32(b, 2, uint32_t(n));
      loadAndCheck(b, f.name + " cut at " + std::to_string(n));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Load3dsRobust, CorruptedLengthsAndCounts) {
  std::mt19937 rng(20261215);
  const std::vector<Fixture> sound = soundFixtures();
  for (int iteration = 0; iteration < 4000; ++iteration) {
    const Fixture& f = sound[iteration % sound.size()];
    Bytes b = f.bytes;
    const int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t h = f.headers[rng() % f.headers.size()];
      const uint32_t len = getU32(b, h + 2);
      switch (rng() % 4) {
        case 0: {  // a length just off, or wild
          const uint32_t lengths[] = {0, 5, 6, len - 1, len + 1, len + 6, 0x7FFFFFFF, 0xFFFFFFFF, uint32_t(rng())};
          putU32(b, h + 2, lengths[rng() % 9]);
          break;
        }
        case 1: {  // the count that follows many headers
          const uint16_t counts[] = {0, 1, 2, 0xFFFF, 0x8000, uint16_t(rng())};
          putU16(b, h + 6, counts[rng() % 6]);
          break;
        }
        case 2:  // a 32-bit count or mask after the header (keys, versions)
          putU32(b, h + 6 + 4 * (rng() % 4), rng() % 2 ? 0xFFFFFFFF : uint32_t(rng() % 64));
          break;
        default:  // any byte
          b[rng() % b.size()] = uint8_t(rng());
          break;
      }
    }
    loadAndCheck(b, f.name + " iteration " + std::to_string(iteration));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
