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
// One to five bytes after the last chunk of a chunk list (padding that some
// exporters write) end that list; six or more must form a sound chunk.
//
// A successful load never holds a non-finite number the scene would use: a
// model with a non-finite vertex position or normal (NaN or infinite
// coordinates in the file, a frame or master scale that overflows them) is
// refused, naming the object and vertex; so is one with a non-finite texture
// coordinate, light or camera value, pivot or keyframer key, naming the chunk.
// An object whose local frame (chunk 0x4160) cannot be inverted keeps its
// vertices in the file's frame (both frame matrices become the identity;
// master scale and the change of axes still apply), with one warning on
// standard error naming the file and the object.
//
// load3ds reads only regular files (a directory, FIFO, device or socket is
// refused with what it is) of at most 1 GiB; larger ones are refused before
// any byte is read.
//
// Success: true, the model filled and post-processed (vertices split by
// smoothing group, vertex normals computed). The caller still tests objectCount:
// a file without objects reads successfully.
// Failure: false, the model empty (everything released, counts 0) and, when
// `reason` is given, what went wrong. Nothing is thrown; running out of memory
// is a failure like the others.
//
// Output: the warning "This 3DS file is over version 3 so it may load
// incorrectly" on a line of its own for a version above 3, and the
// singular-frame warning above, both on standard error.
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
