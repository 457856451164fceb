/*
 * Answers whether the current OpenGL context offers a feature and finds the entry point for it.
 * extensionSupported is the central test: it searches the OpenGL extension string, or the indexed
 * list when that string is missing, and turns to the GLX list if neither names the extension.
 * offeredEntryPoint builds on it and on glVersion to choose between an extension's function and
 * its core counterpart. Nothing is cached here, so each call queries the context again.
 */
#include "scene/ext.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdlib>
#include <cstring>

namespace {

using GetStringiProc = const GLubyte* (*)(GLenum, GLuint);

#ifndef GL_NUM_EXTENSIONS
#define GL_NUM_EXTENSIONS 0x821D
#endif

// Major version of the current context from "major.minor ...".
int glMajorVersion() {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (v == nullptr) return 0;
  // OpenGL ES contexts prefix the number with text.
  while (*v != '\0' && (*v < '0' || *v > '9')) ++v;
  // atoi stops at the first character that is not a digit, so "4.5" gives 4; text without a digit
  // gives 0.
  return std::atoi(v);
}

// Contexts that dropped GL_EXTENSIONS from glGetString (core profiles) list
// their extensions one by one. glGetStringi exists from OpenGL 3.0 on; below
// that the looked-up pointer could be a stub, so it is not called.
bool foundInIndexedList(const char* name) {
  if (glMajorVersion() < 3) return false;
  const auto getStringi = reinterpret_cast<GetStringiProc>(getProcAddress("glGetStringi"));
  if (getStringi == nullptr) return false;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* ext = reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, GLuint(i)));
    if (ext != nullptr && std::strcmp(ext, name) == 0) return true;
  }
  return false;
}

bool foundInGlxList(const char* name) {
  Display* dpy = glXGetCurrentDisplay();
  GLXContext ctx = glXGetCurrentContext();
  if (dpy == nullptr || ctx == nullptr) return false;
  int screen = DefaultScreen(dpy);
  int queried = 0;
  // The display's default screen is only the fallback; when the query succeeds, the context's own
  // screen replaces it.
  if (glXQueryContext(dpy, ctx, GLX_SCREEN, &queried) == Success) screen = queried;
  return extensionTokenFound(name, glXQueryExtensionsString(dpy, screen));
}

}  // namespace

bool extensionTokenFound(const char* name, const char* list) {
  if (name == nullptr || list == nullptr) return false;
  const size_t nameLen = std::strlen(name);
  const char* p = list;
  for (;;) {
    size_t len = 0;
    while (p[len] != '\0' && p[len] != ' ') ++len;
    if (len == 0) return false;
    // Comparing lengths first rejects a name that is only the start of a longer token, and keeps
    // memcmp inside the token.
    if (len == nameLen && std::memcmp(p, name, len) == 0) return true;
    if (p[len] == '\0') return false;
    // The terminator was ruled out just above, so p[len] is a space and the step lands at most on
    // the terminating NUL.
    p += len + 1;
  }
}

GenericProc getProcAddress(const char* name) {
  if (name == nullptr) return nullptr;
  return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

bool extensionSupported(const char* name) {
  if (name == nullptr || glXGetCurrentContext() == nullptr) return false;
  const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (list != nullptr) {
    if (extensionTokenFound(name, list)) return true;
  } else if (foundInIndexedList(name)) {
    return true;
  }
  return foundInGlxList(name);
}

int glVersion() {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (v == nullptr) return 0;
  while (*v != '\0' && (*v < '0' || *v > '9')) ++v;
  char* end = nullptr;
  const long major = std::strtol(v, &end, 10);
  // strtol leaves end on the dot: "4.5.0" gives 4 and 5, hence 45, while "3" without a dot gives
  // 30.
  const long minor = (end != nullptr && *end == '.') ? std::strtol(end + 1, nullptr, 10) : 0;
  return int(major * 10 + minor);
}

GenericProc offeredEntryPoint(const char* extension, const char* extName, int coreVersion, const char* coreName) {
  // An offered extension decides the answer: the core name is not tried afterwards, even if this
  // lookup yields null.
  if (extensionSupported(extension)) return getProcAddress(extName);
  if (coreName != nullptr && glVersion() >= coreVersion) return getProcAddress(coreName);
  return nullptr;
}
