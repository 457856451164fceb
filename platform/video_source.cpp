// Video files as a capture source. See video_source.h.
#include "platform/video_source.h"

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/avstring.h>
#include <libavutil/intreadwrite.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imageproc/filters_clones.h"
#include "platform/ffmpeg_util.h"
#include "platform/key_value_list.h"
#include "platform/replay_device.h"

namespace capture {

// The demuxers video:PATH opens, as FFmpeg's format_whitelist: every one
// but those of files that name other files or addresses to be opened (HLS
// and DASH playlists, concat lists, SDP and RTSP session descriptions, IMF
// compositions), which would read beyond PATH.
const char* videoDemuxers() {
  static const std::string list = [] {
    static const char* const kRefused[] = {"hls", "applehttp", "concat", "dash", "webm_dash_manifest",
                                           "sdp", "rtsp", "rtp", "sap", "imf", "ffmetadata"};
    std::string names;
    void* state = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&state)) {
      bool refused = false;
      for (const char* r : kRefused) refused = refused || av_match_name(r, f->name);
      if (refused) continue;
      if (!names.empty()) names += ',';
      names += f->name;
    }
    return names;
  }();
  return list.c_str();
}

bool parseVideoSourceOptions(const std::string& text, VideoSourceOptions* options, std::string* error) {
  VideoSourceOptions o = *options;
  std::vector<KeyValue> items;
  std::string message;
  if (!splitPathAndOptions(text, &o.path, &items, &message)) {
    if (error) *error = "video source: " + message;
    return false;
  }
  for (const auto& [key, value] : items) {
    if (key != "loop") {
      if (error) *error = "video source: unknown option \"" + key + "\" (known: loop)";
      return false;
    }
    if (value != "0" && value != "1") {
      if (error) *error = "video source: bad value \"" + value + "\" for option loop (expected 0 or 1)";
      return false;
    }
    o.loop = value == "1";
  }
  if (o.path.empty()) {
    if (error) *error = "video source: no path given (expected video:PATH[,loop=0|1])";
    return false;
  }
  // PATH is always a file's name (a ':' in it is part of the name); an
  // address of another kind is said so rather than looked for as a file.
  const std::size_t scheme = o.path.find("://");
  if (scheme != std::string::npos && scheme > 0 && o.path.find('/') == scheme + 1) {
    if (error)
      *error = "video source: '" + o.path + "' is a network address; video:PATH plays local files only (download it "
               "first)";
    return false;
  }
  *options = o;
  return true;
}

