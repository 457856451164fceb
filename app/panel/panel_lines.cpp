/*
 * Holds the panel's content as two constant tables and picks one by the selected view. The row
 * order is the cursor's numbering, so moving a row renumbers those after it. The tables have
 * static storage, so the returned pointers stay valid and are never freed.
 */
#include "app/panel/panel_lines.h"

namespace viewer {
namespace {

using K = PanelLineKind;

// Initialisers are positional: the 0 and nullptr fill `bit` and `value` to reach `flag`.
const PanelLine kDetectionPanel[] = {
    {0.48f, K::kSelectedView, "Selected Image"},
    {0.50f, K::kStatus, "Status"},
    {0.52f, K::kAttributeSource, "Get attributes from"},
    {0.54f, K::kSwitch, "Show Conex Components", 0, nullptr, &PanelState::showComponents},
    {0.56f, K::kSwitch, "Show ChainHull", 0, nullptr, &PanelState::showHull},
    {0.58f, K::kSwitch, "Show Vertices", 0, nullptr, &PanelState::showVertices},
    {0.65f, K::kDetect, "D E T E C T"},
};

const PanelLine kColourPanel[] = {
    {0.48f, K::kSelectedView, "Selected Image"},
    {0.50f, K::kStatus, "Status"},
    {0.54f, K::kFilter, "Luminance", kFilterLuminance},
    {0.56f, K::kFilter, "Gray", kFilterGray},
    {0.58f, K::kFilter, "Mean", kFilterMean},
    {0.60f, K::kFilter, "Median", kFilterMedian},
    {0.62f, K::kFilter, "Conservative", kFilterConservative},
    {0.64f, K::kFilter, "Gaussian", kFilterGaussian},
    {0.66f, K::kValue, "  Gaussian Steps", 0, &ImageSlot::gaussianSteps},
    {0.68f, K::kFilter, "LoG", kFilterLoG},
    {0.70f, K::kValue, "  LoG Threashold", 0, &ImageSlot::logThreshold},
    {0.72f, K::kFilter, "Sobel", kFilterSobel},
    {0.74f, K::kValue, "  Sobel Threashold", 0, &ImageSlot::sobelThreshold},
    {0.76f, K::kFilter, "Cos", kFilterCos},
    {0.78f, K::kFilter, "Radial", kFilterRadial},
    {0.80f, K::kFilter, "Threashold", kFilterThreshold},
    {0.82f, K::kValue, "  Threashold value", 0, &ImageSlot::thresholdValue},
    {0.84f, K::kFilter, "Invert", kFilterInvert},
    {0.86f, K::kFilter, "Normalize", kFilterNormalize},
};

// N is deduced from the array's type, so the count follows the table when rows are added.
template <typename T, int N>
constexpr int lengthOf(const T (&)[N]) {
  return N;
}

}  // namespace

// `count` is written unconditionally and must not be null.
const PanelLine* panelLines(const ViewerState& state, int* count) {
  if (state.panel.selectedView == kDetectionView) {
    *count = lengthOf(kDetectionPanel);
    return kDetectionPanel;
  }
  *count = lengthOf(kColourPanel);
  return kColourPanel;
}

int panelSize(const ViewerState& state) {
  int count = 0;
  panelLines(state, &count);
  return count;
}

}  // namespace viewer
