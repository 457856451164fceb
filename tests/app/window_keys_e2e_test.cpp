// The window as a person uses it: the program run with a real window under
// the test's X display, keys sent to that window with xdotool, the window's
// own screenshots (the p and F12 keys) read back by pixels. The picture's
// shape: frames of 16:9 in the 4:3 window, on a resize and in full screen,
// letterboxed, the marker's side ratio on screen that of the frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace {

using viewer_test::haveDisplay;

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // top row first
  const unsigned char* at(int x, int yFromTop) const {
    return rgb.data() + (static_cast<std::size_t>(yFromTop) * width + x) * 3;
  }
};

bool readPng(const std::string& path, Png* png) {
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &png->width, &png->height, &channels, 3);
  if (data == nullptr) return false;
  png->rgb.assign(data, data + static_cast<std::size_t>(png->width) * png->height * 3);
  stbi_image_free(data);
  return true;
}

// The viewer running in the background in a folder of its own, its standard
// error in a file there.
class WindowRun {
 public:
  explicit WindowRun(const std::string& args) : scratch_("arviewer-keys") {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(scratch_.path().c_str()) != 0) _exit(126);
      const std::string command = "exec '" + std::string(ARVIEWER_PATH) + "' " + args + " >/dev/null 2>err.txt";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~WindowRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The visible window of this process; false after 60 s without one.
  bool findWindow() {
    const std::string out = commandOutput("timeout 60 xdotool search --sync --onlyvisible --pid " +
                                          std::to_string(pid_) + " 2>/dev/null");
    std::istringstream lines(out);
    lines >> window_;
    return !window_.empty();
  }

  void key(const std::string& name) {
    ASSERT_EQ(std::system(("xdotool key --window " + window_ + " " + name).c_str()), 0) << name;
  }
  // A key that ends the run: the window may be gone before its release is
  // sent, which xdotool then reports.
  void quitKey(const std::string& name) {
    const int ignored = std::system(("xdotool key --window " + window_ + " " + name + " 2>/dev/null").c_str());
    (void)ignored;
  }
  void resize(int width, int height) {
    ASSERT_EQ(std::system(("xdotool windowsize " + window_ + " " + std::to_string(width) + " " +
                           std::to_string(height)).c_str()),
              0);
  }

  // xprop's line for one property of the window.
  std::string property(const std::string& name) const {
    return commandOutput("xprop -id " + window_ + " " + name + " 2>&1");
  }

  std::string err() const {
    std::ifstream in(scratch_.file("err.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The screenshots in the run's folder, by name.
  std::set<std::string> screenshots() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("arviewer-", 0) == 0) names.insert(name);
    }
    return names;
  }

  // Presses `keyName` and waits for the new screenshot it saves (its name in
  // *name); false after 60 s. On a loaded machine a key sent to the window
  // is now and then lost before the toolkit reads it: one that saved nothing
  // in 5 s is pressed again (a second picture of the same state is the same).
  bool screenshot(const std::string& keyName, Png* png, std::string* name = nullptr) {
    const std::set<std::string> before = screenshots();
    key(keyName);
    for (int i = 0; i < 600; ++i) {
      if (i > 0 && i % 50 == 0 && screenshots() == before) key(keyName);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (const std::string& n : screenshots()) {
        if (before.count(n) != 0) continue;
        // Written whole once standard error says so.
        if (err().find("Screenshot saved to " + n) == std::string::npos) continue;
        if (name != nullptr) *name = n;
        return readPng(scratch_.file(n), png);
      }
    }
    return false;
  }

  // Presses `keyName`, then takes a screenshot; while `ready` does not hold of
  // it, presses the key again (at most three times). The window handles its
  // keys in order, so a screenshot taken after the key that does not show
  // its effect means the key was lost, not late.
  template <typename Ready>
  bool pressUntil(const std::string& keyName, Ready ready, Png* png) {
    for (int i = 0; i < 3; ++i) {
      key(keyName);
      if (!screenshot("p", png)) return false;
      if (ready(*png)) return true;
    }
    return false;
  }

