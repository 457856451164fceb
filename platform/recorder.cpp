// Recording frames to a lossless video or a PNG sequence. See recorder.h.
#include "platform/recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ffmpeg_util.h"
#include "platform/output_file.h"

namespace capture {

namespace {

using output_file::folderOf;
using output_file::nameOf;

// start() refuses a longer side, so the largest frame is 8192 x 8192 x 3 = 201,326,592 bytes and
// its size still fits an int.
constexpr int kMaxSide = 8192;

// Goes by the names alone and stops at the first match. A folder that cannot be listed answers
// false, and the ".part" names of writePngPacket() do not count as pictures.
bool holdsPng(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Longer than 4, so that something must stand before the extension.
    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".png") == 0 || name.compare(name.size() - 4, 4, ".PNG") == 0)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

// A bare extension is no video name: in "out/.mkv" the character five from the end is the slash,
// so the path is taken for a folder.
bool isVideoRecordPath(const std::string& path) {
  if (path.size() < 5 || path[path.size() - 5] == '/') return false;
  std::string ext = path.substr(path.size() - 4);
  // Lowers ASCII letters by hand, so the answer does not depend on the locale.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".mkv";
}


// The pointers stay null until open() or start() fills them, and started, stopped and closed only
// ever go from false to true.
struct FrameRecorder::Impl {
  std::string path;
  bool video = false;  // .mkv; else a PNG folder
  // A video is written to `part` beside `target` (path, or the file a
  // symbolic link at path names) and renamed over it at the end; into path
  // itself when that is no regular file (a device).
  std::string target;
  // Empty for a PNG folder and for a device; close() and discard() take that to mean there is
  // nothing to rename or remove.
  std::string part;
  Existing existing = Existing::kRefuse;
  bool replaces = false;  // a file of that name existed at open()
  long long bytes = 0;  // PNG: the files' sizes; video: its size once closed
  AVFormatContext* format = nullptr;  // video only
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int width = 0, height = 0;
  // Also the number of the next frame, which becomes its time stamp and its PNG name.
  long written = 0;
  bool started = false;  // header written / encoder open
  bool stopped = false;
  // Set by close() and discard() alike, so whichever comes second, the destructor's close()
  // included, does nothing.
  bool closed = false;

  // The free functions accept null, so a half-finished start() is cleaned up here too. The output
  // must be closed before its context, which does not close it; the stream goes with the context.
  ~Impl() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Returns false so that a caller can end with it in one statement. The stop is final: nothing
  // clears the flag.
  bool stop(std::string* error, const std::string& why) {
    stopped = true;
    if (error) *error = why;
    return false;
  }

  std::string frameFile(long n) const {
    char name[32];
    std::snprintf(name, sizeof name, "%08ld.png", n);
    return path + (path.back() == '/' ? "" : "/") + name;
  }

  // Runs at the first write(), as the size and rate are unknown before. Every failure goes through
  // stop(), so it is not tried again, and `started` is set last: close() then knows there is no
  // header to complete and removes the hidden file.
  bool start(int w, int h, double rate, std::string* error) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
      return stop(error, path + ": frames of " + std::to_string(w) + "x" + std::to_string(h) + " cannot be recorded");
    width = w;
    height = h;
    const AVCodec* encoder = avcodec_find_encoder(video ? AV_CODEC_ID_UTVIDEO : AV_CODEC_ID_PNG);
    if (!encoder) return stop(error, path + std::string(": this FFmpeg has no ") + (video ? "UT Video" : "PNG") + " encoder");
    codec = avcodec_alloc_context3(encoder);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!codec || !frame || !packet) return stop(error, path + ": out of memory");
    // Written as a negation so that a rate that is not a number also becomes 30, as does one above
    // 1000.
    if (!(rate > 0 && rate <= 1000)) rate = 30;
    // The time base is one frame: a rate of 25 gives 25/1 and the base 1/25, so frame 50 is shown
    // at 2 seconds.
    const AVRational fps = av_d2q(rate, 100000);
    codec->width = w;
    codec->height = h;
    codec->time_base = av_inv_q(fps);
    codec->framerate = fps;
    // UT Video codes 8-bit RGB as three planes (green, blue, red).
    codec->pix_fmt = video ? AV_PIX_FMT_GBRP : AV_PIX_FMT_RGB24;
    AVDictionary* encoderOptions = nullptr;
    if (video) {
      codec->gop_size = 1;
      // Left prediction: the median one made camera frames no smaller
      // (bench/platform/lossless_codec_bench.cpp) and decodes at half the
      // speed.
      av_dict_set(&encoderOptions, "pred", "left", 0);
      // Zero lets FFmpeg choose the number of threads. Slice threads share one frame, where frame
      // threads would hold packets back for several frames and a failed write would show late.
      codec->thread_count = 0;
      codec->thread_type = FF_THREAD_SLICE;
      // Must be set before the encoder opens: a container with a global header takes the codec's
      // setup data from there, not from the packets.
      if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int r = avcodec_open2(codec, encoder, &encoderOptions);
    // Freed before the result is tested, so that failure does not leak the options the encoder
    // left over.
    av_dict_free(&encoderOptions);
    if (r < 0) return stop(error, path + ": the encoder cannot start (" + ffmpegError(r) + ")");
    frame->format = codec->pix_fmt;
    frame->width = w;
    frame->height = h;
    // Needs the format and size set above. Rows may be padded, which is why fill() steps by
    // linesize.
    r = av_frame_get_buffer(frame, 0);
    if (r < 0) return stop(error, path + ": " + ffmpegError(r));
    if (video) {
      stream = avformat_new_stream(format, nullptr);
      if (!stream) return stop(error, path + ": out of memory");
      // Only a wish: writing the header may change the stream's time base, so writeVideoPacket()
      // converts each time stamp.
      stream->time_base = codec->time_base;
      stream->avg_frame_rate = fps;
      avcodec_parameters_from_context(stream->codecpar, codec);
      // Clusters of at most 1 MiB: a full disk shows within about a megabyte
      // rather than at the end of a 5 MiB cluster.
      AVDictionary* options = nullptr;
      av_dict_set(&options, "cluster_size_limit", "1048576", 0);
      r = avformat_write_header(format, &options);
      av_dict_free(&options);
      if (r < 0) return stop(error, path + ": writing failed (" + ffmpegError(r) + "); recording stopped");
    }
    started = true;
    return true;
  }

