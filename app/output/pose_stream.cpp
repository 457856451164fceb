/*
 * Formats a frame's pose as a line of JSON and delivers it to standard output or a connected UDP
 * socket. open() chooses the destination and leaves either toStdout_ or socket_ set; send() builds
 * the line through poseMessageJson(), which derives the quaternion from the rotation matrix, and
 * writes it to whichever is set. Failed deliveries are counted in dropped_ and do not close the
 * stream. close() returns it to the state where send() only gives false.
 */
#include "app/output/pose_stream.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options.h"

namespace viewer {
namespace {

// snprintf() returns the length it wanted to write, so the append is capped at what the buffer
// holds.
void appendNumber(std::string* out, double v) {
  char buffer[40];
  // JSON has no NaN or infinity.
  const int n = std::isfinite(v) ? std::snprintf(buffer, sizeof buffer, "%.10g", v)
                                 : std::snprintf(buffer, sizeof buffer, "null");
  if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

void appendArray(std::string* out, const double* values, int count) {
  out->push_back('[');
  for (int i = 0; i < count; ++i) {
    if (i > 0) out->push_back(',');
    appendNumber(out, values[i]);
  }
  out->push_back(']');
}

}  // namespace

// Shepperd's method: the largest of 4w^2 = 1 + tr R, 4x^2 = 1 + r00 - r11 - r22,
// ... is taken for the square root, the others follow from the off-diagonal
// sums and differences without cancellation.
void rotationQuaternion(const double* r, double* q) {
  const double trace = r[0] + r[4] + r[8];
  double w, x, y, z;
  // trace >= r[0] is the same as 4w^2 >= 4x^2, and likewise for y and z. The four squares sum to
  // 1, so the largest is at least 1/4 and s is at least 2, never a division by nearly zero. The
  // identity has trace 3, s = 4 and q = (1, 0, 0, 0).
  if (trace >= r[0] && trace >= r[4] && trace >= r[8]) {
    const double s = 2.0 * std::sqrt(1.0 + trace);
    w = 0.25 * s;
    x = (r[7] - r[5]) / s;
    y = (r[2] - r[6]) / s;
    z = (r[3] - r[1]) / s;
  } else if (r[0] >= r[4] && r[0] >= r[8]) {
    // Here s is 4x. A half turn about x, diagonal (1, -1, -1), has trace -1 and lands here with s
    // = 4, x = 1, w = 0.
    const double s = 2.0 * std::sqrt(1.0 + r[0] - r[4] - r[8]);
    w = (r[7] - r[5]) / s;
    x = 0.25 * s;
    y = (r[1] + r[3]) / s;
    z = (r[2] + r[6]) / s;
  } else if (r[4] >= r[8]) {
    const double s = 2.0 * std::sqrt(1.0 + r[4] - r[0] - r[8]);
    w = (r[2] - r[6]) / s;
    x = (r[1] + r[3]) / s;
    y = 0.25 * s;
    z = (r[5] + r[7]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[8] - r[0] - r[4]);
    w = (r[3] - r[1]) / s;
    x = (r[2] + r[6]) / s;
    y = (r[5] + r[7]) / s;
    z = 0.25 * s;
  }
  // The smoothed rotation is orthonormal only to single precision.
  const double norm = std::sqrt(w * w + x * x + y * y + z * z);
  // q and -q are the same rotation; flipping all four signs together keeps w from being negative.
  const double sign = w < 0 ? -1.0 : 1.0;
  const double k = norm > 0 ? sign / norm : 0;
  q[0] = w * k;
  q[1] = x * k;
  q[2] = y * k;
  q[3] = z * k;
}

std::string poseMessageJson(const PoseMessage& m) {
  std::string out;
  out.reserve(512);
  out += "{\"frame\":" + std::to_string(m.frame);
  out += m.found ? ",\"found\":true" : ",\"found\":false";
  out += m.settled ? ",\"settled\":true" : ",\"settled\":false";
  out += m.millimetres ? ",\"units\":\"mm\"" : ",\"units\":\"marker\"";
  // hasPose alone decides, not `found`: a message may carry a pose with found false. Pose and
  // intrinsics are given or null together.
  if (m.hasPose) {
    double q[4];
    rotationQuaternion(m.rotation, q);
    out += ",\"pose\":{\"q\":";
    appendArray(&out, q, 4);
    out += ",\"R\":";
    appendArray(&out, m.rotation, 9);
    out += ",\"t\":";
    appendArray(&out, m.translation, 3);
    out += ",\"camera\":";
    appendArray(&out, m.cameraCentre, 3);
    out += "},\"intrinsics\":{\"fx\":";
    appendNumber(&out, m.fx);
    out += ",\"fy\":";
    appendNumber(&out, m.fy);
    out += ",\"cx\":";
    appendNumber(&out, m.cx);
    out += ",\"cy\":";
    appendNumber(&out, m.cy);
    out += ",\"width\":" + std::to_string(m.width) + ",\"height\":" + std::to_string(m.height) + "}";
  } else {
    out += ",\"pose\":null,\"intrinsics\":null";
  }
  out += "}\n";
  return out;
}

PoseStream::~PoseStream() { close(); }

bool PoseStream::open(const std::string& target, std::string* error) {
  // Dropping any earlier destination first lets open() be called again; the zeroed count lets the
  // first failure of the new target be reported.
  close();
  target_ = target;
  dropped_ = 0;
  if (target == "-") {
    toStdout_ = true;
    return true;
  }
  std::string host, port;
  if (!parsePoseStreamTarget(target, &host, &port, error)) {
    *error = "'" + target + "' " + *error;
    return false;
  }
  addrinfo hints{};
  // Either IPv4 or IPv6 will do; AI_NUMERICSERV takes the port as a number without a service
  // lookup.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "cannot resolve '" + host + "': " + gai_strerror(rc);
    return false;
  }
  // The first address that takes a socket; connect() on a datagram socket
  // only fixes the destination, and lets a refusal come back as an error.
  int lastErrno = 0;
  for (addrinfo* a = found; a != nullptr && socket_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      // Saved before ::close(), which may change errno.
      lastErrno = errno;
      ::close(fd);
      continue;
    }
    socket_ = fd;
  }
  // The loop's pointers lead into this list, so it is freed only after the loop.
  freeaddrinfo(found);
  if (socket_ < 0) {
    *error = "cannot send to " + host + " port " + port + ": " + std::strerror(lastErrno);
    return false;
  }
  return true;
}

