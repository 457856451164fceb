// Material: the appearance that sets OpenGL material parameters for both faces.
//
// Colours are (r, g, b, a) floats; the defaults are OpenGL's own material
// defaults, and a component is "in use" (a bit of materialBits) when it differs
// from its default. Only components in use are sent by apply and written.
// apply pushes GL_LIGHTING_BIT and restore pops it, so they must be paired (the
// DrawAction pairs them); a disabled material does neither.
#pragma once

#include <cstdint>

#include "scene/appearance.h"

class Material : public Appearance {
 public:
  enum Bits : uint32_t {
    kAmbient = 1,
    kDiffuse = 2,
    kSpecular = 4,
    kEmission = 8,
    kShininess = 16,
    kAmbientIsDiffuse = 32,
  };

  const char* className() const override;
  ~Material() override = default;
  // "Material{" name, the colours in use, "}".
  bool write(TextSink& sink) const override;
  int apply() override;
  int restore() override;
  // True when every colour in use has alpha exactly 1.
  bool isOpaque() const override;

  void setAmbient(float r, float g, float b, float a);
  void setDiffuse(float r, float g, float b, float a);
  void setSpecular(float r, float g, float b, float a);
  void setShininess(float value);

  uint32_t materialBits = 0;
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float shininess = 0.0f;
};
