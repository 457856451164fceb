// The hand-over of frames from a capture thread to the viewer's thread.
//
// The producer renders or decodes into backBuffer() and publishes it: under
// the lock the back and front buffers swap and the frame count rises. The
// consumer's grab copies the front buffer out under the same lock when it is
// newer than the last one it took, waiting at most its time-out for one;
// take() instead exchanges the front buffer for the consumer's own buffer of
// the same size, which the producer then writes a later frame into (every
// producer writes a frame whole before publishing it). Buffers are
// frameBytes() long, allocated with new[] by reset(), which must not run
// while a producer is active. Each frame carries its capture time
// (CaptureDevice::captureTimeNs) from publish to the consumer.
#pragma once

#include <cstring>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture.h"

namespace capture {

// A frame held whole in `own` (ownBytes long) handed to a consumer's buffer
// *frame of `bytes` bytes: the two buffers are exchanged when they are of a
// size, else the frame is copied.
inline void handOverFrame(std::unique_ptr<unsigned char[]>& own, std::size_t ownBytes, unsigned char** frame,
                          std::size_t bytes) {
  if (bytes == ownBytes) {
    unsigned char* theirs = *frame;
    *frame = own.release();
    own.reset(theirs);
  } else {
    std::memcpy(*frame, own.get(), ownBytes);
  }
}


// Now on the monotonic clock (CLOCK_MONOTONIC), nanoseconds.
std::int64_t monotonicNowNs();

class FrameExchange {
 public:
  // Allocates both buffers and forgets every frame; no producer may run.
  void reset(size_t frameBytes);
  size_t frameBytes() const { return bytes_; }

  // Producer side. The back buffer belongs to the producer between publishes.
  unsigned char* backBuffer() { return back_.get(); }
  // captureNs: when the frame was captured (monotonic nanoseconds); 0 stamps
  // the moment of publishing.
  void publish(const GroundTruth* truth = nullptr, std::int64_t captureNs = 0);
  // The producer has started (true) or ended for good (false; wakes grabs).
  void setRunning(bool running);
  // Sleeps until the deadline or a stop request; true when stop was requested.
  bool sleepUntil(std::chrono::steady_clock::time_point deadline);
  bool stopRequested();

  // Consumer side.
  bool running();
  void requestStop();  // then join the producer, then setRunning(false)
  void clearStop();
  // Copies a frame newer than the last one taken into dst (frameBytes()
  // bytes). Waits at most timeoutMs while the producer runs. Returns 1 when
  // a frame was copied, 0 otherwise (dst untouched).
  int grab(unsigned char* dst, int timeoutMs);
  // As grab, but a *frame of frameBytes() bytes (made with new[]) is
  // exchanged for the front buffer rather than copied into; of another size
  // it is copied into.
  int take(unsigned char** frame, size_t bytes, int timeoutMs);
  // Ground truth of the frame last taken by grab, or null.
  const GroundTruth* truth() const { return hasTruth_ ? &taken_ : nullptr; }
  // Capture time of the frame last taken; 0 before the first.
  std::int64_t captureTimeNs() const { return takenCaptureNs_; }
  long framesPublished();
  // A published frame waits that grab has not taken yet.
  bool pending();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::unique_ptr<unsigned char[]> front_, back_;
  size_t bytes_ = 0;
  GroundTruth frontTruth_;
  bool frontHasTruth_ = false;
  std::int64_t frontCaptureNs_ = 0;
  long published_ = 0;
  bool running_ = false;
  bool stop_ = false;
  // Consumer's own.
  long takenCount_ = 0;
  GroundTruth taken_;
  bool hasTruth_ = false;
  std::int64_t takenCaptureNs_ = 0;
};

// A capture device with a single device 0 whose frames come from a producer
// thread of its own through a FrameExchange: the synthetic camera and the
// image files. It implements connect, set live, query live, the dialog
// (which prints describe() once) and grab; a derived class supplies the frame
// size, the producer loop and its description.
//
// produce() runs on the producer thread, writes exchange_.backBuffer(),
// publishes, and returns once exchange_.stopRequested() or when it cannot go
// on (after exchange_.setRunning(false)). A derived destructor must call
// stopProducer() before its own members go, since produce() uses them.
class ProducerDevice : public CaptureDevice {
 public:
  ~ProducerDevice() override { stopProducer(); }

  int connect(int index) override;
  // Starting an active producer does nothing; one that ended on its own is
  // started again.
  int setLive(int live) override;
  int queryLive(int) override { return exchange_.running() ? 1 : 0; }
  int showDialog(int number, void* parent) override;
  int grab(unsigned char* const* planes, int mode, int timeoutMs) override;
  int grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) override;
  std::int64_t captureTimeNs() const override { return exchange_.captureTimeNs(); }

 protected:
  // False, after one message, for any colour mode but -1.
  bool acceptMode(int mode);
  // `name` starts every message, e.g. "synthetic camera"; a static string.
  explicit ProducerDevice(const char* name) : name_(name) {}
  virtual size_t producerFrameBytes() const = 0;
  virtual void produce() = 0;
  bool connected() const { return connected_; }
  void stopProducer();

  FrameExchange exchange_;

 private:
  const char* name_;
  std::thread thread_;
  bool connected_ = false;
  bool warnedMode_ = false;
};

}  // namespace capture
