/*
 * Writes small binary PPM images into one temporary folder and reads text files back. The folder
 * is a function-local static, made when a path is first needed. The writers return the path even
 * when the file could not be opened, so a failure shows up where the image is used.
 */
#include "image_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct Dir {
  std::string path;
  Dir() {
    char pattern[] = "/tmp/arv-scene-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made != nullptr ? made : "/tmp";
  }
  ~Dir() {
    std::error_code ec;
    // The shared fallback folder is spared, and the error code keeps a failed removal from
    // throwing out of the destructor.
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& fixtureDir() {
  static Dir dir;
  return dir.path;
}

std::string writePpm(const std::string& name, int w, int h, const std::vector<uint8_t>& rgb) {
  const std::string path = fixtureDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return path;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
  return path;
}

std::string writeSolidPpm(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  return writePpm(name, w, h, rgb);
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
