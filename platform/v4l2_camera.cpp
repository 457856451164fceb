// Video4Linux2 capture. See v4l2_camera.h.
#include "platform/v4l2_camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/pixel_convert.h"

namespace capture {

namespace {

// Repeats the ioctl while a signal interrupts it (EINTR), so callers see only real outcomes. Any
// other failure returns a negative value and leaves errno set, which callers read for their
// messages or to choose a fallback.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

std::string errnoText(int e) { return std::strerror(e); }

// Spells a pixel format as text, lowest byte first: 0x56595559 gives the bytes 59 55 59 56 and so
// "YUYV". A byte outside printable ASCII becomes '?', so a driver's odd code cannot put control
// characters in a message.
std::string fourcc(uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((f >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// The card field is a fixed-size array, so the length is bounded by its size and does not rely on
// a terminating zero being present.
std::string cardName(const v4l2_capability& cap) {
  return std::string(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
}

// Opens path after checking that it is a character device; -1 with *error.
int openDevice(const std::string& path, std::string* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *error = path + ": " + errnoText(errno);
    return -1;
  }
  if (!S_ISCHR(st.st_mode)) {
    *error = path + ": not a character device, so not a camera";
    return -1;
  }
  // Non-blocking mode matters to streamFrames: it takes filled buffers until VIDIOC_DQBUF answers
  // EAGAIN, and a blocking descriptor would hang there instead. O_CLOEXEC keeps the descriptor out
  // of programs this process starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // The words "cannot open" and the errno text are more than wording: describeV4l2Devices and
  // createV4l2Device search messages for "cannot open" and for the EBUSY text. Changing either
  // here changes which devices they report or wait for.
  if (fd < 0) *error = path + ": cannot open: " + errnoText(errno);
  return fd;
}

// Checks an open device's capabilities; false with *error.
bool checkCapabilities(int fd, const std::string& path, V4l2DeviceInfo* info, std::string* error) {
  v4l2_capability cap;
  // Structures are zeroed before each ioctl in this file, since V4L2 wants reserved fields zero
  // and garbage there can make a driver refuse the call.
  std::memset(&cap, 0, sizeof cap);
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
    *error = path + ": not a V4L2 device (VIDIOC_QUERYCAP: " + errnoText(errno) + ")";
    return false;
  }
  // One camera may have several device nodes. capabilities covers the whole device, device_caps
  // just the node that was opened, so the latter is preferred when the driver supplies it.
  // Otherwise a metadata node of a capture device would pass as a camera.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  const std::string card = cardName(cap);
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
    *error = path + " (" + card + "): offers no video capture";
    return false;
  }
  // Frames are fetched through memory-mapped buffers, which need streaming I/O; a device that
  // offers just read() is refused here rather than later in mapBuffers.
  if (!(caps & V4L2_CAP_STREAMING)) {
    *error = path + " (" + card + "): does not support streaming I/O";
    return false;
  }
  // info may be null when the caller wants just the yes or no. It is filled after both checks have
  // passed, so a refused device leaves it untouched.
  if (info) {
    info->path = path;
    info->card = card;
    info->driver = std::string(reinterpret_cast<const char*>(cap.driver),
                               strnlen(reinterpret_cast<const char*>(cap.driver), sizeof cap.driver));
    info->bus = std::string(reinterpret_cast<const char*>(cap.bus_info),
                            strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
  }
  return true;
}

}  // namespace

// Opens the device, checks it and closes it again, so nothing stays held between a probe and the
// later opening. info and error may both be null; the helpers need somewhere to write a message,
// hence the local one.
bool probeV4l2Device(const std::string& path, V4l2DeviceInfo* info, std::string* error) {
  std::string message;
  const int fd = openDevice(path, &message);
  bool ok = fd >= 0 && checkCapabilities(fd, path, info, &message);
  if (fd >= 0) ::close(fd);
  if (!ok && error) *error = message;
  return ok;
}

// Finds the capture devices in two passes: collect the names made of "video" and a number, then
// probe each in numeric order. Devices that fail the probe are left out, so an index into the
// result counts usable cameras, not node numbers: with video0 refused and video2 usable, index 0
// is video2. problems, if given, receives one message for each refusal.
std::vector<V4l2DeviceInfo> listV4l2CaptureDevices(const std::string& dir, std::vector<std::string>* problems) {
  std::vector<std::pair<long, std::string>> candidates;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const char* name = e->d_name;
      // The second test drops a bare "video" with no number after it.
      if (std::strncmp(name, "video", 5) != 0 || !name[5]) continue;
      char* end = nullptr;
      const long n = std::strtol(name + 5, &end, 10);
      // strtol accepts a sign, so "video+1" would parse as 1; signs are refused explicitly. A
      // remainder after the digits, as in "video0a", is refused through end.
      if (*end != '\0' || n < 0 || name[5] == '+' || name[5] == '-') continue;
      candidates.emplace_back(n, dir + "/" + name);
    }
    ::closedir(d);
  } else if (problems) {
    problems->push_back(dir + ": " + errnoText(errno));
  }
  // readdir gives no useful order, and device indexes must mean the same camera from one call to
  // the next. Sorting by the number first puts video2 before video10, which sorting by text would
  // not.
  std::sort(candidates.begin(), candidates.end());
  std::vector<V4l2DeviceInfo> devices;
  for (const auto& c : candidates) {
    V4l2DeviceInfo info;
    std::string error;
    if (probeV4l2Device(c.second, &info, &error))
      devices.push_back(info);
    else if (problems)
      problems->push_back(error);
  }
  return devices;
}

namespace {

// V4L2 describes speed as the time of one frame in seconds, so the rate is the inverse: an
// interval of 1/30 gives 30. A zero numerator gives 0, which callers treat as unknown.
double intervalRate(const v4l2_fract& f) {
  return f.numerator > 0 ? static_cast<double>(f.denominator) / f.numerator : 0;
}

// Four significant digits: 30000/1001 prints as "29.97", while 30 and 7.5 stay "30" and "7.5".
std::string rateText(double r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", r);
  return text;
}

// Asks for the intervals of one format at one size, index by index, until the driver refuses an
// index. Discrete intervals are added to rates; a driver that describes a range answers once, and
// that becomes rateRange. The limit of 64 ends the loop for a driver that never refuses.
void querySizeRates(int fd, uint32_t pixelFormat, V4l2SizeOffer* size) {
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_frmivalenum e;
    std::memset(&e, 0, sizeof e);
    e.index = i;
    e.pixel_format = pixelFormat;
    e.width = static_cast<uint32_t>(size->width);
    e.height = static_cast<uint32_t>(size->height);
    if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      size->rates.push_back(intervalRate(e.discrete));
    } else {
      // The fastest rate has the shortest interval (min), the slowest the longest.
      size->rateRange = rateText(intervalRate(e.stepwise.max)) + "-" + rateText(intervalRate(e.stepwise.min)) + " fps";
      break;
    }
  }
}

// The most frames per second a format gives at width x height: its
// shortest frame interval, discrete or the low end of a range; 0 when the
// driver does not say.
double fastestRate(int fd, uint32_t pixelFormat, int width, int height) {
  double best = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_frmivalenum e;
    std::memset(&e, 0, sizeof e);
    e.index = i;
    e.pixel_format = pixelFormat;
    e.width = static_cast<uint32_t>(width);
    e.height = static_cast<uint32_t>(height);
    if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    // A range is described by a single entry, so there is nothing more to enumerate; its shortest
    // interval, min, is the fastest rate.
    if (e.type != V4L2_FRMIVAL_TYPE_DISCRETE) return std::max(best, intervalRate(e.stepwise.min));
    best = std::max(best, intervalRate(e.discrete));
  }
  return best;
}

}  // namespace

