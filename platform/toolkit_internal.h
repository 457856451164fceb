// Internals of the toolkit that its tests reach: the translation of GLFW key
// events into key codes, and the native window behind a dialog.
//
// Key codes. A printable key gives its
// character code as a US keyboard layout types it: letters are upper case
// when exactly one of Shift and Caps Lock is in effect, digits and symbols
// take their shifted form with Shift only. Keys without a character use the
// PC scan-code scheme (256 + scan code): arrows kKeyUp 328, kKeyDown 336,
// kKeyLeft 331, kKeyRight 333, Home 327, Page Up 329, End 335, Page Down 337,
// Insert 338, Delete 339, F1..F10 315..324, F11 389, F12 390. Enter (both)
// 13, Escape 27, Tab 9, Backspace 8. The keypad gives digits and '.' with
// Num Lock on, the navigation keys with it off.
#pragma once

namespace toolkit {

// glfwKey: a GLFW_KEY_* value; mods: GLFW_MOD_* bits (Shift, Caps Lock and
// Num Lock are read; Control, Alt and Super are ignored). Returns the key
// code, or 0 for keys that have none (modifiers alone, unknown keys).
int keyCodeFor(int glfwKey, int mods);

struct Element;
// The GLFWwindow* of a mapped dialog or of a canvas's dialog; null otherwise.
void* nativeWindow(Element* element);

}  // namespace toolkit
