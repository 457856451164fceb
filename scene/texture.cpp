/*
 * Loads image files into packed pixel memory, uploads that memory to OpenGL on first use, and
 * binds the result around the drawing of whatever lies between an apply and its restore. Control
 * runs from setFiles through loadImages, which leaves pixelData, size and target ready, to
 * configure, which needs a current context and is reached through prepare or apply. A failed load
 * leaves pixelData null, and the later steps take that as nothing to upload. Calls to apply and
 * restore must pair up in last-in, first-out order, because they share OpenGL's attribute stacks
 * and the process-wide nesting count that picks the texture unit.
 */
#include "scene/texture.h"

#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scene/ext.h"
#include "scene/image_file.h"
#include "scene/text_sink.h"

namespace {

// Bounds both the table below and the unit count in features(), so an index that passes apply's
// range check stays inside the table.
constexpr int kUnitTableSize = 8;
const GLenum kTextureUnits[kUnitTableSize] = {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB,
                                              GL_TEXTURE4_ARB, GL_TEXTURE5_ARB, GL_TEXTURE6_ARB, GL_TEXTURE7_ARB};

// Counts the applies that pushed state and are not yet restored, over all textures. A disabled
// texture does not count, so it uses up no unit.
int32_t nesting = 0;
std::string directory;
bool hasDirectory = false;

// The features a texture may use, decided once in the first context that
// asks, on the extension string or the version that made them core.
struct TextureFeatures {
  bool looked = false;
  // A null entry point means the feature is missing; configure and apply test these pointers
  // before each use.
  PFNGLACTIVETEXTUREARBPROC activeTexture = nullptr;
  int units = 1;  // usable texture units, at most the table's eight
  bool compression = false;
  bool anisotropy = false;
  PFNGLTEXIMAGE3DPROC texImage3D = nullptr;
  PFNGLCOLORTABLEEXTPROC colorTable = nullptr;
};

const TextureFeatures& features() {
  static TextureFeatures f;
  // Without a context the defaults are returned but looked stays false, so a later call made with
  // a context still does the real lookup. After that the answer is fixed for the whole process.
  if (f.looked || glXGetCurrentContext() == nullptr) return f;
  f.looked = true;
  const int version = glVersion();
  f.activeTexture = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(
      offeredEntryPoint("GL_ARB_multitexture", "glActiveTextureARB", 13, "glActiveTexture"));
  if (f.activeTexture != nullptr) {
    // Starting from 0 makes a query that writes nothing end as one unit. A driver reporting 32
    // units is cut to 8, the size of the table.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    f.units = units < 1 ? 1 : (units > kUnitTableSize ? kUnitTableSize : units);
  }
  f.compression = extensionSupported("GL_ARB_texture_compression") || version >= 13;
  f.anisotropy = extensionSupported("GL_EXT_texture_filter_anisotropic") ||
                 extensionSupported("GL_ARB_texture_filter_anisotropic");
  if (version >= 12)
    f.texImage3D = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(getProcAddress("glTexImage3D"));
  else if (extensionSupported("GL_EXT_texture3D"))
    f.texImage3D = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(getProcAddress("glTexImage3DEXT"));
  if (extensionSupported("GL_EXT_paletted_texture"))
    f.colorTable = reinterpret_cast<PFNGLCOLORTABLEEXTPROC>(getProcAddress("glColorTableEXT"));
  return f;
}

// The copy comes from malloc because the destructor and setFiles release paths with free. Null
// means out of memory, and the caller owns the result.
char* copyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// With the directory "tex", the file "a.png" becomes "tex/a.png"; with no directory the path is
// copied unchanged. The caller frees the result.
char* joinPath(const char* file) {
  if (!hasDirectory) return copyText(file);
  const std::string joined = directory + "/" + file;
  return copyText(joined.c_str());
}

// Bytes per pixel of the packed data. The 0 for other formats makes loadImages refuse them before
// it opens a file, so its later switch on format needs no error case.
int channelsOf(GLenum format) {
  switch (format) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 0;
  }
}

