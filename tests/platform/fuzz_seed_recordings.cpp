// Seeds for the replay fuzz target (fuzz_replay.cpp): fuzz-seed-recordings DIR
// writes short recordings of small frames made by the recorder (UT Video in
// Matroska), one in FFV1 when this FFmpeg can write it, and damaged copies of
// each: cut off at a few places and with single bits flipped in the header,
// the first frame and the end.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/recorder.h"
#include "tests/platform/ffv1_recording.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<Bytes> frames(int n, int w, int h) {
  std::vector<Bytes> out;
  for (int k = 0; k < n; ++k) {
    Bytes f(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &f[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = static_cast<unsigned char>(x * 7 + k * 11);
        p[1] = static_cast<unsigned char>(y * 5 + k);
        p[2] = static_cast<unsigned char>((x ^ y) * 3);
      }
    out.push_back(std::move(f));
  }
  return out;
}

bool record(const std::string& path, const std::vector<Bytes>& fs, int w, int h, double rate) {
  std::string error;
  auto recorder = capture::FrameRecorder::open(path, &error, capture::FrameRecorder::Existing::kReplace);
  bool ok = recorder != nullptr;
  for (const Bytes& f : fs) ok = ok && recorder->write(f.data(), w, h, rate, &error);
  ok = ok && recorder->close(&error);
  if (!ok) std::fprintf(stderr, "fuzz-seed-recordings: %s: %s\n", path.c_str(), error.c_str());
  return ok;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The recording at dir/name.mkv, and its damaged copies beside it.
bool damage(const std::string& dir, const std::string& name) {
  const Bytes whole = readFile(dir + "/" + name + ".mkv");
  if (whole.size() < 64) return false;
  bool ok = true;
  const size_t n = whole.size();
  const size_t cuts[] = {40, n / 4, n / 2, 3 * n / 4, n - 1};
  for (size_t cut : cuts)
    ok = writeFile(dir + "/" + name + "-cut" + std::to_string(cut) + ".mkv", Bytes(whole.begin(), whole.begin() + cut)) &&
         ok;
  const size_t flips[] = {20, 100, n / 3, n / 2, n - 20};
  for (size_t at : flips) {
    Bytes copy = whole;
    copy[at] ^= static_cast<unsigned char>(1u << (at % 8));
    ok = writeFile(dir + "/" + name + "-flip" + std::to_string(at) + ".mkv", copy) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seed-recordings DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = record(dir + "/utvideo-64x48.mkv", frames(3, 64, 48), 64, 48, 30) && damage(dir, "utvideo-64x48");
  ok = record(dir + "/utvideo-16x8.mkv", frames(5, 16, 8), 16, 8, 15) && damage(dir, "utvideo-16x8") && ok;
  // FFV1 at 32 x 24: several slices, and small.
  if (writeFfv1Recording(dir + "/ffv1-32x24.mkv", frames(3, 32, 24), 32, 24))
    ok = damage(dir, "ffv1-32x24") && ok;
  else
    std::fprintf(stderr, "fuzz-seed-recordings: this FFmpeg writes no FFV1; no FFV1 seed\n");
  if (!ok) std::fprintf(stderr, "fuzz-seed-recordings: cannot write the seeds in %s\n", dir.c_str());
  return ok ? 0 : 1;
}
