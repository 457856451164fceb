// Tiny image files for the texture tests: binary PPM (P6) written into a
// per-process temporary directory, and a fresh directory for written files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The directory (created on first use, removed at exit with its files).
const std::string& fixtureDir();
// Writes a w x h P6 image; rgb holds w * h * 3 bytes, top row first.
std::string writePpm(const std::string& name, int w, int h, const std::vector<uint8_t>& rgb);
// A w x h image of one colour.
std::string writeSolidPpm(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b);
// The whole content of a text file ("" when it cannot be read).
std::string readText(const std::string& path);