// Lists pixel formats and, for each, its frame sizes with their rates. formats is cleared after
// the device has been accepted, so on failure it keeps its earlier contents. A driver that
// enumerates nothing still gives true with an empty list.
bool queryV4l2Formats(const std::string& path, std::vector<V4l2FormatOffer>* formats, std::string* error) {
  std::string message;
  const int fd = openDevice(path, &message);
  if (fd < 0 || !checkCapabilities(fd, path, nullptr, &message)) {
    if (fd >= 0) ::close(fd);
    if (error) *error = message;
    return false;
  }
  formats->clear();
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_fmtdesc d;
    std::memset(&d, 0, sizeof d);
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_ENUM_FMT, &d) != 0) break;
    V4l2FormatOffer offer;
    offer.pixelFormat = d.pixelformat;
    offer.description = std::string(reinterpret_cast<const char*>(d.description),
                                    strnlen(reinterpret_cast<const char*>(d.description), sizeof d.description));
    // A size entry is either one of several discrete sizes or a single description of a range.
    // Discrete sizes are queried for rates one by one; a range is kept as text and ends the
    // enumeration.
    for (uint32_t k = 0; k < 256; ++k) {
      v4l2_frmsizeenum e;
      std::memset(&e, 0, sizeof e);
      e.index = k;
      e.pixel_format = d.pixelformat;
      if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) != 0) break;
      if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        V4l2SizeOffer size;
        size.width = static_cast<int>(e.discrete.width);
        size.height = static_cast<int>(e.discrete.height);
        querySizeRates(fd, d.pixelformat, &size);
        offer.sizes.push_back(size);
      } else {
        offer.sizeRange = std::to_string(e.stepwise.min_width) + "x" + std::to_string(e.stepwise.min_height) + " to " +
                          std::to_string(e.stepwise.max_width) + "x" + std::to_string(e.stepwise.max_height);
        break;
      }
    }
    formats->push_back(offer);
  }
  ::close(fd);
  return true;
}

// ---------------------------------------------------------------------------
// Controls.

