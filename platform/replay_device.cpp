/*
 * Hands out a file's frames in one of two modes fixed at construction. Paced, produce() decodes
 * into the exchange, publishes and sleeps, and the base class serves the grabs. Frame-exact,
 * setLive() starts a reader that fills the ring in readAhead() while takeQueued() empties it. One
 * mutex guards the ring's indices and the reader's flags, and one condition variable wakes both
 * sides. queryLive() and finished() can block until the reader knows whether a frame follows.
 */
#include "platform/replay_device.h"

#include <chrono>
#include <cstring>

namespace capture {

int ReplayDevice::setLive(int live) {
  if (!frameExact_) return ProducerDevice::setLive(live);
  if (live && !connected()) return ProducerDevice::setLive(live);  // its message
  live_ = live != 0;
  // A thread that has returned stays joinable until joined, so going live again does not start a
  // second reader.
  if (live_ && !reader_.joinable()) {
    aheadBytes_ = producerFrameBytes();
    for (auto& buffer : ahead_) buffer.reset(new unsigned char[aheadBytes_]());
    reader_ = std::thread([this] { readAhead(); });
  }
  return 1;
}

void ReplayDevice::stopProducer() {
  if (reader_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(aheadMutex_);
      // Set under the lock, or a reader about to sleep could miss the wake-up and the join would
      // hang.
      stopReader_ = true;
    }
    aheadCond_.notify_all();
    reader_.join();
  }
  ProducerDevice::stopProducer();
}

bool ReplayDevice::awaitFrame(std::unique_lock<std::mutex>& lock) {
  // Frames still queued when the reader ends are handed out first.
  aheadCond_.wait(lock, [this] { return queued_ > 0 || readerDone_; });
  return queued_ > 0;
}

int ReplayDevice::queryLive(int query) {
  // A paced source's last frame still counts while it waits to be grabbed.
  if (!frameExact_) return ProducerDevice::queryLive(query) || exchange_.pending() ? 1 : 0;
  if (!live_ || !reader_.joinable()) return 0;
  std::unique_lock<std::mutex> lock(aheadMutex_);
  return awaitFrame(lock) ? 1 : 0;
}

int ReplayDevice::grab(unsigned char* const* planes, int mode, int timeoutMs) {
  if (!frameExact_) return ProducerDevice::grab(planes, mode, timeoutMs);
  if (!planes || !planes[0] || !connected() || !acceptMode(mode)) return 0;
  unsigned char* frame = planes[0];
  // A size that never matches: copied.
  return takeQueued(&frame, static_cast<std::size_t>(-1));
}

int ReplayDevice::grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) {
  if (!frameExact_) return ProducerDevice::grabFrame(frame, bytes, timeoutMs);
  if (!frame || !*frame) return 0;
  return takeQueued(frame, bytes);
}

int ReplayDevice::takeQueued(unsigned char** frame, std::size_t bytes) {
  if (!connected() || !live_ || !reader_.joinable()) return 0;
  std::unique_lock<std::mutex> lock(aheadMutex_);
  if (!awaitFrame(lock)) return 0;
  // The reader never touches a queued buffer, so the hand-over needs no lock.
  std::unique_ptr<unsigned char[]>& queued = ahead_[head_];
  lock.unlock();
  handOverFrame(queued, aheadBytes_, frame, bytes);
  lock.lock();
  // Only now may the reader reuse the slot; until here it counted as filled.
  head_ = (head_ + 1) % kAheadFrames;
  --queued_;
  lock.unlock();
  aheadCond_.notify_all();
  return 1;
}

void ReplayDevice::readAhead() {
  for (;;) {
    int slot;
    {
      std::unique_lock<std::mutex> lock(aheadMutex_);
      aheadCond_.wait(lock, [this] { return queued_ < kAheadFrames || stopReader_; });
      if (stopReader_) break;
      // With head_ 2 and queued_ 2 the slot is 4 % 3 = 1. It stays right without the lock, since a
      // grab raises head_ and lowers queued_ by one.
      slot = (head_ + queued_) % kAheadFrames;
    }
    const Next next = readNext(ahead_[slot].get());
    std::lock_guard<std::mutex> lock(aheadMutex_);
    if (next == Next::kFrame) {
      ++queued_;
      aheadCond_.notify_all();
      continue;
    }
    if (next == Next::kEnd) ended_ = true;
    break;
  }
  std::lock_guard<std::mutex> lock(aheadMutex_);
  readerDone_ = true;
  aheadCond_.notify_all();
}

bool ReplayDevice::finished() {
  if (!frameExact_) return ended_ && !exchange_.pending();
  if (!reader_.joinable()) return false;
  std::unique_lock<std::mutex> lock(aheadMutex_);
  // An empty queue alone could also mean a failure or a stop.
  return !awaitFrame(lock) && ended_;
}

void ReplayDevice::produce() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration<double>(1.0 / pacingRate());
  const auto start = Clock::now();
  for (long n = 1; !exchange_.stopRequested(); ++n) {
    const Next next = readNext(exchange_.backBuffer());
    if (next != Next::kFrame) {
      if (next == Next::kEnd) ended_ = true;
      break;
    }
    exchange_.publish();
    // Counted from the start, so delays do not add up: at 25 frames per second, the wait after
    // frame 50 ends at 2 seconds.
    if (exchange_.sleepUntil(start + std::chrono::duration_cast<Clock::duration>(period * n))) break;
  }
  exchange_.setRunning(false);
}

}  // namespace capture
