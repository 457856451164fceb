/*
 * Creates the view slots and manages the pixel buffers of the frame and the slots as one set.
 * ensureViewBuffers() either leaves all of them made for the recorded size or releases them all,
 * so a recorded size of 0 means there are none.
 */
#include "app/frame/viewer_state.h"

#include <cstring>
#include <new>

namespace viewer {
namespace {

// Larger sides would need textures beyond any OpenGL implementation's limit.
constexpr int kMaxFrameSide = 1 << 15;

// Gives null instead of throwing when memory runs out, which lets the caller undo a partial set.
unsigned char* allocateZeroed(std::size_t bytes) {
  unsigned char* p = new (std::nothrow) unsigned char[bytes];
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

}  // namespace

void createSlots(ViewerState& state) {
  for (int i = 0; i < kViewCount; ++i) {
    state.slots[i] = std::make_unique<ImageSlot>();
    state.slots[i]->index = i;
  }
}

void releaseViewBuffers(ViewerState& state) {
  delete[] state.frame.data;
  state.frame.data = nullptr;
  for (auto& slot : state.slots) {
    if (!slot) continue;
    delete[] slot->current;
    delete[] slot->other;
    delete[] slot->staging;
    slot->current = nullptr;
    slot->other = nullptr;
    slot->staging = nullptr;
    slot->stagingBytes = 0;
    slot->channels = 3;
  }
  state.bufferWidth = 0;
  state.bufferHeight = 0;
}

bool ensureViewBuffers(ViewerState& state, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
    releaseViewBuffers(state);
    return false;
  }
  if (state.frame.data != nullptr && state.bufferWidth == width && state.bufferHeight == height) {
    return true;
  }
  // A new size: every buffer is remade, so nothing keeps the old size.
  releaseViewBuffers(state);
  // The casts matter: 32768 x 32768 x 3 is 3221225472, beyond a 32-bit int.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  bool ok = (state.frame.data = allocateZeroed(bytes)) != nullptr;
  for (auto& slot : state.slots) {
    // After one failure the remaining slots are skipped and keep their null pointers, which the
    // release below can delete harmlessly.
    if (!ok || !slot) continue;
    // Four bytes per pixel here: at 640 x 480, 921600 becomes 1228800.
    slot->current = allocateZeroed(slot->index == kDetectionView ? bytes / 3 * 4 : bytes);
    slot->other = allocateZeroed(bytes);
    ok = slot->current != nullptr && slot->other != nullptr;
  }
  if (!ok) {
    releaseViewBuffers(state);
    return false;
  }
  state.bufferWidth = width;
  state.bufferHeight = height;
  return true;
}

ImageSlot* selectedSlot(const ViewerState& state) {
  if (state.panel.selectedView < 0 || state.panel.selectedView >= kViewCount) return nullptr;
  return state.slots[state.panel.selectedView].get();
}

}  // namespace viewer
