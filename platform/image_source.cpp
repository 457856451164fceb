// Image files as a capture source. See image_source.h.
#include "platform/image_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb_image.h>
#include <thread>

#include "platform/frame_exchange.h"
#include "platform/pixel_convert.h"

namespace capture {

namespace {

bool isImageName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tga";
}

}  // namespace

bool parseImageSourceOptions(const std::string& text, ImageSourceOptions* options, std::string* error) {
  ImageSourceOptions o = *options;
  std::string path = text;
  // Trailing ",key=value" items whose key is a plain word are options; a
  // comma elsewhere belongs to the path.
  for (;;) {
    const size_t comma = path.rfind(',');
    if (comma == std::string::npos) break;
    const std::string item = path.substr(comma + 1);
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || item.find('/') != std::string::npos) break;
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) break;
    if (key != "rate") {
      if (error) *error = "images source: unknown option \"" + key + "\" (known: rate)";
      return false;
    }
    char* end = nullptr;
    const double rate = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(rate >= 0.1 && rate <= 1000)) {
      if (error) *error = "images source: bad value \"" + value + "\" for option rate (expected frames per second, 0.1..1000)";
      return false;
    }
    o.rate = rate;
    path.erase(comma);
  }
  if (path.empty()) {
    if (error) *error = "images source: no path given (expected images:PATH[,rate=N])";
    return false;
  }
  o.path = path;
  *options = o;
  return true;
}

bool listImageFiles(const std::string& path, std::vector<std::string>* files, std::string* error) {
  files->clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return true;
  }
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    if (error) *error = path + ": cannot read the folder: " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (isImageName(e->d_name)) names.push_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (const std::string& n : names) {
    const std::string full = prefix + n;
    struct stat fs;
    if (::stat(full.c_str(), &fs) == 0 && S_ISREG(fs.st_mode)) files->push_back(full);
  }
  if (files->empty()) {
    if (error) *error = path + ": no PNG, JPEG, BMP or TGA images in this folder";
    return false;
  }
  return true;
}

namespace {

class ImageSource : public ProducerDevice {
 public:
  ImageSource(const ImageSourceOptions& options, std::vector<std::string> files, int width, int height)
      : ProducerDevice("images source"), options_(options), files_(std::move(files)), width_(width), height_(height) {}
  ~ImageSource() override { stopProducer(); }

  void frameSize(int* width, int* height) override {
    if (width) *width = connected() ? width_ : 0;
    if (height) *height = connected() ? height_ : 0;
  }

  std::string describe() const override {
    char line[160];
    std::snprintf(line, sizeof line, ", %zu image%s of %dx%d at %g frames per second, looping", files_.size(),
                  files_.size() == 1 ? "" : "s", width_, height_, options_.rate);
    return "images " + options_.path + line;
  }

 private:
  // Decodes file i into the back buffer; false (reported once per file) when
  // it cannot be read or has another size.
  bool load(size_t i) {
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(files_[i].c_str(), &w, &h, &n, 0);
    std::string problem;
    if (!pixels)
      problem = std::string("cannot be read (") + stbi_failure_reason() + ")";
    else if (w != width_ || h != height_)
      problem = "is " + std::to_string(w) + "x" + std::to_string(h) + ", not " + std::to_string(width_) + "x" +
                std::to_string(height_) + " like the first image";
    if (problem.empty()) topDownToBgr(pixels, w, h, n, exchange_.backBuffer());
    stbi_image_free(pixels);
    if (problem.empty()) return true;
    if (std::find(reported_.begin(), reported_.end(), i) == reported_.end()) {
      std::fprintf(stderr, "images source: skipped %s: it %s\n", files_[i].c_str(), problem.c_str());
      reported_.push_back(i);
    }
    return false;
  }

  size_t producerFrameBytes() const override { return static_cast<size_t>(width_) * height_ * 3; }

  void produce() override {
    // Top row first whatever another part of the program set globally.
    stbi_set_flip_vertically_on_load_thread(0);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1.0 / options_.rate);
    const auto start = Clock::now();
    size_t failedInARow = 0;
    for (long n = 1; !exchange_.stopRequested();) {
      const size_t i = next_;
      next_ = (next_ + 1) % files_.size();
      if (!load(i)) {
        if (++failedInARow >= files_.size()) {
          std::fprintf(stderr, "images source: no image of %s can be read any more; stopped\n", options_.path.c_str());
          break;
        }
        continue;
      }
      failedInARow = 0;
      exchange_.publish();
      if (exchange_.sleepUntil(start + std::chrono::duration_cast<Clock::duration>(period * n++))) break;
    }
    exchange_.setRunning(false);
  }

  ImageSourceOptions options_;
  std::vector<std::string> files_;
  int width_, height_;
  size_t next_ = 0;                // the producer's
  std::vector<size_t> reported_;   // the producer's
};

}  // namespace

std::unique_ptr<CaptureDevice> createImageSource(const ImageSourceOptions& options, std::string* error) {
  std::vector<std::string> files;
  if (!listImageFiles(options.path, &files, error)) return nullptr;
  // The first readable image fixes the size; unreadable or odd-sized ones are
  // named and left out now rather than at every loop.
  std::vector<std::string> usable;
  int width = 0, height = 0;
  for (const std::string& f : files) {
    int w = 0, h = 0, n = 0;
    if (!stbi_info(f.c_str(), &w, &h, &n)) {
      std::fprintf(stderr, "images source: skipped %s: it cannot be read (%s)\n", f.c_str(), stbi_failure_reason());
      continue;
    }
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
      std::fprintf(stderr, "images source: skipped %s: its size %dx%d is out of range\n", f.c_str(), w, h);
      continue;
    }
    if (usable.empty()) {
      width = w;
      height = h;
    } else if (w != width || h != height) {
      std::fprintf(stderr, "images source: skipped %s: it is %dx%d, not %dx%d like the first image\n", f.c_str(), w, h,
                   width, height);
      continue;
    }
    usable.push_back(f);
  }
  if (usable.empty()) {
    if (error) *error = options.path + ": no readable image";
    return nullptr;
  }
  return std::make_unique<ImageSource>(options, std::move(usable), width, height);
}

}  // namespace capture
