/*
 * Turns the viewer's state into a flat list of text lines with their place, colour and, for the
 * panel's own lines, their row; nothing is drawn here. buildHudLines() empties the list, then
 * either hands over to the one-view layout or adds the three-view labels, the shared message and
 * key list, and the selected slot's panel. Order matters: a backdrop goes to the lines from a
 * remembered index to the current end, so lines that need one are added together after that index
 * is taken.
 */
#include "app/panel/hud.h"

#include <cstdarg>
#include <cstdio>

#include "app/panel/panel_lines.h"

namespace viewer {
namespace {

struct Colour {
  float r, g, b;
};
constexpr Colour kLabel = {0, 1, 0};
constexpr Colour kText = {1, 1, 1};
constexpr Colour kCursor = {1, 0, 0};

#if defined(__GNUC__)
// The format is parameter 6 and its values start at 7; a parameter added before them must move
// both numbers, or the compiler checks the wrong arguments.
__attribute__((format(printf, 6, 7)))
#endif
void add(HudLines* out, float x, float yOffset, Colour c, int panelLine, const char* format, ...) {
  // A full list drops further lines silently, so what is added last is lost first. Text longer
  // than the line's buffer is cut by vsnprintf.
  if (out->count >= kMaxHudLines) return;
  HudLine& line = out->lines[out->count++];
  line.backdrop = false;
  line.x = x;
  line.yOffset = yOffset;
  line.r = c.r;
  line.g = c.g;
  line.b = c.b;
  line.panelLine = panelLine;
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.text, sizeof line.text, format, args);
  va_end(args);
}

constexpr Colour kNote = {1, 1, 0};

// The lines every mode has: the message and the list of keys, at x0 from
// yOffset y0 down.
void addCommonLines(const ViewerState& state, HudLines* out, float x0, float y0, float messageY) {
  // Passed through "%s", so a percent sign in the message is shown and not read as a format.
  if (!state.screen.message.empty()) add(out, x0, messageY, kNote, -1, "%s", state.screen.message.c_str());
  if (state.panel.showHelp) {
    for (int i = 0; i < kHelpLineCount; ++i) add(out, x0, y0 + 0.035f * static_cast<float>(i), kNote, -1, "%s", kHelpLines[i]);
  }
}

// The lines from `first` on lie over the picture: they get a dark backdrop.
void backdrops(HudLines* out, int first) {
  for (int i = first; i < out->count; ++i) out->lines[i].backdrop = true;
}

void buildOneViewLines(const ViewerState& state, HudLines* out) {
  const int first = out->count;
  add(out, 0.01f, 0.93f, kLabel, -1, "FPS: %5.2f", static_cast<double>(state.timer.framesPerSecond));
  if (state.tracker.focalProvisional) add(out, 0.01f, 0.88f, kCursor, -1, "Tilt the marker to calibrate");
  for (int i = 0; i < ScreenText::kMaxNoticeLines; ++i) {
    // An empty notice line is skipped but keeps its place: the one after it does not move up.
    if (!state.screen.noticeLines[i].empty())
      add(out, 0.01f, 0.0f + 0.04f * static_cast<float>(i), kLabel, -1, "%s", state.screen.noticeLines[i].c_str());
  }
  addCommonLines(state, out, 0.25f, 0.2f, 0.83f);
  backdrops(out, first);
  // The design's one view is red alone: so is its text, and only the
  // picture's own colours bring the HUD's.
  if (!state.panel.naturalColours) {
    // This overrides the colours given to add(), so it has to come after the last line is in the
    // list.
    for (int i = first; i < out->count; ++i) {
      HudLine& l = out->lines[i];
      l.r = 1;
      l.g = l.b = 0;
    }
  }
}

}  // namespace

