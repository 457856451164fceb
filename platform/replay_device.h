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
// answers live until its last frame has been grabbed. Frame-exact: a reader
// thread, started by the first setLive(1), decodes ahead of the grabs into a
// queue of kAheadFrames frames and waits while the queue is full; grab takes
// the oldest, waiting (whatever its time-out) until it is decoded. So the
// file's frames are handed out in order, none skipped, and decoding overlaps
// the caller's work. The source stops answering live as soon as its last
// frame has been grabbed (queryLive and finished wait for the reader to know
// whether another frame follows). In both, finished() answers true once kEnd
// has come and every decoded frame has been grabbed; kFailed (nothing decodes
// any more) leaves the source not live without having finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/frame_exchange.h"

namespace capture {

class ReplayDevice : public ProducerDevice {
 public:
  // Frames decoded ahead of the grabs when frame-exact: enough to keep the
  // reader busy while the caller works on one, and few, as each is a frame.
  static constexpr int kAheadFrames = 3;

  int setLive(int live) override;
  int queryLive(int query) override;
  int grab(unsigned char* const* planes, int mode, int timeoutMs) override;
  // Frame-exact, the queued frame's buffer is handed over (capture.h).
  int grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) override;
  bool finished() override;

 protected:
  enum class Next { kFrame, kEnd, kFailed };

  ReplayDevice(const char* name, bool frameExact) : ProducerDevice(name), frameExact_(frameExact) {}
  // A derived destructor must call stopProducer() first (see ProducerDevice):
  // it stops the reader thread too.
  void stopProducer();

  // Decodes the next frame into dst (producerFrameBytes() bytes). Called on
  // one thread at a time: the producer's or the reader's.
  virtual Next readNext(unsigned char* dst) = 0;
  // Frames per second of paced play.
  virtual double pacingRate() const = 0;

  bool frameExact() const { return frameExact_; }

 private:
  void produce() override;
  void readAhead();
  // Frame-exact: waits until the queue holds a frame or the reader has
  // stopped; true when a frame is there. Under lock.
  bool awaitFrame(std::unique_lock<std::mutex>& lock);
  // Frame-exact: the oldest queued frame into *frame, exchanged for its
  // buffer when `bytes` is a frame's, else copied; 1 when there was one.
  int takeQueued(unsigned char** frame, std::size_t bytes);

  const bool frameExact_;
  bool live_ = false;  // frame-exact only
  std::atomic<bool> ended_{false};   // kEnd came

  // Frame-exact: a ring of kAheadFrames buffers, `queued_` of them filled
  // from `head_` on; the reader fills the next one outside the lock.
  std::thread reader_;
  std::mutex aheadMutex_;
  std::condition_variable aheadCond_;
  std::unique_ptr<unsigned char[]> ahead_[kAheadFrames];  // producerFrameBytes() each
  std::size_t aheadBytes_ = 0;
  int head_ = 0;
  int queued_ = 0;
  bool readerDone_ = false;  // ended, failed or stopped
  bool stopReader_ = false;
};

}  // namespace capture
