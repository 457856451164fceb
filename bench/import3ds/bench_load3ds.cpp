// load3ds on a generated model of about 50,000 faces: 16 grid objects of 3,200
// faces with smoothing bands, texture coordinates, three material groups, a
// local frame each and a keyframer hierarchy with spline keys (about 1.3 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "import3ds/load3ds.h"
#include "tests/import3ds/writer3ds.h"

namespace {

const w3ds::Bytes& model() {
  static const w3ds::Bytes bytes = w3ds::largeModel(50000);
  return bytes;
}

void setCounters(benchmark::State& state, const Model3ds& m) {
  int faces = 0;
  for (const Object3ds& o : m.objects) faces += o.faceCount;
  state.counters["faces"] = faces;
  state.counters["MB"] = double(model().size()) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(model().size()));
}

void BM_Load3dsFromMemory(benchmark::State& state) {
  const w3ds::Bytes& b = model();
  Model3ds m;
  for (auto _ : state) {
    if (!load3dsFromMemory(b.data(), b.size(), "bench", m)) state.SkipWithError("model refused");
    benchmark::DoNotOptimize(m.objects.data());
  }
  setCounters(state, m);
}
BENCHMARK(BM_Load3dsFromMemory)->Unit(benchmark::kMillisecond);

void BM_Load3dsFromFile(benchmark::State& state) {
  const std::string path = "/tmp/bench_import3ds_model.3ds";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(model().data(), 1, model().size(), f) != model().size()) {
    if (f) std::fclose(f);
    state.SkipWithError("cannot write the model file");
    return;
  }
  std::fclose(f);
  Model3ds m;
  for (auto _ : state) {
    if (!load3ds(m, path.c_str())) state.SkipWithError("model refused");
    benchmark::DoNotOptimize(m.objects.data());
  }
  setCounters(state, m);
  std::remove(path.c_str());
}
BENCHMARK(BM_Load3dsFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
