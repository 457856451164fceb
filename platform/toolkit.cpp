// Tavo over GLFW 3.3. See toolkit.h for the contract.
#include "platform/toolkit.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/toolkit_internal.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace toolkit {

// Both kinds share this one struct; kind decides which of the fields below carry meaning. The
// child and parent links don't own anything: the elements list in Toolkit holds the objects, and
// createDialog sets both links together so that they agree.
struct Element {
  enum class Kind { Canvas, Dialog };
  explicit Element(Kind k) : kind(k) {}
  Kind kind;
  std::map<std::string, std::string> attributes;
  std::string action;            // canvas: name of its redraw callback
  Element* child = nullptr;      // dialog: its canvas
  Element* parent = nullptr;     // canvas: its dialog
  GLFWwindow* window = nullptr;  // dialog (the canvas draws into it)
  // toggleFullscreen writes these just before it enters full screen and reads them back to restore
  // the window.
  int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;  // dialog: before full screen
};

namespace {

// The state shared by the operations and the GLFW callbacks, reached through tk(). The open flag
// follows open() and close(), while displayConnected stays set once glfwInit has succeeded, so a
// second open() skips initialisation.
struct Toolkit {
  bool open = false;
  bool displayConnected = false;  // GLFW initialised; kept until the process ends
  // Survives close(), which leaves it as it was.
  bool scripted = false;
  bool exitRequested = false;
  // Makes a nested mainLoop() call return at once instead of running a second loop.
  bool inLoop = false;
  // Above zero while showBox runs its own event loop. That loop dispatches events for the main
  // window too, so the key, drop and refresh callbacks return early on it.
  int modalDepth = 0;
  // Elements are held by pointer, so their addresses stay valid when the vector grows; callers and
  // GLFW keep those raw addresses.
  std::vector<std::unique_ptr<Element>> elements;
  std::map<std::string, ActionFn> actions;
  std::map<std::string, KeyFn> keys;
  std::map<std::string, IdleFn> idles;
  std::map<std::string, DropFn> drops;
  IdleFn idle = nullptr;
  std::string lastGlfwError;
};

// The state is built on the first call, so it doesn't depend on the initialisation order of other
// globals.
Toolkit& tk() {
  static Toolkit state;
  return state;
}

constexpr const char* kIdleName = "tavo-idle";

// Copies the description, since GLFW guarantees the string only until the callback returns. During
// glfwInit the open flag is still false, so the text is just stored for open() to print.
void onGlfwError(int code, const char* description) {
  tk().lastGlfwError = description ? description : "unknown error";
  // Errors during glfwInit are reported once by open(); later ones are rare
  // and worth seeing.
  if (tk().open) std::fprintf(stderr, "arviewer: window system error 0x%x: %s\n", code, tk().lastGlfwError.c_str());
}

// Valid for windows made by map(), which stores the dialog there. The message box window stores a
// BoxState in the same slot and must not be passed here.
Element* windowDialog(GLFWwindow* window) {
  return static_cast<Element*>(glfwGetWindowUserPointer(window));
}

// The pointer refers to the string inside the map, so changing or erasing that attribute
// invalidates it.
const char* attr(const Element* e, const char* name) {
  auto it = e->attributes.find(name);
  return it == e->attributes.end() ? nullptr : it->second.c_str();
}

// Results other than kClose are ignored. The loop ends later, when mainLoop looks at the flag, not
// inside the callback.
void handleResult(int result) {
  if (result == kClose) tk().exitRequested = true;
}

// For "800x600", the first strtol stops at the x with 800, and the second must consume the rest
// and gives 600. "800x" and "800x600px" fail. The outputs are written only on success, so the
// caller's defaults survive bad text.
bool parseSize(const char* text, int* w, int* h) {
  if (!text) return false;
  char* end = nullptr;
  long a = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* second = end + 1;
  long b = std::strtol(second, &end, 10);
  if (end == second || *end != '\0') return false;
  // strtol saturates when a number overflows, so an overlong number is rejected here as well,
  // before the narrowing to int.
  if (a < 1 || b < 1 || a > 16384 || b > 16384) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

// Goes from window to dialog to canvas, then from the KEYPRESS_CB name to a function. The lookup
// happens for each event, so a changed attribute or binding applies from the next key on.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
  if (tk().modalDepth > 0) return;
  Element* dialog = windowDialog(window);
  if (!dialog || !dialog->child) return;
  Element* canvas = dialog->child;
  const char* name = attr(canvas, "KEYPRESS_CB");
  if (!name) return;
  auto it = tk().keys.find(name);
  if (it == tk().keys.end() || !it->second) return;
  int code = keyCodeFor(key, scancode, mods, glfwGetKeyName);
  // Zero means that the key has no code, as for Shift alone; the event is dropped.
  if (code == 0) return;
  int pressed = (action == GLFW_RELEASE) ? 0 : 1;
  handleResult(it->second(canvas, code, pressed));
}

void onDrop(GLFWwindow* window, int count, const char** paths) {
  if (tk().modalDepth > 0) return;
  Element* dialog = windowDialog(window);
  if (!dialog || !dialog->child) return;
  Element* canvas = dialog->child;
  const char* name = attr(canvas, "DROPFILES_CB");
  if (!name) return;
  auto it = tk().drops.find(name);
  if (it == tk().drops.end() || !it->second) return;
  // Stops handing out files once one of them has asked to end the loop, so the rest of that drop
  // is discarded.
  for (int i = 0; i < count && !tk().exitRequested; ++i) {
    if (paths[i] != nullptr) handleResult(it->second(canvas, paths[i]));
  }
}

// Runs the canvas's action callback. The context is not made current and the buffers are not
// swapped here; makeCurrent and swapBuffers exist for that.
void onRefresh(GLFWwindow* window) {
  if (tk().modalDepth > 0) return;
  Element* dialog = windowDialog(window);
  if (!dialog || !dialog->child) return;
  Element* canvas = dialog->child;
  auto it = tk().actions.find(canvas->action);
  if (it == tk().actions.end() || !it->second) return;
  handleResult(it->second(canvas));
}

// The canvas fills its window: keep the viewport equal to the framebuffer so
// that a resized window is drawn whole.
void onFramebufferSize(GLFWwindow* window, int width, int height) {
  // glViewport acts on the current context, which may be the message box's when this event
  // arrives. The window's own context is therefore selected for the call and the former one put
  // back. There is no modalDepth test, so a resize during a message box still counts.
  GLFWwindow* previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(window);
  glViewport(0, 0, width, height);
  glfwMakeContextCurrent(previous);
}

// The returned pointer is a loan: the list owns the element until close() clears it.
Element* newElement(Element::Kind kind) {
  tk().elements.push_back(std::make_unique<Element>(kind));
  return tk().elements.back().get();
}

// Compares addresses without dereferencing e, so a pointer that isn't in the list is turned down
// rather than read. The public operations rely on this to ignore foreign elements.
bool known(const Element* e) {
  if (!e) return false;
  for (const auto& p : tk().elements)
    if (p.get() == e) return true;
  return false;
}

// --- the message box window ----------------------------------------------

struct BoxState {
  bool done = false;
};

// Reacts to a press alone, so releasing a key that was already down when the box appeared doesn't
// dismiss it.
void boxKey(GLFWwindow* window, int /*key*/, int /*scancode*/, int action, int /*mods*/) {
  if (action == GLFW_PRESS) static_cast<BoxState*>(glfwGetWindowUserPointer(window))->done = true;
}

// Draws with the fixed-function pipeline into the current context. A font point (px, py) lands at
// (x + scale * px, y + scale * py), because the scaling is applied before the translation.
void boxText(const std::string& text, float x, float y, float scale, const unsigned char rgba[4]) {
  // stb_easy_font emits quads of 16-byte vertices (x, y, z, colour); about
  // 270 bytes per character.
  std::vector<char> vertices(text.size() * 300 + 1024);
  // stb_easy_font takes a non-const, null-terminated char pointer, hence the writable copy; the
  // colour is copied for the same reason.
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  unsigned char colour[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
  int quads = stb_easy_font_print(0, 0, line.data(), colour, vertices.data(), static_cast<int>(vertices.size()));
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(scale, scale, 1);
  glColor4ubv(colour);
  glEnableClientState(GL_VERTEX_ARRAY);
  // Reads two floats from each 16-byte vertex and skips z and the colour, so the ink comes from
  // glColor4ubv. OpenGL reads this memory during glDrawArrays, so the vector must live until then.
  glVertexPointer(2, GL_FLOAT, 16, vertices.data());
  glDrawArrays(GL_QUADS, 0, quads * 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopMatrix();
}

// Blocks in a nested event loop until a key is pressed or the box is closed, then restores the
// context that was current before.
void showBox(const char* title, const char* text) {
  std::string body = text ? text : "";
  while (!body.empty() && body.back() == '\n') body.pop_back();
  body += "\n\n(press any key)";
  std::vector<char> measure(body.begin(), body.end());
  measure.push_back('\0');
  const float scale = 2.0f;
  // The 40 is a margin of 20 on each side, matching the (20, 20) origin given to boxText. A text
  // measuring 150 units gives 150 * 2 + 40 = 340 pixels; one of 80 gives 200, which is raised to
  // 240 below.
  int width = static_cast<int>(stb_easy_font_width(measure.data()) * scale) + 40;
  int height = static_cast<int>(stb_easy_font_height(measure.data()) * scale) + 40;
  if (width < 240) width = 240;
  if (height < 100) height = 100;

  // Window hints persist between creations. Without this reset the box would inherit GLFW_VISIBLE
  // = false from map() and never appear.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  GLFWwindow* previous = glfwGetCurrentContext();
  GLFWwindow* box = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
  if (!box) return;  // already printed; nothing more can be shown
  // Lives on the stack while the window points at it, which holds because the box is destroyed
  // before this function returns.
  BoxState state;
  glfwSetWindowUserPointer(box, &state);
  glfwSetKeyCallback(box, boxKey);
  ++tk().modalDepth;
  glfwMakeContextCurrent(box);
  const unsigned char ink[4] = {20, 20, 20, 255};
  // Draws before waiting, so the text is visible without any input, and draws again after each
  // wake-up.
  while (!state.done && !glfwWindowShouldClose(box)) {
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(box, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glClearColor(0.92f, 0.92f, 0.92f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Uses the window size, while the viewport uses the framebuffer size. On a high-density screen
    // the layout therefore stays the same and is scaled up to fill the box.
    glOrtho(0, width, height, 0, -1, 1);  // y down, as the font lays out text
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    boxText(body, 20, 20, scale, ink);
    glfwSwapBuffers(box);
    glfwWaitEvents();
  }
  --tk().modalDepth;
  // The box's context goes away with its window, so the previous one is made current again
  // afterwards; a null previous leaves none current.
  glfwDestroyWindow(box);
  glfwMakeContextCurrent(previous);
}

}  // namespace

// --- key mapping ----------------------------------------------------------

namespace {

struct Sym {
  int key;
  char plain, shifted;
};
// The symbol keys with what a US layout types on them.
const Sym kUsSymbols[] = {
    {GLFW_KEY_SPACE, ' ', ' '},        {GLFW_KEY_APOSTROPHE, '\'', '"'}, {GLFW_KEY_COMMA, ',', '<'},
    {GLFW_KEY_MINUS, '-', '_'},        {GLFW_KEY_PERIOD, '.', '>'},      {GLFW_KEY_SLASH, '/', '?'},
    {GLFW_KEY_SEMICOLON, ';', ':'},    {GLFW_KEY_EQUAL, '=', '+'},       {GLFW_KEY_LEFT_BRACKET, '[', '{'},
    {GLFW_KEY_BACKSLASH, '\\', '|'},   {GLFW_KEY_RIGHT_BRACKET, ']', '}'}, {GLFW_KEY_GRAVE_ACCENT, '`', '~'},
};

int letterCode(char lower, bool upper) { return upper ? lower - 'a' + 'A' : lower; }

// Keys whose character depends on the layout: the letters and the symbol
// keys, including the extra keys of non-US keyboards (the ISO key by the left
// Shift); not space, the digit row or the keypad.
bool layoutKey(int key) {
  // The GLFW letter names denote positions on a US keyboard, so on other layouts such a key may
  // type a symbol or another letter.
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return true;
  if (key == GLFW_KEY_WORLD_1 || key == GLFW_KEY_WORLD_2) return true;
  for (const Sym& s : kUsSymbols)
    if (s.key == key) return key != GLFW_KEY_SPACE;
  return false;
}

// The code of a layout key from the layout's one-character name, or 0 when
// the name is not one printable ASCII character.
int layoutCode(int key, const char* name, bool shift, bool upper) {
  // A name in multi-byte UTF-8, such as an accented letter, fails here, as does an empty one. The
  // caller then falls back to the US tables.
  if (name == nullptr || name[0] <= ' ' || name[0] > '~' || name[1] != '\0') return 0;
  char c = name[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return letterCode(c, upper);
  // The shifted symbol is known only where the layout agrees with the US table. If the slash key
  // is named "/", Shift gives "?"; if it is named "-", the entry doesn't match and Shift still
  // gives "-".
  if (shift) {
    for (const Sym& s : kUsSymbols)
      if (s.key == key && s.plain == c) return s.shifted;
  }
  return c;
}

}  // namespace

// Tries the layout's own name for the key first, then the US tables, the function keys, the keypad
// and finally the named keys. Passing a null keyName skips the layout step, so the result depends
// on key and mods alone.
int keyCodeFor(int key, int scancode, int mods, KeyNameFn keyName) {
  const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
  const bool caps = (mods & GLFW_MOD_CAPS_LOCK) != 0;
  const bool num = (mods & GLFW_MOD_NUM_LOCK) != 0;

  if (keyName != nullptr && layoutKey(key)) {
    // Shift and Caps Lock cancel each other for letters, hence shift != caps; symbols get shift
    // alone. With the name "a", Shift gives 65, and Shift with Caps Lock gives 97.
    if (int code = layoutCode(key, keyName(key, scancode), shift, shift != caps)) return code;
  }
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
    return letterCode(static_cast<char>('a' + (key - GLFW_KEY_A)), shift != caps);
  }
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) {
    // Indexed by the digit, so it starts with what Shift+0 types; Shift+2 gives shifted[2], an
    // "@". This row follows the US layout whatever the user's layout is.
    static const char shifted[] = ")!@#$%^&*(";
    int digit = key - GLFW_KEY_0;
    return shift ? shifted[digit] : '0' + digit;
  }
  for (const Sym& s : kUsSymbols)
    if (s.key == key) return shift ? s.shifted : s.plain;

  // F3 gives 315 + 2 = 317. F11 and F12 don't continue this run of codes, so the switch below
  // handles them.
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F10) return kKeyF1 + (key - GLFW_KEY_F1);
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
    // With Num Lock on, keypad 7 gives "7" (55); without it, nav[7] gives kKeyHome (327). The bit
    // reaches mods because map() turns on GLFW_LOCK_KEY_MODS.
    if (num) return '0' + (key - GLFW_KEY_KP_0);
    // Without Num Lock the keypad is the navigation block; 5 has no code.
    static const int nav[10] = {kKeyInsert, kKeyEnd,   kKeyDown, kKeyPageDown, kKeyLeft,
                                0,          kKeyRight, kKeyHome, kKeyUp,       kKeyPageUp};
    return nav[key - GLFW_KEY_KP_0];
  }
  switch (key) {
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return 13;
    case GLFW_KEY_ESCAPE: return 27;
    case GLFW_KEY_TAB: return 9;
    case GLFW_KEY_BACKSPACE: return 8;
    case GLFW_KEY_UP: return kKeyUp;
    case GLFW_KEY_DOWN: return kKeyDown;
    case GLFW_KEY_LEFT: return kKeyLeft;
    case GLFW_KEY_RIGHT: return kKeyRight;
    case GLFW_KEY_HOME: return kKeyHome;
    case GLFW_KEY_END: return kKeyEnd;
    case GLFW_KEY_PAGE_UP: return kKeyPageUp;
    case GLFW_KEY_PAGE_DOWN: return kKeyPageDown;
    case GLFW_KEY_INSERT: return kKeyInsert;
    case GLFW_KEY_DELETE: return kKeyDelete;
    case GLFW_KEY_F11: return kKeyF11;
    case GLFW_KEY_F12: return kKeyF12;
    case GLFW_KEY_KP_DECIMAL: return num ? '.' : kKeyDelete;
    case GLFW_KEY_KP_DIVIDE: return '/';
    case GLFW_KEY_KP_MULTIPLY: return '*';
    case GLFW_KEY_KP_SUBTRACT: return '-';
    case GLFW_KEY_KP_ADD: return '+';
    case GLFW_KEY_KP_EQUAL: return '=';
    // Covers modifiers and other keys without a code; onKey doesn't report them.
    default: return 0;
  }
}

// --- toolkit operations -----------------------------------------------------

int open() {
  // A second call while open changes nothing, and a pending exit request stays in place.
  if (tk().open) return 0;
  // Installed before glfwInit, which GLFW allows, so that the reason for a failed start is
  // captured for the message below.
  glfwSetErrorCallback(onGlfwError);
  tk().lastGlfwError.clear();
  if (!tk().displayConnected && !glfwInit()) {
    std::fprintf(stderr, "arviewer: no display could be opened (%s).\n"
                 "To run without a screen, start it under a virtual one, e.g. xvfb-run -a arviewer --frames 300 --screenshot out.png\n",
                 tk().lastGlfwError.empty() ? "GLFW initialisation failed" : tk().lastGlfwError.c_str());
    return -1;
  }
  tk().displayConnected = true;
  tk().open = true;
  tk().exitRequested = false;
  return 0;
}

void initInputMask() {}
void registerGLCanvasClass() {}

Element* createGLCanvas(const char* actionName) {
  Element* canvas = newElement(Element::Kind::Canvas);
  canvas->action = actionName ? actionName : "";
  return canvas;
}

// Adopts the child only if it is a known canvas that has no dialog yet. Otherwise the dialog is
// still created and returned, but without a canvas.
Element* createDialog(Element* child) {
  Element* dialog = newElement(Element::Kind::Dialog);
  if (known(child) && child->kind == Element::Kind::Canvas && !child->parent) {
    dialog->child = child;
    child->parent = dialog;
  }
  return dialog;
}

// The value is stored first, then a mapped dialog gets the two changes that act at once: a new
// title, and hiding on VISIBLE "NO". Other values wait until map() or show() reads them, and a
// null value just erases the entry.
void setAttribute(Element* element, const char* name, const char* value) {
  if (!known(element) || !name) return;
  if (!value) {
    element->attributes.erase(name);
    return;
  }
  element->attributes[name] = value;
  if (element->kind != Element::Kind::Dialog || !element->window) return;
  if (std::strcmp(name, "TITLE") == 0) glfwSetWindowTitle(element->window, value);
  if (std::strcmp(name, "VISIBLE") == 0 && std::strcmp(value, "NO") == 0) glfwHideWindow(element->window);
}

const char* getAttribute(Element* element, const char* name) {
  if (!known(element) || !name) return nullptr;
  return attr(element, name);
}

int map(Element* dialog) {
  if (!tk().open) {
    std::fprintf(stderr, "arviewer: the window cannot be shown before the display is opened\n");
    return -1;
  }
  if (!known(dialog) || dialog->kind != Element::Kind::Dialog) return -1;
  // Mapping twice is harmless: the existing window is kept and reported as success.
  if (dialog->window) return 0;
  int width = 640, height = 480;
  bool doubleBuffer = true;
  if (Element* canvas = dialog->child) {
    const char* size = attr(canvas, "RASTERSIZE");
    // parseSize leaves width and height alone on failure, so bad text keeps 640x480, which the
    // message then reports.
    if (size && !parseSize(size, &width, &height))
      std::fprintf(stderr, "arviewer: window size \"%s\" is not WxH; using %dx%d\n", size, width, height);
    const char* buffer = attr(canvas, "BUFFER");
    if (buffer && std::strcmp(buffer, "SINGLE") == 0) doubleBuffer = false;
  }
  const char* title = attr(dialog, "TITLE");
  // Clears hints left by an earlier window, such as the floating, fixed-size message box. All
  // hints must be set before glfwCreateWindow, which is when GLFW reads them.
  glfwDefaultWindowHints();
  if (const char* windowClass = attr(dialog, "CLASS")) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, windowClass);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, windowClass);
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DOUBLEBUFFER, doubleBuffer ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  GLFWwindow* window = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "arviewer: cannot create a %dx%d OpenGL window: %s\n", width, height,
                 tk().lastGlfwError.c_str());
    return -1;
  }
  dialog->window = window;
  // The callbacks below find their dialog through this pointer, so it is set before they are
  // installed.
  glfwSetWindowUserPointer(window, dialog);
  // Without this mode GLFW leaves the Caps Lock and Num Lock bits out of mods, and keyCodeFor
  // would take both locks to be off.
  glfwSetInputMode(window, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
  glfwSetKeyCallback(window, onKey);
  glfwSetWindowRefreshCallback(window, onRefresh);
  glfwSetFramebufferSizeCallback(window, onFramebufferSize);
  glfwSetDropCallback(window, onDrop);
  return 0;
}

