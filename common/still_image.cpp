// Still image files. See still_image.h.
#include "common/still_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

// BMP and TGA only, static so that these copies of the functions
// neither clash with the shared stb library that other parts link nor share
// its settings (a global vertical flip).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace still_image {

namespace {

// A compressed file is never larger than this for an image within the pixel
// limits (4 bytes a pixel uncompressed, plus slack for metadata).
constexpr int64_t kMaxFileBytes = kMaxPixels * 4 * 2 + (int64_t(64) << 20);
// libjpeg's own working memory (a progressive file's coefficients: 6 bytes a
// pixel at most within the pixel limits).
constexpr long kMaxJpegWorkBytes = long(kMaxPixels) * 6 + (long(64) << 20);

std::string sizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string truncatedProblem(int w, int h) {
  return "it cannot be read (truncated: its data end before the " + sizeText(w, h) +
         " pixels its header gives; copy or save the file again)";
}

// Set for readSize: a header is only checked against kMaxSide, so that a
// caller with a lower limit of its own names that one.
thread_local bool sidesOnly = false;

bool sizeAllowed(int64_t w, int64_t h, std::string* problem) {
  if (w <= 0 || h <= 0) {
    *problem = "it cannot be read (its header gives an empty " + sizeText(w, h) + " image)";
    return false;
  }
  if (w > kMaxSide || h > kMaxSide || (!sidesOnly && w * h > kMaxPixels)) {
    *problem = "it cannot be read (too large: " + sizeText(w, h) + " pixels, more than " + std::to_string(kMaxSide) +
               " a side or " + std::to_string(kMaxPixels) + " in all; scale it down)";
    return false;
  }
  return true;
}

unsigned char* allocatePixels(int w, int h, int channels) {
  // calloc: the pages of a large buffer are taken from the system only as
  // decoded rows reach them, so a truncated file costs what it holds.
  return static_cast<unsigned char*>(std::calloc(size_t(w) * size_t(h), size_t(channels)));
}

// --- PNG (libpng) ---------------------------------------------------------------------------

struct PngState {
  const unsigned char* data;
  size_t size, pos;
  bool truncated;
  char message[200];
  unsigned char* pixels;
  png_bytep* rows;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) {
    s->truncated = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void pngError(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  if (s->message[0] == '\0') std::snprintf(s->message, sizeof s->message, "%s", message);
  png_longjmp(png, 1);
}

// libpng reports image data that end before the last row as a "benign"
// error, a warning unless told otherwise, and then makes up the rows.
void pngWarning(png_structp png, png_const_charp message) {
  if (std::strstr(message, "Not enough image data") == nullptr) return;
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  s->truncated = true;
  png_longjmp(png, 1);
}

// 0 decoded, 1 refused by the size limits (*problem set), 2 failed (state).
int decodePngRows(PngState* s, int* width, int* height, int* channels, std::string* problem) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, pngError, pngWarning);
  if (png == nullptr) return 2;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 2;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 2;
  }
  png_set_read_fn(png, s, pngRead);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!sizeAllowed(w, h, problem)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int n = png_get_channels(png, info);
  if (n < 1 || n > 4 || png_get_rowbytes(png, info) != size_t(w) * size_t(n)) png_error(png, "unexpected pixel layout");
  s->pixels = allocatePixels(int(w), int(h), n);
  s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
  if (s->pixels == nullptr || s->rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 r = 0; r < h; ++r) s->rows[r] = s->pixels + size_t(r) * w * n;
  png_read_image(png, s->rows);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = int(w);
  *height = int(h);
  *channels = n;
  return 0;
}

bool decodePng(const unsigned char* data, size_t size, StillImage* image, std::string* problem, bool headerOnly) {
  if (headerOnly) {
    // Signature, then the IHDR chunk: length, type, width, height.
    if (size < 24) {
      *problem = "it cannot be read (truncated: it ends inside its PNG header; copy or save the file again)";
      return false;
    }
    if (std::memcmp(data + 12, "IHDR", 4) != 0) {
      *problem = "it cannot be read (damaged PNG data: no IHDR chunk; save the file again)";
      return false;
    }
    auto be32 = [&](size_t at) {
      return int64_t(data[at]) << 24 | int64_t(data[at + 1]) << 16 | int64_t(data[at + 2]) << 8 | data[at + 3];
    };
    if (!sizeAllowed(be32(16), be32(20), problem)) return false;
    image->width = int(be32(16));
    image->height = int(be32(20));
    return true;
  }
  PngState s{data, size, 0, false, "", nullptr, nullptr};
  int w = 0, h = 0, n = 0;
  const int result = decodePngRows(&s, &w, &h, &n, problem);
  std::free(s.rows);
  if (result == 0) {
    image->width = w;
    image->height = h;
    image->channels = n;
    image->pixels.reset(s.pixels);
    return true;
  }
  std::free(s.pixels);
  if (result == 1) return false;
  if (s.truncated || std::strstr(s.message, "Not enough image data") != nullptr) {
    // The header's size, when the file got that far.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
      StillImage header;
      std::string ignored;
      if (decodePng(data, size, &header, &ignored, true)) {
        *problem = truncatedProblem(header.width, header.height);
        return false;
      }
    }
    *problem = "it cannot be read (truncated: it ends inside its PNG header; copy or save the file again)";
    return false;
  }
  *problem = std::string("it cannot be read (damaged PNG data: ") + (s.message[0] ? s.message : "out of memory") +
             "; save the file again)";
  return false;
}

