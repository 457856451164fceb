// The toolkit's key mapping, and a real window on the X display (xvfb-run).
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) clash with it
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/toolkit.h"
#include "tests/gl_required.h"
#include "platform/toolkit_internal.h"

// From glfw3native.h, whose X11 part needs the Xrandr headers.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

// One case: a GLFW key and its modifier bits go in, and keyCodeFor must answer code. The name
// appears only in the failure message.
struct KeyRow {
  const char* name;
  int glfwKey;
  int mods;
  int code;
};

// GLFW's modifier bits under short names, so that a row can combine them: C | S is caps lock and
// Shift together.
constexpr int S = GLFW_MOD_SHIFT;
constexpr int C = GLFW_MOD_CAPS_LOCK;
constexpr int N = GLFW_MOD_NUM_LOCK;

// Shift and caps lock cancel out on a letter, so A with C | S gives 'a', while caps lock leaves a
// digit as it is. Arrows keep their code under Shift. A keypad digit depends on num lock: 8 gives
// '8' with it and 328, the up arrow's code, without it. A code of 0 means that the key has none,
// as for a lone Shift or keypad 5 without num lock.
const KeyRow kKeyRows[] = {
    {"a", GLFW_KEY_A, 0, 'a'},
    {"shift a", GLFW_KEY_A, S, 'A'},
    {"caps a", GLFW_KEY_A, C, 'A'},
    {"caps shift a", GLFW_KEY_A, C | S, 'a'},
    {"z", GLFW_KEY_Z, 0, 'z'},
    {"ctrl z ignores ctrl", GLFW_KEY_Z, GLFW_MOD_CONTROL, 'z'},
    {"space", GLFW_KEY_SPACE, 0, 32},
    {"shift space", GLFW_KEY_SPACE, S, 32},
    {"1", GLFW_KEY_1, 0, 49},
    {"shift 1", GLFW_KEY_1, S, '!'},
    {"caps 1 stays digit", GLFW_KEY_1, C, '1'},
    {"shift 2", GLFW_KEY_2, S, '@'},
    {"shift 0", GLFW_KEY_0, S, ')'},
    {"minus", GLFW_KEY_MINUS, 0, '-'},
    {"shift minus", GLFW_KEY_MINUS, S, '_'},
    {"equal", GLFW_KEY_EQUAL, 0, '='},
    {"shift equal", GLFW_KEY_EQUAL, S, '+'},
    {"shift apostrophe", GLFW_KEY_APOSTROPHE, S, '"'},
    {"shift grave", GLFW_KEY_GRAVE_ACCENT, S, '~'},
    {"backslash", GLFW_KEY_BACKSLASH, 0, '\\'},
    {"shift slash", GLFW_KEY_SLASH, S, '?'},
    {"up", GLFW_KEY_UP, 0, 328},
    {"down", GLFW_KEY_DOWN, 0, 336},
    {"left", GLFW_KEY_LEFT, 0, 331},
    {"right", GLFW_KEY_RIGHT, 0, 333},
    {"shift up", GLFW_KEY_UP, S, 328},
    {"enter", GLFW_KEY_ENTER, 0, 13},
    {"keypad enter", GLFW_KEY_KP_ENTER, 0, 13},
    {"escape", GLFW_KEY_ESCAPE, 0, 27},
    {"tab", GLFW_KEY_TAB, 0, 9},
    {"backspace", GLFW_KEY_BACKSPACE, 0, 8},
    {"delete", GLFW_KEY_DELETE, 0, toolkit::kKeyDelete},
    {"f1", GLFW_KEY_F1, 0, toolkit::kKeyF1},
    {"f10", GLFW_KEY_F10, 0, toolkit::kKeyF1 + 9},
    {"f12", GLFW_KEY_F12, 0, toolkit::kKeyF12},
    {"keypad 8 num lock", GLFW_KEY_KP_8, N, '8'},
    {"keypad 8 no num lock", GLFW_KEY_KP_8, 0, 328},
    {"keypad 4 no num lock", GLFW_KEY_KP_4, 0, 331},
    {"keypad 5 no num lock", GLFW_KEY_KP_5, 0, 0},
    {"keypad plus", GLFW_KEY_KP_ADD, 0, '+'},
    {"left shift alone", GLFW_KEY_LEFT_SHIFT, S, 0},
    {"unknown", GLFW_KEY_UNKNOWN, 0, 0},
};

