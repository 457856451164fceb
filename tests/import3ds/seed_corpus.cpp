// import3ds_seed_corpus DIR: writes the generated 3DS fixtures into DIR (which
// must exist), one file each, as the fuzzer's seed corpus.
#include <cstdio>
#include <string>

#include "tests/import3ds/writer3ds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: import3ds_seed_corpus DIR\n");
    return 2;
  }
  int written = 0;
  for (const w3ds::Fixture& f : w3ds::fixtures()) {
    const std::string path = std::string(argv[1]) + "/" + f.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) {
      std::perror(path.c_str());
      if (out) std::fclose(out);
      return 1;
    }
    if (std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d files written to %s\n", written, argv[1]);
  return 0;
}
