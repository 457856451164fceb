// Loading the emulated webcam (tools/fake_webcam.h) into a test or a program
// it starts. A sanitized process needs its sanitizer runtime first in the
// list of loaded libraries, so the value of LD_PRELOAD names the runtime this
// process was linked with (when there is one) before the library.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/fake_webcam.h"

namespace test_support {

inline std::string sanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* name = info->dlpi_name;
        if (name != nullptr && std::strstr(name, "/libasan.so") != nullptr) *static_cast<std::string*>(data) = name;
        return 0;
      },
      &found);
  return found;
}

inline std::string fakeWebcamPreload(const std::string& library) {
  const std::string runtime = sanitizerRuntime();
  return runtime.empty() ? library : runtime + ":" + library;
}

inline ArvFakeWebcamConfigureFn fakeWebcamConfigure() {
  return reinterpret_cast<ArvFakeWebcamConfigureFn>(dlsym(RTLD_DEFAULT, "arv_fake_webcam_configure"));
}

inline ArvFakeWebcamStatsFn fakeWebcamStats() {
  return reinterpret_cast<ArvFakeWebcamStatsFn>(dlsym(RTLD_DEFAULT, "arv_fake_webcam_stats"));
}

// Called first in main: when the library is not loaded, runs this program
// again with it (does not return unless that fails).
inline void reexecWithFakeWebcam(char** argv, const std::string& library) {
  if (fakeWebcamConfigure() != nullptr || std::getenv("ARV_FAKE_WEBCAM_REEXEC") != nullptr) return;
  setenv("ARV_FAKE_WEBCAM_REEXEC", "1", 1);
  setenv("LD_PRELOAD", fakeWebcamPreload(library).c_str(), 1);
  execv("/proc/self/exe", argv);
}

}  // namespace test_support
