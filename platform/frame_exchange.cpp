/*
 * Passes frames from a producer thread to one consumer through two buffers, and runs that thread
 * for the devices built on it. connect sizes the buffers, setLive starts produce(), publish brings
 * a finished back buffer to the front, and grab or take hands it out. One condition variable
 * serves both sides: it wakes a consumer waiting for a frame and a producer sleeping until its
 * next one.
 */
#include "platform/frame_exchange.h"

#include <time.h>

#include <cstdio>

#include <algorithm>
#include <cstring>

namespace capture {

std::int64_t monotonicNowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void FrameExchange::reset(size_t frameBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Value-initialised: zero.
  front_.reset(new unsigned char[frameBytes]());
  back_.reset(new unsigned char[frameBytes]());
  bytes_ = frameBytes;
  published_ = 0;
  takenCount_ = 0;
  hasTruth_ = false;
  frontHasTruth_ = false;
  frontCaptureNs_ = 0;
  takenCaptureNs_ = 0;
}

void FrameExchange::publish(const GroundTruth* truth, std::int64_t captureNs) {
  // Stamped before the lock is taken, so that waiting for a consumer's copy does not make the
  // frame look later.
  if (captureNs == 0) captureNs = monotonicNowNs();
  std::lock_guard<std::mutex> lock(mutex_);
  frontCaptureNs_ = captureNs;
  front_.swap(back_);
  frontHasTruth_ = truth != nullptr;
  if (truth) frontTruth_ = *truth;
  ++published_;
  cond_.notify_all();
}

void FrameExchange::setRunning(bool running) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = running;
  cond_.notify_all();
}

bool FrameExchange::sleepUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A publish or setRunning also notifies this condition; the predicate sends the sleeper back
  // unless stop_ is set. At the deadline the result is stop_ itself.
  return cond_.wait_until(lock, deadline, [this] { return stop_; });
}

bool FrameExchange::stopRequested() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

bool FrameExchange::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void FrameExchange::requestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  cond_.notify_all();
}

void FrameExchange::clearStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
}

int FrameExchange::grab(unsigned char* dst, int timeoutMs) {
  if (!dst) return 0;
  unsigned char* frame = dst;
  // A size that never matches: copied.
  return take(&frame, static_cast<size_t>(-1), timeoutMs);
}

int FrameExchange::take(unsigned char** frame, size_t bytes, int timeoutMs) {
  if (!frame || !*frame) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  // The end of the producer ends the wait too, but the count alone decides below, so a last frame
  // published before the end is still delivered. A negative time-out counts as 0.
  cond_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                 [this] { return published_ > takenCount_ || !running_; });
  if (published_ <= takenCount_ || bytes_ == 0) return 0;
  handOverFrame(front_, bytes_, frame, bytes);
  // Jumps to the newest count: with 5 taken and 8 published, frames 6 and 7 are skipped. After an
  // exchange front_ holds the consumer's old pixels, and the equal counts keep them from being
  // handed out before the next publish.
  takenCount_ = published_;
  takenCaptureNs_ = frontCaptureNs_;
  hasTruth_ = frontHasTruth_;
  if (frontHasTruth_) taken_ = frontTruth_;
  return 1;
}

bool FrameExchange::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return published_ > takenCount_;
}

long FrameExchange::framesPublished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return published_;
}

int ProducerDevice::connect(int index) {
  if (index != 0) {
    std::fprintf(stderr, "%s: no device %d (only device 0 exists)\n", name_, index);
    return 0;
  }
  // A second connect keeps the buffers, since a producer may be writing into them.
  if (!connected_) exchange_.reset(producerFrameBytes());
  connected_ = true;
  return 1;
}

int ProducerDevice::setLive(int live) {
  if (!live) {
    stopProducer();
    return 1;
  }
  if (!connected_) {
    std::fprintf(stderr, "%s: cannot start before connect\n", name_);
    return 0;
  }
  if (thread_.joinable()) {
    if (exchange_.running()) return 1;
    // The producer ended on its own but its thread is still joinable; assigning a new std::thread
    // over it would end the program, so it is joined first.
    stopProducer();
  }
  exchange_.clearStop();
  // Set before the thread exists, so that a grab right after setLive waits for the first frame,
  // and a producer that ends at once is not marked running afterwards.
  exchange_.setRunning(true);
  thread_ = std::thread([this] { produce(); });
  return 1;
}

int ProducerDevice::showDialog(int, void*) {
  std::fprintf(stderr, "%s\n", describe().c_str());
  return 1;
}

int ProducerDevice::grab(unsigned char* const* planes, int mode, int timeoutMs) {
  if (!planes || !planes[0] || !connected_ || !acceptMode(mode)) return 0;
  return exchange_.grab(planes[0], timeoutMs);
}

int ProducerDevice::grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) {
  if (!frame || !*frame || !connected_) return 0;
  return exchange_.take(frame, bytes, timeoutMs);
}

bool ProducerDevice::acceptMode(int mode) {
  if (mode == -1) return true;
  if (!warnedMode_) std::fprintf(stderr, "%s: colour mode %d is not supported (only -1)\n", name_, mode);
  warnedMode_ = true;
  return false;
}

void ProducerDevice::stopProducer() {
  // The request must come before the join: it wakes a producer in sleepUntil, which could
  // otherwise hold up the join until its deadline.
  exchange_.requestStop();
  if (thread_.joinable()) thread_.join();
  exchange_.setRunning(false);
}

}  // namespace capture
