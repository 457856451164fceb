// A view's upload to its texture at 640 x 480 and 1280 x 720 (the argument is
// the frame's height), beside a memcpy of the view's pixels, the floor of any
// upload: the upload of earlier versions (three bytes per pixel into an RGB
// texture, which the driver converts), and uploadView's forms: the one
// channel its quad's colour shows, repacked and uploaded as luminance
// (three-view mode); a three-byte view shown in all its colours, repacked
// into four bytes per pixel for an RGBA texture; the detection view made as
// four bytes per pixel while the frame is copied into it (one view in
// natural colours), uploaded as it is; a one-channel view uploaded as it is.
// Each upload is finished with glFinish, so that the time includes the
// driver's copy.
//
// BM_FrameToTexture is the detection view's whole way from the frame to its
// texture in one view in natural colours, its processing (the frame's copy,
// detection off) and its upload: as it was (a three-byte copy, then
// repacked for the upload) and as it is (made as four bytes, uploaded as
// they are).
//
// Run: LP_NUM_THREADS=0 xvfb-run -a -s "-screen 0 1024x768x24" build/release/bench/app/bench_upload
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/draw/view_gl.h"
#include "app/frame/texture_pixels.h"
#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"
#include "bench/app/bench_canvas.h"

namespace {

int widthFor(int height) { return height == 720 ? 1280 : 640; }

void setBytes(benchmark::State& state, std::size_t pixels) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels * 3));
}

void BM_Memcpy(benchmark::State& state) {
  const int h = static_cast<int>(state.range(0)), w = widthFor(h);
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 3;
  std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  setBytes(state, bytes / 3);
}
BENCHMARK(BM_Memcpy)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);

enum Form { kBgrReference, kOneShownChannel, kFourBytesRepacked, kFourBytesMade, kOneChannelView };

void BM_Upload(benchmark::State& state) {
  if (!bench::openCanvas()) return state.SkipWithError("no OpenGL canvas");
  const int h = static_cast<int>(state.range(0)), w = widthFor(h);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  const Form form = static_cast<Form>(state.range(1));
  viewer::ViewerState viewer;
  viewer::createSlots(viewer);
  if (!viewer::ensureViewBuffers(viewer, w, h)) return state.SkipWithError("no memory");
  // View 1: green alone in three-view mode, all three colours in one-view
  // mode; view 0 in natural colours for the form made as four bytes.
  const bool allColours = form == kFourBytesRepacked || form == kFourBytesMade;
  viewer.panel.threeViewMode = !allColours;
  viewer.panel.naturalColours = true;
  viewer::ImageSlot& slot = *viewer.slots[form == kFourBytesMade ? viewer::kDetectionView : 1];
  viewer::createSlotTexture(slot);
  std::mt19937 random(1);
  for (std::size_t i = 0; i < pixels * 3; ++i) slot.current[i] = static_cast<unsigned char>(random());
  if (form == kOneChannelView) slot.channels = 1;
  if (form == kFourBytesMade) {
    const std::vector<unsigned char> bgr(slot.current, slot.current + pixels * 3);
    viewer::bgrToBgra(bgr.data(), pixels, slot.current);
    slot.channels = 4;
  }
  const auto upload = [&] {
    if (form == kBgrReference) {
      viewer::uploadViewAsBgr(viewer, slot);
    } else {
      viewer::uploadView(viewer, slot);
    }
    glFinish();
  };
  upload();
  for (auto _ : state) upload();
  static const char* const kLabel[] = {"BGR into RGB (before)", "the shown channel as luminance",
                                       "BGR repacked into RGBA", "BGRA as made, into RGBA",
                                       "one-channel view as luminance"};
  state.SetLabel(kLabel[form]);
  setBytes(state, pixels);
  viewer::destroySlotTexture(slot);
  viewer::releaseViewBuffers(viewer);
}
BENCHMARK(BM_Upload)
    ->ArgsProduct({{480, 720}, {kBgrReference, kOneShownChannel, kFourBytesRepacked, kFourBytesMade, kOneChannelView}})
    ->Unit(benchmark::kMicrosecond);

void BM_FrameToTexture(benchmark::State& state) {
  if (!bench::openCanvas()) return state.SkipWithError("no OpenGL canvas");
  const int h = static_cast<int>(state.range(0)), w = widthFor(h);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  const bool asMade = state.range(1) != 0;
  viewer::ViewerState viewer;
  viewer::createSlots(viewer);
  if (!viewer::ensureViewBuffers(viewer, w, h)) return state.SkipWithError("no memory");
  viewer.frame.width = w;
  viewer.frame.height = h;
  viewer.panel.threeViewMode = false;
  viewer.panel.naturalColours = true;
  viewer::ImageSlot& slot = *viewer.slots[viewer::kDetectionView];
  slot.detect = false;
  viewer::createSlotTexture(slot);
  std::mt19937 random(1);
  for (std::size_t i = 0; i < pixels * 3; ++i) viewer.frame.data[i] = static_cast<unsigned char>(random());
  const auto step = [&] {
    if (asMade) {
      viewer::processViewPixels(viewer, slot);
    } else {
      std::memcpy(slot.current, viewer.frame.data, pixels * 3);
      slot.channels = 3;
    }
    viewer::uploadView(viewer, slot);
    glFinish();
  };
  step();
  for (auto _ : state) step();
  state.SetLabel(asMade ? "made as four bytes, uploaded as they are" : "three-byte copy, repacked (before)");
  setBytes(state, pixels);
  viewer::destroySlotTexture(slot);
  viewer::releaseViewBuffers(viewer);
}
BENCHMARK(BM_FrameToTexture)->ArgsProduct({{480, 720}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
