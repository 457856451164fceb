/*
 * Copies the captured frame into an enabled view's buffer, but only when both exist and their
 * sizes agree, because the copy's length comes from the frame alone.
 */
#include "app/view_processing.h"

#include <cstring>

namespace viewer {

void prepareViews(ViewerState& state, int width, int height) {
  (void)state;
  (void)width;
  (void)height;
}

void processViewPixels(ViewerState& state, ImageSlot& slot) {
  if (!slot.enabled) return;
  const CaptureFrame& f = state.frame;
  if (f.data == nullptr || slot.current == nullptr || f.width != state.bufferWidth ||
      f.height != state.bufferHeight) {
    return;
  }
  std::memcpy(slot.current, f.data, static_cast<std::size_t>(f.width) * f.height * 3);
}

}  // namespace viewer
