// Lights: nodes that own one of OpenGL's eight fixed-function lights.
//
// Light slots: a process-wide table of 8 flags. A new light takes the lowest
// free slot i and drives GL_LIGHT0 + i (`lightId`); its destructor frees it. A
// light made while all eight are taken gets no slot (lightSlot -1, lightId 0):
// it applies nothing and switches nothing, and it frees nothing when destroyed.
//
// Colours are (r, g, b, a). The effective colours sent to OpenGL are
// (switch on ? intensity : 0) times each of the four components; they are
// recomputed whenever a colour or a switch changes. The light pre-pass
// (LightAction) sets the three switches around applyLight.
//
// Positions and directions are sent with glLight*, so OpenGL transforms them by
// the modelview matrix current at applyLight. All GL calls need a current
// context; construction and the setters do not touch OpenGL (except
// setLightEnabled).
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "scene/item.h"

constexpr int kLightSlotCount = 8;

// Slot i taken (i outside 0..7 answers false).
bool lightSlotTaken(int i);

class Light : public Node {
 public:
  Light();
  const char* className() const override;
  ~Light() override;
  // The Light part of the scene text (colours, intensity when not 1).
  bool write(TextSink& sink) const override;
  // The traversal protocol with kind 10 and no inner part.
  int accept(Action& action) override;
  // Sends the effective ambient, diffuse and specular colours.
  virtual void applyLight();

  void setAmbient(float r, float g, float b, float a);
  void setDiffuse(float r, float g, float b, float a);
  void setSpecular(float r, float g, float b, float a);
  void setIntensity(float value);
  void setAmbientOn(bool on);
  void setDiffuseOn(bool on);
  void setSpecularOn(bool on);
  // Enables or disables the OpenGL light at once; nothing is stored.
  void setLightEnabled(bool on);

  bool hasSlot() const { return lightSlot >= 0; }

  int32_t lightSlot;  // 0..7, or -1 when none was free
  GLenum lightId;     // GL_LIGHT0 + lightSlot, or 0 without a slot
  float intensity = 1.0f;
  float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float effectiveAmbient[4];
  float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float effectiveDiffuse[4];
  float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float effectiveSpecular[4];
  bool ambientOn = true;
  bool diffuseOn = true;
  bool specularOn = true;

 protected:
  bool writeLightPart(TextSink& sink) const;

 private:
  void recompute();
};

// Positional light (w = 1) with optional attenuation.
class PLight : public Light {
 public:
  enum AttenuationBits : uint32_t { kConstant = 1, kLinear = 2, kQuadratic = 4 };

  PLight() : PLight(0.0f, 0.0f, 0.0f) {}
  PLight(float x, float y, float z);
  const char* className() const override;
  bool write(TextSink& sink) const override;
  // Light's colours, then enables the light, sends the position and the
  // attenuation factors whose bits are set.
  void applyLight() override;

  void setPosition(float x, float y, float z);

  uint32_t attenuationBits = 0;
  float constantAttenuation = 1.0f;
  float linearAttenuation = 0.0f;
  float quadraticAttenuation = 0.0f;
  float position[4];

 protected:
  bool writePLightFields(TextSink& sink) const;
};

// Spot light. Reports the class name of PLight but writes an "SLight{" block.
class SLight : public PLight {
 public:
  SLight() : SLight(0.0f, 0.0f, 0.0f) {}
  SLight(float x, float y, float z);
  bool write(TextSink& sink) const override;
  // Cutoff, direction, exponent, then the PLight part.
  void applyLight() override;

  void setDirection(float x, float y, float z);
  void setCutoff(float degrees) { cutoff = degrees; }
  void setExponent(float value) { exponent = value; }

  float direction[3] = {0.0f, 0.0f, -1.0f};
  float cutoff = 45.0f;
  float exponent = 0.0f;
};