// --- JPEG (libjpeg-turbo) ------------------------------------------------------------------

struct JpegState {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool truncated;
  char message[JMSG_LENGTH_MAX];
  unsigned char* pixels;
  unsigned char* row;
};

void jpegErrorExit(j_common_ptr info) {
  auto* s = reinterpret_cast<JpegState*>(info->err);
  (*info->err->format_message)(info, s->message);
  std::longjmp(s->jump, 1);
}

// Warnings mean pixels the decoder made up (the end of the data, damaged
// data): the file is refused rather than shown wrong. Bytes between
// segments are only skipped.
void jpegMessage(j_common_ptr info, int level) {
  if (level >= 0 || info->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
  auto* s = reinterpret_cast<JpegState*>(info->err);
  // The end of the file, or of the scan's data (a marker where more data
  // should be): the pixels end early.
  s->truncated = info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER;
  (*info->err->format_message)(info, s->message);
  std::longjmp(s->jump, 1);
}

// 0 decoded, 1 refused by the size limits (*problem set), 2 failed (state).
// *width and *height are the header's as soon as it is read.
int decodeJpegRows(const unsigned char* data, size_t size, JpegState* s, int* width, int* height, int* channels,
                   bool headerOnly, std::string* problem) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&s->pub);
  s->pub.error_exit = jpegErrorExit;
  s->pub.emit_message = jpegMessage;
  if (setjmp(s->jump)) {
    jpeg_destroy_decompress(&info);
    return 2;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kMaxJpegWorkBytes;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  *width = int(info.image_width);
  *height = int(info.image_height);
  if (!sizeAllowed(info.image_width, info.image_height, problem)) {
    jpeg_destroy_decompress(&info);
    return 1;
  }
  if (headerOnly) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  const int w = int(info.output_width), h = int(info.output_height), n = info.output_components;
  if (w != *width || h != *height || n != (info.num_components == 1 ? 1 : cmyk ? 4 : 3)) {
    std::snprintf(s->message, sizeof s->message, "unexpected pixel layout");
    jpeg_destroy_decompress(&info);
    return 2;
  }
  const int outChannels = cmyk ? 3 : n;
  s->pixels = allocatePixels(w, h, outChannels);
  s->row = static_cast<unsigned char*>(std::malloc(size_t(w) * n));
  if (s->pixels == nullptr || s->row == nullptr) {
    std::snprintf(s->message, sizeof s->message, "out of memory");
    jpeg_destroy_decompress(&info);
    return 2;
  }
  while (info.output_scanline < info.output_height) {
    unsigned char* out = s->pixels + size_t(info.output_scanline) * w * outChannels;
    JSAMPROW row = cmyk ? s->row : out;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      s->truncated = true;
      jpeg_destroy_decompress(&info);
      return 2;
    }
    // Adobe's CMYK is stored inverted: red = (255 - cyan') ... becomes C * K / 255.
    if (cmyk)
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = s->row + 4 * x;
        for (int k = 0; k < 3; ++k) out[3 * x + k] = static_cast<unsigned char>((p[k] * p[3] + 127) / 255);
      }
  }
  // The rest of the file (its end marker) holds no pixel.
  jpeg_destroy_decompress(&info);
  *channels = outChannels;
  return 0;
}