uint8_t lumaOf(uint8_t r, uint8_t g, uint8_t b) { return uint8_t(int(0.3 * r + 0.59 * g + 0.11 * b)); }

// Rescales one plane of w x h bytes to tw x th. With a context, GLU's scaler
// with tightly packed rows (the pixel-store state is saved and restored);
// without one (a tool that loads a model to write it out) nearest neighbour,
// as GLU would read whatever the missing context answers for the store modes.
void scalePlane(GLenum format, int w, int h, const uint8_t* in, int tw, int th, uint8_t* out) {
  if (glXGetCurrentContext() != nullptr) {
    // gluScaleImage reads through the unpack modes and writes through the pack modes, so both sets
    // must describe rows without padding or skips; otherwise it would step outside the w x h and
    // tw x th buffers.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    for (GLenum p : {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT}) glPixelStorei(p, 1);
    for (GLenum p : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_ROW_LENGTH,
                     GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES,
                     GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST})
      glPixelStorei(p, 0);
    const GLint r = gluScaleImage(format, w, h, GL_UNSIGNED_BYTE, in, tw, th, GL_UNSIGNED_BYTE, out);
    glPopClientAttrib();
    // When GLU reports an error, control falls through to the loop below, so the output plane is
    // filled in every case.
    if (r == 0) return;
  }
  for (int y = 0; y < th; ++y) {
    // Integer division picks the source row: scaling 3 rows to 4 reads rows 0, 0, 1, 2. The 64-bit
    // product keeps y * h from overflowing, and since y < th the result stays below h.
    const int sy = int(int64_t(y) * h / th);
    for (int x = 0; x < tw; ++x) out[size_t(y) * tw + x] = in[size_t(sy) * w + size_t(int64_t(x) * w / tw)];
  }
}

// Smallest power of two not below size: 100 gives 128, 64 stays 64, and 0 or 1 gives 1. The caller
// has already limited size to at most 8192, so the doubling cannot overflow.
int roundUpPow2(int size) {
  int v = 1;
  while (v < size) v *= 2;
  return v;
}

constexpr int64_t kMaxTextureBytes = INT32_MAX;

// Larger images are refused: no model's texture needs more, and three planes
// of 16384 x 16384 would take 800 MB before the first pixel is decoded.
constexpr int kMaxTextureSide = 8192;

// kMaxTextureSide, or less when the current context cannot take that much.
int maxTextureSide() {
  // A limit of 4096 from the context is used as it is, 16384 is cut to 8192, and a query that
  // leaves 0 counts as no answer and also gives 8192.
  if (glXGetCurrentContext() == nullptr) return kMaxTextureSide;
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  return most > 0 && most < kMaxTextureSide ? int(most) : kMaxTextureSide;
}

// Decodes the file first and only then makes its three w x h planes; false,
// with the file and the reason on standard error, when it cannot be decoded,
// its size is not w x h or memory runs out.
bool decodePlanes(const char* path, const char* kind, int w, int h, std::vector<uint8_t>& red,
                  std::vector<uint8_t>& green, std::vector<uint8_t>& blue) {
  int dw = 0, dh = 0;
  uint8_t* rgb = image_file_decode(path, &dw, &dh);
  if (rgb == nullptr) {
    std::fprintf(stderr, "Cannot read texture %sfile %s: %s\n", kind, path, image_file_error());
    return false;
  }
  // The size came from an earlier, separate read of the file. If the decoded image differs, the
  // loop below would index rgb with the wrong pixel count, so the mismatch ends the load.
  if (dw != w || dh != h) {
    image_file_free(rgb);
    std::fprintf(stderr, "Cannot read texture %sfile %s: the image size changed while reading\n", kind, path);
    return false;
  }
  // The decoded buffer belongs to this function until image_file_free, so each way out from here
  // on releases it, including the one taken when a resize throws.
  const size_t n = size_t(w) * size_t(h);
  try {
    red.resize(n);
    green.resize(n);
    blue.resize(n);
  } catch (const std::bad_alloc&) {
    image_file_free(rgb);
    std::fprintf(stderr, "Texture %sfile %s: out of memory\n", kind, path);
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    red[i] = rgb[3 * i];
    green[i] = rgb[3 * i + 1];
    blue[i] = rgb[3 * i + 2];
  }
  image_file_free(rgb);
  return true;
}

}  // namespace

