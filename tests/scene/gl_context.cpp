#include "gl_context.h"

#include <GLFW/glfw3.h>
#include <GL/glut.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct State {
  bool tried = false;
  GLFWwindow* window = nullptr;
  std::string failure = "no OpenGL context";
};

State& state() {
  static State s;
  return s;
}

void onGlfwError(int, const char* text) { state().failure = std::string("GLFW: ") + text; }

// Mesa keeps some allocations of its vertex-array path until exit, and unloads
// its driver when the context goes. Kept loaded, the driver's frames stay
// named in the leak report, so the suppressions of scripts/lsan.supp match.
int pinDriver(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

void shutdown() {
  if (state().window != nullptr) glfwDestroyWindow(state().window);
  glfwTerminate();
}

}  // namespace

bool GlContext::ready() {
  State& s = state();
  if (s.tried) return s.window != nullptr;
  s.tried = true;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    s.failure = "DISPLAY is not set";
    return false;
  }
  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) return false;
  std::atexit(shutdown);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  s.window = glfwCreateWindow(64, 64, "scene tests", nullptr, nullptr);
  if (s.window == nullptr) return false;
  glfwMakeContextCurrent(s.window);
  dl_iterate_phdr(pinDriver, nullptr);
  // freeglut's wire shapes abort unless glutInit ran once.
  int argc = 1;
  char name[] = "scene_gl_tests";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  return true;
}

void GlContext::release() { glfwMakeContextCurrent(nullptr); }

void GlContext::makeCurrent() {
  if (state().window != nullptr) glfwMakeContextCurrent(state().window);
}

const char* GlContext::failure() { return state().failure.c_str(); }