// At most 38 characters: the list fits over a quarter of an 800-pixel-wide
// window.
const char* const kHelpLines[] = {
    "Keys:",
    " Esc, q   quit",
    " F11      full screen on / off",
    " h, F1    this list on / off",
    " p, F12   save a screenshot (PNG)",
    " n        natural colours on / off",
    " c        one view / three views",
    " f        start the tracking afresh",
    " t        default / original tracking",
    " 1, 2, 3  the panel's view",
    " w, s     the panel's cursor up, down",
    " Space    switch the cursor's line",
    " a, d     its value down, up",
    " Enter    end a camera calibration",
};
// Counted from the array, so a new key needs just its line above; kMaxHudLines must still leave
// room for it.
const int kHelpLineCount = static_cast<int>(sizeof kHelpLines / sizeof kHelpLines[0]);

void buildHudLines(const ViewerState& state, HudLines* out) {
  // Old entries are not wiped: add() sets the fields of each line it hands out again.
  out->count = 0;
  if (!state.panel.threeViewMode) {
    buildOneViewLines(state, out);
    return;
  }

  add(out, 0.0f, 0.0f, kLabel, -1, "1");
  add(out, 0.5f, 0.0f, kLabel, -1, "2");
  add(out, 0.5f, 0.5f, kLabel, -1, "3");
  add(out, 0.35f, 0.95f, kLabel, -1, "FPS: %5.2f", static_cast<double>(state.timer.framesPerSecond));
  if (state.tracker.focalProvisional) add(out, 0.35f, 0.90f, kCursor, -1, "Tilt the marker to calibrate");
  for (int i = 0; i < ScreenText::kMaxNoticeLines; ++i) {
    if (!state.screen.noticeLines[i].empty())
      add(out, 0.55f, 0.75f + 0.05f * static_cast<float>(i), kLabel, -1, "%s", state.screen.noticeLines[i].c_str());
  }

  // Over view 2 (the top right): the list of keys; the message over view 3.
  const int common = out->count;
  addCommonLines(state, out, 0.51f, 0.05f, 0.93f);
  backdrops(out, common);

  const ImageSlot* s = selectedSlot(state);
  // Without a selected slot the panel is left out, while the labels, message and keys already
  // added remain.
  if (s == nullptr) return;
  int count = 0;
  const PanelLine* lines = panelLines(state, &count);
  for (int i = 0; i < count; ++i) {
    // The mask goes into the list between the panel's second and third lines, at a height of its
    // own. Its row of -1 marks it as no panel line, so the cursor's numbering does not count it.
    if (i == 2 && state.panel.selectedView != kDetectionView) {
      add(out, 0.0f, kFilterMaskYOffset, kText, -1, "Filtros: %u", static_cast<unsigned>(s->filters));
    }
    const PanelLine& l = lines[i];
    const Colour c = state.panel.menuCursor == i ? kCursor : kText;
    // Both helpers pass i on as the line's row, the same index that menuCursor is compared with.
    const auto value = [&](int v) { add(out, 0.0f, l.yOffset, c, i, "%s: %d", l.label, v); };
    const auto sign = [&](bool on) { add(out, 0.0f, l.yOffset, c, i, "%c %s", on ? '+' : '-', l.label); };
    switch (l.kind) {
      // Stored from 0 but shown from 1: view 0 reads as 1. The attribute source below is shown the
      // same way.
      case PanelLineKind::kSelectedView: value(state.panel.selectedView + 1); break;
      case PanelLineKind::kStatus: value(s->enabled ? 1 : 0); break;
      // With filters at 5, a line whose bit is 4 shows "+" and one whose bit is 2 shows "-".
      case PanelLineKind::kFilter: sign((s->filters & l.bit) != 0); break;
      // l.value is a pointer to a member, so the table names the slot's field and this case serves
      // any such line; l.flag does the same for the panel's switches.
      case PanelLineKind::kValue: value(s->*l.value); break;
      case PanelLineKind::kAttributeSource: value(state.panel.attributeSource + 1); break;
      case PanelLineKind::kSwitch: value(state.panel.*l.flag ? 1 : 0); break;
      case PanelLineKind::kDetect: sign(s->detect); break;
    }
  }
}

}  // namespace viewer