std::string v4l2ControlName(const std::string& driverName) {
  // Letters and digits are kept in lower case and each run of other characters becomes one
  // underscore: "White Balance Temperature, Auto" gives "white_balance_temperature_auto", the
  // comma and the space after it making a single '_'. Leading separators are dropped because name
  // is still empty, trailing ones are stripped at the end. A name without letters or digits gives
  // "".
  std::string name;
  for (char c : driverName) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

namespace {

// Tells whether a single integer can express the control's value. This decides which controls are
// read by queryControlsOf and which checkV4l2Controls lets a user set; buttons, strings, bitmasks
// and compound types are listed but not set.
bool numericControl(uint32_t type) {
  return type == V4L2_CTRL_TYPE_INTEGER || type == V4L2_CTRL_TYPE_BOOLEAN || type == V4L2_CTRL_TYPE_MENU ||
         type == V4L2_CTRL_TYPE_INTEGER_MENU || type == V4L2_CTRL_TYPE_INTEGER64;
}

const char* controlTypeName(uint32_t type) {
  switch (type) {
    case V4L2_CTRL_TYPE_INTEGER: return "int";
    case V4L2_CTRL_TYPE_BOOLEAN: return "bool";
    case V4L2_CTRL_TYPE_MENU: return "menu";
    case V4L2_CTRL_TYPE_INTEGER_MENU: return "intmenu";
    case V4L2_CTRL_TYPE_INTEGER64: return "int64";
    case V4L2_CTRL_TYPE_BUTTON: return "button";
    case V4L2_CTRL_TYPE_STRING: return "str";
    case V4L2_CTRL_TYPE_BITMASK: return "bitmask";
    default: return "other";
  }
}

// The current value of one control through VIDIOC_G_EXT_CTRLS, or
// VIDIOC_G_CTRL for a driver without it.
bool readControl(int fd, const V4l2Control& control, int64_t* value) {
  v4l2_ext_control one;
  std::memset(&one, 0, sizeof one);
  one.id = control.id;
  v4l2_ext_controls list;
  std::memset(&list, 0, sizeof list);
  list.which = V4L2_CTRL_WHICH_CUR_VAL;
  list.count = 1;
  // list points at one, so both must stay alive until the ioctl returns; the driver writes the
  // value into one.
  list.controls = &one;
  if (xioctl(fd, VIDIOC_G_EXT_CTRLS, &list) == 0) {
    *value = control.type == V4L2_CTRL_TYPE_INTEGER64 ? one.value64 : one.value;
    return true;
  }
  // The older ioctl carries a 32-bit value, so a 64-bit control has no fallback.
  if (control.type == V4L2_CTRL_TYPE_INTEGER64) return false;
  v4l2_control old;
  std::memset(&old, 0, sizeof old);
  old.id = control.id;
  if (xioctl(fd, VIDIOC_G_CTRL, &old) != 0) return false;
  *value = old.value;
  return true;
}

// Sets one control through VIDIOC_S_EXT_CTRLS, or VIDIOC_S_CTRL for a
// driver without it; false with errno.
bool writeControl(int fd, const V4l2Control& control, int64_t value) {
  v4l2_ext_control one;
  std::memset(&one, 0, sizeof one);
  one.id = control.id;
  if (control.type == V4L2_CTRL_TYPE_INTEGER64)
    one.value64 = value;
  else
    one.value = static_cast<int32_t>(value);
  v4l2_ext_controls list;
  std::memset(&list, 0, sizeof list);
  // The driver picks value or value64 by the control's type, which is why the member filled above
  // must match that type.
  list.which = V4L2_CTRL_WHICH_CUR_VAL;
  list.count = 1;
  list.controls = &one;
  if (xioctl(fd, VIDIOC_S_EXT_CTRLS, &list) == 0) return true;
  // ENOTTY means the driver does not know the extended call. Any other error is a real refusal,
  // for example a value out of range, and must reach the caller with its errno instead of being
  // tried again the old way.
  if (errno != ENOTTY || control.type == V4L2_CTRL_TYPE_INTEGER64) return false;
  v4l2_control old;
  std::memset(&old, 0, sizeof old);
  old.id = control.id;
  old.value = static_cast<int32_t>(value);
  return xioctl(fd, VIDIOC_S_CTRL, &old) == 0;
}

// Walks the controls by asking for the one after a given id, until the driver has no more. Each is
// stored with its limits, menu items and, where readable, its current value. The descriptor must
// be open; both the listing and applyControls, while a stream is being opened, use this.
void queryControlsOf(int fd, std::vector<V4l2Control>* controls) {
  controls->clear();
  const uint32_t next = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
  uint32_t id = next;
  // The bound ends the walk even if a driver keeps returning the same id.
  for (int guard = 0; guard < 1024; ++guard) {
    v4l2_query_ext_ctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = id;
    if (xioctl(fd, VIDIOC_QUERY_EXT_CTRL, &q) != 0) break;
    // The id must advance before the checks that skip an entry; otherwise a disabled control or a
    // class heading would be returned again until the bound is reached.
    id = q.id | next;
    if ((q.flags & V4L2_CTRL_FLAG_DISABLED) || q.type == V4L2_CTRL_TYPE_CTRL_CLASS) continue;
    V4l2Control c;
    c.id = q.id;
    c.name = v4l2ControlName(std::string(q.name, strnlen(q.name, sizeof q.name)));
    c.type = q.type;
    c.minimum = q.minimum;
    c.maximum = q.maximum;
    // A step of 0 is stored as 1, so the step can be used as a divisor and "no particular step"
    // reads the same as "each integer".
    c.step = q.step > 0 ? static_cast<int64_t>(q.step) : 1;
    c.defaultValue = q.default_value;
    c.flags = q.flags;
    if (c.type == V4L2_CTRL_TYPE_MENU || c.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
      // Menu items are asked for one index at a time because a menu may have gaps. At most 256
      // indexes from the minimum are tried, which limits the calls for a driver with an absurd
      // range.
      for (int64_t i = c.minimum; i <= c.maximum && i - c.minimum < 256; ++i) {
        v4l2_querymenu m;
        std::memset(&m, 0, sizeof m);
        m.id = c.id;
        m.index = static_cast<uint32_t>(i);
        if (xioctl(fd, VIDIOC_QUERYMENU, &m) != 0) continue;  // an index the menu skips
        if (c.type == V4L2_CTRL_TYPE_MENU)
          c.menu.emplace_back(i, std::string(reinterpret_cast<const char*>(m.name),
                                             strnlen(reinterpret_cast<const char*>(m.name), sizeof m.name)));
        else
          c.menu.emplace_back(i, std::to_string(static_cast<long long>(m.value)));
      }
    }
    // A write-only control cannot be read. When the read is skipped or fails, describeV4l2Controls
    // leaves out the value rather than show a made-up one.
    if (numericControl(c.type) && !(c.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) c.hasValue = readControl(fd, c, &c.value);
    controls->push_back(c);
  }
}

// What values a control takes, for refusals.
std::string controlRange(const V4l2Control& c) {
  if (c.type == V4L2_CTRL_TYPE_BOOLEAN) return "0 or 1";
  if (c.type == V4L2_CTRL_TYPE_MENU || c.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
    std::string items;
    // Joins the items as "1 (Manual), 3 (Auto)". These come from the driver's list, so skipped
    // indexes do not appear as allowed values.
    for (const auto& item : c.menu) items += (items.empty() ? "" : ", ") + std::to_string(item.first) + " (" + item.second + ")";
    return "one of " + items;
  }
  std::string text = std::to_string(c.minimum) + " to " + std::to_string(c.maximum);
  if (c.step > 1) text += " in steps of " + std::to_string(c.step);
  return text;
}

}  // namespace

// Opens the device just for the query and closes it before returning, so the values are a
// snapshot. controls is left alone when the device cannot be opened or is no capture device.
bool queryV4l2Controls(const std::string& path, std::vector<V4l2Control>* controls, std::string* error) {
  std::string message;
  const int fd = openDevice(path, &message);
  if (fd < 0 || !checkCapabilities(fd, path, nullptr, &message)) {
    if (fd >= 0) ::close(fd);
    if (error) *error = message;
    return false;
  }
  queryControlsOf(fd, controls);
  ::close(fd);
  return true;
}

// Writes one line for each control, such as "brightness (int): min=0 max=255 step=1 default=128
// value=130". A boolean shows no limits, and non-numeric types show just name, type and flags. The
// result ends in a newline unless there are no controls.
std::string describeV4l2Controls(const std::vector<V4l2Control>& controls, const std::string& indent) {
  std::string text;
  for (const V4l2Control& c : controls) {
    std::string line = indent + c.name + " (" + controlTypeName(c.type) + "):";
    if (c.type == V4L2_CTRL_TYPE_INTEGER || c.type == V4L2_CTRL_TYPE_INTEGER64 || c.type == V4L2_CTRL_TYPE_MENU ||
        c.type == V4L2_CTRL_TYPE_INTEGER_MENU)
      line += " min=" + std::to_string(c.minimum) + " max=" + std::to_string(c.maximum);
    if (c.type == V4L2_CTRL_TYPE_INTEGER || c.type == V4L2_CTRL_TYPE_INTEGER64)
      line += " step=" + std::to_string(c.step);
    if (numericControl(c.type)) line += " default=" + std::to_string(c.defaultValue);
    if (c.hasValue) line += " value=" + std::to_string(c.value);
    if (!c.menu.empty()) {
      line += " (";
      for (size_t i = 0; i < c.menu.size(); ++i)
        line += (i ? ", " : "") + std::to_string(c.menu[i].first) + ": " + c.menu[i].second;
      line += ")";
    }
    if (c.flags & V4L2_CTRL_FLAG_READ_ONLY) line += " read-only";
    if (c.flags & V4L2_CTRL_FLAG_INACTIVE) line += " inactive";
    if (c.flags & V4L2_CTRL_FLAG_GRABBED) line += " grabbed";
    text += line + "\n";
  }
  return text;
}

// Checks the requests in order and stops at the first bad one, whose message also lists what the
// device offers. Nothing is written to the device here; the values are set later by applyControls.
// error must not be null.
bool checkV4l2Controls(const std::vector<V4l2Control>& controls,
                       const std::vector<std::pair<std::string, long long>>& requested,
                       const std::string& deviceName, std::string* error) {
  for (const auto& [name, value] : requested) {
    const std::string option = "--control " + name + "=" + std::to_string(value) + ": ";
    const V4l2Control* found = nullptr;
    for (const V4l2Control& c : controls)
      if (c.name == name) found = &c;
    std::string wrong;
    if (found == nullptr) {
      wrong = deviceName + " has no control " + name;
    } else if (!numericControl(found->type)) {
      wrong = name + " of " + deviceName + " is a " + controlTypeName(found->type) + " control, not a number";
    } else if (found->flags & V4L2_CTRL_FLAG_READ_ONLY) {
      wrong = name + " of " + deviceName + " is read-only";
    } else {
      bool ok = value >= found->minimum && value <= found->maximum;
      // For a menu the limits are not enough: with items 1 and 3 the value 2 lies between them but
      // is refused, so the value must match a listed item.
      if (found->type == V4L2_CTRL_TYPE_MENU || found->type == V4L2_CTRL_TYPE_INTEGER_MENU) {
        ok = false;
        for (const auto& item : found->menu) ok = ok || item.first == value;
      } else if (found->type == V4L2_CTRL_TYPE_BOOLEAN) {
        ok = value == 0 || value == 1;
      } else if (ok && found->step > 1) {
        // Steps count from the minimum, not from zero. With minimum 2800 and step 10, 4600 passes
        // (1800 % 10 is 0) and 4605 is refused (1805 % 10 is 5).
        ok = (value - found->minimum) % found->step == 0;
      }
      if (!ok) wrong = name + " of " + deviceName + " takes " + controlRange(*found) + ", not " + std::to_string(value);
    }
    if (!wrong.empty()) {
      *error = option + wrong + "; its controls:\n" +
               (controls.empty() ? std::string("  (none)\n") : describeV4l2Controls(controls, "  "));
      // The control list ends in a newline; it is removed because whoever prints the message adds
      // its own.
      if (!error->empty() && error->back() == '\n') error->pop_back();
      return false;
    }
  }
  return true;
}

// Builds the whole listing as text: each device, its formats with sizes and rates, then its
// controls. It opens each device anew for the formats and for the controls, so a camera may vanish
// in between; that is reported under its heading and the remaining devices are still listed.
std::string describeV4l2Devices(const std::string& dir) {
  std::vector<std::string> problems;
  const auto devices = listV4l2CaptureDevices(dir, &problems);
  std::string text;
  if (devices.empty()) {
    text = "no video capture device found\n";
    for (const std::string& p : problems)
      if (p.find("cannot open") != std::string::npos) text += "  " + p + "\n";
    return text;
  }
  for (const V4l2DeviceInfo& d : devices) {
    text += d.path + ": " + d.card + " (bus " + d.bus + ", driver " + d.driver + ")\n";
    std::vector<V4l2FormatOffer> formats;
    std::string error;
    if (!queryV4l2Formats(d.path, &formats, &error)) {
      text += "  " + error + "\n";
      continue;
    }
    if (formats.empty()) text += "  offers no pixel format\n";
    for (const V4l2FormatOffer& f : formats) {
      const std::string head = "  " + fourcc(f.pixelFormat) + " (" + f.description + ")";
      // The format's heading is repeated on each size line, so that a line can be read, or
      // searched for, by itself.
      if (!f.sizeRange.empty()) text += head + " " + f.sizeRange + "\n";
      for (const V4l2SizeOffer& s : f.sizes) {
        text += head + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
        if (!s.rateRange.empty()) {
          text += " " + s.rateRange;
        } else if (!s.rates.empty()) {
          text += " ";
          for (size_t i = 0; i < s.rates.size(); ++i) text += (i ? ", " : "") + rateText(s.rates[i]);
          text += " fps";
        }
        text += "\n";
      }
      // A format for which the driver enumerates no sizes still gets a line, or it would seem not
      // to be offered.
      if (f.sizeRange.empty() && f.sizes.empty()) text += head + "\n";
    }
    std::vector<V4l2Control> controls;
    if (queryV4l2Controls(d.path, &controls, &error) && !controls.empty())
      text += "  controls:\n" + describeV4l2Controls(controls, "    ");
  }
  return text;
}

bool decodeV4l2Frame(const V4l2Format& format, const unsigned char* data, size_t bytesUsed, unsigned char* bgr,
                     std::string* error) {
  if (format.pixelFormat == V4L2_PIX_FMT_YUYV) {
    // Rows may be padded, so the driver's row length is used when it gives one. Zero means packed
    // rows of two bytes per pixel, so 640 pixels give 1280 bytes.
    const size_t stride = format.bytesPerLine ? format.bytesPerLine : static_cast<size_t>(format.width) * 2;
    if (yuyvToBgr(data, bytesUsed, format.width, format.height, stride, format.fullRange, bgr)) return true;
    if (error)
      *error = "short YUYV frame (" + std::to_string(bytesUsed) + " bytes for " + std::to_string(format.width) + "x" +
               std::to_string(format.height) + ")";
    return false;
  }
  if (format.pixelFormat == V4L2_PIX_FMT_MJPEG || format.pixelFormat == V4L2_PIX_FMT_JPEG)
    return jpegToBgr(data, bytesUsed, format.width, format.height, bgr, error);
  if (error) *error = "unsupported pixel format " + fourcc(format.pixelFormat);
  return false;
}

// exchange is kept as a pointer, so it must outlive the handler. streamFrames makes a new handler
// for each stream, which is how a changed path or format takes effect after a reopening.
V4l2FrameHandler::V4l2FrameHandler(const std::string& path, const V4l2Format& format, FrameExchange* exchange)
    : path_(path), format_(format), exchange_(exchange) {}

std::int64_t v4l2CaptureTimeNs(uint32_t flags, std::int64_t seconds, std::int64_t microseconds,
                               std::int64_t dequeuedNs) {
  // The driver's stamp can be compared with our clock only when it is from the monotonic clock.
  // For other kinds the time at which the buffer was taken is the best estimate.
  if ((flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) return dequeuedNs;
  const std::int64_t stamp = seconds * 1000000000 + microseconds * 1000;
  // A zero stamp, or one later than the moment the buffer was taken, cannot be the capture time
  // and is replaced. For example, 5 s and 250000 us give 5250000000 ns, used if the buffer was
  // taken at 5260000000 but not if at 5240000000.
  return stamp > 0 && stamp <= dequeuedNs ? stamp : dequeuedNs;
}

// Decodes straight into the exchange's back buffer and publishes it after success. A damaged or
// undecodable frame is counted and reported but not published, so readers do not receive a
// half-written picture as a new frame.
bool V4l2FrameHandler::handle(const unsigned char* data, size_t bytesUsed, bool errorFlag, std::int64_t captureNs) {
  std::string error;
  bool ok;
  if (errorFlag) {
    ok = false;
    error = "the driver marked the frame as damaged";
  } else {
    ok = decodeV4l2Frame(format_, data, bytesUsed, exchange_->backBuffer(), &error);
  }
  if (ok) {
    exchange_->publish(nullptr, captureNs);
    return true;
  }
  report(error);
  return false;
}

void V4l2FrameHandler::drop(const std::string& reason) { report(reason); }

void V4l2FrameHandler::report(const std::string& reason) {
  // Prints the 1st, 101st, 201st and so on, so a camera that fails on each frame does not flood
  // standard error. bad_ is raised afterwards, hence the + 1 in the message.
  if (bad_ % 100 == 0)
    std::fprintf(stderr, "%s: frame dropped: %s (%ld so far)\n", path_.c_str(), reason.c_str(), bad_ + 1);
  ++bad_;
}

namespace {

// A camera with one capture thread. The order is connect, then setLive(1), then grab; disconnect
// undoes everything. connect opens the device and fixes the frame size, setLive starts the thread,
// which decodes into exchange_, and grab reads from there. While the thread runs, it alone uses
// fd_ and buffers_; path, device details and format are shared with the caller under infoMutex_.
class V4l2Camera : public CaptureDevice {
 public:
  V4l2Camera(const CaptureConfig& config, const std::string& dir) : config_(config), dir_(dir) {}
  // The thread must be joined before the members it uses are destroyed; destroying a std::thread
  // that is still joinable would also end the program.
  ~V4l2Camera() override { disconnect(); }

  // Returns 1 when the device is open with its buffers mapped, 0 after a message. Streaming does
  // not start yet. Any earlier connection is closed first, so calling it again is allowed.
  int connect(int index) override {
    disconnect();
    std::string path = config_.devicePath;
    if (path.empty()) {
      const auto devices = listV4l2CaptureDevices(dir_);
      // The index counts on from the configured device: with deviceIndex 1 and index 1 the third
      // usable camera is chosen. A device given by path has just index 0.
      const long wanted = static_cast<long>(config_.deviceIndex) + index;
      if (wanted < 0 || wanted >= static_cast<long>(devices.size())) {
        std::fprintf(stderr, "camera: no video capture device with index %ld (%zu found)\n", wanted, devices.size());
        return 0;
      }
      path = devices[wanted].path;
    } else if (index != 0) {
      std::fprintf(stderr, "%s: only index 0 exists for a device named by its path\n", path.c_str());
      return 0;
    }
    wantWidth_ = config_.width > 0 ? config_.width : 640;
    wantHeight_ = config_.height > 0 ? config_.height : 480;
    std::string error;
    if (!openStream(path, false, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      // openStream returns at the first failure and leaves what it had already opened or mapped;
      // closeStream copes with any such partial state.
      closeStream();
      return 0;
    }
    // A device that comes back must deliver frames of this size.
    wantWidth_ = format_.width;
    wantHeight_ = format_.height;
    // Three bytes per pixel for BGR: 640x480 needs 921600 bytes. This must follow openStream,
    // because the driver may have chosen another size than the one wanted. Reopening insists on
    // the same size, so the buffers are not resized while streaming.
    exchange_.reset(static_cast<size_t>(format_.width) * format_.height * 3);
    connected_ = true;
    return 1;
  }

  // Starts or stops the capture thread; 1 means the wanted state was reached. Stopping keeps the
  // device open and its buffers mapped, so a later start just queues them again. Starting twice
  // changes nothing.
  int setLive(int live) override {
    if (!live) {
      stopStreaming();
      return 1;
    }
    if (!connected_) {
      std::fprintf(stderr, "camera: cannot start before connect\n");
      return 0;
    }
    // A running capture thread is streaming or bringing the device back.
    if (thread_.joinable()) return 1;
    // The descriptor is closed here when a stop came while bringBack was still looking for a lost
    // camera. The device is then opened again, and it must give the size readers already know.
    if (fd_ < 0) {
      std::string error;
      if (!openStream(currentPath(), true, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        closeStream();
        return 0;
      }
    }
    if (!startStream()) return 0;
    // A past stop request, including the one connect makes through disconnect, would end
    // captureLoop at once. It must therefore be cleared before the thread exists, not after.
    exchange_.clearStop();
    exchange_.setRunning(true);
    thread_ = std::thread([this] { captureLoop(); });
    return 1;
  }

  // Gives 0 also while a lost camera is being brought back, since bringBack marks the exchange as
  // not running until frames can flow again.
  int queryLive(int) override { return exchange_.running() ? 1 : 0; }

  // There is no dialog; the camera's details go to standard error instead. The result is 1 even
  // when nothing is connected.
  int showDialog(int, void*) override {
    if (!connected_) {
      std::fprintf(stderr, "Camera: not connected\n");
    } else {
      std::lock_guard<std::mutex> lock(infoMutex_);
      // One write: standard error is unbuffered.
      char rate[48] = "";
      if (fpsNumerator_ > 0 && fpsDenominator_ > 0)
        std::snprintf(rate, sizeof rate, ", %.4g frames per second",
                      static_cast<double>(fpsNumerator_) / fpsDenominator_);
      std::fprintf(stderr, "Camera %s: %s (driver %s), %s %dx%d%s\n", path_.c_str(), info_.card.c_str(),
                   info_.driver.c_str(), fourcc(format_.pixelFormat).c_str(), format_.width, format_.height, rate);
    }
    return 1;
  }

  // Uses the wanted size, which connect has set to the size actually negotiated. The capture
  // thread does not change it, so no lock is needed, unlike for format_. Either pointer may be
  // null, and both sizes are 0 before connect.
  void frameSize(int* width, int* height) override {
    if (width) *width = connected_ ? wantWidth_ : 0;
    if (height) *height = connected_ ? wantHeight_ : 0;
  }

  int grab(unsigned char* const* planes, int mode, int timeoutMs) override {
    if (!planes || !planes[0] || !connected_) return 0;
    // Mode -1, a single buffer, is the one supported. The warning is printed once for each camera
    // object, because a caller may ask for every frame.
    if (mode != -1) {
      if (!warnedMode_) std::fprintf(stderr, "camera: colour mode %d is not supported (only -1)\n", mode);
      warnedMode_ = true;
      return 0;
    }
    return exchange_.grab(planes[0], timeoutMs);
  }

  int grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) override {
    if (!frame || !*frame || !connected_) return 0;
    return exchange_.take(frame, bytes, timeoutMs);
  }

  std::int64_t captureTimeNs() const override { return exchange_.captureTimeNs(); }

  // Before connect nothing is known of the hardware, so the text is built from the configuration:
  // the path if given, otherwise the index.
  std::string describe() const override {
    if (!connected_) return config_.devicePath.empty() ? "camera " + std::to_string(config_.deviceIndex) : "camera " + config_.devicePath;
    std::lock_guard<std::mutex> lock(infoMutex_);
    return "camera " + path_ + " (" + info_.card + "), " + fourcc(format_.pixelFormat) + " " +
           std::to_string(format_.width) + "x" + std::to_string(format_.height);
  }

  double frameRate() const override {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return fpsNumerator_ > 0 && fpsDenominator_ > 0 ? static_cast<double>(fpsNumerator_) / fpsDenominator_ : 0;
  }

  std::string trouble() override {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return trouble_;
  }

  long restarts() override { return restarts_.load(); }

 private:
  // MAP_FAILED rather than null marks a buffer not mapped yet, which lets closeStream skip the
  // entries mapBuffers did not reach.
  struct Buffer {
    void* start = MAP_FAILED;
    size_t length = 0;
  };

  // Returns a copy made under the lock, since the capture thread may replace path_ when a camera
  // comes back under another name. The mutex is not recursive, so do not call this, or deviceName,
  // while holding it.
  std::string currentPath() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return path_;
  }

  // "/dev/video0 (card)" for messages.
  std::string deviceName() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return info_.card.empty() ? path_ : path_ + " (" + info_.card + ")";
  }

  // Opens path, checks it, negotiates the format and maps the buffers. With
  // sameSize the device must give the size of the first stream. False with
  // *error; the caller then calls closeStream().
  bool openStream(const std::string& path, bool sameSize, std::string* error) {
    V4l2DeviceInfo info;
    // The descriptor goes into the member at once, so closeStream can release it whichever later
    // step fails.
    fd_ = openDevice(path, error);
    if (fd_ < 0 || !checkCapabilities(fd_, path, &info, error)) return false;
    V4l2Format format;
    uint32_t fpsNumerator = 0, fpsDenominator = 0;
    if (!negotiate(path, &format, &fpsNumerator, &fpsDenominator, error)) return false;
    // Readers allocated their buffers for the first stream's size, and exchange_ is sized for it
    // as well. A camera that comes back with another size is refused rather than writing past
    // those buffers.
    if (sameSize && (format.width != wantWidth_ || format.height != wantHeight_)) {
      *error = path + ": offers " + std::to_string(format.width) + "x" + std::to_string(format.height) +
               " frames, not " + std::to_string(wantWidth_) + "x" + std::to_string(wantHeight_) + " as before";
      return false;
    }
    // Controls are set on each opening, not just the first, since a camera that was unplugged may
    // have fallen back to its defaults.
    applyControls(path);
    if (!mapBuffers(path, format, error)) return false;
    // The shared details are replaced last and together, once each step has succeeded. After a
    // failed attempt they still describe the camera that was lost.
    std::lock_guard<std::mutex> lock(infoMutex_);
    path_ = path;
    info_ = info;
    format_ = format;
    fpsNumerator_ = fpsNumerator;
    fpsDenominator_ = fpsDenominator;
    return true;
  }

  // The configuration's controls, in order; one the driver refuses (a
  // control another one holds inactive, a device that changed) is said on
  // standard error and the stream goes on.
  void applyControls(const std::string& path) {
    if (config_.controls.empty()) return;
    std::vector<V4l2Control> offered;
    // The controls are queried anew on this descriptor, because a camera coming back may offer
    // other controls or ids than when the configuration was checked.
    queryControlsOf(fd_, &offered);
    for (const auto& [name, value] : config_.controls) {
      const V4l2Control* control = nullptr;
      for (const V4l2Control& c : offered)
        if (c.name == name) control = &c;
      if (control == nullptr) {
        std::fprintf(stderr, "%s: has no control %s any more; not set\n", path.c_str(), name.c_str());
      } else if (!writeControl(fd_, *control, value)) {
        std::fprintf(stderr, "%s: cannot set %s to %lld: %s\n", path.c_str(), name.c_str(), value,
                     errnoText(errno).c_str());
      }
    }
  }

  // Queues every buffer and starts streaming; false after a message.
  bool startStream() {
    // The driver needs empty buffers to fill, so all are queued before streaming starts.
    for (size_t i = 0; i < buffers_.size(); ++i) {
      v4l2_buffer buf;
      std::memset(&buf, 0, sizeof buf);
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = static_cast<uint32_t>(i);
      if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) return failAndRequeue("VIDIOC_QBUF");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return failAndRequeue("VIDIOC_STREAMON");
    streaming_ = true;
    return true;
  }

  // Reports a failed start and takes back the buffers already queued, so that
  // a later start begins from an empty queue.
  bool failAndRequeue(const char* what) {
    // The message comes before VIDIOC_STREAMOFF because that call may overwrite errno. Its own
    // result is ignored: it is there just to empty the queue.
    std::fprintf(stderr, "%s: %s failed: %s\n", currentPath().c_str(), what, errnoText(errno).c_str());
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    return false;
  }

  // Sets the format on the device; it is not a mere query. The driver may answer with success yet
  // substitute another format or size: another format counts as failure here, another size is left
  // for the caller to judge from out. The last successful call decides what the device will
  // deliver.
  bool tryFormat(uint32_t pixelFormat, int width, int height, v4l2_format* out) {
    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(width);
    fmt.fmt.pix.height = static_cast<uint32_t>(height);
    fmt.fmt.pix.pixelformat = pixelFormat;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) return false;
    if (fmt.fmt.pix.pixelformat != pixelFormat) return false;
    *out = fmt;
    return true;
  }

  // Chooses format, size and rate in that order, before any buffer is requested, since buffer
  // sizes depend on the format. The format comes from the configuration if named, else Motion-JPEG
  // where YUYV is too slow, else the default order. The rate is a wish, and failing to get it does
  // not fail the negotiation.
  bool negotiate(const std::string& path, V4l2Format* format, uint32_t* fpsNumerator, uint32_t* fpsDenominator,
                 std::string* error) {
    const int width = wantWidth_;
    const int height = wantHeight_;
    v4l2_format chosen;
    const int wantedRate = config_.fps > 0 ? config_.fps : 30;
    if (!config_.pixelFormat.empty()) {
      if (!negotiateNamedFormat(path, &chosen, error)) return false;
    } else if (const uint32_t faster = fasterFormat(width, height, wantedRate)) {
      // Only Motion-JPEG reaches the rate at this size.
      if (!tryFormat(faster, width, height, &chosen)) {
        *error = path + ": refused Motion-JPEG (VIDIOC_S_FMT: " + errnoText(errno) + ")";
        return false;
      }
    } else if (!negotiateDefaultFormat(path, &chosen, error)) {
      return false;
    }
    const v4l2_pix_format& pix = chosen.fmt.pix;
    // The limit of 8192 bounds the later size arithmetic: 8192 x 8192 x 3 is 201326592 bytes. YUYV
    // stores two pixels in four bytes with shared colour, so an odd width is refused.
    if (pix.width == 0 || pix.height == 0 || pix.width > 8192 || pix.height > 8192 ||
        (pix.pixelformat == V4L2_PIX_FMT_YUYV && (pix.width & 1))) {
      *error = path + ": the driver chose an unusable size " + std::to_string(pix.width) + "x" + std::to_string(pix.height);
      return false;
    }
    format->pixelFormat = pix.pixelformat;
    format->width = static_cast<int>(pix.width);
    format->height = static_cast<int>(pix.height);
    // A row length has no meaning for compressed frames, so it is 0 for Motion-JPEG.
    format->bytesPerLine = pix.pixelformat == V4L2_PIX_FMT_YUYV ? pix.bytesperline : 0;
    // The quantization field is valid only when priv holds the magic value; without it the field
    // is not trusted and limited range is assumed.
    format->fullRange = pix.priv == V4L2_PIX_FMT_PRIV_MAGIC && pix.quantization == V4L2_QUANTIZATION_FULL_RANGE;
    // Said once: a camera being brought back at another size is refused by
    // openStream, whose message says so once too.
    if ((format->width != width || format->height != height) && !warnedSize_) {
      warnedSize_ = true;
      std::fprintf(stderr, "%s: %dx%d is not offered; using %dx%d\n", path.c_str(), width, height, format->width,
                   format->height);
    }

    // 30 frames per second (or --fps) when the driver lets us choose; not
    // fatal.
    v4l2_streamparm parm;
    std::memset(&parm, 0, sizeof parm);
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
      parm.parm.capture.timeperframe.numerator = 1;
      parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(wantedRate);
      xioctl(fd_, VIDIOC_S_PARM, &parm);
    }
    // The rate is read back because the driver may have rounded it to one it supports. What it
    // reports is seconds per frame, so numerator and denominator are swapped: an interval of 1/30
    // becomes 30 over 1. If the driver does not answer, both stay 0, meaning unknown.
    std::memset(&parm, 0, sizeof parm);
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_PARM, &parm) == 0) {
      *fpsNumerator = parm.parm.capture.timeperframe.denominator;
      *fpsDenominator = parm.parm.capture.timeperframe.numerator;
    }
    reportRate(path, format->pixelFormat, *fpsNumerator, *fpsDenominator);
    return true;
  }

  // YUYV at the wanted size, else Motion-JPEG at it, else whichever of the
  // two the driver accepts at a size of its own.
  bool negotiateDefaultFormat(const std::string& path, v4l2_format* chosen, std::string* error) {
    const int width = wantWidth_;
    const int height = wantHeight_;
    v4l2_format yuyv, mjpeg;
    const bool haveYuyv = tryFormat(V4L2_PIX_FMT_YUYV, width, height, &yuyv);
    // Kept because the Motion-JPEG attempt may change errno before the message at the end is
    // built.
    const int savedErrno = errno;
    auto exact = [&](const v4l2_format& f) {
      return static_cast<int>(f.fmt.pix.width) == width && static_cast<int>(f.fmt.pix.height) == height;
    };
    // YUYV at the exact size wins without trying further, as the device is already set to it.
    if (haveYuyv && exact(yuyv)) {
      *chosen = yuyv;
      return true;
    }
    // This attempt changes the device's format even when its result is not wanted. That is why
    // YUYV has to be set again below before it can be chosen; reusing the earlier answer would
    // leave the device delivering Motion-JPEG.
    const bool haveMjpeg = tryFormat(V4L2_PIX_FMT_MJPEG, width, height, &mjpeg);
    if (haveMjpeg && exact(mjpeg))
      *chosen = mjpeg;
    else if (haveYuyv && tryFormat(V4L2_PIX_FMT_YUYV, width, height, &yuyv))
      *chosen = yuyv;
    else if (haveMjpeg)
      *chosen = mjpeg;
    else {
      *error = path + ": offers neither YUYV nor Motion-JPEG frames (VIDIOC_S_FMT: " + errnoText(savedErrno) + ")";
      return false;
    }
    return true;
  }

  // --format: that format only, at the wanted size or the driver's nearest.
  bool negotiateNamedFormat(const std::string& path, v4l2_format* chosen, std::string* error) {
    const bool mjpeg = config_.pixelFormat == "mjpeg";
    const uint32_t format = mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
    if (tryFormat(format, wantWidth_, wantHeight_, chosen)) return true;
    *error = path + ": does not offer " + (mjpeg ? "Motion-JPEG" : "YUYV") + " frames (--format " +
             config_.pixelFormat + ")";
    return false;
  }

  // Motion-JPEG when it is offered at exactly width x height and reaches
  // `rate` frames per second there while YUYV does not (judged from each
  // one's fastest frame interval); 0 otherwise, and when the driver does
  // not enumerate intervals.
  uint32_t fasterFormat(int width, int height, int rate) {
    const double yuyv = fastestRate(fd_, V4L2_PIX_FMT_YUYV, width, height);
    const double mjpeg = fastestRate(fd_, V4L2_PIX_FMT_MJPEG, width, height);
    const double wanted = rate * 0.995;  // 29.97 counts as 30
    // YUYV must have a known rate below the wanted one, and Motion-JPEG need just be faster. With
    // 30 wanted the limit is 29.85: YUYV at 10 and Motion-JPEG at 30 gives Motion-JPEG, and so
    // does Motion-JPEG at 15, which is still the better of the two. YUYV at 29.97 stays with the
    // default order.
    if (yuyv > 0 && yuyv < wanted && mjpeg > yuyv) return V4L2_PIX_FMT_MJPEG;
    return 0;
  }

  // A rate asked with --fps that the driver does not give.
  void reportRate(const std::string& path, uint32_t pixelFormat, uint32_t numerator, uint32_t denominator) {
    if (config_.fps <= 0 || numerator == 0 || denominator == 0) return;
    const double given = static_cast<double>(numerator) / denominator;
    // Half a percent is tolerated: for 30 that is 0.15, so 29.97 passes silently while 25 is
    // reported.
    if (std::fabs(given - config_.fps) <= 0.005 * config_.fps) return;
    std::fprintf(stderr, "%s: gives %.4g frames per second in %s, not %d (--fps)\n", path.c_str(), given,
                 fourcc(pixelFormat).c_str(), config_.fps);
  }

  bool mapBuffers(const std::string& path, const V4l2Format& format, std::string* error) {
    v4l2_requestbuffers req;
    std::memset(&req, 0, sizeof req);
    // One buffer being decoded, one the driver has just filled, one it is
    // filling: with the newest-only draining above no frame waits longer.
    req.count = 3;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0) {
      *error = path + ": VIDIOC_REQBUFS failed: " + errnoText(errno);
      return false;
    }
    // The driver may grant fewer buffers than asked. With one, it would have nowhere to put the
    // next frame while the current one is being decoded. It may also grant more, so the count it
    // returns is used from here on.
    if (req.count < 2) {
      *error = path + ": the driver granted only " + std::to_string(req.count) + " buffer(s)";
      return false;
    }
    // Sized before mapping, so after a failure halfway closeStream finds the mapped entries and
    // passes over the rest.
    buffers_.resize(req.count);
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf;
      std::memset(&buf, 0, sizeof buf);
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) {
        *error = path + ": VIDIOC_QUERYBUF failed: " + errnoText(errno);
        return false;
      }
      void* start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (start == MAP_FAILED) {
        *error = path + ": mmap of buffer " + std::to_string(i) + " failed: " + errnoText(errno);
        return false;
      }
      buffers_[i].start = start;
      buffers_[i].length = buf.length;
    }
    (void)format;
    return true;
  }

  // Streams until a stop request; a device that goes away or stalls is
  // closed and brought back.
  void captureLoop() {
    // streamFrames and bringBack alternate here on the capture thread: the first runs until the
    // stream breaks, the second until the camera streams again. A stop request ends either one and
    // so the thread.
    while (!exchange_.stopRequested()) {
      const std::string lostReason = streamFrames();
      if (lostReason.empty()) break;  // stop requested
      if (!bringBack(lostReason)) break;
    }
    exchange_.setRunning(false);
  }

  // Returns "" on a stop request, else why the stream ended.
  std::string streamFrames() {
    V4l2Format format;
    std::string path;
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      // Copied once for the whole stream. They change just in openStream, which this same thread
      // calls between two streams, so the copies cannot go stale here.
      format = format_;
      path = path_;
    }
    V4l2FrameHandler handler(path, format, &exchange_);
    auto lastFrame = std::chrono::steady_clock::now();
    int ioErrorsInARow = 0;
    long lastSequence = -1;  // the driver's number of the last frame handed on
    while (!exchange_.stopRequested()) {
      pollfd p{fd_, POLLIN, 0};
      // The wait is limited to 100 ms so that a stop request and a stalled camera are noticed even
      // when no frame arrives.
      const int n = ::poll(&p, 1, 100);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::string("poll: ") + errnoText(errno);
      }
      if (n == 0) {
        const double idle = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastFrame).count();
        if (idle >= kV4l2StallSeconds) return "no frame for " + std::to_string(static_cast<int>(kV4l2StallSeconds)) + " s";
        continue;
      }
      // poll reports these through revents and not errno, so "no such device" is given as the
      // reason. Without this check a camera that was unplugged would make poll return at once,
      // over and over.
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return "poll: " + errnoText(ENODEV);
      // Every buffer the driver has filled is taken and only the newest
      // (the last taken) is decoded; the older ones go back to the driver
      // once all are taken, so that none of them comes back filled within
      // this round. So a viewer or a decoder slower than the camera gets the
      // latest picture, not the oldest one waiting, and the driver always
      // has buffers to fill.
      v4l2_buffer newest;
      bool have = false;
      older_.clear();
      // At most one round per buffer. A fast camera therefore cannot keep the loop from reaching
      // the decoding step.
      for (size_t k = 0; k < buffers_.size(); ++k) {
        v4l2_buffer buf;
        std::memset(&buf, 0, sizeof buf);
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
          if (errno == EAGAIN) break;
          // A failed frame; the driver keeps or drops its buffer. Many in a
          // row mean the stream is broken.
          if (errno == EIO && ++ioErrorsInARow < 50) {
            handler.drop("the driver reported an I/O error");
            continue;
          }
          return std::string("VIDIOC_DQBUF: ") + errnoText(errno);
        }
        ioErrorsInARow = 0;
        // A newer buffer pushes the previous one to older_: with buffers 0, 1 and 2 filled, older_
        // holds 0 and 1, and 2 is decoded.
        if (have) older_.push_back(newest);
        newest = buf;
        have = true;
      }
      for (v4l2_buffer& old : older_)
        if (xioctl(fd_, VIDIOC_QBUF, &old) != 0) return std::string("VIDIOC_QBUF: ") + errnoText(errno);
      if (!have) continue;
      // Taken before decoding, so the decoding time does not count as part of the frame's age when
      // this stands in for the driver's stamp.
      const std::int64_t dequeuedNs = monotonicNowNs();
      lastFrame = std::chrono::steady_clock::now();
      // A buffer the driver hands out again with the number of the frame
      // before holds no new picture.
      const bool repeated = static_cast<long>(newest.sequence) == lastSequence && lastSequence >= 0;
      if (repeated) handler.drop("the driver delivered the same frame again");
      lastSequence = static_cast<long>(newest.sequence);
      // A repeated frame is not decoded, but its buffer still goes back to the driver below;
      // otherwise each repeat would leave the driver with one buffer fewer.
      if (!repeated && newest.index < buffers_.size()) {
        const Buffer& b = buffers_[newest.index];
        // Some drivers leave the byte count at 0, which is read as a full buffer. The minimum
        // keeps the decoder within the mapping even if the driver claims more.
        size_t used = newest.bytesused ? newest.bytesused : b.length;
        used = std::min(used, b.length);
        handler.handle(static_cast<const unsigned char*>(b.start), used, (newest.flags & V4L2_BUF_FLAG_ERROR) != 0,
                       v4l2CaptureTimeNs(newest.flags, newest.timestamp.tv_sec, newest.timestamp.tv_usec, dequeuedNs));
      }
      // Returned after decoding, because the decoder reads the mapped memory directly and the
      // driver may overwrite a buffer as soon as it has it back.
      if (xioctl(fd_, VIDIOC_QBUF, &newest) != 0) return std::string("VIDIOC_QBUF: ") + errnoText(errno);
    }
    return "";
  }

  // Closes the device and opens it again, at once and then about once a
  // second, until it streams or a stop is requested (false).
  bool bringBack(const std::string& reason) {
    const std::string name = deviceName();
    std::string card, bus, path;
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      card = info_.card;
      bus = info_.bus;
      path = path_;
    }
    // Marked as not running before the device is closed, so queryLive tells of the loss during the
    // whole search.
    exchange_.setRunning(false);
    closeStream();
    std::fprintf(stderr, "%s: camera lost (%s); trying to reopen it about once a second\n", name.c_str(),
                 reason.c_str());
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      trouble_ = "camera " + name + " lost; trying to reopen it";
    }
    std::string lastError;
    for (bool first = true;; first = false) {
      // The first attempt is made without waiting. After that the wait can be cut short by a stop
      // request, so stopStreaming does not have to sit out the full interval.
      if (!first && exchange_.sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kV4l2ReopenMs)))
        return false;
      std::string candidate = path;
      V4l2DeviceInfo probed;
      // The old path is tried first. If it does not answer, the same camera may have come back
      // under another number, for example video0 as video1, and is recognised by equal card and
      // bus. Both must match, so that a different camera is not taken up in its place.
      if (!probeV4l2Device(candidate, &probed, nullptr)) {
        candidate.clear();
        for (const V4l2DeviceInfo& d : listV4l2CaptureDevices(dir_))
          if (d.card == card && d.bus == bus) {
            candidate = d.path;
            break;
          }
      }
      if (candidate.empty()) continue;
      std::string error;
      // Both steps must succeed before the loop ends; otherwise everything is closed and the next
      // attempt starts afresh. startStream prints its own message, which is why error may be empty
      // below.
      if (openStream(candidate, true, &error) && startStream()) break;
      closeStream();
      // The same failure is printed once, not about once a second, until a different one takes its
      // place.
      if (!error.empty() && error != lastError) std::fprintf(stderr, "%s\n", error.c_str());
      lastError = error;
    }
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      trouble_.clear();
    }
    ++restarts_;
    exchange_.setRunning(true);
    std::fprintf(stderr, "%s: camera back; capture resumed\n", deviceName().c_str());
    return true;
  }

  // The order matters: ask for the stop, wait for the thread, then touch the device. The thread
  // owns fd_ while it runs and may be closing or reopening it. Calling this with no thread running
  // is harmless, which connect and the destructor rely on.
  void stopStreaming() {
    exchange_.requestStop();
    if (thread_.joinable()) thread_.join();
    exchange_.setRunning(false);
    if (streaming_ && fd_ >= 0) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &type);  // also returns every buffer to us
    }
    streaming_ = false;
  }

  // Stops the stream, unmaps the buffers and closes the device; for a device
  // that is gone every step may fail, which changes nothing.
  void closeStream() {
    if (streaming_ && fd_ >= 0) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    streaming_ = false;
    // The mappings must go before the buffers are released, since a driver may refuse to free
    // buffers that are still mapped.
    for (Buffer& b : buffers_)
      if (b.start != MAP_FAILED) ::munmap(b.start, b.length);
    buffers_.clear();
    if (fd_ >= 0) {
      // Release the driver's buffers before closing.
      v4l2_requestbuffers req;
      // Zeroing leaves count at 0, and a request for zero buffers is how V4L2 frees them.
      std::memset(&req, 0, sizeof req);
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = V4L2_MEMORY_MMAP;
      xioctl(fd_, VIDIOC_REQBUFS, &req);
      ::close(fd_);
    }
    fd_ = -1;
  }

  // Clears the trouble text too, so a loss on the old connection is not reported for the next one.
  // It may be called at any time, connected or not.
  void disconnect() {
    stopStreaming();
    closeStream();
    connected_ = false;
    std::lock_guard<std::mutex> lock(infoMutex_);
    trouble_.clear();
  }

  CaptureConfig config_;
  std::string dir_;
  // Before connect succeeds, the size asked for; afterwards the size the driver gave, which each
  // reopening must match.
  int wantWidth_ = 0, wantHeight_ = 0;
  // Written by the capture thread when it reopens the device, read by the
  // viewer's thread.
  mutable std::mutex infoMutex_;
  std::string path_;
  V4l2DeviceInfo info_;
  V4l2Format format_;
  // Frames per second as a fraction, the inverse of the interval V4L2 reports; a zero in either
  // means the rate is unknown.
  uint32_t fpsNumerator_ = 0, fpsDenominator_ = 0;
  std::string trouble_;
  // Atomic because the capture thread counts while another thread may read it without taking
  // infoMutex_.
  std::atomic<long> restarts_{0};
  // Owned by the capture thread while it runs.
  int fd_ = -1;
  // A member rather than a local so that its storage is reused instead of being allocated for each
  // frame.
  std::vector<v4l2_buffer> older_;  // streamFrames' buffers to give back
  std::vector<Buffer> buffers_;
  bool streaming_ = false;
  FrameExchange exchange_;
  std::thread thread_;
  bool connected_ = false;
  bool warnedMode_ = false;
  bool warnedSize_ = false;  // the size the driver chose instead was said
};