bool decodeJpeg(const unsigned char* data, size_t size, StillImage* image, std::string* problem, bool headerOnly) {
  JpegState s{};
  int w = 0, h = 0, n = 0;
  const int result = decodeJpegRows(data, size, &s, &w, &h, &n, headerOnly, problem);
  std::free(s.row);
  if (result == 0) {
    image->width = w;
    image->height = h;
    image->channels = n;
    image->pixels.reset(s.pixels);
    return true;
  }
  std::free(s.pixels);
  if (result == 1) return false;
  if (s.truncated)
    *problem = w > 0 && h > 0 ? truncatedProblem(w, h)
                              : "it cannot be read (truncated: it ends inside its JPEG header; copy or save the file again)";
  else
    *problem = std::string("it cannot be read (damaged JPEG data: ") + s.message + "; save the file again)";
  return false;
}

// --- binary PGM/PPM ---------------------------------------------------------------------------
//
// Read here rather than by stb_image, whose header parser overflows a signed
// int on a long run of digits. "P5" (grey) or "P6" (RGB), then width, height
// and the largest sample value, separated by blanks and "#" comments, one
// blank, and the samples: one byte each below 256, else two, high byte first;
// scaled to 0..255.

bool pnmNumber(const unsigned char* data, size_t size, size_t* at, long* value) {
  while (*at < size && (std::isspace(data[*at]) || data[*at] == '#')) {
    if (data[*at] == '#')
      while (*at < size && data[*at] != '\n') ++*at;
    else
      ++*at;
  }
  long v = 0;
  int digits = 0;
  while (*at < size && data[*at] >= '0' && data[*at] <= '9') {
    if (++digits > 9) return false;
    v = v * 10 + (data[*at] - '0');
    ++*at;
  }
  *value = v;
  return digits > 0;
}

bool decodePnm(const unsigned char* data, size_t size, StillImage* image, std::string* problem, bool headerOnly) {
  const int channels = data[1] == '5' ? 1 : 3;
  size_t at = 2;
  long w = 0, h = 0, maxval = 0;
  const bool header = pnmNumber(data, size, &at, &w) && pnmNumber(data, size, &at, &h) &&
                      pnmNumber(data, size, &at, &maxval);
  if (!header || at >= size) {
    *problem = at >= size ? "it cannot be read (truncated: it ends inside its PGM/PPM header; copy or save the file again)"
                          : "it cannot be read (damaged PGM/PPM data: its header gives no width, height and largest "
                            "value; save the file again)";
    return false;
  }
  if (!std::isspace(data[at]) || maxval < 1 || maxval > 65535) {
    *problem = "it cannot be read (damaged PGM/PPM data: the largest value " + std::to_string(maxval) +
               " is not from 1 to 65535, or no blank follows it; save the file again)";
    return false;
  }
  ++at;
  if (!sizeAllowed(w, h, problem)) return false;
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  const size_t samples = size_t(w) * size_t(h) * channels;
  if (size - at < samples * sampleBytes) {
    *problem = truncatedProblem(int(w), int(h));
    return false;
  }
  image->width = int(w);
  image->height = int(h);
  if (headerOnly) return true;
  unsigned char* pixels = allocatePixels(int(w), int(h), channels);
  if (pixels == nullptr) {
    *problem = "it cannot be read (out of memory)";
    return false;
  }
  const unsigned char* in = data + at;
  for (size_t i = 0; i < samples; ++i) {
    const long v = sampleBytes == 2 ? long(in[2 * i]) << 8 | in[2 * i + 1] : long(in[i]);
    pixels[i] = static_cast<unsigned char>((std::min(v, maxval) * 255 + maxval / 2) / maxval);
  }
  image->channels = channels;
  image->pixels.reset(pixels);
  return true;
}

// --- BMP, TGA (stb_image) ----------------------------------------------------------------------

// stb reads in two ways: it refills its own small buffer (the target of its
// first read), where a short read near the end is normal and only one that
// gets nothing means it wanted bytes past the end; and it reads a block of
// known length straight into the pixels, where any short read does, though
// some of its loaders go on regardless.
struct StbReader {
  const unsigned char* data;
  size_t size, pos;
  bool overread;  // asked for bytes past the end
  const char* refillBuffer;
};

int stbRead(void* user, char* out, int n) {
  auto* r = static_cast<StbReader*>(user);
  if (n <= 0) return 0;
  if (r->refillBuffer == nullptr) r->refillBuffer = out;
  const size_t count = std::min(size_t(n), r->size - r->pos);
  if (count == 0 || (out != r->refillBuffer && count < size_t(n))) r->overread = true;
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
  return int(count);
}

void stbSkip(void* user, int n) {
  auto* r = static_cast<StbReader*>(user);
  if (n < 0)
    r->pos = size_t(-int64_t(n)) > r->pos ? 0 : r->pos - size_t(-int64_t(n));
  else
    r->pos = size_t(n) > r->size - r->pos ? r->size : r->pos + size_t(n);
}

