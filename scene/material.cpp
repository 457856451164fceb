/*
 * Keeps a bit mask in step with the colour values and lets the mask decide everything else. Each
 * setter stores its value and recomputes the bits that depend on it, and apply, isOpaque and write
 * then consult the mask to choose which values matter. Writing a colour array directly leaves the
 * mask as it was, so that change may be neither sent nor written.
 */
#include "scene/material.h"

#include <GL/gl.h>

#include "scene/text_sink.h"

namespace {

// Compares with != so that a NaN component counts as different.
bool differs(const float* c, float r, float g, float b, float a) {
  return c[0] != r || c[1] != g || c[2] != b || c[3] != a;
}

// Clears as well as sets, so a colour put back to its default drops out of use again.
void setBit(uint32_t& bits, uint32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }

void store(float* dst, float r, float g, float b, float a) {
  dst[0] = r;
  dst[1] = g;
  dst[2] = b;
  dst[3] = a;
}

}  // namespace

const char* Material::className() const { return "Material"; }

void Material::setAmbient(float r, float g, float b, float a) {
  store(ambient, r, g, b, a);
  setBit(materialBits, kAmbient, differs(ambient, 0.2f, 0.2f, 0.2f, 1.0f));
  // Both colour setters refresh this bit, because a change to either side can make or break the
  // match. On a new material setAmbient(0.8, 0.8, 0.8, 1) equals the default diffuse, so
  // materialBits becomes 1 + 32 = 33.
  setBit(materialBits, kAmbientIsDiffuse, !differs(diffuse, r, g, b, a));
}

void Material::setDiffuse(float r, float g, float b, float a) {
  store(diffuse, r, g, b, a);
  setBit(materialBits, kDiffuse, differs(diffuse, 0.8f, 0.8f, 0.8f, 1.0f));
  setBit(materialBits, kAmbientIsDiffuse, !differs(ambient, r, g, b, a));
}

void Material::setSpecular(float r, float g, float b, float a) {
  store(specular, r, g, b, a);
  setBit(materialBits, kSpecular, differs(specular, 0.0f, 0.0f, 0.0f, 1.0f));
}

void Material::setShininess(float value) {
  shininess = value;
  setBit(materialBits, kShininess, value != 0.0f);
}

int Material::apply() {
  if (!enabled) return 0;
  // The push comes before the first glMaterial call, so restore brings back the values that were
  // current before this material. It happens even when no bit is set, which keeps the pop in
  // restore matched.
  glPushAttrib(GL_LIGHTING_BIT);
  const GLenum face = GL_FRONT_AND_BACK;
  if (materialBits & kAmbientIsDiffuse) {
    // The two colours are equal here, so one call sends both, even if one of them is at its
    // default.
    glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, ambient);
  } else {
    if (materialBits & kAmbient) glMaterialfv(face, GL_AMBIENT, ambient);
    if (materialBits & kDiffuse) glMaterialfv(face, GL_DIFFUSE, diffuse);
  }
  if (materialBits & kSpecular) glMaterialfv(face, GL_SPECULAR, specular);
  if (materialBits & kEmission) glMaterialfv(face, GL_EMISSION, emission);
  if (materialBits & kShininess) glMaterialf(face, GL_SHININESS, shininess);
  return 0;
}

int Material::restore() {
  // enabled must have the same value as at the matching apply, or the attribute stack gets out of
  // step.
  if (enabled) glPopAttrib();
  return 0;
}

bool Material::isOpaque() const {
  bool opaque = true;
  if (materialBits & kAmbientIsDiffuse) {
    opaque = opaque && ambient[3] == 1.0f;
  } else {
    // A colour whose bit is clear can be skipped because its default alpha is 1.
    if (materialBits & kAmbient) opaque = opaque && ambient[3] == 1.0f;
    if (materialBits & kDiffuse) opaque = opaque && diffuse[3] == 1.0f;
  }
  if (materialBits & kSpecular) opaque = opaque && specular[3] == 1.0f;
  if (materialBits & kEmission) opaque = opaque && emission[3] == 1.0f;
  return opaque;
}

bool Material::write(TextSink& sink) const {
  bool ok = sink.print("Material{");
  // The call stands before "&& ok" so that it still runs, and the text goes on, after an earlier
  // failure.
  ok = Item::write(sink) && ok;
  const char* kAmbientLine = "ambient  = {%f,%f,%f,%f},";
  const char* kDiffuseLine = "diffuse  = {%f,%f,%f,%f},";
  if (materialBits & kAmbientIsDiffuse) {
    ok = sink.print(kAmbientLine, ambient[0], ambient[1], ambient[2], ambient[3]) && ok;
    // Prints ambient under the diffuse label, since the bit says that both hold the same four
    // numbers.
    ok = sink.print(kDiffuseLine, ambient[0], ambient[1], ambient[2], ambient[3]) && ok;
  } else {
    if (materialBits & kAmbient) ok = sink.print(kAmbientLine, ambient[0], ambient[1], ambient[2], ambient[3]) && ok;
    if (materialBits & kDiffuse) ok = sink.print(kDiffuseLine, diffuse[0], diffuse[1], diffuse[2], diffuse[3]) && ok;
  }
  if (materialBits & kSpecular)
    ok = sink.print("specular = {%f,%f,%f,%f},", specular[0], specular[1], specular[2], specular[3]) && ok;
  if (materialBits & kEmission)
    ok = sink.print("emission = {%f,%f,%f,%f},", emission[0], emission[1], emission[2], emission[3]) && ok;
  if (materialBits & kShininess) ok = sink.print("shininess= %f,", shininess) && ok;
  return sink.print("}") && ok;
}