bool PoseStream::send(const PoseMessage& message) {
  line_ = poseMessageJson(message);
  bool sent;
  int err = 0;
  if (toStdout_) {
    // Flushed per line, so a reader on a pipe gets each frame at once and a write error shows up
    // in this call.
    sent = std::fwrite(line_.data(), 1, line_.size(), stdout) == line_.size() && std::fflush(stdout) == 0;
    if (!sent) err = errno;
  } else if (socket_ >= 0) {
    // Never waits: a frame's pose that cannot leave now is of no use later.
    const ssize_t n = ::send(socket_, line_.data(), line_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A refusal can stem from an earlier datagram: the receiver's reply arrives later and is
    // reported by a following call on the connected socket.
    sent = n == static_cast<ssize_t>(line_.size());
    // A short count sets no errno, so EMSGSIZE stands for it.
    if (!sent) err = n < 0 ? errno : EMSGSIZE;
  } else {
    // No open destination: neither counted as dropped nor reported.
    return false;
  }
  if (sent) return true;
  // The old value is tested, so only the first drop since open() prints.
  if (dropped_++ == 0) {
    std::fprintf(stderr, "arviewer: --pose-stream: %s: %s; messages that cannot be sent are dropped\n",
                 target_.c_str(), std::strerror(err));
  }
  return false;
}

// May be repeated. Standard output stays open, as the stream does not own it, and dropped_ is kept
// for reading afterwards.
void PoseStream::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  toStdout_ = false;
}

}  // namespace viewer