  // frame <- bgr, top row first.
  void fill(const unsigned char* bgr) {
    // Input rows are packed: 1920 pixels take 5760 bytes, with no padding between rows.
    const size_t row = static_cast<size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
      // Turns the picture upright: with a height of 4, output row 0 reads input row 3 and output
      // row 3 reads input row 0.
      const unsigned char* in = bgr + (height - 1 - r) * row;
      if (video) {
        // The planes come in the order green, blue, red, while the input bytes are blue, green,
        // red.
        uint8_t* g = frame->data[0] + static_cast<ptrdiff_t>(r) * frame->linesize[0];
        uint8_t* b = frame->data[1] + static_cast<ptrdiff_t>(r) * frame->linesize[1];
        uint8_t* red = frame->data[2] + static_cast<ptrdiff_t>(r) * frame->linesize[2];
        for (int c = 0; c < width; ++c, in += 3) {
          b[c] = in[0];
          g[c] = in[1];
          red[c] = in[2];
        }
      } else {
        uint8_t* out = frame->data[0] + static_cast<ptrdiff_t>(r) * frame->linesize[0];
        for (int c = 0; c < width; ++c, in += 3, out += 3) {
          // Swaps the outer two bytes: the PNG encoder was opened for red-green-blue.
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
    }
  }

  // Sends `f` (null: the end) to the encoder and writes what comes out.
  // An empty string, or why writing failed.
  std::string encode(const AVFrame* f) {
    // One frame may yield no packet or several, so the loop drains the encoder until it asks for
    // more input (EAGAIN) or, after the null frame, has ended (EOF). No frame can follow the null
    // one.
    int r = avcodec_send_frame(codec, f);
    if (r < 0) return "encoding failed (" + ffmpegError(r) + ")";
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return "";
      if (r < 0) return "encoding failed (" + ffmpegError(r) + ")";
      std::string problem = video ? writeVideoPacket() : writePngPacket();
      // Comes before the test of the result, so that the packet is released on failure too.
      av_packet_unref(packet);
      if (!problem.empty()) return problem;
    }
  }

  std::string writeVideoPacket() {
    // UT Video keeps no checksum: the packet's own travels beside it in the
    // block's additional data (the codec-specific kind, 1), which players
    // ignore and the video source checks.
    uint8_t* extra = av_packet_new_side_data(packet, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, kPacketCrcBytes);
    if (!extra) return "out of memory";
    // Big-endian: eight bytes of kPacketCrcKind, then four of the checksum over the packet's data.
    AV_WB64(extra, kPacketCrcKind);
    AV_WB32(extra + 8, packetCrc32(packet->data, packet->size));
    // Matroska counts in milliseconds by default, so at 30 frames per second frame 1 goes from 1
    // to 33.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // With a single stream there is nothing to interleave. The packet stays the caller's, and
    // encode() releases it.
    int r = av_write_frame(format, packet);
    // Output is buffered, so a failed write may show only in the stream's own error; without this
    // test a full disk could pass unnoticed.
    if (r >= 0 && format->pb->error < 0) r = format->pb->error;
    return r < 0 ? ffmpegError(r) : "";
  }

