// Ending a run cleanly on SIGINT and SIGTERM. See stop_signals.h.
#include "platform/stop_signals.h"

#include <atomic>
#include <csignal>

namespace interrupt {
namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

extern "C" void noteStopSignal(int signal) { gStopSignal.store(signal, std::memory_order_relaxed); }

struct sigaction gPrevious[2];
bool gCaught = false;

}  // namespace

void catchStopSignals() {
  if (gCaught) return;
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < 2; ++k) {
    sigaction(kStopSignals[k], nullptr, &gPrevious[k]);
    // A signal ignored by whoever started the program (a background job of a
    // script, nohup) stays ignored.
    if (gPrevious[k].sa_handler != SIG_IGN) sigaction(kStopSignals[k], &action, nullptr);
  }
  gCaught = true;
}

void releaseStopSignals() {
  if (!gCaught) return;
  for (int k = 0; k < 2; ++k) sigaction(kStopSignals[k], &gPrevious[k], nullptr);
  gCaught = false;
}

int stopSignal() { return gStopSignal.load(std::memory_order_relaxed); }

int stopExitStatus() {
  const int signal = stopSignal();
  return signal != 0 ? 128 + signal : 0;
}

void clearStopSignal() { gStopSignal.store(0, std::memory_order_relaxed); }

}  // namespace interrupt
