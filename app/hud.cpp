/*
 * Turns the viewer's state into a list of positioned, coloured text lines, with no drawing calls.
 * The builder empties the list and fills it through one bounded append helper: fixed labels first,
 * then the selected view's panel. A colour view's panel comes from two tables merged by line
 * number, while the detection view's lines are written out directly. The line under the menu
 * cursor is red.
 */
#include "app/hud.h"

#include <cstdarg>
#include <cstdio>

namespace viewer {
namespace {

struct Colour {
  float r, g, b;
};
constexpr Colour kLabel = {0, 1, 0};
constexpr Colour kText = {1, 1, 1};
constexpr Colour kCursor = {1, 0, 0};

#if defined(__GNUC__)
// The format is parameter six and its arguments start at seven, so the compiler can check them
// against each other.
__attribute__((format(printf, 6, 7)))
#endif
void add(HudLines* out, float x, float yOffset, Colour c, int panelLine, const char* format, ...) {
  // A full list drops further lines silently, which keeps the write below inside the array.
  if (out->count >= kMaxHudLines) return;
  HudLine& line = out->lines[out->count++];
  line.x = x;
  line.yOffset = yOffset;
  line.r = c.r;
  line.g = c.g;
  line.b = c.b;
  line.panelLine = panelLine;
  va_list args;
  va_start(args, format);
  // Text longer than the line's buffer is cut and still ends in a null character.
  std::vsnprintf(line.text, sizeof line.text, format, args);
  va_end(args);
}

// A flag line of a colour view's panel: "+ Name" when the bit is set.
struct FlagLine {
  int line;
  float yOffset;
  const char* name;
  std::uint32_t bit;
};

// A value line: "  Name: %d" of one integer field.
struct ValueLine {
  int line;
  float yOffset;
  const char* format;
  // A pointer to member, so one table row can name which integer of the slot it prints.
  std::int32_t ImageSlot::*field;
};

// Rows must stay in ascending line order, here and in kValueLines: the merge looks only at the
// next unused row, so a misplaced one would block those after it.
constexpr FlagLine kFlagLines[] = {
    {2, 0.54f, "Luminance", kFilterLuminance},   {3, 0.56f, "Gray", kFilterGray},
    {4, 0.58f, "Mean", kFilterMean},             {5, 0.60f, "Median", kFilterMedian},
    {6, 0.62f, "Conservative", kFilterConservative},
    {7, 0.64f, "Gaussian", kFilterGaussian},     {9, 0.68f, "LoG", kFilterLoG},
    {11, 0.72f, "Sobel", kFilterSobel},          {13, 0.76f, "Cos", kFilterCos},
    {14, 0.78f, "Radial", kFilterRadial},        {15, 0.80f, "Threashold", kFilterThreshold},
    {17, 0.84f, "Invert", kFilterInvert},        {18, 0.86f, "Normalize", kFilterNormalize},
};

const ValueLine kValueLines[] = {
    {8, 0.66f, "  Gaussian Steps: %d", &ImageSlot::gaussianSteps},
    {10, 0.70f, "  LoG Threashold: %d", &ImageSlot::logThreshold},
    {12, 0.74f, "  Sobel Threashold: %d", &ImageSlot::sobelThreshold},
    {16, 0.82f, "  Threashold value: %d", &ImageSlot::thresholdValue},
};

}  // namespace

// Counts the lines with a number: 0 to 6 in the detection view, 0 to 18 in a colour view.
int panelSize(const ViewerState& state) { return state.selectedView == kDetectionView ? 7 : 19; }

void buildHudLines(const ViewerState& state, HudLines* out) {
  out->count = 0;
  if (!state.threeViewMode) return;

  add(out, 0.0f, 0.0f, kLabel, -1, "1");
  add(out, 0.5f, 0.0f, kLabel, -1, "2");
  add(out, 0.5f, 0.5f, kLabel, -1, "3");
  add(out, 0.35f, 0.95f, kLabel, -1, "FPS: %5.2f", static_cast<double>(state.framesPerSecond));

  const ImageSlot* s = selectedSlot(state);
  if (s == nullptr) return;
  const auto colour = [&](int line) { return state.menuCursor == line ? kCursor : kText; };

  add(out, 0.0f, 0.48f, colour(0), 0, "Selected Image: %d", state.selectedView + 1);
  add(out, 0.0f, 0.50f, colour(1), 1, "Status: %d", s->enabled ? 1 : 0);

  if (state.selectedView == kDetectionView) {
    add(out, 0.0f, 0.52f, colour(2), 2, "Get attributes from: %d", state.attributeSource + 1);
    add(out, 0.0f, 0.54f, colour(3), 3, "Show Conex Components: %d", state.showComponents ? 1 : 0);
    add(out, 0.0f, 0.56f, colour(4), 4, "Show ChainHull: %d", state.showHull ? 1 : 0);
    add(out, 0.0f, 0.58f, colour(5), 5, "Show Vertices: %d", state.showVertices ? 1 : 0);
    add(out, 0.0f, 0.65f, colour(6), 6, "%s", s->detect ? "+ D E T E C T" : "- D E T E C T");
    return;
  }

  add(out, 0.0f, 0.52f, kText, -1, "Filtros: %u", static_cast<unsigned>(s->filters));
  // Flag and value lines interleave by line number; emit them in that order.
  std::size_t f = 0, v = 0;
  for (int line = 2; line <= 18; ++line) {
    if (f < sizeof kFlagLines / sizeof kFlagLines[0] && kFlagLines[f].line == line) {
      const FlagLine& fl = kFlagLines[f++];
      add(out, 0.0f, fl.yOffset, colour(line), line, "%c %s", (s->filters & fl.bit) ? '+' : '-', fl.name);
    } else if (v < sizeof kValueLines / sizeof kValueLines[0] && kValueLines[v].line == line) {
      const ValueLine& vl = kValueLines[v++];
      add(out, 0.0f, vl.yOffset, colour(line), line, vl.format, s->*vl.field);
    }
  }
}

}  // namespace viewer