// What a US layout's name lookup answers: the unshifted character of the key.
const char* usName(int key, int) {
  // Static, because the returned pointer must outlive the call. The next call overwrites it, so a
  // name has to be used before another is looked up.
  static char name[2];
  // The null lookup makes keyCodeFor answer from US positions. Passing usName here would call back
  // into this function.
  name[0] = static_cast<char>(toolkit::keyCodeFor(key, 0, 0, nullptr));
  name[1] = 0;
  // Space, control codes such as Enter's 13, and the 0 of a key without a code give no name.
  return name[0] > ' ' && name[0] <= '~' ? name : nullptr;
}

// Each row runs twice, without a name lookup and with the US one, and both must give the same
// code: asking the layout may not change anything for a US keyboard.
TEST(KeyCodeFor, MapsUsLayoutAndSpecialKeys) {
  for (const KeyRow& row : kKeyRows) {
    EXPECT_EQ(toolkit::keyCodeFor(row.glfwKey, 0, row.mods, nullptr), row.code) << row.name;
    EXPECT_EQ(toolkit::keyCodeFor(row.glfwKey, 0, row.mods, usName), row.code) << row.name << " (US lookup)";
  }
}

// Fake layouts: the name each answers for a key at a US position (GLFW's key
// tokens), as glfwGetKeyName does for the user's layout.
struct NameRow {
  int key;
  const char* name;
};
// Covers three kinds of answer: a letter that has moved (US Q types "a"), an ASCII symbol on a
// digit key (1 answers "&"), and a name of more than one byte outside ASCII (2). Space and the
// arrows are left out, so the lookup gives null for them.
const NameRow kAzerty[] = {
    {GLFW_KEY_Q, "a"}, {GLFW_KEY_A, "q"}, {GLFW_KEY_W, "z"}, {GLFW_KEY_Z, "w"},
    {GLFW_KEY_SEMICOLON, "m"}, {GLFW_KEY_M, ","}, {GLFW_KEY_1, "&"}, {GLFW_KEY_2, "\xc3\xa9"},
    {GLFW_KEY_WORLD_2, "<"}, {GLFW_KEY_S, "s"}, {GLFW_KEY_D, "d"}, {GLFW_KEY_F, "f"}, {GLFW_KEY_C, "c"},
};
// B is left out on purpose of the last Dvorak row below: a key without a name must keep its US
// letter.
const NameRow kDvorak[] = {
    {GLFW_KEY_A, "a"}, {GLFW_KEY_S, "o"}, {GLFW_KEY_D, "e"}, {GLFW_KEY_F, "u"}, {GLFW_KEY_SEMICOLON, "s"},
    {GLFW_KEY_H, "d"}, {GLFW_KEY_Y, "f"}, {GLFW_KEY_I, "c"}, {GLFW_KEY_COMMA, "w"}, {GLFW_KEY_Q, "'"},
    {GLFW_KEY_MINUS, "["}, {GLFW_KEY_APOSTROPHE, "-"},
};
// Neither name is ASCII, so keyCodeFor cannot use them and must answer 'f' and 'd' from the US
// positions.
const NameRow kRussian[] = {{GLFW_KEY_F, "\xd0\xb0"}, {GLFW_KEY_D, "\xd0\xb2"}};

// Null for a key that is not in the table, which is also how glfwGetKeyName reports a key without
// a name.
const char* lookUp(const NameRow* rows, std::size_t n, int key) {
  for (std::size_t i = 0; i < n; ++i)
    if (rows[i].key == key) return rows[i].name;
  return nullptr;
}
// A KeyNameFn receives just the key and a second number, with no place for a table, so each layout
// needs a function of its own. The second number is not used.
const char* azertyName(int key, int) { return lookUp(kAzerty, std::size(kAzerty), key); }
const char* dvorakName(int key, int) { return lookUp(kDvorak, std::size(kDvorak), key); }
const char* russianName(int key, int) { return lookUp(kRussian, std::size(kRussian), key); }