  // Screenshots until `ready` holds of one (the first frames may not have
  // come yet); false after 30 tries.
  template <typename Ready>
  bool screenshotWhen(Ready ready, Png* png) {
    for (int i = 0; i < 30; ++i) {
      if (!screenshot("p", png)) return false;
      if (ready(*png)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

  // The exit status, or -1 when the run has not ended within 60 s. With
  // `quit`, the key that ends it, pressed again every 5 s while it has not:
  // as with screenshot(), a key sent to the window is now and then lost.
  int waitForExit(const std::string& quit = "") {
    for (int i = 0; i < 600; ++i) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      if (!quit.empty() && i > 0 && i % 50 == 0) quitKey(quit);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  test_support::ScratchDir scratch_;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string window_;
};

bool greenOrBlue(const unsigned char* p) { return p[1] > 8 || p[2] > 8; }
bool yellow(const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] < 80; }

long countPixels(const Png& png, bool (*test)(const unsigned char*)) {
  long n = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) n += test(png.at(x, y)) ? 1 : 0;
  return n;
}

// A frame has come: a quarter of the window or more is lit.
bool pictureShown(const Png& png) {
  long lit = 0;
  for (int y = 0; y < png.height; y += 4)
    for (int x = 0; x < png.width; x += 4) lit += std::max({png.at(x, y)[0], png.at(x, y)[1], png.at(x, y)[2]}) > 40 ? 1 : 0;
  return lit * 16 > static_cast<long>(png.width) * png.height / 4;
}

// arviewer-YYYY-MM-DD-HHMMSS.png, or with -N before .png.
bool datedName(const std::string& name) {
  const std::string pattern = "arviewer-dddd-dd-dd-dddddd";
  if (name.size() < pattern.size() + 4 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (pattern[i] == 'd' ? !digit : name[i] != pattern[i]) return false;
  }
  const std::string rest = name.substr(pattern.size(), name.size() - 4 - pattern.size());
  if (rest.empty()) return true;
  if (rest.size() < 2 || rest[0] != '-') return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The black bars of a letterboxed picture: rows at the top and bottom, or
// columns at the left and right, that are black all along (at every 8th
// pixel). Rows are looked at in the right half and columns in the top half,
// as the HUD's text lies at the bottom left.
struct Bars {
  int top = 0, bottom = 0, left = 0, right = 0;
};
Bars measureBars(const Png& png) {
  const auto blackRow = [&](int y) {
    for (int x = png.width / 2; x < png.width; x += 8) {
      const unsigned char* p = png.at(x, y);
      if (p[0] + p[1] + p[2] > 0) return false;
    }
    return true;
  };
  const auto blackColumn = [&](int x) {
    for (int y = 0; y < png.height / 2; y += 8) {
      const unsigned char* p = png.at(x, y);
      if (p[0] + p[1] + p[2] > 0) return false;
    }
    return true;
  };
  Bars b;
  while (b.top < png.height && blackRow(b.top)) ++b.top;
  while (b.bottom < png.height && blackRow(png.height - 1 - b.bottom)) ++b.bottom;
  while (b.left < png.width && blackColumn(b.left)) ++b.left;
  while (b.right < png.width && blackColumn(png.width - 1 - b.right)) ++b.right;
  return b;
}

// The marker's outer black rectangle seen head-on: the extent of the dark
// pixels in the middle 60 % of the picture (bars left out), where the
// marker lies and no text does.
double markerAspect(const Png& png, const Bars& bars, int* widthOut = nullptr, int* heightOut = nullptr) {
  int x0 = png.width, x1 = -1, y0 = png.height, y1 = -1;
  const int pictureWidth = png.width - bars.left - bars.right, pictureHeight = png.height - bars.top - bars.bottom;
  for (int y = bars.top + pictureHeight / 5; y < png.height - bars.bottom - pictureHeight / 5; ++y) {
    for (int x = bars.left + pictureWidth / 5; x < png.width - bars.right - pictureWidth / 5; ++x) {
      const unsigned char* p = png.at(x, y);
      if (p[0] < 40 && p[1] < 40 && p[2] < 40) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < x0 || y1 < y0) return 0;
  if (widthOut != nullptr) *widthOut = x1 - x0 + 1;
  if (heightOut != nullptr) *heightOut = y1 - y0 + 1;
  return static_cast<double>(x1 - x0 + 1) / (y1 - y0 + 1);
}

#define REQUIRE_WINDOW_TOOLS()                                             \
  do {                                                                     \
    if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");               \
    if (!haveXdotool()) GL_TEST_UNAVAILABLE("no xdotool (scripts/setup)"); \
  } while (0)

// p saves a PNG named by date and time, said on standard error; n shows the
// one view in the picture's own colours and back; h shows the list of keys
// and hides it; q ends the run as closing the window does.
TEST(WindowKeys, ScreenshotColoursHelpAndQuit) {
  REQUIRE_WINDOW_TOOLS();
  WindowRun run("--view one --source synthetic:motion=static,tilt=30");
  ASSERT_TRUE(run.findWindow()) << run.err();
  // The desktop entry's StartupWMClass, the design's title, the icon of
  // packaging/arviewer.svg (64 x 64: width, height, then the pixels).
  EXPECT_EQ(run.property("WM_CLASS"), "WM_CLASS(STRING) = \"arviewer\", \"arviewer\"\n");
  EXPECT_EQ(run.property("WM_NAME"), "WM_NAME(STRING) = \"VideoCapture\"\n");
  EXPECT_EQ(run.property("_NET_WM_ICON").rfind("_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):", 0), 0u)
      << run.property("_NET_WM_ICON").substr(0, 200);
  Png png;
  std::string name;
  ASSERT_TRUE(run.screenshotWhen(pictureShown, &png)) << run.err();
  ASSERT_TRUE(run.screenshot("F12", &png, &name)) << run.err();
  EXPECT_TRUE(datedName(name)) << name;
  EXPECT_EQ(png.width, 800);
  EXPECT_EQ(png.height, 600);
  EXPECT_EQ(countPixels(png, greenOrBlue), 0) << "the design's one view is red alone, its text too";

  run.pressUntil("n", [](const Png& p) { return countPixels(p, greenOrBlue) > 800L * 600 / 2; }, &png);
  EXPECT_GT(countPixels(png, greenOrBlue), 800L * 600 / 2) << "the picture in its own colours";

  run.pressUntil("h", [](const Png& p) { return countPixels(p, yellow) > 1500; }, &png);
  const long help = countPixels(png, yellow);
  EXPECT_GT(help, 1500) << "the list of keys";
  run.pressUntil("h", [help](const Png& p) { return countPixels(p, yellow) < help / 20; }, &png);
  EXPECT_LT(countPixels(png, yellow), help / 20) << "the list hidden again";
  run.pressUntil("F1", [help](const Png& p) { return countPixels(p, yellow) > help / 2; }, &png);
  EXPECT_GT(countPixels(png, yellow), help / 2) << "F1 shows it too";

  run.quitKey("q");
  EXPECT_EQ(run.waitForExit("q"), 0) << run.err();
  EXPECT_NE(run.err().find("Screenshot saved to " + name + "\n"), std::string::npos) << run.err();
}

// A 1280 x 720 frame in the 800 x 600 window: 75-pixel bars above and
// below; on a resize to 1000 x 500 bars left and right; in full screen
// (F11, the 1024 x 768 screen) 96-pixel bars; F11 again gives the window
// back; Esc quits. The marker, seen head-on, keeps its 25 : 15 sides.
TEST(WindowKeys, SixteenByNineIsLetterboxedOnResizeAndInFullScreen) {
  REQUIRE_WINDOW_TOOLS();
  WindowRun run("--demo --model none --source synthetic:size=1280x720,motion=static,tilt=0,distance=50");
  ASSERT_TRUE(run.findWindow()) << run.err();
  Png png;
  ASSERT_TRUE(run.screenshotWhen(pictureShown, &png)) << run.err();
  ASSERT_EQ(png.width, 800);
  Bars bars = measureBars(png);
  EXPECT_EQ(bars.top, 75);
  EXPECT_EQ(bars.bottom, 75);
  EXPECT_EQ(bars.left, 0);
  int w = 0, h = 0;
  EXPECT_NEAR(markerAspect(png, bars, &w, &h), 25.0 / 15.0, 0.04) << w << " x " << h;

  run.resize(1000, 500);
  ASSERT_TRUE(run.screenshotWhen([](const Png& p) { return p.width == 1000; }, &png)) << run.err();
  ASSERT_EQ(png.height, 500);
  bars = measureBars(png);
  // 500 rows of 16:9: 889 columns, 111 left over.
  EXPECT_EQ(bars.left, 55);
  EXPECT_EQ(bars.right, 56);
  EXPECT_EQ(bars.top, 0);
  EXPECT_NEAR(markerAspect(png, bars, &w, &h), 25.0 / 15.0, 0.04) << w << " x " << h;

  run.key("F11");
  ASSERT_TRUE(run.screenshotWhen([](const Png& p) { return p.width == 1024; }, &png)) << run.err();
  ASSERT_EQ(png.height, 768);
  bars = measureBars(png);
  EXPECT_EQ(bars.top, 96);
  EXPECT_EQ(bars.bottom, 96);
  EXPECT_NEAR(markerAspect(png, bars, &w, &h), 25.0 / 15.0, 0.04) << w << " x " << h;

  run.key("F11");
  ASSERT_TRUE(run.screenshotWhen([](const Png& p) { return p.width == 1000; }, &png)) << run.err();
  EXPECT_EQ(png.height, 500);

  run.quitKey("Escape");
  EXPECT_EQ(run.waitForExit("Escape"), 0) << run.err();
}

// 1920 x 1080 in three views: each 400 x 300 quarter holds a 400 x 225
// picture, bars above and below it; the detection view's marker keeps its
// sides' ratio.
TEST(WindowKeys, FullHdInThreeViewsKeepsItsShape) {
  REQUIRE_WINDOW_TOOLS();
  WindowRun run("--source synthetic:size=1920x1080,motion=static,tilt=0,distance=40");
  ASSERT_TRUE(run.findWindow()) << run.err();
  Png png;
  ASSERT_TRUE(run.screenshotWhen([](const Png& p) { return p.at(200, 150)[0] > 20; }, &png)) << run.err();
  // View 1 (top left, red): rows 38..262 from the top; black above and below.
  for (int x : {10, 200, 390}) {
    EXPECT_EQ(png.at(x, 37)[0], 0) << x;
    EXPECT_GT(png.at(x, 38)[0], 20) << x;
    EXPECT_GT(png.at(x, 262)[0], 20) << x;
    EXPECT_EQ(png.at(x, 263)[0], 0) << x;
  }
  // Its marker: the dark pixels of the red view between those rows.
  int x0 = 400, x1 = -1, y0 = 300, y1 = -1;
  for (int y = 40; y < 259; ++y)
    for (int x = 4; x < 396; ++x)
      if (png.at(x, y)[0] < 40) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GT(x1, x0);
  EXPECT_NEAR(static_cast<double>(x1 - x0 + 1) / (y1 - y0 + 1), 25.0 / 15.0, 0.06)
      << (x1 - x0 + 1) << " x " << (y1 - y0 + 1);
  run.quitKey("q");
  EXPECT_EQ(run.waitForExit("q"), 0) << run.err();
}

// Without a camera the window stays, says so, and s starts the synthetic
// camera; closing it without a source ends the run with status 1 after the
// message box's text.
TEST(WindowKeys, NoCameraOffersTheSyntheticCamera) {
  REQUIRE_WINDOW_TOOLS();
  {
    WindowRun run("--demo --device /dev/arv-no-such-camera");
    ASSERT_TRUE(run.findWindow()) << run.err();
    Png png;
    ASSERT_TRUE(run.screenshot("p", &png)) << run.err();
    long white = 0;
    for (int y = 200; y < 400; ++y)
      for (int x = 150; x < 650; ++x) white += png.at(x, y)[0] > 200 && png.at(x, y)[1] > 200 ? 1 : 0;
    EXPECT_GT(white, 300) << "the message in the middle";
    EXPECT_FALSE(pictureShown(png));
    run.key("s");
    ASSERT_TRUE(run.screenshotWhen(pictureShown, &png)) << run.err();
    EXPECT_GT(countPixels(png, greenOrBlue), 800L * 600 / 2) << "--demo's natural colours";
    run.quitKey("q");
    EXPECT_EQ(run.waitForExit("q"), 0) << run.err();
    EXPECT_NE(run.err().find("No Capture Device!\n/dev/arv-no-such-camera"), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("synthetic camera 640x480"), std::string::npos) << run.err();
  }
  {
    WindowRun run("--device /dev/arv-no-such-camera");
    ASSERT_TRUE(run.findWindow()) << run.err();
    run.quitKey("Escape");
    EXPECT_EQ(run.waitForExit("Escape"), 1) << run.err();
  }
}

}  // namespace
