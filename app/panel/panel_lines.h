// The lines of the control panel, one table per kind of view, read by the HUD
// (hud.h: what each line shows) and by the keys (panel.h: what space and the
// value keys do to it). A line's number is its index in the table; the
// cursor (state.panel.menuCursor) moves over those numbers.
//
// Texts: a sign line shows "+ Label" when its setting is on and "- Label"
// when it is off; every other line shows "Label: %d" with its value. Offsets
// count downward from the top of the window (hud.h).
#pragma once

#include <cstdint>

#include "app/frame/viewer_state.h"

namespace viewer {

enum class PanelLineKind {
  kSelectedView,     // value: selectedView + 1; space: the next view, 0 -> 1 -> 2 -> 0
  kStatus,           // value: the slot's `enabled`; space toggles it
  kFilter,           // sign: `bit` of the slot's filters; space toggles it
  kValue,            // value: the slot's field `value`; 'a' / 'd' lower / raise it by one
  kAttributeSource,  // value: attributeSource + 1; space alternates 1 and 2
  kSwitch,           // value: the state's flag `flag`; space toggles it
  kDetect,           // sign: the slot's `detect`; space toggles it
};

struct PanelLine {
  float yOffset;
  PanelLineKind kind;
  const char* label;
  std::uint32_t bit = 0;                     // kFilter
  std::int32_t ImageSlot::*value = nullptr;  // kValue
  bool PanelState::*flag = nullptr;          // kSwitch
};

// The panel of the selected view (the detection view's, or a colour view's)
// and its number of lines.
const PanelLine* panelLines(const ViewerState& state, int* count);

// Number of lines of the selected view's panel: 7 for the detection view, 19
// for a colour view.
int panelSize(const ViewerState& state);

// Colour views also show the filter mask in decimal, on a line of its own the
// cursor never reaches, between lines 1 and 2.
constexpr float kFilterMaskYOffset = 0.52f;

}  // namespace viewer
