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
#include <thread>

#include "common/still_image.h"
#include "platform/key_value_list.h"
#include "platform/pixel_convert.h"
#include "platform/replay_device.h"

namespace capture {

namespace {

bool isImageName(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: "a.b.PNG" passes, ".png" and "png" do
  // not.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tga";
}

}  // namespace

bool parseImageSourceOptions(const std::string& text, ImageSourceOptions* options, std::string* error) {
  // Works on a copy, so a failure half-way leaves the caller's options as they were.
  ImageSourceOptions o = *options;
  std::vector<KeyValue> items;
  std::string message;
  if (!splitPathAndOptions(text, &o.path, &items, &message)) {
    if (error) *error = "images source: " + message;
    return false;
  }
  for (const auto& [key, value] : items) {
    if (key != "rate") {
      if (error) *error = "images source: unknown option \"" + key + "\" (known: rate)";
      return false;
    }
    char* end = nullptr;
    const double rate = std::strtod(value.c_str(), &end);
    // The whole value must be a number: "25fps" stops at the f and is refused. An empty value
    // needs its own test, because strtod then leaves end on the terminator. The range is written
    // as a negated "inside" test so that NaN, which fails every comparison, is refused too.
    if (value.empty() || *end != '\0' || !(rate >= 0.1 && rate <= 1000)) {
      if (error) *error = "images source: bad value \"" + value + "\" for option rate (expected frames per second, 0.1..1000)";
      return false;
    }
    o.rate = rate;
  }
  if (o.path.empty()) {
    if (error) *error = "images source: no path given (expected images:PATH[,rate=N])";
    return false;
  }
  *options = o;
  return true;
}

bool listImageFiles(const std::string& path, std::vector<std::string>* files, std::string* error) {
  // Cleared first, so every failure returns an empty list.
  files->clear();
  struct stat st;
  // stat follows symbolic links, so a link to a folder or an image works like its target.
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    // Opening a FIFO for reading would wait for a writer, for ever.
    if (error)
      *error = path + ": is " + (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISCHR(st.st_mode) ? "a character device"
                                 : S_ISBLK(st.st_mode)  ? "a block device"
                                                        : "a socket") +
               ", not an image file or a folder of images";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    // A file named directly is taken whatever its extension; only a folder's entries are filtered
    // by name.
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
  // readdir promises no order, and the order here is the playing order. Names compare byte by
  // byte: "img10.png" comes before "img2.png", so numbered files need leading zeros to play in
  // sequence.
  std::sort(names.begin(), names.end());
  // back() needs a non-empty path; an empty one has already failed in stat.
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (const std::string& n : names) {
    const std::string full = prefix + n;
    struct stat fs;
    // Drops what only looks like an image by name, such as a sub-folder "old.png" or a dangling
    // link.
    if (::stat(full.c_str(), &fs) == 0 && S_ISREG(fs.st_mode)) files->push_back(full);
  }
  if (files->empty()) {
    if (error) *error = path + ": no PNG, JPEG, BMP or TGA images in this folder";
    return false;
  }
  return true;
}

namespace {

// Also bounds the frame: 8192 x 8192 x 3 is 201326592 bytes, which still fits an int.
constexpr int kMaxSide = 8192;

// Decodes a file, top row first; false with *problem saying why. A size out
// of this source's range is refused from the header, before any pixel is
// decoded; a header that cannot be read, or a size beyond the decoder's own
// limits, is left to the decoding to say why.
bool decodeImage(const std::string& file, still_image::StillImage* image, std::string* problem) {
  int w = 0, h = 0;
  std::string unreadable;
  // The product is taken in 64 bits, since two large sides from a header could overflow an int.
  if (still_image::readSize(file, &w, &h, &unreadable) && int64_t(w) * h <= still_image::kMaxPixels &&
      (w > kMaxSide || h > kMaxSide)) {
    *problem = "its size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range (at most " +
               std::to_string(kMaxSide) + " a side; scale it down)";
    return false;
  }
  return still_image::decodeFile(file, image, problem);
}

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Plays the files in a fixed order, round and round, each frame width_ x height_. Files with an
// entry in kept_ are copied from memory; the others are decoded again at every turn, so they may
// fail later even though they decoded at the start.
class ImageSource : public ReplayDevice {
 public:
  // kept[i]: file i decoded in the frame layout, or empty.
  ImageSource(const ImageSourceOptions& options, std::vector<std::string> files,
              std::vector<std::vector<unsigned char>> kept, int width, int height)
      : ReplayDevice("images source", options.frameExact),
        options_(options),
        files_(std::move(files)),
        kept_(std::move(kept)),
        width_(width),
        height_(height) {}
  ~ImageSource() override { stopProducer(); }

  void frameSize(int* width, int* height) override {
    if (width) *width = connected() ? width_ : 0;
    if (height) *height = connected() ? height_ : 0;
  }

  std::string describe() const override {
    // Holds only the counts and sizes; the path is joined on outside it, so a long path is not
    // cut.
    char line[160];
    if (frameExact())
      std::snprintf(line, sizeof line, ", %zu image%s of %dx%d, one per frame, looping", files_.size(),
                    files_.size() == 1 ? "" : "s", width_, height_);
    else
      std::snprintf(line, sizeof line, ", %zu image%s of %dx%d at %g frames per second, looping", files_.size(),
                    files_.size() == 1 ? "" : "s", width_, height_, options_.rate);
    return "images " + options_.path + line;
  }