// Null and "" both switch the prefix off. Paths already stored in textures keep the directory they
// were joined with.
void setTextureDirectory(const char* dir) {
  hasDirectory = dir != nullptr && dir[0] != '\0';
  directory = hasDirectory ? dir : "";
}

// The pointer refers to the shared string, so it is good only until the next setTextureDirectory.
const char* textureDirectory() { return hasDirectory ? directory.c_str() : nullptr; }

int32_t textureNesting() { return nesting; }

Texture::Texture() = default;

const char* Texture::className() const { return "Texture"; }

// The texture object can be deleted only while a context is current; without one just the host
// memory is released. All the buffers go to free, so whoever fills textureMatrix or paletteData
// must hand over malloc storage.
Texture::~Texture() {
  if (textureName != 0 && glXGetCurrentContext() != nullptr) glDeleteTextures(1, &textureName);
  std::free(colourFile);
  std::free(alphaFile);
  std::free(indexFile);
  std::free(paletteFile);
  std::free(pixelData);
  std::free(paletteData);
  std::free(textureMatrix);
}

// The two filters are sent again at each configure, but mip is looked at only when the texture
// object is created, so it must be set before the first upload to have an effect.
void Texture::setFilters(GLenum min, GLenum mag, bool mip) {
  minFilter = min;
  magFilter = mag;
  mipmap = mip;
}

bool Texture::setFiles(const char* colourPath, const char* alphaPath) {
  if (colourPath == nullptr) return false;
  // Both new paths are built before the old ones are freed. Running out of memory therefore leaves
  // the texture as it was, and a caller may pass the texture's own colourFile as the argument.
  char* colour = joinPath(colourPath);
  char* alpha = alphaPath != nullptr ? joinPath(alphaPath) : nullptr;
  if (colour == nullptr || (alphaPath != nullptr && alpha == nullptr)) {
    std::free(colour);
    std::free(alpha);
    return false;
  }
  format = internalFormat = alphaPath != nullptr ? GL_RGBA : GL_RGB;
  std::free(colourFile);
  std::free(alphaFile);
  colourFile = colour;
  alphaFile = alpha;
  // Only s, t and r are cleared; the q plane keeps its values.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) planes[i][k] = 0.0f;
  envColour[0] = envColour[1] = envColour[2] = 0.0f;
  envColour[3] = 1.0f;
  // When loading fails, the new paths and format stay in place, so loadImages can be called again
  // without another setFiles.
  return loadImages();
}

