// The keyboard control panel: what each key does to the state.
//
// Key codes are the toolkit's (printable keys give their character code,
// case-sensitive; arrow up 328, arrow down 336). Changes take effect from the
// next frame. Nothing here touches OpenGL.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

// Acts on one key event; releases (pressed == 0) and keys without an action
// are ignored. The arrow keys write "UP" / "DOWN" to standard error. Besides
// the design's keys: 'h' and F1 show or hide the list of keys, 'n' switches
// the one view between the design's red and the picture's own colours. The
// window's keys (quit, full screen, screenshot) are the shell's (viewer.h).
void applyKey(ViewerState& state, int code, int pressed);

// Space: acts on the highlighted line of the selected view's panel.
void activateLine(ViewerState& state);
// 'd' / 'a': raise / lower the highlighted value line of a colour view by one,
// without bounds.
void increaseValue(ViewerState& state);
void decreaseValue(ViewerState& state);

}  // namespace viewer
