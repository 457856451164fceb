/*
 * Holds light colours, switches and placement and passes them to OpenGL's fixed-function lights.
 * Each light takes a GL light number from a process-wide table at construction and gives it back
 * at destruction. The colour, intensity and switch setters only refresh the effective colours
 * through recompute; GL sees them at the next applyLight. PLight adds position and attenuation to
 * that call, and SLight adds the spot values.
 */
#include "scene/light.h"

#include "scene/text_sink.h"

namespace {

bool g_lightSlots[kLightSlotCount] = {};

// Hands out the lowest free slot, or -1 when all are taken. A light without a slot still keeps its
// values and writes its text, but its GL calls are skipped.
int takeLightSlot() {
  for (int i = 0; i < kLightSlotCount; ++i) {
    if (!g_lightSlots[i]) {
      g_lightSlots[i] = true;
      return i;
    }
  }
  return -1;
}

void store(float* dst, float r, float g, float b, float a) {
  dst[0] = r;
  dst[1] = g;
  dst[2] = b;
  dst[3] = a;
}

void scaled(float* dst, const float* src, float k) {
  for (int i = 0; i < 4; ++i) dst[i] = k * src[i];
}

}  // namespace

bool lightSlotTaken(int i) { return i >= 0 && i < kLightSlotCount && g_lightSlots[i]; }

// lightId is worked out from lightSlot, and members initialise in declaration order, so lightSlot
// must be declared first. Slot 2 gives GL_LIGHT2. recompute fills the effective colours before the
// first applyLight can send them.
Light::Light() : lightSlot(takeLightSlot()), lightId(lightSlot >= 0 ? GLenum(GL_LIGHT0 + lightSlot) : 0) {
  recompute();
}

Light::~Light() {
  if (lightSlot >= 0) g_lightSlots[lightSlot] = false;
}

const char* Light::className() const { return "Light"; }

// A part switched off is scaled by 0 and so sent as black, while its stored colour survives for
// switching on again. Alpha is scaled too: intensity 0.5 turns 0.8, 0.8, 0.8, 1 into 0.4, 0.4,
// 0.4, 0.5.
void Light::recompute() {
  scaled(effectiveAmbient, ambient, ambientOn ? intensity : 0.0f);
  scaled(effectiveDiffuse, diffuse, diffuseOn ? intensity : 0.0f);
  scaled(effectiveSpecular, specular, specularOn ? intensity : 0.0f);
}

void Light::setAmbient(float r, float g, float b, float a) {
  store(ambient, r, g, b, a);
  recompute();
}

void Light::setDiffuse(float r, float g, float b, float a) {
  store(diffuse, r, g, b, a);
  recompute();
}

void Light::setSpecular(float r, float g, float b, float a) {
  store(specular, r, g, b, a);
  recompute();
}

void Light::setIntensity(float value) {
  intensity = value;
  recompute();
}

void Light::setAmbientOn(bool on) {
  if (on == ambientOn) return;
  ambientOn = on;
  recompute();
}

void Light::setDiffuseOn(bool on) {
  if (on == diffuseOn) return;
  diffuseOn = on;
  recompute();
}

void Light::setSpecularOn(bool on) {
  if (on == specularOn) return;
  specularOn = on;
  recompute();
}

void Light::setLightEnabled(bool on) {
  if (!hasSlot()) return;
  if (on) {
    glEnable(lightId);
  } else {
    glDisable(lightId);
  }
}

void Light::applyLight() {
  if (!hasSlot()) return;
  glLightfv(lightId, GL_AMBIENT, effectiveAmbient);
  glLightfv(lightId, GL_DIFFUSE, effectiveDiffuse);
  glLightfv(lightId, GL_SPECULAR, effectiveSpecular);
}

int Light::accept(Action& action) {
  return traverse(action, kKindLight, [] { return kContinue; });
}

bool Light::writeLightPart(TextSink& sink) const {
  // Writes the stored colours, not the effective ones; with intensity written separately, scaled
  // colours would count it twice.
  bool ok = sink.print("ambient   = { %f, %f, %f, %f },", ambient[0], ambient[1], ambient[2], ambient[3]);
  ok = sink.print("diffuse   = { %f, %f, %f, %f },", diffuse[0], diffuse[1], diffuse[2], diffuse[3]) && ok;
  ok = sink.print("specular  = { %f, %f, %f, %f },", specular[0], specular[1], specular[2], specular[3]) && ok;
  if (intensity != 1.0f) ok = sink.print("intensity = %f,", intensity) && ok;
  return ok;
}

bool Light::write(TextSink& sink) const { return writeLightPart(sink); }

PLight::PLight(float x, float y, float z) : position{x, y, z, 1.0f} {}

const char* PLight::className() const { return "PLight"; }

// The fourth component stays 1, which makes GL treat this as a point in space; 0 would mean a
// direction.
void PLight::setPosition(float x, float y, float z) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
}

void PLight::applyLight() {
  if (!hasSlot()) return;
  Light::applyLight();
  glEnable(lightId);
  // GL transforms the position by the modelview matrix current at this call, so the light's matrix
  // must be loaded before applyLight.
  glLightfv(lightId, GL_POSITION, position);
  if (attenuationBits & kConstant) glLightf(lightId, GL_CONSTANT_ATTENUATION, constantAttenuation);
  if (attenuationBits & kLinear) glLightf(lightId, GL_LINEAR_ATTENUATION, linearAttenuation);
  if (attenuationBits & kQuadratic) glLightf(lightId, GL_QUADRATIC_ATTENUATION, quadraticAttenuation);
}

// Leaves out the class name and braces so that SLight can put the same fields inside its own.
bool PLight::writePLightFields(TextSink& sink) const {
  bool ok = writeLightPart(sink);
  ok = sink.print("position  = { %f, %f, %f },", position[0], position[1], position[2]) && ok;
  if (attenuationBits & kConstant) ok = sink.print("constant_att  = %f,", constantAttenuation) && ok;
  if (attenuationBits & kLinear) ok = sink.print("linear_att    = %f,", linearAttenuation) && ok;
  if (attenuationBits & kQuadratic) ok = sink.print("quadratic_att = %f,", quadraticAttenuation) && ok;
  return ok;
}

bool PLight::write(TextSink& sink) const {
  bool ok = sink.print("PLight{");
  ok = writePLightFields(sink) && ok;
  return sink.print("}") && ok;
}

SLight::SLight(float x, float y, float z) : PLight(x, y, z) {}

void SLight::setDirection(float x, float y, float z) {
  direction[0] = x;
  direction[1] = y;
  direction[2] = z;
}

void SLight::applyLight() {
  if (!hasSlot()) return;
  glLightf(lightId, GL_SPOT_CUTOFF, cutoff);
  // The direction is also turned by the current modelview matrix, so the matrix must stay the same
  // until PLight::applyLight has sent the position.
  glLightfv(lightId, GL_SPOT_DIRECTION, direction);
  glLightf(lightId, GL_SPOT_EXPONENT, exponent);
  PLight::applyLight();
}

bool SLight::write(TextSink& sink) const {
  bool ok = sink.print("SLight{");
  ok = writePLightFields(sink) && ok;
  ok = sink.print("cutoff    = %f,", cutoff) && ok;
  ok = sink.print("exponent  = %f,", exponent) && ok;
  ok = sink.print("direction = { %f, %f, %f },", direction[0], direction[1], direction[2]) && ok;
  return sink.print("}") && ok;
}
