#include "platform/pixel_convert.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// Fixed point, 8 fractional bits. Studio range: R = 1.164 (Y - 16) +
// 1.596 (V - 128), G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128),
// B = 1.164 (Y - 16) + 2.018 (U - 128). Full range: R = Y + 1.402 (V - 128),
// G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.772 (U - 128).
// Each channel is clip((yScale (Y - yOffset) + chroma term + 128) >> 8).
struct YuvCoefficients {
  int yOffset, yScale, rv, gu, gv, bu;
};

YuvCoefficients coefficients(bool fullRange) {
  return fullRange ? YuvCoefficients{0, 256, 359, 88, 183, 454} : YuvCoefficients{16, 298, 409, 100, 208, 516};
}

// `pairs` pairs of pixels of one row.
void yuyvRowScalar(const unsigned char* in, unsigned char* out, int pairs, const YuvCoefficients& k) {
  for (int p = 0; p < pairs; ++p, in += 4, out += 6) {
    const int d = in[1] - 128, e = in[3] - 128;
    const int rc = k.rv * e + 128, gc = -k.gu * d - k.gv * e + 128, bc = k.bu * d + 128;
    const int y0 = k.yScale * (in[0] - k.yOffset), y1 = k.yScale * (in[2] - k.yOffset);
    out[0] = clip((y0 + bc) >> 8);
    out[1] = clip((y0 + gc) >> 8);
    out[2] = clip((y0 + rc) >> 8);
    out[3] = clip((y1 + bc) >> 8);
    out[4] = clip((y1 + gc) >> 8);
    out[5] = clip((y1 + rc) >> 8);
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(ARV_FILTERS_PORTABLE)
#define ARV_YUYV_VECTOR 1

// The vector rows compute the scalar formula exactly: every product and sum
// is the same integer, formed in 32-bit lanes by multiplying 16-bit pairs
// and adding them (pmaddwd): (Y', d) . (yScale, bu) + 128 for blue,
// (Y', e) . (yScale, rv) + 128 for red, (Y', d) . (yScale, -gu) +
// (e, 1) . (-gv, 128) for green, with Y' = Y - yOffset, d = U - 128,
// e = V - 128. An arithmetic shift by 8 and two saturating packs (32 to 16
// bits, signed; 16 to 8, unsigned) give the clipped bytes: the shifted
// values lie in -277..534. Shuffles then interleave 16 blue, green and red
// bytes into 48 bytes of pixels. The AVX2 rows run the same steps on two
// independent groups of 16 pixels, one in each 128-bit lane.

// masks[j][c]: output bytes 16 j .. 16 j + 15 take channel c's byte
// (16 j + i) / 3 where (16 j + i) % 3 == c, and zero elsewhere.
struct InterleaveMasks {
  alignas(16) signed char m[3][3][16];
  InterleaveMasks() {
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
          const int k = 16 * j + i;
          m[j][c][i] = static_cast<signed char>(k % 3 == c ? k / 3 : -128);
        }
  }
};
const InterleaveMasks kMasks;

// One set of functions per instruction set: T the target attribute, V the
// vector type, P the intrinsics' prefix, S the name suffix.
#define ARV_YUYV_KERNEL(T, V, P, S, AND, OR, LOADMASK)                                                \
  struct Constants##S {                                                                               \
    V lowBytes, yOff, c128, one, wB, wR, wG1, wG2, round, mask[3][3];                                 \
  };                                                                                                  \
  T inline Constants##S constants##S(const YuvCoefficients& k) {                                      \
    Constants##S c;                                                                                   \
    c.lowBytes = P##_set1_epi16(0x00ff);                                                              \
    c.yOff = P##_set1_epi16(static_cast<short>(k.yOffset));                                           \
    c.c128 = P##_set1_epi16(128);                                                                     \
    c.one = P##_set1_epi16(1);                                                                        \
    c.wB = P##_set1_epi32(static_cast<int>(static_cast<unsigned>(k.bu) << 16 | k.yScale));            \
    c.wR = P##_set1_epi32(static_cast<int>(static_cast<unsigned>(k.rv) << 16 | k.yScale));            \
    c.wG1 = P##_set1_epi32(                                                                           \
        static_cast<int>(static_cast<unsigned>(static_cast<unsigned short>(-k.gu)) << 16 | k.yScale)); \
    c.wG2 = P##_set1_epi32(static_cast<int>(128u << 16 | static_cast<unsigned short>(-k.gv)));        \
    c.round = P##_set1_epi32(128);                                                                    \
    for (int j = 0; j < 3; ++j)                                                                       \
      for (int ch = 0; ch < 3; ++ch) c.mask[j][ch] = LOADMASK(kMasks.m[j][ch]);                       \
    return c;                                                                                         \
  }                                                                                                   \
  /* 4 pairs in 16-bit lanes -> blue, green, red of 8 pixels in 16 bits */                            \
  T inline void eight##S(V v, const Constants##S& c, V* b, V* g, V* r) {                              \
    const V y = P##_sub_epi16(AND(v, c.lowBytes), c.yOff);                                            \
    const V uv = P##_sub_epi16(P##_srli_epi16(v, 8), c.c128);                                         \
    const V d = P##_shufflehi_epi16(P##_shufflelo_epi16(uv, 0xA0), 0xA0);                             \
    const V e = P##_shufflehi_epi16(P##_shufflelo_epi16(uv, 0xF5), 0xF5);                             \
    const V yd0 = P##_unpacklo_epi16(y, d), yd1 = P##_unpackhi_epi16(y, d);                           \
    const V ye0 = P##_unpacklo_epi16(y, e), ye1 = P##_unpackhi_epi16(y, e);                           \
    const V e10 = P##_unpacklo_epi16(e, c.one), e11 = P##_unpackhi_epi16(e, c.one);                   \
    *b = P##_packs_epi32(P##_srai_epi32(P##_add_epi32(P##_madd_epi16(yd0, c.wB), c.round), 8),        \
                         P##_srai_epi32(P##_add_epi32(P##_madd_epi16(yd1, c.wB), c.round), 8));       \
    *r = P##_packs_epi32(P##_srai_epi32(P##_add_epi32(P##_madd_epi16(ye0, c.wR), c.round), 8),        \
                         P##_srai_epi32(P##_add_epi32(P##_madd_epi16(ye1, c.wR), c.round), 8));       \
    *g = P##_packs_epi32(                                                                             \
        P##_srai_epi32(P##_add_epi32(P##_madd_epi16(yd0, c.wG1), P##_madd_epi16(e10, c.wG2)), 8),     \
        P##_srai_epi32(P##_add_epi32(P##_madd_epi16(yd1, c.wG1), P##_madd_epi16(e11, c.wG2)), 8));    \
  }                                                                                                   \
  /* 8 pairs (two vectors of 4) -> 48 bytes of pixels in o[0..2] */                                   \
  T inline void sixteen##S(V v0, V v1, const Constants##S& c, V* o) {                                 \
    V b0, g0, r0, b1, g1, r1;                                                                         \
    eight##S(v0, c, &b0, &g0, &r0);                                                                   \
    eight##S(v1, c, &b1, &g1, &r1);                                                                   \
    const V ch[3] = {P##_packus_epi16(b0, b1), P##_packus_epi16(g0, g1), P##_packus_epi16(r0, r1)};   \
    for (int j = 0; j < 3; ++j)                                                                       \
      o[j] = OR(OR(P##_shuffle_epi8(ch[0], c.mask[j][0]), P##_shuffle_epi8(ch[1], c.mask[j][1])),     \
                P##_shuffle_epi8(ch[2], c.mask[j][2]));                                               \
  }

#define ARV_SSSE3 __attribute__((target("ssse3")))
#define ARV_AVX2 __attribute__((target("avx2")))

ARV_SSSE3 inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
ARV_AVX2 inline __m256i loadMask256(const void* p) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i*>(p)));
}