namespace {

constexpr int kMaxSide = 8192;

// out[3c..3c+2] <- b[c], g[c], r[c]: the planes of a UT Video frame into
// the frame layout's pixels; the compiler's shuffles for each processor.
ARV_FILTER_CLONES_AVX2
void interleaveRow(const uint8_t* __restrict b, const uint8_t* __restrict g, const uint8_t* __restrict r,
                   uint8_t* __restrict out, int n) {
  for (int c = 0; c < n; ++c) {
    out[3 * c] = b[c];
    out[3 * c + 1] = g[c];
    out[3 * c + 2] = r[c];
  }
}

// The demuxer and decoder of one file's video stream.
class VideoDecoder {
 public:
  ~VideoDecoder() {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  // Opens path and decodes its first frame, which next() then answers first.
  bool open(const std::string& path, std::string* error) {
    quietFfmpegLog();
    path_ = path;
    // A FIFO would block the open for ever, waiting for a writer; a device
    // is no video file either. (A folder, or a name that is no file at all,
    // is left to the demuxer, which says why.)
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode))
      return fail(error, "is a folder, not a video file (images:PATH plays a folder of images)");
    if (::stat(path.c_str(), &file) == 0 && !S_ISREG(file.st_mode)) {
      return fail(error, std::string("is ") +
                             (S_ISFIFO(file.st_mode)   ? "a FIFO"
                              : S_ISCHR(file.st_mode)  ? "a character device"
                              : S_ISBLK(file.st_mode)  ? "a block device"
                                                       : "a socket") +
                             ", not a video file");
    }
    // Through FFmpeg's file protocol only, with PATH always a file name
    // ("take:1.mkv" is no protocol), and only demuxers of single video
    // files: a playlist (HLS, concat, ...) would open other files or
    // addresses that it names.
    AVDictionary* openOptions = nullptr;
    av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&openOptions, "format_whitelist", videoDemuxers(), 0);
    int r = avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, &openOptions);
    av_dict_free(&openOptions);
    if (r == AVERROR(EINVAL) && file.st_size > 0)
      return fail(error, "cannot be opened as a video: it is no single video file this viewer plays (a playlist "
                         "such as HLS, or a list naming other files, is refused); give the video file itself");
    if (r == AVERROR(EIO) || r == AVERROR_EOF)
      return fail(error, "cannot be opened as a video: the file ends inside its header, so it is cut off or "
                         "damaged (" + ffmpegError(r) + "); record or copy it again");
    if (r < 0) return fail(error, "cannot be opened as a video (" + ffmpegError(r) + ")");
    r = avformat_find_stream_info(format_, nullptr);
    if (r == AVERROR(EIO) || r == AVERROR_EOF)
      return fail(error, "cannot be read as a video: the file ends before its first frame, so it is cut off or "
                         "damaged (" + ffmpegError(r) + "); record or copy it again");
    if (r < 0) return fail(error, "cannot be read as a video (" + ffmpegError(r) + ")");
    matroska_ = std::strstr(format_->iformat->name, "matroska") != nullptr;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) return fail(error, "holds no video stream");
    if (stream_ < 0 || codec == nullptr) {
      const AVCodecParameters* par = nullptr;
      for (unsigned i = 0; i < format_->nb_streams && !par; ++i)
        if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) par = format_->streams[i]->codecpar;
      return fail(error, std::string("its video codec ") + (par ? avcodec_get_name(par->codec_id) : "") +
                             " cannot be decoded here");
    }
    AVStream* st = format_->streams[stream_];
    codec_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!codec_ || !packet_ || !frame_) return fail(error, "out of memory");
    // Frame threads decode as many frames at once as there are cores (UT
    // Video and H.264 have no slice threads); slices serve the codecs that
    // have only those. Their delay of a few frames costs a replay nothing.
    codec_->thread_count = 0;
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    r = avcodec_parameters_to_context(codec_, st->codecpar);
    if (r >= 0) r = avcodec_open2(codec_, codec, nullptr);
    if (r < 0) return fail(error, std::string("its ") + codec->name + " decoder cannot start (" + ffmpegError(r) + ")");

    const AVRational rate = av_guess_frame_rate(format_, st, nullptr);
    if (rate.num > 0 && rate.den > 0) rate_ = av_q2d(rate);
    if (!(rate_ >= 0.1 && rate_ <= 1000)) rate_ = 30;
    if (st->nb_frames > 0) {
      count_ = static_cast<long>(st->nb_frames);
    } else if (format_->duration > 0) {
      count_ = std::lround(static_cast<double>(format_->duration) / AV_TIME_BASE * rate_);
    }
    // The length the file states, to know a file that ends before it.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      length_ = static_cast<double>(st->duration) * av_q2d(st->time_base);
    } else if (format_->duration > 0) {
      length_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
    }
    if (st->start_time != AV_NOPTS_VALUE) start_ = st->start_time;

    // The first frame fixes the size; damaged frames before it are dropped.
    // With frame threads the decoder has read several packets by then, so a
    // damaged one among them is reported here.
    for (;;) {
      std::string problem;
      const Result got = decode(&problem);
      if (got == Result::kFrame) break;
      if (got == Result::kDamaged) dropped(problem);
      if (got == Result::kEnd) {
        if (problem.empty() && !readError_.empty()) problem = "reading stopped (" + readError_ + ")";
        return fail(error, problem.empty() ? "holds no decodable video frame" : problem);
      }
    }
    width_ = frame_->width;
    height_ = frame_->height;
    if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide)
      return fail(error, "its frame size " + std::to_string(width_) + "x" + std::to_string(height_) + " is out of range");
    pending_ = true;
    return true;
  }

  enum class Result { kFrame, kEnd, kDamaged };

  // The next good frame of the right size into dst; damaged ones are reported
  // and skipped. kEnd at the end of the file (after rewinding when looping).
  Result next(unsigned char* dst, bool loop) {
    for (int rewound = 0;;) {
      if (pending_) {
        pending_ = false;
        convert(dst);
        ++played_;
        return Result::kFrame;
      }
      std::string problem;
      const Result got = decode(&problem);
      if (got == Result::kDamaged) {
        dropped(problem);
        continue;
      }
      if (got == Result::kEnd) {
        if (!problem.empty()) dropped(problem);
        endOfPass();
        // A loop over a file that yields nothing after rewinding would spin.
        if (!loop || rewound++ > 0 || !rewind()) return Result::kEnd;
        continue;
      }
      if (frame_->width != width_ || frame_->height != height_) {
        dropped("it is " + std::to_string(frame_->width) + "x" + std::to_string(frame_->height) + ", not " +
                std::to_string(width_) + "x" + std::to_string(height_) + " like the first frame");
        continue;
      }
      convert(dst);
      ++played_;
      return Result::kFrame;
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  double rate() const { return rate_; }
  long count() const { return count_; }
  long droppedFrames() const { return dropped_; }

 private:
  bool fail(std::string* error, const std::string& why) {
    if (error) *error = path_ + ": " + why;
    return false;
  }

  // At the end of a pass: a file that stopped on a read error, or whose
  // frames end well before the length it states, was cut off or damaged;
  // said once, as the frames played stay good.
  void endOfPass() {
    const long played = played_;
    played_ = 0;
    const double interval = 1.0 / rate_;
    // Less than half a frame is the rounding of timestamps; a container's
    // length may also cover a sound track a little longer than the video, so
    // 1 % of it passes too.
    const bool early =
        length_ > 0 && reached_ >= 0 && length_ - reached_ > std::max(0.5 * interval, 0.01 * length_);
    // A Matroska file states its duration in its end, written last: one
    // without it was cut off while it was written (the recording program
    // killed, a full disk). Its frames up to there are good.
    if (!warnedEnd_ && matroska_ && length_ <= 0 && readError_.empty()) {
      warnedEnd_ = true;
      std::fprintf(stderr, "video %s: the recording is cut off (it has no end: the program recording it was "
                   "stopped or its disk filled); its %ld frames were read\n", path_.c_str(), played);
      return;
    }
    if (warnedEnd_ || (readError_.empty() && !early)) return;
    warnedEnd_ = true;
    char at[96] = "";
    if (early) std::snprintf(at, sizeof at, ", at %.2f s of its %.2f s", reached_, length_);
    std::fprintf(stderr, "video %s: the file ends early, after %ld frames%s%s%s: it is cut off or damaged\n",
                 path_.c_str(), played, at, readError_.empty() ? "" : " (reading stopped: ",
                 readError_.empty() ? "" : (readError_ + ")").c_str());
    readError_.clear();
  }

  void dropped(const std::string& problem) {
    if (dropped_ % 100 == 0)
      std::fprintf(stderr, "video %s: frame dropped: %s (%ld so far)\n", path_.c_str(), problem.c_str(), dropped_ + 1);
    ++dropped_;
  }

  // One frame into frame_. kEnd once the decoder is drained; readError_ then
  // says why when reading stopped on an error rather than at the end of the
  // file.
  Result decode(std::string* problem) {
    for (;;) {
      int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        noteReached();
        if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
          *problem = "damaged data";
          return Result::kDamaged;
        }
        return Result::kFrame;
      }
      if (r == AVERROR_EOF) return Result::kEnd;
      if (r != AVERROR(EAGAIN)) {
        *problem = ffmpegError(r);
        return Result::kDamaged;
      }
      if (draining_) return Result::kEnd;
      r = av_read_frame(format_, packet_);
      if (r < 0) {
        if (r != AVERROR_EOF) readError_ = ffmpegError(r);
        draining_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index != stream_) {
        av_packet_unref(packet_);
        continue;
      }
      if (!checksumHolds(packet_)) {
        av_packet_unref(packet_);
        *problem = "damaged data (its checksum does not match)";
        return Result::kDamaged;
      }
      r = avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      if (r < 0) {
        *problem = ffmpegError(r);
        return Result::kDamaged;
      }
    }
  }

  // A packet that carries a CRC-32 of itself in Matroska's codec-specific
  // block data (the recorder's UT Video) must match it; others pass.
  static bool checksumHolds(const AVPacket* p) {
    size_t size = 0;
    const uint8_t* extra = av_packet_get_side_data(p, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &size);
    if (!extra || size != kPacketCrcBytes || AV_RB64(extra) != kPacketCrcKind) return true;
    return packetCrc32(p->data, p->size) == AV_RB32(extra + 8);
  }

  // reached_ <- the end of frame_ in seconds from the stream's start.
  void noteReached() {
    const int64_t pts = frame_->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return;
    const double end = static_cast<double>(pts - start_) * av_q2d(format_->streams[stream_]->time_base) + 1.0 / rate_;
    if (end > reached_) reached_ = end;
  }

  bool rewind() {
    const int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    if (avformat_seek_file(format_, -1, INT64_MIN, start, start, 0) < 0 &&
        av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) {
      std::fprintf(stderr, "video %s: cannot go back to the start; stopped\n", path_.c_str());
      return false;
    }
    avcodec_flush_buffers(codec_);
    draining_ = false;
    reached_ = -1;
    return true;
  }

  // frame_ into dst: blue-green-red, bottom row first.
  void convert(unsigned char* dst) {
    const int w = width_, h = height_;
    const size_t row = static_cast<size_t>(w) * 3;
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    // RGB stored losslessly is reordered, never resampled.
    if (format == AV_PIX_FMT_GBRP) {
      for (int r = 0; r < h; ++r) {
        const int src = h - 1 - r;
        interleaveRow(frame_->data[1] + static_cast<ptrdiff_t>(src) * frame_->linesize[1],
                      frame_->data[0] + static_cast<ptrdiff_t>(src) * frame_->linesize[0],
                      frame_->data[2] + static_cast<ptrdiff_t>(src) * frame_->linesize[2], dst + r * row, w);
      }
      return;
    }
    // Packed RGB: bytes per pixel and where blue and red are.
    int step = 0, blue = 0, red = 2;
    switch (format) {
      case AV_PIX_FMT_BGR24: step = 3; break;
      case AV_PIX_FMT_RGB24: step = 3, blue = 2, red = 0; break;
      case AV_PIX_FMT_BGR0: case AV_PIX_FMT_BGRA: step = 4; break;
      case AV_PIX_FMT_RGB0: case AV_PIX_FMT_RGBA: step = 4, blue = 2, red = 0; break;
      case AV_PIX_FMT_0BGR: case AV_PIX_FMT_ABGR: step = 4, blue = 1, red = 3; break;
      case AV_PIX_FMT_0RGB: case AV_PIX_FMT_ARGB: step = 4, blue = 3, red = 1; break;
      default: break;
    }
    if (step != 0) {
      const int green = (blue + red) / 2;  // always between them
      for (int r = 0; r < h; ++r) {
        const uint8_t* in = frame_->data[0] + static_cast<ptrdiff_t>(h - 1 - r) * frame_->linesize[0];
        unsigned char* out = dst + r * row;
        for (int c = 0; c < w; ++c, in += step, out += 3) {
          out[0] = in[blue];
          out[1] = in[green];
          out[2] = in[red];
        }
      }
      return;
    }
    sws_ = sws_getCachedContext(sws_, w, h, format, w, h, AV_PIX_FMT_BGR24,
                                SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws_) {
      std::memset(dst, 0, row * h);
      return;
    }
    // A negative stride from the last row writes the picture bottom row first.
    uint8_t* planes[4] = {dst + (h - 1) * row, nullptr, nullptr, nullptr};
    int strides[4] = {-static_cast<int>(row), 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, planes, strides);
  }

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0;
  double rate_ = 30;
  long count_ = -1;
  bool pending_ = false;   // frame_ holds the first frame, not yet delivered
  bool draining_ = false;  // the file has been read to its end
  long dropped_ = 0;
  double length_ = 0;     // seconds the file states for its video; 0 unknown
  int64_t start_ = 0;     // the stream's first timestamp
  double reached_ = -1;   // end of the latest frame decoded in this pass, s
  long played_ = 0;       // frames delivered in this pass
  std::string readError_;  // why reading stopped before the end, this pass
  bool warnedEnd_ = false;
  bool matroska_ = false;  // the file is Matroska, whose end states its duration
};