  // Each picture is written under a hidden name and renamed when whole, so
  // that the folder never shows a cut-off picture, which would not decode.
  std::string writePngPacket() {
    // The time stamp is not converted here, so it is still the frame number: 12 gives
    // 00000012.png.
    const std::string file = frameFile(packet->pts);
    // In the same folder, because a rename cannot cross file systems.
    const std::string partFile = folderOf(file) + "/." + nameOf(file) + ".part";
    FILE* out = std::fopen(partFile.c_str(), "wb");
    if (!out) return file + ": " + std::strerror(errno);
    const bool ok = std::fwrite(packet->data, 1, packet->size, out) == static_cast<size_t>(packet->size);
    // Kept at once, as fclose() may change errno. The close itself can fail, since it writes out
    // what is still buffered.
    const int writeErrno = errno;
    const bool flushed = std::fclose(out) == 0;
    const int closeErrno = errno;
    if (ok && flushed && std::rename(partFile.c_str(), file.c_str()) == 0) {
      bytes += packet->size;
      return "";
    }
    // Names the first step that failed. Built before the removal below, which may change errno as
    // well.
    const std::string why = file + ": " + std::strerror(!ok ? writeErrno : !flushed ? closeErrno : errno);
    std::remove(partFile.c_str());
    return why;
  }

  // While the video is open its size is the output position, which includes bytes still in the
  // buffer; close() stores the final one in `bytes` before the output goes.
  long long size() const {
    if (video && format && format->pb) return avio_tell(format->pb);
    return bytes;
  }
};

FrameRecorder::FrameRecorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FrameRecorder::~FrameRecorder() { close(nullptr); }

// Whatever fails here, the Impl's destructor frees the FFmpeg objects; only the hidden file must
// be removed by hand.
std::unique_ptr<FrameRecorder> FrameRecorder::open(const std::string& path, std::string* error, Existing existing) {
  quietFfmpegLog();
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return nullptr;
  };
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  if (isVideoRecordPath(path)) {
    impl->video = true;
    impl->existing = existing;
    impl->target = path;
    struct stat st;
    // Stays -1 when there is no existing file whose permissions could be passed on.
    int mode = -1;
    bool direct = false;
    // Does not follow links, so with kRefuse even a link that leads nowhere counts as an existing
    // file.
    if (::lstat(path.c_str(), &st) == 0) {
      if (existing == Existing::kRefuse) return fail("already exists");
      impl->replaces = true;
      if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail("cannot be written (Is a directory)");
        direct = !S_ISREG(st.st_mode);
        mode = static_cast<int>(st.st_mode & 07777);
        // A symbolic link stays, and the file it names is replaced.
        char real[PATH_MAX];
        if (!direct && ::realpath(path.c_str(), real) != nullptr) impl->target = real;
      }
    } else if (errno != ENOENT) {
      return fail(std::string("cannot be written (") + std::strerror(errno) + ")");
    }
    std::string why;
    if (!direct) {
      impl->part = output_file::createPartFile(impl->target, mode, &why);
      if (impl->part.empty()) return fail("cannot be written (" + why + ")");
    }
    const std::string& file = direct ? path : impl->part;
    // The format is named outright, since FFmpeg could not guess it from a name ending in ".part".
    int r = avformat_alloc_output_context2(&impl->format, nullptr, "matroska", file.c_str());
    if (r >= 0 && impl->format) r = avio_open(&impl->format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (r < 0 || !impl->format) {
      if (!impl->part.empty()) ::unlink(impl->part.c_str());
      return fail(impl->format ? "cannot be written (" + ffmpegError(r) + ")" : "cannot record Matroska (" + ffmpegError(r) + ")");
    }
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<FrameRecorder>(new FrameRecorder(std::move(impl)));
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing name with a final slash is created: "run7/" makes the folder, "run7" is
    // refused. Its parent must exist, as mkdir makes one level.
    if (errno != ENOENT || path.back() != '/')
      return fail(errno == ENOENT ? "no such folder (give a name ending in .mkv for a video, or end a new "
                                    "folder's name with /)"
                                  : std::strerror(errno));
    if (::mkdir(path.c_str(), 0777) != 0) return fail(std::string("cannot create the folder (") + std::strerror(errno) + ")");
  } else if (!S_ISDIR(st.st_mode)) {
    return fail("not a folder nor a name ending in .mkv");
  } else if (holdsPng(path)) {
    return fail("the folder already holds PNG files; record into an empty or new folder");
  }
  // Creating and renaming files in a folder takes both write and search permission.
  if (::access(path.c_str(), W_OK | X_OK) != 0)
    return fail(std::string("the folder cannot be written (") + std::strerror(errno) + ")");
  return std::unique_ptr<FrameRecorder>(new FrameRecorder(std::move(impl)));
}