// The device config names, for checking its controls before a stream opens.
bool checkConfiguredControls(const CaptureConfig& config, const std::string& dir, std::string* error) {
  std::string path = config.devicePath;
  if (path.empty()) {
    const auto devices = listV4l2CaptureDevices(dir);
    // An index out of range is not a fault of the controls, so it passes here; connect finds the
    // missing device and reports it.
    if (config.deviceIndex < 0 || config.deviceIndex >= static_cast<int>(devices.size())) return true;
    path = devices[static_cast<size_t>(config.deviceIndex)].path;
  }
  V4l2DeviceInfo info;
  std::vector<V4l2Control> controls;
  std::string message;
  // The probe supplies the card name for messages, the query the controls; each opens and closes
  // the device by itself.
  if (!probeV4l2Device(path, &info, &message) || !queryV4l2Controls(path, &controls, &message)) {
    if (error) *error = message;
    return false;
  }
  if (checkV4l2Controls(controls, config.controls, path + " (" + info.card + ")", &message)) return true;
  if (error) *error = message;
  return false;
}

}  // namespace

// Checks that the configured camera exists and accepts the configured controls, and gives null
// with *error if not. The device is not kept open: the object returned opens it in connect, so
// that can still fail. error may be null.
std::unique_ptr<CaptureDevice> createV4l2Device(const CaptureConfig& config, std::string* error,
                                                const std::string& dir) {
  std::string message;
  if (!config.devicePath.empty()) {
    // probeV4l2Device reports failures as text, so a busy camera is recognised by the system's
    // EBUSY wording within the message. Other failures are not retried, since waiting would not
    // help with a wrong path or missing permission.
    const std::string busyText = std::strerror(EBUSY);
    bool found = probeV4l2Device(config.devicePath, nullptr, &message);
    for (int attempt = 0; !found && message.find(busyText) != std::string::npos && attempt < kV4l2BusyRetries;
         ++attempt) {
      // Half the reopening interval between tries. This runs on the caller's thread, so a camera
      // that stays busy delays the caller by kV4l2BusyRetries such pauses.
      std::this_thread::sleep_for(std::chrono::milliseconds(kV4l2ReopenMs / 2));
      found = probeV4l2Device(config.devicePath, nullptr, &message);
    }
    if (!found) {
      if (message.find(busyText) != std::string::npos)
        message = config.devicePath + " is busy: another program is using the camera (" + busyText + ", still after " +
                  std::to_string(kV4l2BusyRetries) + " tries); close that program, or give another camera with --device";
      if (error) *error = message;
      return nullptr;
    }
  } else {
    std::vector<std::string> problems;
    auto devices = listV4l2CaptureDevices(dir, &problems);
    // A camera another program holds answers EBUSY; it may be released in
    // a moment (a program closing, a replug settling), so it is asked again
    // a few times before the run gives up.
    const std::string busyText = std::strerror(EBUSY);
    const auto busy = [&] {
      for (const std::string& p : problems)
        if (p.find(busyText) != std::string::npos) return true;
      return false;
    };
    // Waits just when no camera at all is usable and at least one is busy. If another camera
    // answers, the list stands as it is and indexes count the cameras found.
    for (int attempt = 0; devices.empty() && busy() && attempt < kV4l2BusyRetries; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kV4l2ReopenMs / 2));
      // The list is appended to, so without clearing it a camera no longer busy would still count
      // as busy from the round before.
      problems.clear();
      devices = listV4l2CaptureDevices(dir, &problems);
    }
    if (devices.empty()) {
      if (busy()) {
        for (const std::string& p : problems)
          if (p.find(busyText) != std::string::npos) {
            // The messages begin with the path and a colon, so the text before the first colon
            // names the device: "/dev/video0: cannot open: ..." gives "/dev/video0".
            message = p.substr(0, p.find(':')) + " is busy: another program is using the camera (" + busyText +
                      ", still after " + std::to_string(kV4l2BusyRetries) +
                      " tries); close that program, or give another camera with --device";
            break;
          }
        if (error) *error = message;
        return nullptr;
      }
      message = "no video capture device found";
      // Devices that exist but cannot be opened (permissions) are worth naming.
      for (const std::string& p : problems)
        if (p.find("cannot open") != std::string::npos) message += "; " + p;
      if (error) *error = message;
      return nullptr;
    }
    if (config.deviceIndex < 0 || config.deviceIndex >= static_cast<int>(devices.size())) {
      if (error)
        *error = "no video capture device with index " + std::to_string(config.deviceIndex) + " (" +
                 std::to_string(devices.size()) + " found, the first is " + devices[0].path + ")";
      return nullptr;
    }
  }
  // Checked before the camera object exists, so a mistyped control stops the run with a full list
  // of what is offered. Once streaming, applyControls just warns and goes on.
  if (!config.controls.empty() && !checkConfiguredControls(config, dir, error)) return nullptr;
  return std::make_unique<V4l2Camera>(config, dir);
}

}  // namespace capture