  double frameRate() const override { return options_.rate; }
  long frameCount() const override { return static_cast<long>(files_.size()); }

 private:
  // Decodes file i into dst; false (reported once per file) when it can no
  // longer be read or has another size (it changed since the start).
  bool load(size_t i, unsigned char* dst) {
    still_image::StillImage image;
    std::string problem;
    if (decodeImage(files_[i], &image, &problem) && (image.width != width_ || image.height != height_))
      problem = "it is " + sizeText(image.width, image.height) + ", not " + sizeText(width_, height_) +
                " like the first image";
    // From here an empty problem means success, which relies on decodeImage giving a reason with
    // every failure. dst is written only then, so a skipped file leaves it untouched.
    if (problem.empty()) topDownToBgr(image.pixels.get(), image.width, image.height, image.channels, dst);
    if (problem.empty()) return true;
    if (std::find(reported_.begin(), reported_.end(), i) == reported_.end()) {
      std::fprintf(stderr, "images source: skipped %s: %s\n", files_[i].c_str(), problem.c_str());
      reported_.push_back(i);
    }
    return false;
  }

  // The cast comes first so that the whole product is computed in size_t.
  size_t producerFrameBytes() const override { return static_cast<size_t>(width_) * height_ * 3; }
  double pacingRate() const override { return options_.rate; }

  Next readNext(unsigned char* dst) override {
    // At most one full round, so a folder whose files have all gone bad ends in kFailed instead of
    // spinning. next_ moves on before the file is tried: with three files and next_ at 2, a bad
    // file 2 leads to file 0, and the following call starts at 1.
    for (size_t tried = 0; tried < files_.size(); ++tried) {
      const size_t i = next_;
      next_ = (next_ + 1) % files_.size();
      if (!kept_[i].empty()) {
        // Fills dst exactly, because createImageSource keeps only images of the common size.
        std::memcpy(dst, kept_[i].data(), kept_[i].size());
        return Next::kFrame;
      }
      if (load(i, dst)) return Next::kFrame;
    }
    std::fprintf(stderr, "images source: no image of %s can be read any more; stopped\n", options_.path.c_str());
    return Next::kFailed;
  }

  ImageSourceOptions options_;
  std::vector<std::string> files_;
  const std::vector<std::vector<unsigned char>> kept_;
  int width_, height_;
  size_t next_ = 0;                // readNext's
  std::vector<size_t> reported_;   // readNext's
};

}  // namespace

std::unique_ptr<CaptureDevice> createImageSource(const ImageSourceOptions& options, std::string* error) {
  std::vector<std::string> files;
  if (!listImageFiles(options.path, &files, error)) return nullptr;
  // Each file is decoded once now: a header alone does not show a truncated
  // or corrupt file. The first usable image fixes the size.
  std::vector<std::string> usable, reasons;
  std::vector<std::vector<unsigned char>> kept;
  size_t keptBytes = 0;
  int width = 0, height = 0;
  for (const std::string& f : files) {
    still_image::StillImage image;
    std::string problem;
    const bool decoded = decodeImage(f, &image, &problem);
    const int w = image.width, h = image.height;
    // Compared only once a usable image exists, so an undecodable first file does not fix the
    // size; the next good one does.
    if (decoded && !usable.empty() && (w != width || h != height))
      problem = "it is " + sizeText(w, h) + ", not " + sizeText(width, height) + " like the first image";
    if (!problem.empty()) {
      std::fprintf(stderr, "images source: skipped %s: %s\n", f.c_str(), problem.c_str());
      reasons.push_back(f + ": " + problem);
      continue;
    }
    if (usable.empty()) {
      width = w;
      height = h;
    }
    usable.push_back(f);
    const size_t bytes = static_cast<size_t>(w) * h * 3;
    // Added for every usable file, kept or not, so that kept[i] stays paired with usable[i]; an
    // empty entry tells readNext to decode the file.
    kept.emplace_back();
    // All usable frames have one size, so the first files that fit are kept. With a keepBytes of
    // 2000000 and 640x480 images (921600 bytes each), two are kept, 1843200 bytes in all, and the
    // rest are decoded as they come up.
    if (keptBytes + bytes <= options.keepBytes) {
      kept.back().resize(bytes);
      topDownToBgr(image.pixels.get(), w, h, image.channels, kept.back().data());
      keptBytes += bytes;
    }
  }
  if (usable.empty()) {
    if (error) {
      constexpr size_t kListed = 5;
      *error = options.path + ": no usable image (";
      // Keeps the message short for a large folder: of 7 reasons, 5 are listed and "and 2 more"
      // follows.
      for (size_t i = 0; i < reasons.size() && i < kListed; ++i) *error += (i ? "; " : "") + reasons[i];
      if (reasons.size() > kListed) *error += "; and " + std::to_string(reasons.size() - kListed) + " more";
      *error += ")";
    }
    return nullptr;
  }
  // usable holds at least one file here, which readNext needs for its remainder by files_.size().
  return std::make_unique<ImageSource>(options, std::move(usable), std::move(kept), width, height);
}

}  // namespace capture
