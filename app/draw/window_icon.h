// The window's icon: packaging/arviewer.svg rendered to a PNG at build time
// and compiled in (app/CMakeLists.txt), decoded here.
//
// kWindowIconPng holds kWindowIconPngSize bytes of PNG, none when the build
// had no SVG renderer. decodeWindowIcon() gives its pixels as RGBA, 8 bits
// each, top row first; false, with `rgba` empty, when there is no icon or it
// cannot be decoded.
#pragma once

#include <vector>

namespace viewer {

extern const unsigned char kWindowIconPng[];
extern const unsigned kWindowIconPngSize;

bool decodeWindowIcon(std::vector<unsigned char>* rgba, int* width, int* height);

}  // namespace viewer
