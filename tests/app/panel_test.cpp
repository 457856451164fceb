// The keyboard panel: each row starts from the state at start-up, presses a
// key sequence and states every panel field that must differ afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "app/panel/panel.h"
#include "app/frame/viewer_state.h"

namespace viewer {
namespace {

// The fields the keys may change, compared as a whole so that a key which
// changes more than it should is caught too.
struct PanelSnapshot {
  // The snapshots are compared byte by byte, so fields must be plain values: a std::string or a
  // pointer would compare addresses and not contents. A new field also has to be copied in of()
  // and printed in PrintTo.
  int selectedView, menuCursor, attributeSource;
  bool threeViewMode, showVertices, showHull, showComponents, calibrated;
  bool enabled[3], detect0;
  unsigned filters[3];
  int values[3][4];  // gaussianSteps, logThreshold, sobelThreshold, thresholdValue

  // Reads through all three slot pointers, so createSlots must have run on the state first.
  static PanelSnapshot of(const ViewerState& s) {
    PanelSnapshot p;
    std::memset(&p, 0, sizeof p);  // padding too, for the byte comparison
    p.selectedView = s.panel.selectedView;
    p.menuCursor = s.panel.menuCursor;
    p.attributeSource = s.panel.attributeSource;
    p.threeViewMode = s.panel.threeViewMode;
    p.showVertices = s.panel.showVertices;
    p.showHull = s.panel.showHull;
    p.showComponents = s.panel.showComponents;
    p.calibrated = s.tracker.calibrated;
    p.detect0 = s.slots[0]->detect;
    for (int i = 0; i < 3; ++i) {
      const ImageSlot& slot = *s.slots[i];
      p.enabled[i] = slot.enabled;
      p.filters[i] = slot.filters;
      p.values[i][0] = slot.gaussianSteps;
      p.values[i][1] = slot.logThreshold;
      p.values[i][2] = slot.sobelThreshold;
      p.values[i][3] = slot.thresholdValue;
    }
    return p;
  }
};

bool operator==(const PanelSnapshot& a, const PanelSnapshot& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// GoogleTest finds this by argument type, so it has to stay in the namespace of PanelSnapshot. It
// prints the four values of slots 1 and 2 only; those of slot 0 are compared but not shown.
void PrintTo(const PanelSnapshot& p, std::ostream* os) {
  *os << "view " << p.selectedView << " cursor " << p.menuCursor << " source " << p.attributeSource
      << " three " << p.threeViewMode << " vert/hull/comp " << p.showVertices << p.showHull
      << p.showComponents << " calibrated " << p.calibrated << " detect0 " << p.detect0
      << " enabled " << p.enabled[0] << p.enabled[1] << p.enabled[2] << " filters " << p.filters[0]
      << "," << p.filters[1] << "," << p.filters[2] << " values1 " << p.values[1][0] << ","
      << p.values[1][1] << "," << p.values[1][2] << "," << p.values[1][3] << " values2 "
      << p.values[2][0] << "," << p.values[2][1] << "," << p.values[2][2] << "," << p.values[2][3];
}

struct KeyCase {
  const char* name;
  std::string keys;  // one character per key press; its code is the key code
  // Receives the snapshot taken before the keys and changes just the fields that should differ. It
  // is a plain function pointer, so the lambdas in the table cannot capture anything.
  void (*expect)(PanelSnapshot& p);
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// These strings must be defined above kCases: objects in one source file are initialised in order,
// and the table copies them.
const std::string kDown25 = repeat('s', 25);
const std::string kDown12 = repeat('s', 12);
const std::string kDown8 = repeat('s', 8);
const std::string kDown10 = repeat('s', 10);

const KeyCase kCases[] = {
    {"CursorDownStopsAtLastLineOfColourView", kDown25, [](PanelSnapshot& p) { p.menuCursor = 18; }},
    {"CursorDownStopsAtLastLineOfDetectionView", "1" + kDown10,
     [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 6; }},
    {"CursorUpStopsAtLineZero", "sww", [](PanelSnapshot&) {}},
    {"Key1FromLine12MovesCursorToLine6", kDown12 + "1",
     [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 6; }},
    {"Key2FromDetectionViewKeepsLine", "1sss2", [](PanelSnapshot& p) { p.menuCursor = 3; }},
    {"Key3KeepsLineThatExists", kDown12 + "3",
     [](PanelSnapshot& p) { p.selectedView = 2; p.menuCursor = 12; }},
    {"SpaceOnLine0CyclesViews120", " ", [](PanelSnapshot& p) { p.selectedView = 2; }},
    {"SpaceOnLine0FromView3GoesToView1", "  ", [](PanelSnapshot& p) { p.selectedView = 0; }},
    {"SpaceOnLine0FromView1GoesToView2", "   ", [](PanelSnapshot&) {}},
    {"SpaceOnStatusTogglesSelectedView", "s ", [](PanelSnapshot& p) { p.menuCursor = 1; p.enabled[1] = false; }},
    {"SpaceOnValueLineChangesNothing", kDown8 + " ", [](PanelSnapshot& p) { p.menuCursor = 8; }},
    {"DOnGaussianStepsRaisesIt", kDown8 + "d",
     [](PanelSnapshot& p) { p.menuCursor = 8; p.values[1][0] = 2; }},
    {"AHasNoLowerBound", kDown8 + "aaa",
     [](PanelSnapshot& p) { p.menuCursor = 8; p.values[1][0] = -2; }},
    {"DOnLogThreshold", kDown10 + "d", [](PanelSnapshot& p) { p.menuCursor = 10; p.values[1][1] = 16; }},
    {"DOnSobelThresholdOfView3", "3" + kDown12 + "dd",
     [](PanelSnapshot& p) { p.selectedView = 2; p.menuCursor = 12; p.values[2][2] = 202; }},
    {"AOnThresholdValue", repeat('s', 16) + "a",
     [](PanelSnapshot& p) { p.menuCursor = 16; p.values[1][3] = 149; }},
    {"DOnFlagLineChangesNothing", "ssd", [](PanelSnapshot& p) { p.menuCursor = 2; }},
    {"DOnDetectionViewChangesNothing", "1ssssssssdadad", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 6; }},
    {"DetectionLine0SelectsView2", "1 ", [](PanelSnapshot&) {}},
    {"DetectionLine1TogglesView1Status", "1s ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 1; p.enabled[0] = false; }},
    {"DetectionLine2CyclesAttributeSource", "1ss ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 2; p.attributeSource = 2; }},
    {"DetectionLine2CyclesBack", "1ss  ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 2; }},
    {"DetectionLine3TogglesComponents", "1sss ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 3; p.showComponents = true; }},
    {"DetectionLine4TogglesHull", "1ssss ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 4; p.showHull = true; }},
    {"DetectionLine5TogglesVertices", "1sssss ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 5; p.showVertices = false; }},
    {"DetectionLine6TogglesDetect", "1ssssss ", [](PanelSnapshot& p) { p.selectedView = 0; p.menuCursor = 6; p.detect0 = true; }},
    {"CTogglesThreeViewModeAndKeysStillWork", "cs ", [](PanelSnapshot& p) { p.threeViewMode = false; p.menuCursor = 1; p.enabled[1] = false; }},
    {"CTwiceRestoresThreeViewMode", "cc", [](PanelSnapshot&) {}},
    {"UpperCaseAndUnboundKeysDoNothing", "SWADCF!23\t\x1b", [](PanelSnapshot& p) { p.selectedView = 2; }},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name << " keys \"" << c.keys << '"'; }

// Holds no state; it only carries the row to the test.
class PanelKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PanelKeys, ChangesExactlyWhatTheKeyTableSays) {
  ViewerState state;
  createSlots(state);
  PanelSnapshot expected = PanelSnapshot::of(state);
  GetParam().expect(expected);
  // The cast keeps codes above 127 from turning negative where char is signed. The 1 means
  // pressed; 0 is a release.
  for (char k : GetParam().keys) applyKey(state, static_cast<unsigned char>(k), 1);
  EXPECT_EQ(PanelSnapshot::of(state), expected) << "keys \"" << GetParam().keys << "\"";
}

// Names each test after its row, so row names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, PanelKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

// Space on each line of a colour view's panel toggles exactly that line's bit.
TEST(PanelLines, SpaceTogglesTheBitOfEachFlagLine) {
  const unsigned kBit[19] = {0,      0,      0x0001, 0x0002, 0x0004, 0x0008, 0x0010,
                             0x0020, 0,      0x0040, 0,      0x0080, 0,      0x0100,
                             0x0200, 0x0400, 0,      0x0800, 0x1000};
  for (int line = 2; line < 19; ++line) {
    ViewerState state;
    createSlots(state);
    state.panel.selectedView = 2;
    state.panel.menuCursor = line;
    activateLine(state);
    EXPECT_EQ(state.slots[2]->filters, 0x81u ^ kBit[line]) << "line " << line;
    EXPECT_EQ(state.slots[1]->filters, 0x81u) << "line " << line;
  }
}

TEST(PanelKeys, ReleasesAreIgnored) {
  ViewerState state;
  createSlots(state);
  const PanelSnapshot before = PanelSnapshot::of(state);
  // The codes of space, 1, 2, 3, a, c, d, f, s and w, then the two arrow keys: every key that does
  // something when pressed.
  for (int code : {32, 49, 50, 51, 97, 99, 100, 102, 115, 119, 328, 336}) applyKey(state, code, 0);
  EXPECT_EQ(PanelSnapshot::of(state), before);
}

TEST(PanelKeys, ResetClearsOnlyTheCalibration) {
  ViewerState state;
  createSlots(state);
  // Set beforehand so that the reset has something to clear. The detector's points get marker
  // values because PanelSnapshot does not cover them.
  state.tracker.calibrated = true;
  state.detector.points.points[0].x = 17;
  state.detector.points.points[3].y = 5;
  applyKey(state, 'f', 1);
  EXPECT_FALSE(state.tracker.calibrated);
  EXPECT_EQ(state.detector.points.points[0].x, 17);
  EXPECT_EQ(state.detector.points.points[3].y, 5);
}

TEST(PanelKeys, ArrowsWriteUpAndDownWithoutLineEnd) {
  ViewerState state;
  createSlots(state);
  ::testing::internal::CaptureStderr();
  applyKey(state, 328, 1);
  applyKey(state, 336, 1);
  // A release must write nothing, or the captured text would end in a second "UP".
  applyKey(state, 328, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "UPDOWN");
}

}  // namespace
}  // namespace viewer