// Regression: the panel keys followed the US key positions, so on AZERTY the
// 'a' key (lower the value) was the key marked Q, and on Dvorak every key moved.
TEST(KeyCodeFor, LettersAreThoseTheLayoutTypes) {
  struct Row {
    const char* name;
    toolkit::KeyNameFn layout;
    int glfwKey;
    int mods;
    int code;
  };
  // An ASCII letter from the layout wins over the US position, and Shift or caps lock then applies
  // to that letter: US Q is named "a" and gives 'A'. Digit keys keep their digit even where the
  // layout names a symbol. A symbol whose shifted partner is not known stays as it is, so Dvorak's
  // "[" with Shift is still '['.
  const Row rows[] = {
      {"azerty a is at US q", azertyName, GLFW_KEY_Q, 0, 'a'},
      {"azerty q is at US a", azertyName, GLFW_KEY_A, 0, 'q'},
      {"azerty w is at US z", azertyName, GLFW_KEY_Z, 0, 'w'},
      {"azerty shift a", azertyName, GLFW_KEY_Q, S, 'A'},
      {"azerty caps a", azertyName, GLFW_KEY_Q, C, 'A'},
      {"azerty m is at US ;", azertyName, GLFW_KEY_SEMICOLON, 0, 'm'},
      {"azerty comma is at US m", azertyName, GLFW_KEY_M, 0, ','},
      {"azerty d stays", azertyName, GLFW_KEY_D, 0, 'd'},
      {"azerty digit row gives its digit", azertyName, GLFW_KEY_1, 0, '1'},
      {"azerty digit row beyond ASCII", azertyName, GLFW_KEY_2, 0, '2'},
      {"azerty ISO key", azertyName, GLFW_KEY_WORLD_2, 0, '<'},
      {"azerty space", azertyName, GLFW_KEY_SPACE, 0, 32},
      {"azerty arrow up", azertyName, GLFW_KEY_UP, 0, 328},
      {"dvorak s is at US ;", dvorakName, GLFW_KEY_SEMICOLON, 0, 's'},
      {"dvorak d is at US h", dvorakName, GLFW_KEY_H, 0, 'd'},
      {"dvorak o is at US s", dvorakName, GLFW_KEY_S, 0, 'o'},
      {"dvorak w is at US comma", dvorakName, GLFW_KEY_COMMA, 0, 'w'},
      {"dvorak f is at US y", dvorakName, GLFW_KEY_Y, 0, 'f'},
      {"dvorak c is at US i", dvorakName, GLFW_KEY_I, 0, 'c'},
      {"dvorak apostrophe at US q", dvorakName, GLFW_KEY_Q, 0, '\''},
      {"dvorak shift keeps an unknown symbol", dvorakName, GLFW_KEY_MINUS, S, '['},
      {"dvorak key without a name keeps its US letter", dvorakName, GLFW_KEY_B, 0, 'b'},
      {"cyrillic names fall back to US positions", russianName, GLFW_KEY_F, 0, 'f'},
      {"cyrillic shift", russianName, GLFW_KEY_D, S, 'D'},
  };
  for (const Row& r : rows) EXPECT_EQ(toolkit::keyCodeFor(r.glfwKey, 0, r.mods, r.layout), r.code) << r.name;
}

// --- a real window -----------------------------------------------------------

struct Counters {
  int redraws = 0;
  int idles = 0;
  // Compared with idles after it has been counted up, so the first value tested is 1 and -1 can't
  // match. The same holds for signalAtIdle.
  int closeAtIdle = -1;
  int signalAtIdle = -1;  // raise SIGTERM in this idle call
  size_t closeAtKeys = 0;  // with an idle callback: end once this many keys came
  bool exitAtRedraw = false;
  // Code and press flag (1 down, 0 up) in the order of arrival.
  std::vector<std::pair<int, int>> keys;
  toolkit::Element* keyCanvas = nullptr;
  toolkit::Element* redrawCanvas = nullptr;
  // What onKey returns. Set to kClose, the first key ends the loop.
  int keyResult = toolkit::kDefault;
};
// The callbacks get no user pointer, so tests and callbacks share this one object. SetUp resets
// it, and a test sets its fields after that and before mainLoop.
Counters g;