// The type of fn picks the overload, and each type has its own table, so one name can serve both a
// redraw and a key callback. Binding a name again replaces the function; a null one makes the
// event handlers skip it.
void bindCallback(const char* name, ActionFn fn) {
  if (name) tk().actions[name] = fn;
}

void bindCallback(const char* name, KeyFn fn) {
  if (name) tk().keys[name] = fn;
}

void bindCallback(const char* name, IdleFn fn) {
  if (!name) return;
  tk().idles[name] = fn;
  // Kept apart so that mainLoop needs no lookup per turn. Binding this name to null removes the
  // idle callback, and the loop goes back to sleeping between events.
  if (std::strcmp(name, kIdleName) == 0) tk().idle = fn;
}

void bindCallback(const char* name, DropFn fn) {
  if (name) tk().drops[name] = fn;
}

// Accepts a canvas or its dialog. The result is null for an unknown element, a canvas without a
// dialog or a dialog not yet mapped, and callers treat that as nothing to do.
static GLFWwindow* canvasWindow(Element* canvas) {
  if (!known(canvas)) return nullptr;
  if (canvas->kind == Element::Kind::Dialog) return canvas->window;
  return canvas->parent ? canvas->parent->window : nullptr;
}

// The pointer is the GLFWwindow itself, not the operating system's handle.
void* nativeWindow(Element* element) { return canvasWindow(element); }