bool Texture::loadImages() {
  // The old pixels go first, so each failure return below leaves pixelData null, the state in
  // which configure does nothing.
  opaque = true;
  std::free(pixelData);
  pixelData = nullptr;
  if (colourFile == nullptr) return false;
  std::fprintf(stderr, "Loading texture rgb file %s\n", colourFile);
  const int channels = channelsOf(format);
  if (channels == 0) {
    std::fprintf(stderr, "Texture %s: unsupported pixel format %u\n", colourFile, unsigned(format));
    return false;
  }
  int w = 0, h = 0;
  if (image_file_size(colourFile, &w, &h) != 0) {
    std::fprintf(stderr, "Cannot read texture file %s: %s\n", colourFile, image_file_error());
    return false;
  }
  // The header's size is checked before anything is allocated or decoded: a
  // tiny file may claim a size whose planes alone would take gigabytes.
  const int limit = maxTextureSide();
  if (w > limit || h > limit) {
    std::fprintf(stderr, "Texture file %s: image of %d x %d is larger than the %d pixels a side may have\n",
                 colourFile, w, h, limit);
    return false;
  }
  // A width or height of 0 asks for the image's size rounded up to a power of two; a positive
  // value is taken as given. A depth of 0 means an ordinary texture and counts as one layer.
  int tw = width > 0 ? width : 0, th = height > 0 ? height : 0;
  const int64_t layers = depth > 0 ? depth : 1;
  if (width < 0 || height < 0 || depth < 0) {
    std::fprintf(stderr, "Texture file %s: texture size %d x %d x %d is negative\n", colourFile, width, height, depth);
    return false;
  }
  if (tw == 0) tw = roundUpPow2(w);
  if (th == 0) th = roundUpPow2(h);
  if (tw > limit || th > limit) {
    std::fprintf(stderr, "Texture file %s: texture of %d x %d is larger than the %d pixels a side may have\n",
                 colourFile, tw, th, limit);
    return false;
  }
  // The product is taken in 64 bits. 8192 x 8192 with 4 channels is 268435456 bytes a layer, so 7
  // layers pass and 8 layers, exactly 2^31, are refused.
  if (int64_t(tw) * th * channels * layers > kMaxTextureBytes) {
    std::fprintf(stderr, "Texture file %s: texture of %d x %d x %lld is too large\n", colourFile, tw, th,
                 (long long)layers);
    return false;
  }

  std::vector<uint8_t> red, green, blue, alpha;
  if (!decodePlanes(colourFile, "", w, h, red, green, blue)) return false;
  // The size is stored only after the colour file has decoded, so a colour file that fails leaves
  // the requested width and height untouched.
  width = tw;
  height = th;
  const size_t imagePixels = size_t(w) * size_t(h);
  const size_t texturePixels = size_t(width) * size_t(height);
  const bool rescale = width != w || height != h;
  if (rescale) {
    std::vector<uint8_t> scaled(texturePixels);
    scalePlane(GL_RED, w, h, red.data(), width, height, scaled.data());
    red.swap(scaled);
    // After the swap, scaled holds the old plane with the image's size, so it must be resized to
    // the texture's before the next channel is written into it.
    scaled.assign(texturePixels, 0);
    scalePlane(GL_GREEN, w, h, green.data(), width, height, scaled.data());
    green.swap(scaled);
    scaled.assign(texturePixels, 0);
    scalePlane(GL_BLUE, w, h, blue.data(), width, height, scaled.data());
    blue.swap(scaled);
  }

  if (format == GL_RGBA || format == GL_LUMINANCE_ALPHA) {
    std::fprintf(stderr, "Loading texture alpha file %s\n", alphaFile != nullptr ? alphaFile : "");
    int aw = 0, ah = 0;
    if (alphaFile == nullptr || image_file_size(alphaFile, &aw, &ah) != 0) {
      std::fprintf(stderr, "Cannot read texture alpha file %s: %s\n", alphaFile ? alphaFile : "(none)",
                   alphaFile ? image_file_error() : "no file given");
      return false;
    }
    // Colour and alpha are paired pixel by pixel and rescaled by the same factors, which works
    // only when both images have the same size.
    if (aw != w || ah != h) {
      std::fprintf(stderr, "Texture alpha file %s is %d x %d, its colour file %d x %d\n", alphaFile, aw, ah, w, h);
      return false;
    }
    std::vector<uint8_t> ar, ag, ab;
    if (!decodePlanes(alphaFile, "alpha ", w, h, ar, ag, ab)) return false;
    alpha.resize(imagePixels);
    for (size_t i = 0; i < imagePixels; ++i) {
      alpha[i] = lumaOf(ar[i], ag[i], ab[i]);
      // Opacity is decided on the alpha values as read, before rescaling; a single value below 255
      // makes the whole texture count as not opaque.
      if (alpha[i] != 255) opaque = false;
    }
    if (rescale) {
      std::vector<uint8_t> scaled(texturePixels);
      scalePlane(GL_ALPHA, w, h, alpha.data(), width, height, scaled.data());
      alpha.swap(scaled);
    }
  }

  const size_t layerBytes = texturePixels * size_t(channels);
  pixelData = static_cast<uint8_t*>(std::malloc(layerBytes * size_t(layers)));
  if (pixelData == nullptr) {
    std::fprintf(stderr, "Texture file %s: out of memory\n", colourFile);
    return false;
  }
  // Interleaves the separate planes into the first layer. The planes have the texture's size by
  // now, whether or not they were rescaled, so one index serves them all.
  uint8_t* p = pixelData;
  for (size_t i = 0; i < texturePixels; ++i) {
    switch (format) {
      case GL_RGB: *p++ = red[i], *p++ = green[i], *p++ = blue[i]; break;
      case GL_RGBA: *p++ = red[i], *p++ = green[i], *p++ = blue[i], *p++ = alpha[i]; break;
      case GL_LUMINANCE: *p++ = lumaOf(red[i], green[i], blue[i]); break;
      // Only GL_LUMINANCE_ALPHA gets here, as channelsOf has turned away the formats not named
      // above.
      default: *p++ = lumaOf(red[i], green[i], blue[i]), *p++ = alpha[i]; break;
    }
  }
  // A 3D texture reads depth layers; the image fills each of them.
  for (int64_t l = 1; l < layers; ++l) std::memcpy(pixelData + layerBytes * size_t(l), pixelData, layerBytes);

  if (depth != 0) {
    target = GL_TEXTURE_3D;
  } else {
    // A 1 x 64 image becomes 64 x 1 and so a 1D texture. The bytes need no moving, because a
    // single tightly packed column has the same layout as a single row.
    if (width == 1) {
      width = height;
      height = 1;
    }
    target = height != 1 ? GL_TEXTURE_2D : GL_TEXTURE_1D;
  }
  return true;
}

