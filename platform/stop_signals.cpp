// Ending a run cleanly on SIGINT, SIGTERM and SIGHUP. See stop_signals.h.
#include "platform/stop_signals.h"

#include <atomic>
#include <csignal>

namespace interrupt {
namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct sigaction gPrevious[kCount];
bool gHandled[kCount] = {};  // set before the handler can run
bool gCaught = false;

// Notes the signal and gives every stop signal their default action back, so
// that a second one ends the process at once (sigaction is async-signal-safe).
extern "C" void noteStopSignal(int signal) {
  gStopSignal.store(signal, std::memory_order_relaxed);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int k = 0; k < kCount; ++k)
    if (gHandled[k]) sigaction(kStopSignals[k], &fallback, nullptr);
}

}  // namespace

void catchStopSignals() {
  if (gCaught) return;
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // One handler at a time: the other signal waits until it has returned.
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (int k = 0; k < kCount; ++k) {
    sigaction(kStopSignals[k], nullptr, &gPrevious[k]);
    // A signal ignored by whoever started the program (a background job of a
    // script, nohup) stays ignored.
    gHandled[k] = gPrevious[k].sa_handler != SIG_IGN;
  }
  for (int k = 0; k < kCount; ++k)
    if (gHandled[k]) sigaction(kStopSignals[k], &action, nullptr);
  gCaught = true;
}

void releaseStopSignals() {
  if (!gCaught) return;
  for (int k = 0; k < kCount; ++k) sigaction(kStopSignals[k], &gPrevious[k], nullptr);
  gCaught = false;
}

int stopSignal() { return gStopSignal.load(std::memory_order_relaxed); }

int stopExitStatus() {
  const int signal = stopSignal();
  return signal != 0 ? 128 + signal : 0;
}

void clearStopSignal() { gStopSignal.store(0, std::memory_order_relaxed); }

}  // namespace interrupt
