// For libFuzzer targets whose code under test reads a file by name: the
// input's bytes written to /tmp/arviewer-fuzz-PID-NAME (one file per process
// and name, rewritten for every input); returns its path. Aborts when it cannot be written,
// which libFuzzer reports as a crash of the harness, not of the code.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string writeFuzzInput(const std::uint8_t* data, std::size_t size, const char* name) {
  const std::string path = "/tmp/arviewer-fuzz-" + std::to_string(getpid()) + "-" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}
