// Files written beside their name and renamed when whole. See output_file.h.
#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace output_file {

std::string folderOf(const std::string& path) {
  // A slash at index 0 must be kept, or "/a" would give an empty folder instead of "/".
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string createPartFile(const std::string& target, int mode, std::string* why) {
  // The part file shares the target's folder so that the later rename stays within one directory
  // and needs no copy.
  const std::string stem = folderOf(target) + "/." + nameOf(target) + "." + std::to_string(::getpid());
  for (int k = 1; k <= 100; ++k) {
    const std::string name = stem + (k == 1 ? "" : "-" + std::to_string(k)) + ".part";
    // O_EXCL makes the name check and the creation one step, so a leftover or another writer's
    // part file is never opened or truncated.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name is worth another try; any other error, such as a missing folder, would
      // meet the next name as well.
      if (errno == EEXIST) continue;
      *why = std::strerror(errno);
      return "";
    }
    // The mode given to open is cut by the umask, while fchmod sets exactly the bits of the file
    // to be replaced.
    if (mode >= 0) ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
    return name;
  }
  *why = "too many unfinished files beside it";
  return "";
}

std::string syncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const bool ok = ::fsync(fd) == 0;
  // Saved at once because close may overwrite errno.
  const int syncErrno = errno;
  ::close(fd);
  return ok ? "" : std::strerror(syncErrno);
}

std::string moveInPlace(const std::string& part, const std::string& target, Existing existing) {
  struct stat st;
  // Looked up first because a rename would answer the same ENOENT for a missing part and a missing
  // folder. Other lstat errors fall through to the rename, which reports its own.
  if (::lstat(part.c_str(), &st) != 0 && errno == ENOENT) {
    const std::string folder = folderOf(target);
    if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + " was removed during the run";
    return "the unfinished file was removed during the run";
  }
  if (existing == Existing::kReplace) {
    return std::rename(part.c_str(), target.c_str()) == 0 ? "" : std::strerror(errno);
  }
  if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return "";
  // EINVAL and ENOSYS mean that the file system or kernel lacks the flag or the call, so the
  // fallback below is tried; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? "it was made by someone else meanwhile" : std::strerror(errno);
  // A file system without that rename: a hard link fails just as well when
  // the name is taken.
  if (::link(part.c_str(), target.c_str()) == 0) {
    ::unlink(part.c_str());
    return "";
  }
  if (errno == EEXIST) return "it was made by someone else meanwhile";
  // The link can also fail because the file system has no hard links. The name is then looked up
  // first, since the plain rename below would replace whatever holds it.
  if (::lstat(target.c_str(), &st) == 0) return "it was made by someone else meanwhile";
  return std::rename(part.c_str(), target.c_str()) == 0 ? "" : std::strerror(errno);
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, Existing existing, std::string* error) {
  // An object can be reused: a file still uncommitted from an earlier open is dropped before its
  // names are overwritten.
  discard();
  path_ = path;
  target_ = path;
  existing_ = existing;
  const auto fail = [&](const std::string& why) {
    *error = "cannot create '" + path + "': " + why;
    return false;
  };
  struct stat st;
  int mode = -1;
  bool direct = false;
  // lstat sees the link itself and stat what it points to, so success here with failure below
  // means a link that leads nowhere.
  if (::lstat(path.c_str(), &st) == 0) {
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
      // Pipes, terminals and devices can't be replaced by a rename; they are written directly, and
      // kRefuse doesn't apply to them.
      direct = !S_ISREG(st.st_mode);
      if (!direct && existing == Existing::kRefuse) return fail("it already exists; give --overwrite to replace it");
      mode = static_cast<int>(st.st_mode & 07777);
      char real[PATH_MAX];
      // With links resolved, the part file lies beside the real file and the rename replaces that
      // file, not the link.
      if (!direct && ::realpath(path.c_str(), real) != nullptr) target_ = real;
    } else if (existing == Existing::kRefuse) {
      return fail("it is a link to a missing file");
    }
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  // part_ stays empty on this path, which tells commit and discard that there is nothing to sync,
  // rename or remove.
  if (direct) {
    stream_ = std::fopen(path.c_str(), "w");
    if (stream_ == nullptr) return fail(std::strerror(errno));
    return true;
  }
  std::string why;
  part_ = createPartFile(target_, mode, &why);
  if (part_.empty()) return fail(why);
  // Reopened by name, so the mode set above already counts: replacing a file of mode 0444 fails
  // here for an ordinary user.
  stream_ = std::fopen(part_.c_str(), "w");
  if (stream_ == nullptr) {
    const int e = errno;
    ::unlink(part_.c_str());
    part_.clear();
    return fail(std::strerror(e));
  }
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (stream_ == nullptr) {
    *error = "cannot write '" + path_ + "': it was not opened";
    return false;
  }
  // Cleared so that a stale value isn't reported. If an earlier write set the stream's error flag,
  // errno may stay 0 and the message falls back to "a write failed".
  errno = 0;
  bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  int e = errno;
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents. Direct targets are skipped, as fsync fails on pipes and terminals.
  if (ok && !part_.empty() && ::fsync(::fileno(stream_)) != 0) {
    ok = false;
    e = errno;
  }
  errno = 0;
  // The stream is closed even after a failure, but only the first error is kept for the message.
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    e = errno;
  }
  // Cleared before any return below, so that the destructor's discard doesn't close the stream
  // twice.
  stream_ = nullptr;
  if (!ok) {
    if (!part_.empty()) ::unlink(part_.c_str());
    part_.clear();
    *error = "cannot write '" + path_ + "': " + (e != 0 ? std::strerror(e) : "a write failed");
    return false;
  }
  if (part_.empty()) return true;
  const std::string unmoved = moveInPlace(part_, target_, existing_);
  if (!unmoved.empty()) {
    struct stat st;
    // The message names the part file only if it still exists, which it doesn't when its folder
    // was removed.
    const bool kept = ::lstat(part_.c_str(), &st) == 0;
    *error = "cannot write '" + path_ + "': " + unmoved + (kept ? "; what was written is in " + part_ : "");
    // Forgetting the name keeps the complete file: otherwise discard would delete it when the
    // object is destroyed.
    part_.clear();
    return false;
  }
  part_.clear();
  return true;
}

// Both members are reset, so repeated calls do nothing; open, the destructor and writeWholeFile
// rely on that.
void OutputFile::discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!part_.empty()) ::unlink(part_.c_str());
  part_.clear();
}

bool writeWholeFile(const std::string& path, const std::string& bytes, Existing existing, std::string* error) {
  OutputFile file;
  if (!file.open(path, existing, error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    // Read before discard, whose fclose and unlink may change errno.
    const int e = errno;
    file.discard();
    *error = "cannot write '" + path + "': " + std::strerror(e != 0 ? e : EIO);
    return false;
  }
  return file.commit(error);
}

}  // namespace output_file
