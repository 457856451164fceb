// Texture: the appearance that binds an OpenGL texture while its subtree or
// shapes are drawn.
//
// Pixels come from a colour image file and, for the GL_RGBA and
// GL_LUMINANCE_ALPHA formats, a separate alpha image of the same size (alpha =
// floor(0.3 R + 0.59 G + 0.11 B) of its pixels). The texture size is the image
// size rounded up to powers of two unless width/height were set; the planes
// are rescaled with gluScaleImage. pixelData holds width * height * (3, 4, 1
// or 2) bytes for GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, rows
// bottom first. A 1-pixel-wide image becomes a 1D texture of its height.
// Images above 8192 pixels on a side (or above GL_MAX_TEXTURE_SIZE when a
// context is current and allows less) are refused on their header's size,
// before anything is allocated; so are textures whose byte count would exceed
// 2^31 - 1. A file is decoded before its planes are allocated.
//
// The texture object is made and the pixels uploaded once, by the first
// configure (normally prepare, at load time, with a context current); the
// parameters are sent on every apply. A texture without pixel data (its image
// could not be read) creates and binds nothing: apply and restore then only
// keep the attribute stacks and the nesting count paired.
//
// Nesting: a texture applied inside another uses the next texture unit (with
// multitexturing, GL_ARB_multitexture or OpenGL 1.3); there are at most
// min(8, GL_MAX_TEXTURE_UNITS) units. Without multitexturing, or beyond the
// last unit, an inner texture binds nothing and its restore still pops and
// counts down. textureNesting and textureDirectory are process-wide.
//
// Optional features are decided on the extension string or OpenGL version
// (never on a looked-up pointer): compression (GL_ARB_texture_compression),
// anisotropy (GL_EXT_texture_filter_anisotropic), 3D textures (OpenGL 1.2 or
// GL_EXT_texture3D), palettes (GL_EXT_paletted_texture); without them the
// feature is silently skipped.
//
// Messages, all on standard error: "Loading texture rgb file %s\n",
// "Loading texture alpha file %s\n", "Using texture compression for texture
// %s\n"; a file that cannot be read is named with the reason.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "scene/appearance.h"

class Texture : public Appearance {
 public:
  Texture();
  const char* className() const override;
  // Deletes the texture object (in the context current then), frees the
  // paths, pixels, palette and matrix.
  ~Texture() override;
  bool write(TextSink& sink) const override;
  int apply() override;
  int restore() override;
  bool isOpaque() const override { return opaque; }

  // Sets format and internal format (GL_RGBA with an alpha file, GL_RGB
  // without), stores the paths (joined to textureDirectory when set), clears
  // the planes s, t, r, sets the env colour to (0, 0, 0, 1) and answers
  // loadImages(). False at once, nothing changed, without a colour file.
  bool setFiles(const char* colourPath, const char* alphaPath);
  // Reads the image files into pixelData; false (no pixel data) when a file
  // cannot be read, the alpha image's size differs or the size is too large.
  bool loadImages();
  void setFormat(GLenum value) { format = value; }
  void setInternalFormat(GLenum value) { internalFormat = value; }
  void setFilters(GLenum min, GLenum mag, bool mip);
  void setEnvMode(GLenum mode) { envMode = mode; }
  // configure inside pushed pixel-store and texture attributes: uploads now.
  // Does nothing without a current context (the first apply uploads then).
  void prepare();
  // Creates and uploads the texture object once, binds it and sends the
  // parameters. Nothing without pixel data. Needs a current context.
  void configure();

  float* textureMatrix = nullptr;  // owned, 16 floats, column-major
  GLuint textureName = 0;
  bool opaque = true;
  GLenum target = GL_TEXTURE_2D;
  bool mipmap = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  GLenum format = GL_RGB;
  GLenum internalFormat = GL_RGB;
  GLenum wrapS = GL_REPEAT;
  GLenum wrapT = GL_REPEAT;
  GLenum wrapR = GL_REPEAT;
  GLenum magFilter = GL_NEAREST;
  GLenum minFilter = GL_NEAREST;
  GLenum envMode = GL_MODULATE;
  GLenum texgenMode[4] = {0, 0, 0, 0};  // s, t, r, q; 0 = off
  int32_t paletteSize = 0;
  bool compress = false;
  float planes[4][4] = {};  // s, t, r, q: (a, b, c, d)
  float envColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float anisotropy = 1.0f;
  char* colourFile = nullptr;
  char* alphaFile = nullptr;
  char* indexFile = nullptr;
  char* paletteFile = nullptr;
  uint8_t* pixelData = nullptr;
  uint8_t* paletteData = nullptr;  // paletteSize RGBA entries

 private:
  // What each nested apply of this texture did, for its restore (a texture
  // may be applied inside itself when shared by a group and an object below
  // it): bit k of the masks for the k-th open apply.
  int32_t applyDepth_ = 0;
  uint64_t pushedLevels_ = 0;
  uint64_t boundLevels_ = 0;
};

// Directory joined in front of texture paths by setFiles ("%s/%s"); null or
// "" for none. Copied.
void setTextureDirectory(const char* directory);
const char* textureDirectory();
// Textures currently applied (nesting depth).
int32_t textureNesting();