void Texture::prepare() {
  if (glXGetCurrentContext() == nullptr) return;
  // The pushes keep an upload at load time from changing the caller's binding, texture environment
  // or pixel-store modes. The environment and texgen settings are undone by the pop, which is why
  // configure sends them again on each apply.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPushAttrib(GL_TEXTURE_BIT);
  configure();
  glPopAttrib();
  glPopClientAttrib();
}

void Texture::configure() {
  if (pixelData == nullptr) return;
  const TextureFeatures& f = features();
  if (textureName == 0) {
    // Returning before glGenTextures keeps textureName at 0, which apply reads as nothing to bind.
    if (target == GL_TEXTURE_3D && f.texImage3D == nullptr) return;
    glGenTextures(1, &textureName);
    glBindTexture(target, textureName);
    // Compression is chosen only when the internal format equals the pixel format, so an internal
    // format set to something else is respected. GL_RGB, for example, is replaced by
    // GL_COMPRESSED_RGB_ARB, and the field keeps that value afterwards.
    if (compress && f.compression && format == internalFormat) {
      std::fprintf(stderr, "Using texture compression for texture %s\n", colourFile != nullptr ? colourFile : "");
      switch (internalFormat) {
        case GL_RGB: internalFormat = GL_COMPRESSED_RGB_ARB; break;
        case GL_RGBA: internalFormat = GL_COMPRESSED_RGBA_ARB; break;
        case GL_LUMINANCE: internalFormat = GL_COMPRESSED_LUMINANCE_ARB; break;
        case GL_LUMINANCE_ALPHA: internalFormat = GL_COMPRESSED_LUMINANCE_ALPHA_ARB; break;
        default: break;
      }
    }
    // The pixel rows are tightly packed; the callers push the pixel-store state.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (target == GL_TEXTURE_3D) {
      f.texImage3D(GL_TEXTURE_3D, 0, GLint(internalFormat), width, height, depth, 0, format, GL_UNSIGNED_BYTE,
                   pixelData);
    } else if (target == GL_TEXTURE_2D) {
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE, pixelData);
      // The GLU builder sends level 0 again together with the smaller levels. Only 2D and 1D
      // textures get mipmaps here.
      if (mipmap)
        gluBuild2DMipmaps(GL_TEXTURE_2D, GLint(internalFormat), width, height, format, GL_UNSIGNED_BYTE, pixelData);
    } else {
      glTexImage1D(GL_TEXTURE_1D, 0, GLint(internalFormat), width, 0, format, GL_UNSIGNED_BYTE, pixelData);
      if (mipmap) gluBuild1DMipmaps(GL_TEXTURE_1D, GLint(internalFormat), width, format, GL_UNSIGNED_BYTE, pixelData);
    }
  } else {
    // From the second call on, the object is only bound again; changes to pixelData, mipmap or the
    // formats no longer reach OpenGL.
    glBindTexture(target, textureName);
  }
  if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(wrapR));
  if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D) glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(wrapT));
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(wrapS));
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(envMode));
  if (envMode == GL_BLEND) glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  if (paletteData != nullptr && f.colorTable != nullptr && paletteSize > 0)
    f.colorTable(target, GL_RGBA8, paletteSize, GL_RGBA, GL_UNSIGNED_BYTE, paletteData);
  static const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
  for (int i = 0; i < 4; ++i) {
    if (texgenMode[i] == 0) continue;
    glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GLint(texgenMode[i]));
    if (texgenMode[i] == GL_OBJECT_LINEAR) glTexGenfv(coords[i], GL_OBJECT_PLANE, planes[i]);
    // OpenGL transforms an eye plane by the inverse of the modelview matrix in force at this call,
    // so the result depends on where in the traversal the texture is applied.
    if (texgenMode[i] == GL_EYE_LINEAR) glTexGenfv(coords[i], GL_EYE_PLANE, planes[i]);
  }
  if (f.anisotropy) glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
}

