// Helpers shared by the viewer's tests: running the real binary, and a hidden
// OpenGL canvas for tests that read OpenGL state back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "tests/gl_required.h"

namespace viewer_test {

inline bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != 0;
}

// A run with its two output streams apart.
struct SplitRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `binary` with `args` (shell words) as runBinary does, keeping standard
// output and standard error apart (the latter through a temporary file).
inline SplitRun runBinarySplit(const std::string& binary, const std::string& args) {
  SplitRun run;
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/arviewer-stderr-XXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0) return run;
  close(fd);
  const std::string command = "'" + binary + "' " + args + " 2>'" + name + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  }
  if (FILE* err = std::fopen(name.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) run.err.append(buffer, n);
    std::fclose(err);
  }
  unlink(name.c_str());
  return run;
}

// The comma-separated fields of one line of a track log.
inline std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') {
      out.emplace_back();
    } else if (c != '\n') {
      out.back().push_back(c);
    }
  }
  return out;
}

struct ViewerRun {
  int status = -1;     // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `binary` with `args` (shell words) under the sanitizer settings of the
// test run, leak checking included.
inline ViewerRun runBinary(const std::string& binary, const std::string& args) {
  ViewerRun run;
  const std::string command = "'" + binary + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int raw = pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// Opens the toolkit with one mapped, hidden 800 x 600 canvas whose redraw
// action is `redrawName`; null when there is no display or no context. The
// toolkit stays open until the process ends.
inline toolkit::Element* openHiddenCanvas(const char* redrawName) {
  if (!haveDisplay() || toolkit::open() != 0) return nullptr;
  toolkit::Element* canvas = toolkit::createGLCanvas(redrawName);
  toolkit::setAttribute(canvas, "RASTERSIZE", "800x600");
  toolkit::Element* dialog = toolkit::createDialog(canvas);
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  if (toolkit::map(dialog) != 0) {
    toolkit::close();
    return nullptr;
  }
  return canvas;
}

}  // namespace viewer_test
