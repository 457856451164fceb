/*
 * Turns key codes into changes of the viewer state: the selected view, the cursor in its panel and
 * the setting under the cursor. A line's meaning is its number, read by a switch for the detection
 * view and by kLineBit and valueField() for the colour views. These must therefore be changed
 * together when the order of the lines changes.
 */
#include "app/panel.h"

#include <cstdio>

#include "app/hud.h"
#include "app/tracking_chain.h"

namespace viewer {
namespace {

// The filter bit toggled by each line of a colour view's panel; 0 for the
// value lines and the two lines handled apart.
constexpr std::uint32_t kLineBit[19] = {
    0,                 0,
    kFilterLuminance,  kFilterGray,   kFilterMean, kFilterMedian, kFilterConservative,
    kFilterGaussian,   0,             kFilterLoG,  0,             kFilterSobel,
    0,                 kFilterCos,    kFilterRadial,              kFilterThreshold,
    0,                 kFilterInvert, kFilterNormalize,
};

// Each value line sits directly below a filter line: 8 under Gaussian, 10 under LoG, 12 under
// Sobel, 16 under threshold. Other lines give null.
std::int32_t* valueField(ImageSlot& s, int line) {
  switch (line) {
    case 8: return &s.gaussianSteps;
    case 10: return &s.logThreshold;
    case 12: return &s.sobelThreshold;
    case 16: return &s.thresholdValue;
    default: return nullptr;
  }
}

void selectView(ViewerState& state, int view) {
  // Set before panelSize() is asked, because the size depends on the selected view. A cursor of 18
  // entering a panel of 7 lines becomes 6.
  state.selectedView = view;
  const int last = panelSize(state) - 1;
  if (state.menuCursor > last) state.menuCursor = last;
}

void changeValue(ViewerState& state, int delta) {
  // valueField() knows only the colour views' numbering, so the detection view must leave before
  // the lookup.
  if (state.selectedView == kDetectionView) return;
  ImageSlot* s = selectedSlot(state);
  if (s == nullptr) return;
  if (std::int32_t* v = valueField(*s, state.menuCursor)) *v += delta;
}

}  // namespace

void activateLine(ViewerState& state) {
  ImageSlot* s = selectedSlot(state);
  if (s == nullptr) return;
  const int line = state.menuCursor;

  if (state.selectedView == kDetectionView) {
    switch (line) {
      case 0: state.selectedView = 1; break;
      case 1: s->enabled = !s->enabled; break;
      case 2: state.attributeSource = state.attributeSource == 1 ? 2 : 1; break;
      case 3: state.showComponents = !state.showComponents; break;
      case 4: state.showHull = !state.showHull; break;
      case 5: state.showVertices = !state.showVertices; break;
      case 6: s->detect = !s->detect; break;
      default: break;
    }
    return;
  }

  if (line == 0) {
    state.selectedView = state.selectedView == 1 ? 2 : 0;
  } else if (line == 1) {
    s->enabled = !s->enabled;
  } else if (line > 1 && line < 19) {
    // A zero entry leaves the mask unchanged under XOR, so activating a value line such as 8 does
    // nothing.
    s->filters ^= kLineBit[line];
  }
}

void increaseValue(ViewerState& state) { changeValue(state, +1); }
void decreaseValue(ViewerState& state) { changeValue(state, -1); }

void applyKey(ViewerState& state, int code, int pressed) {
  // Keys act when pressed; the release is ignored.
  if (pressed == 0) return;
  switch (code) {
    case 32: activateLine(state); break;
    case 49: selectView(state, 0); break;
    case 50: selectView(state, 1); break;
    case 51: selectView(state, 2); break;
    case 97: decreaseValue(state); break;
    case 99: state.threeViewMode = !state.threeViewMode; break;
    case 100: increaseValue(state); break;
    case 102: resetTracking(state); break;
    case 115:
      if (state.menuCursor < panelSize(state) - 1) ++state.menuCursor;
      break;
    case 119:
      if (state.menuCursor > 0) --state.menuCursor;
      break;
    case 328:
      std::fputs("UP", stdout);
      // The text has no newline, so without the flush it could stay in the buffer.
      std::fflush(stdout);
      break;
    case 336:
      std::fputs("DOWN", stdout);
      std::fflush(stdout);
      break;
    default: break;
  }
}

}  // namespace viewer
