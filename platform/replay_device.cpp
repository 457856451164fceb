#include "platform/replay_device.h"

#include <chrono>
#include <cstring>

namespace capture {

int ReplayDevice::setLive(int live) {
  if (!frameExact_) return ProducerDevice::setLive(live);
  if (live && !connected()) return ProducerDevice::setLive(live);  // its message
  live_ = live != 0;
  return 1;
}

int ReplayDevice::queryLive(int query) {
  // A paced source's last frame still counts while it waits to be grabbed.
  if (!frameExact_) return ProducerDevice::queryLive(query) || exchange_.pending() ? 1 : 0;
  return live_ && (haveAhead_ || (!ended_ && !failed_)) ? 1 : 0;
}

// Frame-exact: the frame after the one handed out is decoded at once, so
// that the end of the file is known as soon as its last frame is grabbed.
int ReplayDevice::grab(unsigned char* const* planes, int mode, int timeoutMs) {
  if (!frameExact_) return ProducerDevice::grab(planes, mode, timeoutMs);
  if (!planes || !planes[0] || !connected() || !acceptMode(mode) || queryLive(-1) == 0) return 0;
  if (!haveAhead_) {
    readAhead();
    if (!haveAhead_) return 0;
  }
  std::memcpy(planes[0], ahead_.data(), ahead_.size());
  haveAhead_ = false;
  readAhead();
  return 1;
}

void ReplayDevice::readAhead() {
  ahead_.resize(producerFrameBytes());
  switch (readNext(ahead_.data())) {
    case Next::kFrame:
      haveAhead_ = true;
      break;
    case Next::kEnd:
      ended_ = true;
      break;
    case Next::kFailed:
      failed_ = true;
      break;
  }
}

bool ReplayDevice::finished() {
  if (!ended_) return false;
  return frameExact_ ? !haveAhead_ : !exchange_.pending();
}

void ReplayDevice::produce() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration<double>(1.0 / pacingRate());
  const auto start = Clock::now();
  for (long n = 1; !exchange_.stopRequested(); ++n) {
    const Next next = readNext(exchange_.backBuffer());
    if (next != Next::kFrame) {
      (next == Next::kEnd ? ended_ : failed_) = true;
      break;
    }
    exchange_.publish();
    if (exchange_.sleepUntil(start + std::chrono::duration_cast<Clock::duration>(period * n))) break;
  }
  exchange_.setRunning(false);
}

}  // namespace capture
