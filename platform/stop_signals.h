// Ending a run cleanly on SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal
// closed, which must not leave a half-written file either).
//
// catchStopSignals() installs handlers that only note which signal came; the
// frame loops (the toolkit's main loop, the headless loop) look at
// stopSignal() once per turn and end at the next frame, so that the run's
// files are closed as after a normal end. The handler stores one lock-free
// atomic int, which is async-signal-safe from any thread, and gives all
// three signals their default action back, so that a second Ctrl-C while the run is
// closing ends the process at once, as without the handlers. It is installed
// with SA_RESTART, so that no file write of the program fails with EINTR.
//
// A signal that was ignored when the program started (a background job of a
// script, nohup) stays ignored. releaseStopSignals() puts the earlier actions
// back (a message box waiting for a key can then be interrupted as usual) and
// keeps the noted signal. Both are called from the program's one main thread.
// stopExitStatus() is the status a shell gives a process that signal ends:
// 128 + the signal number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP),
// or 0 when none
// came.
#pragma once

namespace interrupt {

void catchStopSignals();
void releaseStopSignals();

// The signal that asked the run to stop, or 0.
int stopSignal();
int stopExitStatus();

// Forgets the noted signal (tests that run several loops in one process).
void clearStopSignal();

}  // namespace interrupt
