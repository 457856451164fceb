// Internals of the toolkit that its tests reach: the translation of GLFW key
// events into key codes, and the native window behind a dialog.
//
// Key codes. A letter or symbol key gives the character the user's keyboard
// layout types on it, as the layout's key-name lookup (glfwGetKeyName) tells:
// on AZERTY the key marked A gives 'a' although it sits where a US keyboard
// has Q. Letters are upper case when exactly one of Shift and Caps Lock is in
// effect. The lookup knows only the unshifted character: with Shift a symbol
// gives the US shifted form when the layout types the US character on that
// key, and its unshifted character otherwise. Where the lookup answers
// nothing or a character beyond ASCII (a Cyrillic or Greek layout), the key
// gives the character of its US position. The digit row always gives its
// digits (Shift: the US symbols), as they are printed on it on every layout
// (AZERTY types them with Shift); space is 32 everywhere. Keys without a character use the
// PC scan-code scheme (256 + scan code): arrows kKeyUp 328, kKeyDown 336,
// kKeyLeft 331, kKeyRight 333, Home 327, Page Up 329, End 335, Page Down 337,
// Insert 338, Delete 339, F1..F10 315..324, F11 389, F12 390. Enter (both)
// 13, Escape 27, Tab 9, Backspace 8. The keypad gives digits and '.' with
// Num Lock on, the navigation keys with it off.
#pragma once

namespace toolkit {

// The layout's name of a key: the UTF-8 text it types without modifiers, or
// null (glfwGetKeyName's contract).
using KeyNameFn = const char* (*)(int glfwKey, int scancode);

// glfwKey: a GLFW_KEY_* value (named after the US position); scancode: the
// key's platform scan code; mods: GLFW_MOD_* bits (Shift, Caps Lock and Num
// Lock are read; Control, Alt and Super are ignored); keyName: the layout's
// lookup, or null for the US layout. Returns the key code, or 0 for keys that
// have none (modifiers alone, unknown keys).
int keyCodeFor(int glfwKey, int scancode, int mods, KeyNameFn keyName);

struct Element;
// The GLFWwindow* of a mapped dialog or of a canvas's dialog; null otherwise.
void* nativeWindow(Element* element);

}  // namespace toolkit