int stbEof(void* user) {
  auto* r = static_cast<StbReader*>(user);
  return r->pos >= r->size;
}

bool decodeStb(const unsigned char* data, size_t size, StillImage* image, std::string* problem, bool headerOnly) {
  stbi_io_callbacks callbacks{stbRead, stbSkip, stbEof};
  StbReader reader{data, size, 0, false, nullptr};
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_callbacks(&callbacks, &reader, &w, &h, &n)) {
    const bool known = size >= 2 && std::memcmp(data, "BM", 2) == 0;
    *problem = known ? std::string("it cannot be read (damaged or unsupported BMP data: ") + stbi_failure_reason() +
                           "; save the file again)"
                     : "it cannot be read (not a PNG, JPEG, BMP, TGA, PGM or PPM image)";
    return false;
  }
  if (!sizeAllowed(w, h, problem)) return false;
  // The densest of these formats (run-length TGA) takes 2 bytes for 128
  // pixels: a file below that cannot hold its pixels.
  if (int64_t(size) * 64 < int64_t(w) * h) {
    *problem = truncatedProblem(w, h);
    return false;
  }
  if (headerOnly) {
    image->width = w;
    image->height = h;
    return true;
  }
  reader = StbReader{data, size, 0, false, nullptr};
  int dw = 0, dh = 0, dn = 0;
  unsigned char* pixels = stbi_load_from_callbacks(&callbacks, &reader, &dw, &dh, &dn, 0);
  if (pixels == nullptr || reader.overread || dw != w || dh != h || dn < 1 || dn > 4) {
    std::free(pixels);
    if (reader.overread || reader.pos >= size)
      *problem = truncatedProblem(w, h);
    else
      *problem = std::string("it cannot be read (damaged image data: ") +
                 (pixels == nullptr ? stbi_failure_reason() : "unexpected pixel layout") + "; save the file again)";
    return false;
  }
  image->width = dw;
  image->height = dh;
  image->channels = dn;
  image->pixels.reset(pixels);
  return true;
}

bool decode(const unsigned char* data, size_t size, StillImage* image, std::string* problem, bool headerOnly) {
  *image = StillImage();
  problem->clear();
  if (size == 0) {
    *problem = "it cannot be read (the file is empty)";
    return false;
  }
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return decodePng(data, size, image, problem, headerOnly);
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return decodeJpeg(data, size, image, problem, headerOnly);
  if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
    return decodePnm(data, size, image, problem, headerOnly);
  return decodeStb(data, size, image, problem, headerOnly);
}

// The whole regular file at path. A FIFO or a device is refused before it
// is opened, and opened without blocking in case the name changed since.
bool readFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* problem) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *problem = std::string("it cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  auto notRegular = [&](const struct stat& s) {
    const char* kind = S_ISDIR(s.st_mode)    ? "a folder"
                       : S_ISFIFO(s.st_mode) ? "a FIFO"
                       : S_ISCHR(s.st_mode)  ? "a character device"
                       : S_ISBLK(s.st_mode)  ? "a block device"
                                             : "a socket";
    *problem = std::string("it cannot be read (it is ") + kind + ", not a regular file; name an image file)";
    return false;
  };
  if (!S_ISREG(st.st_mode)) return notRegular(st);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::string("it cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) ok = notRegular(st);
  else if (!ok) *problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
  if (ok && st.st_size > kMaxFileBytes) {
    *problem = "it cannot be read (too large: " + std::to_string(st.st_size) +
               " bytes, more than an image within the size limits takes; scale it down)";
    ok = false;
  }
  if (ok) {
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
        ok = false;
        break;
      }
      if (got == 0) break;  // shrank while read: what is there is decoded
      done += size_t(got);
    }
    bytes->resize(done);
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool readSize(const std::string& path, int* width, int* height, std::string* problem) {
  std::vector<unsigned char> bytes;
  StillImage image;
  if (!readFile(path, &bytes, problem)) return false;
  sidesOnly = true;
  const bool ok = decode(bytes.data(), bytes.size(), &image, problem, true);
  sidesOnly = false;
  if (!ok) return false;
  *width = image.width;
  *height = image.height;
  return true;
}

bool decodeFile(const std::string& path, StillImage* image, std::string* problem) {
  std::vector<unsigned char> bytes;
  *image = StillImage();
  return readFile(path, &bytes, problem) && decode(bytes.data(), bytes.size(), image, problem, false);
}

bool decodeMemory(const unsigned char* data, size_t size, StillImage* image, std::string* problem) {
  return decode(data, size, image, problem, false);
}

}  // namespace still_image
