// Whole 3DS fixtures for the tests, the benchmark and the fuzz corpus, built
// with the chunk writer (import3ds/writer3ds.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "import3ds/writer3ds.h"

namespace w3ds {

// ---- whole fixtures ---------------------------------------------------------------

// The unit cube, 8 vertices and 12 faces (two per side); smoothingMode 0: no
// smoothing chunk, 1: each side its own group sharing no bit with its
// neighbours, 2: all faces in group 1.
Chunk cubeObject(const std::string& name, int smoothingMode);

// A textured, smoothed, animated model of about `faces` faces: grids of up to
// 60,000 faces per object with three materials, smoothing groups, texture
// coordinates, a local frame and a keyframer hierarchy of one node per object
// under a dummy root (no keyframer data at all when `keyframer` is false, as
// many exporters write).
Bytes largeModel(int faces, std::vector<size_t>* headers = nullptr, bool keyframer = true);

struct Fixture {
  std::string name;
  Bytes bytes;
  std::vector<size_t> headers;  // offsets of the chunk headers written
};
// Sound and broken files covering the reader's chunks, named for the golden
// table and written out as the fuzz corpus seed.
std::vector<Fixture> fixtures();

}  // namespace w3ds
