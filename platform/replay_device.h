// The common part of the file sources (image files, video files): one device
// that either plays its frames on a producer thread at the file's rate or,
// frame-exact (CaptureConfig::frameExact), decodes the next frame on each
// grab, on the caller's thread.
//
// A derived class supplies readNext(), which decodes the file's next frame
// into a buffer of producerFrameBytes() bytes, skipping (and reporting) what
// cannot be decoded, and writes that buffer only when it answers kFrame. At
// the end of a file it starts again itself when it loops, or answers kEnd.
//
// Paced: readNext runs on the producer thread, frame n is published at
// start + n / pacingRate(); kEnd or kFailed ends the thread, and the source
// answers live until its last frame has been grabbed. Frame-exact: setLive
// starts no thread and grab never waits (its time-out is ignored): it hands
// out the frame decoded before and decodes the one after it, so the source
// stops answering live as soon as its last frame has been grabbed. In both,
// finished() answers true once kEnd has come and every decoded frame has
// been grabbed; kFailed (nothing decodes any more) leaves the source not
// live without having finished.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/frame_exchange.h"

namespace capture {

class ReplayDevice : public ProducerDevice {
 public:
  int setLive(int live) override;
  int queryLive(int query) override;
  int grab(unsigned char* const* planes, int mode, int timeoutMs) override;
  bool finished() override;

 protected:
  enum class Next { kFrame, kEnd, kFailed };

  ReplayDevice(const char* name, bool frameExact) : ProducerDevice(name), frameExact_(frameExact) {}
  // A derived destructor must call stopProducer() first (see ProducerDevice).

  // Decodes the next frame into dst (producerFrameBytes() bytes). Called on
  // one thread at a time: the producer's, or the grabbing one's when
  // frame-exact.
  virtual Next readNext(unsigned char* dst) = 0;
  // Frames per second of paced play.
  virtual double pacingRate() const = 0;

  bool frameExact() const { return frameExact_; }

 private:
  void produce() override;

  void readAhead();

  const bool frameExact_;
  bool live_ = false;              // frame-exact only
  std::vector<unsigned char> ahead_;  // frame-exact: the next frame, decoded
  bool haveAhead_ = false;
  std::atomic<bool> ended_{false};  // kEnd came
  std::atomic<bool> failed_{false};  // kFailed came
};

}  // namespace capture