int onRedraw(toolkit::Element* self) {
  ++g.redraws;
  g.redrawCanvas = self;
  // The callback still returns kDefault, so that it is exitLoop, and not the return value, that
  // ends the loop.
  if (g.exitAtRedraw) toolkit::exitLoop();
  return toolkit::kDefault;
}
int onKey(toolkit::Element* self, int key, int pressed) {
  g.keys.emplace_back(key, pressed);
  g.keyCanvas = self;
  return g.keyResult;
}
int onIdle() {
  // Counted before the checks: with closeAtIdle = 25 the 25th call returns kClose and idles stays
  // at 25.
  ++g.idles;
  if (g.idles == g.closeAtIdle) return toolkit::kClose;
  // raise returns only after the handler has run, so the signal is already recorded when this call
  // goes back to the loop. The handler must be installed first, as SIGTERM would otherwise end the
  // test process.
  if (g.idles == g.signalAtIdle) std::raise(SIGTERM);
  if (g.closeAtKeys > 0 && g.keys.size() >= g.closeAtKeys) return toolkit::kClose;
  // Waiting for the X server to deliver an event: bounded, never measured.
  if (g.exitAtRedraw || g.closeAtKeys > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Safety stop for an event that does not come. With the sleep of 1 ms above, the X server has at
  // least 5 seconds before the loop gives up.
  if (g.idles > 5000) return toolkit::kClose;
  return toolkit::kDefault;
}

// Gives each test an open toolkit and a canvas inside a dialog that is not yet mapped. Mapping is
// left to the test, because VISIBLE has to be set before it.
class ToolkitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Counters{};
    if (toolkit::open() != 0) GL_TEST_UNAVAILABLE("no X display or OpenGL context");
    canvas = toolkit::createGLCanvas("myDisplay");
    toolkit::setAttribute(canvas, "RASTERSIZE", "320x200");
    toolkit::setAttribute(canvas, "BUFFER", "DOUBLE");
    // Only a name: bindAll ties "myKey" to onKey, as it ties the canvas's "myDisplay" to onRedraw.
    // The strings must agree in both places.
    toolkit::setAttribute(canvas, "KEYPRESS_CB", "myKey");
    dialog = toolkit::createDialog(canvas);
    toolkit::setAttribute(dialog, "TITLE", "VideoCapture");
    toolkit::setAttribute(dialog, "MENU", "main_menu");
  }
  void TearDown() override { toolkit::close(); }

  // Without the idle callback the loop blocks until an event arrives instead of turning
  // continuously.
  void bindAll(bool idle) {
    toolkit::bindCallback("myDisplay", onRedraw);
    toolkit::bindCallback("myKey", onKey);
    if (idle) toolkit::bindCallback("tavo-idle", onIdle);
  }

  GLFWwindow* window() { return static_cast<GLFWwindow*>(toolkit::nativeWindow(dialog)); }

  // Puts a key event into the window's X queue as the server would.
  void sendKey(KeySym sym, unsigned state, bool press) {
    Display* display = glfwGetX11Display();
    XKeyEvent e{};
    e.type = press ? KeyPress : KeyRelease;
    e.display = display;
    e.window = glfwGetX11Window(window());
    e.root = DefaultRootWindow(display);
    e.time = CurrentTime;
    e.same_screen = True;
    // An X event carries a keycode, not a symbol, so the symbol goes back through the server's
    // keyboard map. The event then takes GLFW's normal path from keycode to key.
    e.keycode = XKeysymToKeycode(display, sym);
    // The modifiers are just bits in the event. No Shift key is pressed, so no extra key event
    // reaches onKey.
    e.state = state;
    XSendEvent(display, e.window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    // The server has handled the request once XSync returns, and the event
    // is then in this connection's queue, which GLFW reads.
    XSync(display, False);
  }

  toolkit::Element* canvas = nullptr;
  toolkit::Element* dialog = nullptr;
};

