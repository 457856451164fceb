// Reader of 3D Studio (.3ds) files into a Model3ds.
//
// The file is a tree of little-endian chunks (16-bit ID, 32-bit length that
// counts the 6 header bytes, the data and all sub-chunks). Only the chunks the
// model needs are read; unknown chunks are skipped whole.
//
// Any input is safe: every chunk length is checked against the bytes left in
// its enclosing chunk and in the file, every count against the bytes its chunk
// holds before anything is allocated, face corners and group face numbers
// against the object's vertices and faces, names are cut to their fields, and
// nesting is limited. A file that breaks any of these is refused as a whole.
//
// Success: true, the model filled and post-processed (vertices split by
// smoothing group, vertex normals computed). The caller still tests objectCount:
// a file without objects reads successfully.
// Failure: false, the model empty (everything released, counts 0) and, when
// `reason` is given, what went wrong. Nothing is thrown; running out of memory
// is a failure like the others.
//
// The only output is the warning "This 3DS file is over version 3 so it may
// load incorrectly" on standard output (no line end) for a version above 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import3ds/model3ds.h"

struct Load3dsReason {
  uint16_t chunkId = 0;  // chunk being read when the file was refused (0: none yet)
  uint32_t offset = 0;   // file offset of that chunk's header
  char what[160] = {};   // what is wrong, e.g. "900 points need 10802 bytes, the chunk holds 40"
  // "<file>: chunk 0x4110 at offset 52: <what>", or "<file>: <what>" when no
  // chunk is involved (the file cannot be opened or read).
  char text[512] = {};
};

// Reads the file at `path`. Anything the model held before is released first.
bool load3ds(Model3ds& model, const char* path, Load3dsReason* reason = nullptr);

// The same over `size` bytes in memory; `name` stands for the file in reasons.
bool load3dsFromMemory(const unsigned char* bytes, size_t size, const char* name, Model3ds& model,
                       Load3dsReason* reason = nullptr);