int Texture::apply() {
  // The level is counted even for a disabled texture, so that the matching restore steps back over
  // the same level. Shifting a 64-bit value by 64 or more is undefined, so deeper levels get bit 0
  // and are skipped by both methods.
  const int32_t level = applyDepth_++;
  const uint64_t bit = level < 64 ? uint64_t(1) << level : 0;
  pushedLevels_ &= ~bit;
  boundLevels_ &= ~bit;
  if (!enabled || bit == 0) return 0;
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPushAttrib(GL_TEXTURE_BIT);
  // Recorded as soon as both stacks are pushed: the early returns below still owe restore two pops
  // and one count down.
  pushedLevels_ |= bit;
  const TextureFeatures& f = features();
  // The count before the increment is the unit: 0 for the outermost texture, 1 for one applied
  // inside it.
  const int32_t unit = nesting++;
  if (f.activeTexture != nullptr) {
    // Beyond the last unit an inner texture binds nothing, as without
    // multitexturing.
    if (unit < 0 || unit >= f.units) return 0;
    f.activeTexture(kTextureUnits[unit]);
  } else if (unit != 0) {
    return 0;
  }
  configure();
  if (textureName == 0) return 0;  // no pixels: nothing to bind
  glBindTexture(target, textureName);
  glEnable(target);
  if (paletteData != nullptr && f.colorTable != nullptr) glEnable(GL_COLOR_TABLE);
  static const GLenum gens[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
  for (int i = 0; i < 4; ++i)
    if (texgenMode[i] != 0) glEnable(gens[i]);
  // The matrix is loaded, not multiplied, into the active unit. Matrix mode is left at
  // GL_MODELVIEW here and in restore, whatever it was before.
  if (textureMatrix != nullptr) {
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(textureMatrix);
    glMatrixMode(GL_MODELVIEW);
  }
  // Set last, so the bit tells restore that this level got as far as loading its texture matrix.
  boundLevels_ |= bit;
  return 0;
}

int Texture::restore() {
  if (applyDepth_ <= 0) return 0;
  const int32_t level = --applyDepth_;
  const uint64_t bit = level < 64 ? uint64_t(1) << level : 0;
  // The mask, not the enabled flag, decides whether to pop, so switching the texture on or off
  // between apply and restore cannot unbalance the stacks.
  if (bit == 0 || !(pushedLevels_ & bit)) return 0;
  // The attribute stack does not cover the texture matrix, so it is reset by hand. This must come
  // before glPopAttrib, which brings back the previously active unit; afterwards the reset would
  // hit the wrong one.
  if ((boundLevels_ & bit) && textureMatrix != nullptr) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  glPopAttrib();
  glPopClientAttrib();
  --nesting;
  pushedLevels_ &= ~bit;
  boundLevels_ &= ~bit;
  return 0;
}

// Each print stands to the left of "&& ok", so it runs even after an earlier one failed; the
// result is true only if all of them succeeded.
bool Texture::write(TextSink& sink) const {
  bool ok = sink.print("Texture{");
  ok = Item::write(sink) && ok;
  // A colour file takes precedence: the palette and index paths are written only when there is
  // none.
  if (colourFile != nullptr) {
    ok = sink.print("color_file = \"%s\",", escapeText(colourFile).c_str()) && ok;
    if (alphaFile != nullptr) ok = sink.print("alpha_file = \"%s\",", escapeText(alphaFile).c_str()) && ok;
  } else {
    if (paletteFile != nullptr) ok = sink.print("palette_file = \"%s\",", escapeText(paletteFile).c_str()) && ok;
    if (indexFile != nullptr) ok = sink.print("index_file   = \"%s\",", escapeText(indexFile).c_str()) && ok;
  }
  static const char* const gens[4] = {"gen_tex_s", "gen_tex_t", "gen_tex_r", "gen_tex_q"};
  for (int i = 0; i < 4; ++i) {
    if (texgenMode[i] == 0) continue;
    ok = sink.print("%s = {", gens[i]) && ok;
    // Only the two linear modes use a plane, so a sphere map is written without coefficients.
    const bool planeMode = texgenMode[i] == GL_OBJECT_LINEAR || texgenMode[i] == GL_EYE_LINEAR;
    if (texgenMode[i] == GL_OBJECT_LINEAR) ok = sink.print("mode = GL_OBJECT_LINEAR,") && ok;
    if (texgenMode[i] == GL_EYE_LINEAR) ok = sink.print("mode = GL_EYE_LINEAR,") && ok;
    if (texgenMode[i] == GL_SPHERE_MAP) ok = sink.print("mode = GL_SPHERE_MAP,") && ok;
    if (planeMode) {
      ok = sink.print("a    = %f,", double(planes[i][0])) && ok;
      ok = sink.print("b    = %f,", double(planes[i][1])) && ok;
      ok = sink.print("c    = %f,", double(planes[i][2])) && ok;
      ok = sink.print("d    = %f,", double(planes[i][3])) && ok;
    }
    ok = sink.print("},") && ok;
  }
  // From here on, values equal to the field's default are left out: a texture with GL_REPEAT
  // wrapping and GL_NEAREST filters writes none of those keys. The environment colour is written
  // only for GL_BLEND, the one mode for which configure sends it.
  if (depth != 0) ok = sink.print("depth          = %d,", depth) && ok;
  if (wrapS != GL_REPEAT) ok = sink.print("wrap_s         = %d,", int(wrapS)) && ok;
  if (wrapT != GL_REPEAT) ok = sink.print("wrap_t         = %d,", int(wrapT)) && ok;
  if (wrapR != GL_REPEAT) ok = sink.print("wrap_r         = %d,", int(wrapR)) && ok;
  if (minFilter != GL_NEAREST) ok = sink.print("min_filter     = %d,", int(minFilter)) && ok;
  if (magFilter != GL_NEAREST) ok = sink.print("mag_filter     = %d,", int(magFilter)) && ok;
  if (mipmap) ok = sink.print("mipmap         = %s,", "true") && ok;
  if (envMode != GL_MODULATE) ok = sink.print("env_mode       = %d,", int(envMode)) && ok;
  if (anisotropy != 1.0f) ok = sink.print("anisotropy     = %f,", double(anisotropy)) && ok;
  if (envMode == GL_BLEND)
    ok = sink.print("env_color      = { %f, %f, %f, %f },", double(envColour[0]), double(envColour[1]),
                    double(envColour[2]), double(envColour[3])) && ok;
  return sink.print("}") && ok;
}