class VideoSource : public ReplayDevice {
 public:
  VideoSource(const VideoSourceOptions& options, std::unique_ptr<VideoDecoder> decoder)
      : ReplayDevice("video source", options.frameExact), options_(options), decoder_(std::move(decoder)) {}
  ~VideoSource() override { stopProducer(); }

  void frameSize(int* width, int* height) override {
    if (width) *width = connected() ? decoder_->width() : 0;
    if (height) *height = connected() ? decoder_->height() : 0;
  }

  std::string describe() const override {
    char line[200];
    std::snprintf(line, sizeof line, ", %dx%d at %g frames per second%s%s", decoder_->width(), decoder_->height(),
                  decoder_->rate(), frameExact() ? ", one per processed frame" : "", options_.loop ? ", looping" : "");
    return "video " + options_.path + line;
  }

  double frameRate() const override { return decoder_->rate(); }
  long frameCount() const override { return decoder_->count(); }

 private:
  size_t producerFrameBytes() const override {
    return static_cast<size_t>(decoder_->width()) * decoder_->height() * 3;
  }
  double pacingRate() const override { return decoder_->rate(); }
  Next readNext(unsigned char* dst) override {
    return decoder_->next(dst, options_.loop) == VideoDecoder::Result::kFrame ? Next::kFrame : Next::kEnd;
  }

  VideoSourceOptions options_;
  std::unique_ptr<VideoDecoder> decoder_;  // readNext's once created
};

}  // namespace

std::unique_ptr<CaptureDevice> createVideoSource(const VideoSourceOptions& options, std::string* error) {
  auto decoder = std::make_unique<VideoDecoder>();
  if (!decoder->open(options.path, error)) return nullptr;
  return std::make_unique<VideoSource>(options, std::move(decoder));
}

}  // namespace capture
