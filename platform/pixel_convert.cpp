/*
 * Turns YUYV, decoded images and JPEG data into bottom-up blue-green-red frames, and packs 3-byte
 * pixels into JPEG. ARV_HAVE_LIBJPEG chooses between two builds of the JPEG half. With libjpeg,
 * scanlines are decoded straight into their flipped place in the caller's buffer, and an error
 * jumps from jpegFail back to the setjmp of the running function. Without it, stb_image decodes
 * the whole picture first, topDownToBgr then flips it, and encoding is refused.
 */
#include "platform/pixel_convert.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef ARV_HAVE_LIBJPEG
#include <jpeglib.h>
#else
#include <stb_image.h>
#endif

namespace capture {

namespace {

// Saturates instead of wrapping: studio-range Y = 255 with neutral chroma comes to 278 and is
// stored as 255.
inline unsigned char clip(int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool yuyvToBgr(const unsigned char* src, size_t size, int width, int height, size_t stride, bool fullRange,
               unsigned char* bgr) {
  if (!src || !bgr || width <= 0 || height <= 0 || (width & 1)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  // The last row needs no padding after its pixels. For 640x480 with a stride of 1300, 1300 x 479
  // + 1280 = 623980 bytes are enough.
  if (stride < rowBytes || size < stride * static_cast<size_t>(height - 1) + rowBytes) return false;
  // Fixed point, 8 fractional bits. Studio range: R = 1.164 (Y - 16) +
  // 1.596 (V - 128), G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128),
  // B = 1.164 (Y - 16) + 2.018 (U - 128). Full range: R = Y + 1.402 (V - 128),
  // G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.772 (U - 128).
  const int yOffset = fullRange ? 0 : 16;
  // The factors are the coefficients times 256: 1.164 becomes 298. With neutral chroma, Y = 235
  // gives (298 x 219 + 128) >> 8 = 255, and Y = 16 gives 0.
  const int yScale = fullRange ? 256 : 298;
  const int rv = fullRange ? 359 : 409, gu = fullRange ? 88 : 100, gv = fullRange ? 183 : 208,
            bu = fullRange ? 454 : 516;
  for (int r = 0; r < height; ++r) {
    const unsigned char* in = src + stride * r;
    unsigned char* out = bgr + static_cast<size_t>(height - 1 - r) * width * 3;
    for (int c = 0; c < width; c += 2, in += 4, out += 6) {
      const int d = in[1] - 128, e = in[3] - 128;
      // Both pixels of a pair share one U and one V, so the chroma terms are worked out once. The
      // 128 is half of 256 and makes the later shift by 8 round to nearest.
      const int rc = rv * e + 128, gc = -gu * d - gv * e + 128, bc = bu * d + 128;
      const int y0 = yScale * (in[0] - yOffset), y1 = yScale * (in[2] - yOffset);
      out[0] = clip((y0 + bc) >> 8);
      out[1] = clip((y0 + gc) >> 8);
      out[2] = clip((y0 + rc) >> 8);
      out[3] = clip((y1 + bc) >> 8);
      out[4] = clip((y1 + gc) >> 8);
      out[5] = clip((y1 + rc) >> 8);
    }
  }
  return true;
}

// Checks nothing: src must hold width x height x channels bytes, bgr width x height x 3, and the
// two must not overlap, since rows are written in reverse order.
void topDownToBgr(const unsigned char* src, int width, int height, int channels, unsigned char* bgr) {
  for (int r = 0; r < height; ++r) {
    const unsigned char* in = src + static_cast<size_t>(r) * width * channels;
    unsigned char* out = bgr + static_cast<size_t>(height - 1 - r) * width * 3;
    for (int c = 0; c < width; ++c, in += channels, out += 3) {
      // Grey is copied to all three colours. Alpha, in 2 or 4 channels, is not blended in; the
      // step of channels bytes passes over it.
      if (channels >= 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      } else {
        out[0] = out[1] = out[2] = in[0];
      }
    }
  }
}

#ifdef ARV_HAVE_LIBJPEG

namespace {

// mgr has to stay the first member: libjpeg hands back only a pointer to it, which jpegFail casts
// to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. libjpeg requires that an error
// handler not return, so this one saves the text and jumps.
void jpegFail(j_common_ptr info) {
  JpegError* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings about slightly damaged data are common in camera streams and the
// decoded picture is still usable: keep them off the console.
void jpegQuiet(j_common_ptr) {}

// Everything that the jump may skip is plain data declared before setjmp.
bool decodeJpeg(const unsigned char* src, size_t size, int width, int height, unsigned char* bgr, char* message,
                size_t messageSize) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.output_message = jpegQuiet;
  err.message[0] = '\0';
  // setjmp answers 0 when called directly and 1 after a jump from jpegFail. It comes before the
  // first libjpeg call that works on info, since even creating the decompressor can raise an
  // error.
  if (setjmp(err.jump)) {
    std::snprintf(message, messageSize, "corrupt JPEG data (%s)", err.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // libjpeg-turbo supplies the standard Huffman tables to frames without
  // them, as Motion-JPEG cameras send.
  jpeg_mem_src(&info, src, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // bgr has room only for the expected size, so the header is compared before any row is written.
  if (static_cast<int>(info.image_width) != width || static_cast<int>(info.image_height) != height) {
    std::snprintf(message, messageSize, "JPEG frame is %ux%u, not %dx%d", info.image_width, info.image_height, width,
                  height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Has to follow jpeg_read_header, which sets the default output colours, and precede
  // jpeg_start_decompress, which puts the choice into effect.
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    // output_scanline advances as rows are read, so the target is worked out anew each time: in a
    // picture of 480 rows, scanline 0 goes to row 479.
    JSAMPROW row = bgr + static_cast<size_t>(height - 1 - static_cast<int>(info.output_scanline)) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// As decodeJpeg: only plain data lives across the jump.
bool encodeJpegRows(const unsigned char* pixels, int width, int height, bool bgr, int quality, unsigned char** data,
                    unsigned long* size) {
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.output_message = jpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, data, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  // jpeg_set_defaults derives its settings from the input colour space, so this has to be set
  // first.
  info.in_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows go in as they lie, without the flip the decoder makes. The cast is needed because
    // libjpeg's row type is not const, though it only reads them.
    JSAMPROW row = const_cast<unsigned char*>(pixels) + static_cast<size_t>(info.next_scanline) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool encodeJpeg(const unsigned char* pixels, int width, int height, bool bgr, int quality,
                std::vector<unsigned char>* out) {
  out->clear();
  if (!pixels || width <= 0 || height <= 0) return false;
  // A null pointer tells jpeg_mem_dest to allocate the output buffer itself and enlarge it as
  // needed.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const bool ok = encodeJpegRows(pixels, width, height, bgr, quality, &data, &size);
  if (ok) out->assign(data, data + size);
  std::free(data);
  return ok;
}

bool jpegToBgr(const unsigned char* src, size_t size, int width, int height, unsigned char* bgr, std::string* error) {
  if (!src || !bgr || size < 4 || width <= 0 || height <= 0) {
    if (error) *error = "empty JPEG frame";
    return false;
  }
  // The extra 64 bytes leave room for the words put around libjpeg's own message.
  char message[JMSG_LENGTH_MAX + 64];
  if (decodeJpeg(src, size, width, height, bgr, message, sizeof message)) return true;
  if (error) *error = message;
  return false;
}

#else

bool encodeJpeg(const unsigned char*, int, int, bool, int, std::vector<unsigned char>* out) {
  out->clear();
  return false;
}

bool jpegToBgr(const unsigned char* src, size_t size, int width, int height, unsigned char* bgr, std::string* error) {
  // stb_image takes the length as an int, so a larger size is refused before the cast.
  if (!src || !bgr || size < 4 || size > 0x7fffffff || width <= 0 || height <= 0) {
    if (error) *error = "empty JPEG frame";
    return false;
  }
  int w = 0, h = 0, n = 0;
  stbi_set_flip_vertically_on_load_thread(0);  // top row first, whatever is set globally
  // Asking for 3 channels turns a grey JPEG into RGB as well. n still reports the file's own
  // count, which is why topDownToBgr is given 3 below.
  unsigned char* pixels = stbi_load_from_memory(src, static_cast<int>(size), &w, &h, &n, 3);
  if (!pixels) {
    if (error) *error = std::string("corrupt JPEG data (") + stbi_failure_reason() + ")";
    return false;
  }
  if (w != width || h != height) {
    if (error) *error = "JPEG frame is " + std::to_string(w) + "x" + std::to_string(h) + ", not " +
                        std::to_string(width) + "x" + std::to_string(height);
    stbi_image_free(pixels);
    return false;
  }
  topDownToBgr(pixels, w, h, 3, bgr);
  stbi_image_free(pixels);
  return true;
}

#endif

}  // namespace capture
