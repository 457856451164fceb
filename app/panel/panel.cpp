/*
 * Turns key events into changes of the viewer state. Each press goes through applyKey(), which
 * either flips a panel setting itself or hands over to the helpers that act on the line under the
 * cursor. Those look the line up in the selected view's table, so the same cursor number can mean
 * different things in different views.
 */
#include "app/panel/panel.h"

#include <cstdio>

#include "app/panel/panel_lines.h"
#include "app/frame/tracking_chain.h"

namespace viewer {
namespace {

void selectView(ViewerState& state, int view) {
  state.panel.selectedView = view;
  const int last = panelSize(state) - 1;
  if (state.panel.menuCursor > last) state.panel.menuCursor = last;
}

// The highlighted line of the selected view's panel, or null.
const PanelLine* highlightedLine(const ViewerState& state) {
  int count = 0;
  const PanelLine* lines = panelLines(state, &count);
  if (state.panel.menuCursor < 0 || state.panel.menuCursor >= count) return nullptr;
  return &lines[state.panel.menuCursor];
}

void changeValue(ViewerState& state, int delta) {
  ImageSlot* s = selectedSlot(state);
  const PanelLine* line = highlightedLine(state);
  // Only kValue lines carry a member pointer; on other kinds `value` is null and must not be
  // followed.
  if (s == nullptr || line == nullptr || line->kind != PanelLineKind::kValue) return;
  s->*line->value += delta;
}

}  // namespace

void activateLine(ViewerState& state) {
  ImageSlot* s = selectedSlot(state);
  const PanelLine* line = highlightedLine(state);
  if (s == nullptr || line == nullptr) return;
  switch (line->kind) {
    // No cursor clamp is needed here: this line is number 0 in both tables.
    case PanelLineKind::kSelectedView: state.panel.selectedView = (state.panel.selectedView + 1) % kViewCount; break;
    case PanelLineKind::kStatus: s->enabled = !s->enabled; break;
    // XOR flips this filter's bit and leaves the others as they were.
    case PanelLineKind::kFilter: s->filters ^= line->bit; break;
    case PanelLineKind::kValue: break;
    case PanelLineKind::kAttributeSource: state.panel.attributeSource = state.panel.attributeSource == 1 ? 2 : 1; break;
    case PanelLineKind::kSwitch: state.panel.*line->flag = !(state.panel.*line->flag); break;
    case PanelLineKind::kDetect: s->detect = !s->detect; break;
  }
}

void increaseValue(ViewerState& state) { changeValue(state, +1); }
void decreaseValue(ViewerState& state) { changeValue(state, -1); }

void applyKey(ViewerState& state, int code, int pressed) {
  if (pressed == 0) return;
  // Plain numbers are character codes: 49 to 51 are '1' to '3', 97 'a', 99 'c', 100 'd', 102 'f',
  // 115 's', 116 't', 119 'w'.
  switch (code) {
    case 32: activateLine(state); break;
    case 49: selectView(state, 0); break;
    case 50: selectView(state, 1); break;
    case 51: selectView(state, 2); break;
    case 97: decreaseValue(state); break;
    case 99: state.panel.threeViewMode = !state.panel.threeViewMode; break;
    case 100: increaseValue(state); break;
    case 102: resetTracking(state); break;
    case 116: setTrackingChain(state, !state.tracker.params.design); break;
    case 'h':
    case 315:  // F1
      state.panel.showHelp = !state.panel.showHelp;
      break;
    case 'n': state.panel.naturalColours = !state.panel.naturalColours; break;
    case 115:
      // The cursor stops at either end instead of wrapping.
      if (state.panel.menuCursor < panelSize(state) - 1) ++state.panel.menuCursor;
      break;
    case 119:
      if (state.panel.menuCursor > 0) --state.panel.menuCursor;
      break;
    case 328:
      std::fputs("UP", stderr);
      break;
    case 336:
      std::fputs("DOWN", stderr);
      break;
    default: break;
  }
}

}  // namespace viewer
