// Files a run writes, written beside their name and renamed when whole.
//
// A regular file PATH is written to a hidden file in the same folder,
// ".NAME.PID.part" (".NAME.PID-K.part" when that exists), and renamed to
// PATH only once everything is written and on the disk, so that a failed or
// cut run never leaves PATH half-written and an earlier file of that name
// stays whole until then. A symbolic link at PATH stays and the file it
// names is replaced. A PATH that exists and is no regular file (a pipe, a
// terminal, /dev/stdout, /dev/null) is written into directly.
//
// Replacing: with Existing::kRefuse an existing PATH is refused at open, and
// also when one appears before the rename (RENAME_NOREPLACE, or a hard link
// where the file system lacks it); kReplace renames over it.
//
// Failures are answers (false or empty, with the reason); nothing here
// prints. A part file left by a killed process stays hidden beside PATH.
#pragma once

#include <cstdio>
#include <string>

namespace output_file {

enum class Existing { kRefuse, kReplace };

// The folder a path names its file in ("." for a bare name, "/" at the top)
// and the file's own name.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// A new, empty file beside `target`; its mode `mode` when not negative
// (the file it will replace), else a new file's under the umask. Its name,
// or empty with *why.
std::string createPartFile(const std::string& target, int mode, std::string* why);

// fsync of the file at path; empty, or why not.
std::string syncFile(const std::string& path);

// Renames part to target as `existing` allows; empty, or why not. When the
// part file itself is gone (its folder removed during the run) says so.
std::string moveInPlace(const std::string& part, const std::string& target, Existing existing);

// One output file opened for writing through a stdio stream.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards an uncommitted file
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with *error ("cannot create 'PATH': reason") when PATH cannot be
  // written: its folder is missing or read-only, it is a folder, or it
  // exists and `existing` is kRefuse.
  bool open(const std::string& path, Existing existing, std::string* error);
  std::FILE* stream() { return stream_; }
  const std::string& path() const { return path_; }

  // Flushes, syncs and closes the stream, then renames the part file to
  // PATH. False with *error when any of that fails: a failed write removes
  // the part, so PATH stays as it was; a name that cannot be taken (with
  // kRefuse, a file that appeared meanwhile) keeps it and names it.
  bool commit(std::string* error);
  // Closes the stream and removes the part file: PATH stays as it was.
  void discard();

 private:
  std::FILE* stream_ = nullptr;
  std::string path_, target_, part_;  // part_ empty: written directly
  Existing existing_ = Existing::kRefuse;
};

// Writes `bytes` to PATH as above in one go: true once PATH holds them all.
bool writeWholeFile(const std::string& path, const std::string& bytes, Existing existing, std::string* error);

}  // namespace output_file