bool FrameRecorder::write(const unsigned char* bgr, int width, int height, double frameRate, std::string* error) {
  Impl& s = *impl_;
  if (error) error->clear();
  // Tested before anything else, so that later calls leave the message empty.
  if (s.stopped || s.closed) return false;
  if (!bgr) return s.stop(error, s.path + ": no frame to record; recording stopped");
  if (!s.started && !s.start(width, height, frameRate, error)) return false;
  if (width != s.width || height != s.height)
    return s.stop(error, s.path + ": the frame size changed to " + std::to_string(width) + "x" +
                             std::to_string(height) + "; recording stopped");
  // The encoder may still hold the last frame's buffer; this gives the frame its own copy in that
  // case, so it must come before fill().
  int r = av_frame_make_writable(s.frame);
  if (r < 0) return s.stop(error, s.path + ": " + ffmpegError(r) + "; recording stopped");
  s.fill(bgr);
  s.frame->pts = s.written;
  const std::string problem = s.encode(s.frame);
  if (!problem.empty())
    return s.stop(error, s.path + ": writing frame " + std::to_string(s.written) + " failed (" + problem +
                             "); recording stopped after " + std::to_string(s.written) + " frames");
  // Counts only frames written whole: if frame 5 fails, this stays 5, for frames 0 to 4.
  ++s.written;
  return true;
}

// Marked closed first, so nothing is tried twice; a second call answers true even when the first
// failed. `problem` keeps the earliest failure, and errors that follow a stop are left out, as
// write() has already told of it.
bool FrameRecorder::close(std::string* error) {
  Impl& s = *impl_;
  if (s.closed) return true;
  s.closed = true;
  std::string problem;
  if (s.started && !s.stopped) problem = s.encode(nullptr);
  if (s.video && s.started) {
    // Also done after a stop, so that the part which is kept gets its end and index.
    const int r = av_write_trailer(s.format);
    if (problem.empty() && !s.stopped && r < 0) problem = ffmpegError(r);
  }
  if (s.video && s.format && s.format->pb) {
    avio_flush(s.format->pb);
    // Position and error are read before the output is closed, which sets the pointer to null.
    s.bytes = avio_tell(s.format->pb);
    const int flushError = s.format->pb->error;
    const int r = avio_closep(&s.format->pb);
    if (problem.empty() && !s.stopped && (flushError < 0 || r < 0)) problem = ffmpegError(flushError < 0 ? flushError : r);
  }
  if (!s.part.empty()) {
    // No frame, no recording: what was at the path stays.
    if (!s.started) {
      ::unlink(s.part.c_str());
    } else if (s.stopped && s.replaces) {
      // A recording cut short by a failed write does not take the place of
      // the earlier file.
      ::unlink(s.part.c_str());
      if (error)
        *error = s.path + ": the recording stopped early, so the earlier file of that name is kept as it was and "
                          "the " + std::to_string(s.written) + " frames recorded are dropped";
      return false;
    } else {
      // What was written is kept, also when the recording stopped early.
      const std::string unsynced = output_file::syncFile(s.part);
      if (problem.empty() && !unsynced.empty()) problem = unsynced;
      const std::string unmoved = output_file::moveInPlace(s.part, s.target, s.existing);
      if (!unmoved.empty()) {
        struct stat st;
        // Looks whether the hidden file is still there, so that the message tells truly where the
        // frames are.
        const bool kept = ::lstat(s.part.c_str(), &st) == 0;
        if (error)
          *error = s.path + ": the recording cannot take its name (" + unmoved + ")" +
                   (kept ? "; its frames are in " + s.part : "; its frames are lost");
        return false;
      }
    }
  }
  if (problem.empty()) return true;
  if (error) *error = s.path + ": finishing the recording failed (" + problem + ")";
  return false;
}

// Writes neither the encoder's rest nor a trailer. As `closed` is set, the destructor will not
// give the file its name afterwards.
void FrameRecorder::discard() {
  Impl& s = *impl_;
  if (s.closed) return;
  s.closed = true;
  if (s.format && s.format->pb) avio_closep(&s.format->pb);
  if (!s.part.empty()) ::unlink(s.part.c_str());
}

long long FrameRecorder::bytesWritten() const { return impl_->size(); }

long FrameRecorder::framesWritten() const { return impl_->written; }
bool FrameRecorder::stopped() const { return impl_->stopped; }
const std::string& FrameRecorder::path() const { return impl_->path; }

}  // namespace capture