ARV_YUYV_KERNEL(ARV_SSSE3, __m128i, _mm, Ssse3, _mm_and_si128, _mm_or_si128, load128)
ARV_YUYV_KERNEL(ARV_AVX2, __m256i, _mm256, Avx2, _mm256_and_si256, _mm256_or_si256, loadMask256)

// 16 pixels at a time; answers the pairs done.
ARV_SSSE3 int yuyvRowSsse3(const unsigned char* in, unsigned char* out, int pairs, const YuvCoefficients& k) {
  const ConstantsSsse3 c = constantsSsse3(k);
  int p = 0;
  for (; p + 8 <= pairs; p += 8, in += 32, out += 48) {
    __m128i o[3];
    sixteenSsse3(load128(in), load128(in + 16), c, o);
    for (int j = 0; j < 3; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), o[j]);
  }
  return p;
}

// 32 pixels at a time: pixels 0..15 in the low lanes, 16..31 in the high.
ARV_AVX2 int yuyvRowAvx2(const unsigned char* in, unsigned char* out, int pairs, const YuvCoefficients& k) {
  const ConstantsAvx2 c = constantsAvx2(k);
  int p = 0;
  for (; p + 16 <= pairs; p += 16, in += 64, out += 96) {
    const __m256i v0 =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 32), reinterpret_cast<const __m128i*>(in));
    const __m256i v1 =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 48), reinterpret_cast<const __m128i*>(in + 16));
    __m256i o[3];
    sixteenAvx2(v0, v1, c, o);
    for (int j = 0; j < 3; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), _mm256_castsi256_si128(o[j]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 + 16 * j), _mm256_extracti128_si256(o[j], 1));
    }
  }
  return p;
}

int processorYuyvLevel() {
  static const int level = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
  return level;
}
#else
int processorYuyvLevel() { return 0; }
#endif

}  // namespace

bool yuyvToBgrAtLevel(const unsigned char* src, size_t size, int width, int height, size_t stride, bool fullRange,
                      unsigned char* bgr, int level) {
  if (!src || !bgr || width <= 0 || height <= 0 || (width & 1)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  if (stride < rowBytes || size < stride * static_cast<size_t>(height - 1) + rowBytes) return false;
  const YuvCoefficients k = coefficients(fullRange);
  level = std::min(level, processorYuyvLevel());
  const int pairs = width / 2;
  for (int r = 0; r < height; ++r) {
    const unsigned char* in = src + stride * r;
    unsigned char* out = bgr + static_cast<size_t>(height - 1 - r) * width * 3;
    int done = 0;
#ifdef ARV_YUYV_VECTOR
    if (level >= 2) done = yuyvRowAvx2(in, out, pairs, k);
    if (level >= 1) done += yuyvRowSsse3(in + 4 * done, out + 6 * done, pairs - done, k);
#endif
    yuyvRowScalar(in + 4 * done, out + 6 * done, pairs - done, k);
  }
  return true;
}

bool yuyvToBgr(const unsigned char* src, size_t size, int width, int height, size_t stride, bool fullRange,
               unsigned char* bgr) {
  return yuyvToBgrAtLevel(src, size, width, height, stride, fullRange, bgr, 2);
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
