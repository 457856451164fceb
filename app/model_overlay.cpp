/*
 * Loading sets the model to null, and drawing then returns at once.
 */
#include "app/model_overlay.h"

namespace viewer {

void loadViewerModel(ViewerState& state) { state.model = nullptr; }

void drawModel(ViewerState& state) {
  if (state.model == nullptr) return;
}

}  // namespace viewer
