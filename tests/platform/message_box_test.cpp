// The toolkit's message box on a real X display (xvfb-run): it shows its text
// and waits until a key is pressed. Kept apart from the other window tests
// because it draws with OpenGL, and Mesa's llvmpipe leaves allocations made
// from its generated code, which no suppression by library name can match.
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) clash with it
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/toolkit.h"
#include "tests/gl_required.h"

namespace {

class MessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (toolkit::open() != 0) GL_TEST_UNAVAILABLE("no X display or OpenGL context");
  }
  void TearDown() override { toolkit::close(); }
};

// Depth-first search for a top-level window by its title.
Window findWindowNamed(Display* d, Window w, const char* name) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    const bool match = std::strcmp(title, name) == 0;
    XFree(title);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = findWindowNamed(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

TEST_F(MessageBox, ShowsItsTextUntilAKeyIsPressed) {
  // A person at the display: waits for the box, looks at it, presses a key.
  // Nothing here assumes how soon a loaded machine shows the box: the person
  // keeps looking until messageBox() has returned (regression: a 10 s budget
  // for the box to appear ran out under load, and the box then waited
  // forever). The box is touched only before the key: afterwards it may be
  // gone at any moment.
  std::atomic<bool> returned{false};
  std::atomic<int> inkPixels{-1};
  std::thread person([&] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    Window box = 0;
    bool pressed = false;
    while (!returned) {
      if (!box) box = findWindowNamed(d, DefaultRootWindow(d), "Box test");
      XWindowAttributes a;
      if (box && inkPixels <= 0 && XGetWindowAttributes(d, box, &a) && a.map_state == IsViewable) {
        if (XImage* img = XGetImage(d, box, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
          int ink = 0;
          for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
              if ((XGetPixel(img, x, y) & 0xFF) < 64) ++ink;
          XDestroyImage(img);
          inkPixels = ink;
        }
      }
      if (box && inkPixels > 0 && !pressed) {
        pressed = true;
        XKeyEvent e{};
        e.type = KeyPress;
        e.display = d;
        e.window = box;
        e.root = DefaultRootWindow(d);
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(d, XK_Return);
        XSendEvent(d, box, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
        XSync(d, False);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(d);
  });
  ::testing::internal::CaptureStderr();
  toolkit::messageBox("Box test", "No Capture Device!\n");  // returns once the key arrives
  const std::string printed = ::testing::internal::GetCapturedStderr();
  returned = true;
  person.join();
  EXPECT_EQ(printed, "Box test: No Capture Device!\n");
  EXPECT_GT(inkPixels, 50) << "the box shows no text";
}

}  // namespace
