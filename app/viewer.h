// The viewer's shell: start-up, the frame loop's callbacks and shutdown.
//
// runViewer() opens the window, the font, the views and the capture device,
// runs the toolkit's main loop and releases everything again. It returns the
// process exit status: 0 after a normal run (the window closed, or the frame
// limit reached), 1 when the viewer cannot run (no display, no capture device,
// a scripted run without frames) or the screenshot cannot be written; 128 +
// the signal (130, 143) when SIGINT or SIGTERM ended the main loop, after the
// run's files were closed as at a normal end.
#pragma once

#include "app/options.h"
#include "app/frame/viewer_state.h"

namespace toolkit {
struct Element;
}

namespace viewer {

int runViewer(const ViewerOptions& options);

// The toolkit callbacks ("tavo-idle", "myDisplay", "myKey", "myDrop"); each
// returns the toolkit's default code. They act on the state of the running
// viewer.
//
// The window's own keys, before the panel's (panel.h): Esc and q end the run
// as closing the window does; F11 switches full screen; p and F12 save the
// window as arviewer-YYYY-MM-DD-HHMMSS.png in the current folder, said on the
// HUD for a few seconds and on standard error; Enter ends a calibration.
//
// Without a camera (no --source, no --frames) the window stays open saying
// so: s starts the synthetic camera, a video file dropped onto the window
// plays, looping; closing it without either ends the run with status 1 after
// the same text the scripted run's message box prints.
int onIdle();
int onRedraw(toolkit::Element* canvas);
int onKey(toolkit::Element* element, int code, int pressed);
int onDrop(toolkit::Element* element, const char* path);

}  // namespace viewer
