// The viewer's shell: start-up, the frame loop's callbacks and shutdown.
//
// runViewer() opens the window, the font, the views and the capture device,
// runs the toolkit's main loop and releases everything again. It returns the
// process exit status: 0 after a normal run (the window closed, or the frame
// limit reached), 1 when the viewer cannot run (no display, no capture device,
// a scripted run without frames) or the screenshot cannot be written.
#pragma once

#include "app/options.h"
#include "app/frame/viewer_state.h"

namespace toolkit {
struct Element;
}

namespace viewer {

int runViewer(const ViewerOptions& options);

// The toolkit callbacks ("tavo-idle", "myDisplay", "myKey"); each returns the
// toolkit's default code. They act on the state of the running viewer.
int onIdle();
int onRedraw(toolkit::Element* canvas);
int onKey(toolkit::Element* element, int code, int pressed);

}  // namespace viewer
