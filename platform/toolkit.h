// Tavo: the viewer's small GUI toolkit, a layer over GLFW.
//
// It offers exactly what the viewer's shell needs: one dialog holding one
// OpenGL canvas, attributes set by name as text, callbacks bound by name, an
// idle callback, a modal message box and a main loop. Everything runs on the
// thread that called toolkit::open(); no call is thread-safe.
//
// Elements are owned by the toolkit and released by toolkit::close().
//
// Attributes (names upper case, values text; a null value clears):
//   canvas  RASTERSIZE  "WxH"  initial client size; read when the dialog is mapped
//           BUFFER      "DOUBLE" (default) or "SINGLE"
//           KEYPRESS_CB name of the key callback ("myKey")
//           DROPFILES_CB name of the callback for files dropped onto the
//                       window, called once per file with its path
//   dialog  TITLE       window title
//           CLASS       the window's class (X11 WM_CLASS, both the instance
//                       and the class name); read when the dialog is mapped
//           MENU        name of a menu; no menus exist, so any name means none
//           VISIBLE     "NO" keeps the window hidden even after show (tests)
//
// Callbacks are bound to names with bindCallback(). The canvas calls the
// function bound to its action name (given at creation, e.g. "myDisplay")
// whenever the window system asks for a redraw, and the function bound to its
// KEYPRESS_CB name for every key event. Binding the name "tavo-idle" installs
// the function as the idle callback: the main loop then calls it whenever no
// event is pending (continuously), instead of sleeping. A callback returns
// kDefault to go on, or kClose to end the main loop.
//
// Key codes: a printable key gives its character code, case-sensitive ('a' 97,
// 'A' 65, ' ' 32, '1' 49); letters and symbols are those the user's keyboard
// layout types on the key (toolkit_internal.h), so the key marked A gives 'a'
// on AZERTY and Dvorak keyboards too; the arrow keys give kKeyUp (328),
// kKeyDown (336), kKeyLeft (331), kKeyRight (333); Enter 13, Escape 27, Tab
// 9, Backspace 8; other keys without a character have the codes below; keys
// with no code at all (a modifier alone) are not reported. Caps Lock inverts
// the case of letters only. The press flag is 1 on press and auto-repeat, 0
// on release.
#pragma once

namespace toolkit {

struct Element;  // a canvas or a dialog; opaque

constexpr int kDefault = -2;
constexpr int kClose = -3;

constexpr int kKeyUp = 328;
constexpr int kKeyDown = 336;
constexpr int kKeyLeft = 331;
constexpr int kKeyRight = 333;
// Other keys without a character, in the same PC scan-code scheme.
constexpr int kKeyHome = 327;
constexpr int kKeyPageUp = 329;
constexpr int kKeyEnd = 335;
constexpr int kKeyPageDown = 337;
constexpr int kKeyInsert = 338;
constexpr int kKeyDelete = 339;
constexpr int kKeyF1 = 315;  // F1..F10 are 315..324
constexpr int kKeyF11 = 389;
constexpr int kKeyF12 = 390;

using ActionFn = int (*)(Element* self);                     // redraw
using KeyFn = int (*)(Element* self, int key, int pressed);  // key press/release
using IdleFn = int (*)();                                    // idle
using DropFn = int (*)(Element* self, const char* path);     // a file dropped

// Opens the toolkit (connects to the display). Returns 0, or -1 when no
// display can be opened; the reason is then printed to standard error.
int open();
// Input-mask support and canvas class registration exist for the shell's
// start-up order; with GLFW they have nothing to do.
void initInputMask();
void registerGLCanvasClass();

// A canvas whose redraw action is the callback bound to actionName.
Element* createGLCanvas(const char* actionName);
// A dialog around its one child.
Element* createDialog(Element* child);

void setAttribute(Element* element, const char* name, const char* value);
// The attribute's value, or null when it is not set. Valid until the next set.
const char* getAttribute(Element* element, const char* name);

// Creates the native window and the canvas's OpenGL context (hidden until
// show). Returns 0, or -1 when the window or context cannot be created.
int map(Element* dialog);

void bindCallback(const char* name, ActionFn fn);
void bindCallback(const char* name, KeyFn fn);
void bindCallback(const char* name, IdleFn fn);
void bindCallback(const char* name, DropFn fn);

// The window's icon: width x height pixels, RGBA, 8 bits each, top row
// first; copied. Does nothing before map.
void setIcon(Element* dialog, int width, int height, const unsigned char* rgba);

// Switches the dialog's window between full screen on the monitor it is on
// (the primary one when unknown) and its size and place before.
void toggleFullscreen(Element* dialog);
bool isFullscreen(Element* dialog);

void makeCurrent(Element* canvas);
void swapBuffers(Element* canvas);

// Shows the window (unless VISIBLE is "NO"). Returns 0, or -1 before map.
int show(Element* dialog);

// Runs until the dialog is closed, a callback returns kClose, or a stop
// signal has been noted (stop_signals.h: SIGINT, SIGTERM while caught); then
// at the end of the current turn, between two idle calls.
void mainLoop();
// Ends the main loop after the current callback returns.
void exitLoop();

// Modal message box. Title and text always go to standard error; when a
// display is open and scripted mode is off, a small window shows them until a
// key is pressed or it is closed.
void messageBox(const char* title, const char* text);
// Scripted runs never wait for a person: message boxes only print.
void setScripted(bool scripted);

// Closes every window and the toolkit; elements become invalid. The display
// connection is kept for a later open() and ends with the process.
void close();

// Size of the canvas's framebuffer in pixels (0 x 0 before map).
void canvasSize(Element* canvas, int* width, int* height);

}  // namespace toolkit