TEST_F(ToolkitWindow, MapsHiddenWithRequestedSizeAndContext) {
  EXPECT_EQ(toolkit::show(dialog), -1) << "show before map";
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  ASSERT_EQ(toolkit::map(dialog), 0);
  // Clearing the size after mapping removes the attribute but leaves the canvas at 320 x 200, as
  // the checks below show.
  toolkit::setAttribute(canvas, "RASTERSIZE", nullptr);
  EXPECT_EQ(toolkit::getAttribute(canvas, "RASTERSIZE"), nullptr);
  EXPECT_STREQ(toolkit::getAttribute(dialog, "TITLE"), "VideoCapture");
  int w = 0, h = 0;
  toolkit::canvasSize(canvas, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  toolkit::makeCurrent(canvas);
  EXPECT_EQ(glfwGetCurrentContext(), window());
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  ASSERT_EQ(toolkit::show(dialog), 0);
  // show reports success, yet the window stays hidden because VISIBLE is "NO".
  EXPECT_EQ(glfwGetWindowAttrib(window(), GLFW_VISIBLE), GLFW_FALSE);
  toolkit::swapBuffers(canvas);
}

TEST_F(ToolkitWindow, IdleRunsContinuouslyUntilItReturnsClose) {
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  ASSERT_EQ(toolkit::map(dialog), 0);
  bindAll(true);
  g.closeAtIdle = 25;
  toolkit::show(dialog);
  toolkit::mainLoop();
  EXPECT_EQ(g.idles, 25);
}

TEST_F(ToolkitWindow, RedrawActionRunsOnExposeAndExitLoopEndsTheLoop) {
  // VISIBLE is not set to "NO" here: a hidden window gets no expose event, and the redraw would
  // not come from one.
  ASSERT_EQ(toolkit::map(dialog), 0);
  // The idle callback is bound for its safety stop. Without it a missing expose would leave the
  // loop waiting.
  bindAll(true);
  g.exitAtRedraw = true;
  ASSERT_EQ(toolkit::show(dialog), 0);
  toolkit::mainLoop();
  EXPECT_GE(g.redraws, 1);
  EXPECT_EQ(g.redrawCanvas, canvas);
  EXPECT_LT(g.idles, 5000) << "the loop ended by the idle's safety stop, not by exitLoop";
}

TEST_F(ToolkitWindow, KeyEventsReachTheBoundCallbackWithCodesAndPressFlag) {
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  ASSERT_EQ(toolkit::map(dialog), 0);
  bindAll(true);
  // One for each sendKey below. The events are queued before the loop starts, and the idle call
  // that finds all five ends it.
  g.closeAtKeys = 5;
  sendKey(XK_a, ShiftMask, true);
  sendKey(XK_a, ShiftMask, false);
  sendKey(XK_space, 0, true);
  sendKey(XK_Up, 0, true);
  sendKey(XK_Up, 0, false);
  toolkit::mainLoop();
  // Shift is set on the release too, so both events of the letter carry 'A'. Both events of the
  // arrow give 328.
  std::vector<std::pair<int, int>> expected = {{'A', 1}, {'A', 0}, {' ', 1}, {328, 1}, {328, 0}};
  EXPECT_EQ(g.keys, expected);
  EXPECT_EQ(g.keyCanvas, canvas);
}

TEST_F(ToolkitWindow, WithoutIdleTheLoopWaitsForEventsAndKeyCloseEndsIt) {
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  ASSERT_EQ(toolkit::map(dialog), 0);
  bindAll(false);
  g.keyResult = toolkit::kClose;
  sendKey(XK_q, 0, true);
  toolkit::mainLoop();  // would block forever if the key did not end it
  ASSERT_EQ(g.keys.size(), 1u);
  EXPECT_EQ(g.keys[0].first, 'q');
  EXPECT_EQ(g.idles, 0);
}

// Regression: Ctrl-C or SIGTERM killed the viewer inside its main loop, so
// that nothing it was writing was closed.
TEST_F(ToolkitWindow, AStopSignalEndsTheLoopAtTheNextTurn) {
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  ASSERT_EQ(toolkit::map(dialog), 0);
  // Cleared before catching, so that a signal recorded earlier can't end the loop before the tenth
  // idle call.
  interrupt::clearStopSignal();
  interrupt::catchStopSignals();
  bindAll(true);
  g.signalAtIdle = 10;
  toolkit::mainLoop();
  EXPECT_EQ(g.idles, 10) << "the loop ended right after the idle call that saw the signal";
  EXPECT_EQ(interrupt::stopSignal(), SIGTERM);
  // The shell's convention of 128 plus the signal number: SIGTERM is 15, which gives 143. SIGINT
  // is 2, hence the 130 further down.
  EXPECT_EQ(interrupt::stopExitStatus(), 143);

  // Waiting for events, with no idle callback: a Ctrl-C from another thread
  // still ends the wait.
  interrupt::releaseStopSignals();
  // Drops the recorded SIGTERM, so that the second loop has only the SIGINT to end it.
  interrupt::clearStopSignal();
  interrupt::catchStopSignals();
  // Unbinds the idle callback. The cast tells bindCallback which kind of callback is meant, which
  // a bare nullptr would not.
  toolkit::bindCallback("tavo-idle", static_cast<toolkit::IdleFn>(nullptr));
  // The delay gives the main thread time to enter its wait. kill addresses the whole process, so
  // the signal may be handled on either thread and must still wake the loop.
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGINT);
  });
  toolkit::mainLoop();  // would wait forever if the signal were not seen
  // A std::thread that is destroyed while still joinable terminates the program.
  sender.join();
  EXPECT_EQ(interrupt::stopExitStatus(), 130);
  // Signal handling belongs to the whole process, so it is put back for the tests that follow.
  interrupt::releaseStopSignals();
  interrupt::clearStopSignal();
}