void setIcon(Element* dialog, int width, int height, const unsigned char* rgba) {
  GLFWwindow* w = canvasWindow(dialog);
  if (!w || width <= 0 || height <= 0 || !rgba) return;
  GLFWimage image;
  image.width = width;
  image.height = height;
  image.pixels = const_cast<unsigned char*>(rgba);  // GLFW copies it
  glfwSetWindowIcon(w, 1, &image);
}

bool isFullscreen(Element* dialog) {
  GLFWwindow* w = canvasWindow(dialog);
  return w && glfwGetWindowMonitor(w) != nullptr;
}

// The monitor that holds the window's centre, else the primary one.
static GLFWmonitor* monitorOf(GLFWwindow* w) {
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetWindowPos(w, &x, &y);
  glfwGetWindowSize(w, &width, &height);
  // A window at x = 1900 that is 800 wide has its centre at 2300, so it belongs to a monitor
  // spanning 1920 to 3839 although its left edge lies on the one before. The upper bounds are
  // exclusive, so adjacent monitors don't both claim a point.
  const int cx = x + width / 2, cy = y + height / 2;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) return monitors[i];
  }
  return glfwGetPrimaryMonitor();
}

void toggleFullscreen(Element* dialog) {
  GLFWwindow* w = canvasWindow(dialog);
  if (!w) return;
  // Can't be null here: canvasWindow found a window, so a canvas passed in must have a parent
  // dialog.
  Element* d = dialog->kind == Element::Kind::Dialog ? dialog : dialog->parent;
  if (glfwGetWindowMonitor(w) != nullptr) {
    glfwSetWindowMonitor(w, nullptr, d->windowedX, d->windowedY, d->windowedWidth, d->windowedHeight, GLFW_DONT_CARE);
    return;
  }
  GLFWmonitor* monitor = monitorOf(w);
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  // Tested before the saved geometry is touched, so without a usable monitor the window stays as
  // it is.
  if (!mode) return;
  // Must be read while the window is still windowed; after the switch these calls would report the
  // full-screen geometry.
  glfwGetWindowPos(w, &d->windowedX, &d->windowedY);
  glfwGetWindowSize(w, &d->windowedWidth, &d->windowedHeight);
  // The monitor's own mode: no mode switch, as a desktop program's full
  // screen is.
  glfwSetWindowMonitor(w, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
}

void makeCurrent(Element* canvas) {
  if (GLFWwindow* w = canvasWindow(canvas)) glfwMakeContextCurrent(w);
}

void swapBuffers(Element* canvas) {
  if (GLFWwindow* w = canvasWindow(canvas)) glfwSwapBuffers(w);
}

int show(Element* dialog) {
  if (!known(dialog) || dialog->kind != Element::Kind::Dialog || !dialog->window) return -1;
  const char* visible = attr(dialog, "VISIBLE");
  if (!(visible && std::strcmp(visible, "NO") == 0)) glfwShowWindow(dialog->window);
  return 0;
}

// Canvases have a null window and are passed over, so this looks at mapped dialogs. A hidden
// window still counts as open.
static bool anyWindowOpen() {
  for (const auto& e : tk().elements)
    if (e->window && !glfwWindowShouldClose(e->window)) return true;
  return false;
}

void mainLoop() {
  if (!tk().open || tk().inLoop) return;
  tk().inLoop = true;
  // Clears a request left from earlier, so exitLoop() called before the loop starts doesn't stop
  // it.
  tk().exitRequested = false;
  // A stop signal only sets a flag (stop_signals.h): it is looked at on every
  // turn, and waiting for events wakes up often enough to see it.
  while (!tk().exitRequested && interrupt::stopSignal() == 0 && anyWindowOpen()) {
    if (tk().idle) {
      glfwPollEvents();
      // Event callbacks may just have asked to stop or the user closed the window; leaving here
      // avoids one more idle call after that.
      if (tk().exitRequested || interrupt::stopSignal() != 0 || !anyWindowOpen()) break;
      // Read again because a callback run by glfwPollEvents may have replaced or removed the idle
      // function.
      if (IdleFn idle = tk().idle) handleResult(idle());
    } else {
      // The timeout of 0.1 seconds bounds how long a stop signal can go unnoticed while no events
      // arrive.
      glfwWaitEventsTimeout(0.1);
    }
  }
  tk().inLoop = false;
}

void exitLoop() {
  tk().exitRequested = true;
  // Wakes a loop that is sleeping in glfwWaitEventsTimeout, so that it sees the flag without
  // waiting for the timeout.
  if (tk().open) glfwPostEmptyEvent();
}

void messageBox(const char* title, const char* text) {
  const char* t = title ? title : "";
  const char* m = text ? text : "";
  size_t n = std::strlen(m);
  // Adds a newline only if the text lacks one; the n > 0 test keeps an empty text from being
  // indexed at -1. Printing comes before the window, so the message gets out even if the box can't
  // be created.
  std::fprintf(stderr, "%s: %s%s", t, m, (n > 0 && m[n - 1] == '\n') ? "" : "\n");
  std::fflush(stderr);
  if (!tk().open || tk().scripted) return;
  showBox(t, m);
}

void setScripted(bool scripted) { tk().scripted = scripted; }

void close() {
  if (!tk().open) return;
  // The window handles are stored in the elements, so the windows are destroyed before the list is
  // cleared. Afterwards, element pointers still held by callers dangle.
  for (const auto& e : tk().elements)
    if (e->window) glfwDestroyWindow(e->window);
  tk().elements.clear();
  tk().actions.clear();
  tk().keys.clear();
  tk().idles.clear();
  tk().drops.clear();
  tk().idle = nullptr;
  tk().exitRequested = false;
  // The display connection stays until the process ends: closing it unloads
  // Mesa's driver, whose lasting allocations then look leaked to
  // LeakSanitizer at exit, with no module left to tell them apart by.
  tk().open = false;
}

// Either output pointer may be null. The size is in framebuffer pixels, which can exceed the
// window size on high-density screens.
void canvasSize(Element* canvas, int* width, int* height) {
  int w = 0, h = 0;
  if (GLFWwindow* win = canvasWindow(canvas)) glfwGetFramebufferSize(win, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

}  // namespace toolkit