TEST_F(ToolkitWindow, ClosingTheWindowEndsTheLoop) {
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  ASSERT_EQ(toolkit::map(dialog), 0);
  bindAll(false);
  Display* display = glfwGetX11Display();
  XEvent e{};
  // The message a window manager sends when the user closes a window. Format 32 makes X read the
  // data as longs: the protocol atom first, then the time.
  e.xclient.type = ClientMessage;
  e.xclient.window = glfwGetX11Window(window());
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask X delivers the event to the client that created the window, which is
  // this one.
  XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
  // XSendEvent only buffers the request; this sends it to the server before the loop starts
  // waiting.
  XFlush(display);
  toolkit::mainLoop();  // returns only because the window was closed
  EXPECT_TRUE(glfwWindowShouldClose(window()));
}

TEST_F(ToolkitWindow, ScriptedMessageBoxOnlyPrints) {
  toolkit::setScripted(true);
  ::testing::internal::CaptureStderr();
  toolkit::messageBox("Error!", "No Capture Device!\n");
  std::string out = ::testing::internal::GetCapturedStderr();
  // The flag outlives the test, so it is reset before the expectation.
  toolkit::setScripted(false);
  EXPECT_EQ(out, "Error!: No Capture Device!\n");
}

TEST(Toolkit, CallsBeforeOpenAreHarmless) {
  EXPECT_EQ(toolkit::map(nullptr), -1);
  EXPECT_EQ(toolkit::show(nullptr), -1);
  toolkit::setAttribute(nullptr, "TITLE", "x");
  EXPECT_EQ(toolkit::getAttribute(nullptr, "TITLE"), nullptr);
  // Start values other than 0 show that canvasSize writes zeros for a null element instead of
  // leaving its outputs alone.
  int w = 7, h = 7;
  toolkit::canvasSize(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  toolkit::mainLoop();  // nothing open: returns at once
  ::testing::internal::CaptureStderr();
  // With nothing open the message is printed even though scripted mode is off. This text has no
  // newline and gets one, while the text in the test above brings its own and gets no second.
  toolkit::messageBox("T", "only printed");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "T: only printed\n");
}

}  // namespace
