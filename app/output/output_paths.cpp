/*
 * Turns the options into two lists of files, read and written, and walks the written ones in
 * order, stopping at the first problem. Each output is reduced to an Identity and compared with
 * the inputs and with the outputs already passed; then its folder is tested, and last what stands
 * at its name. The tests only query the file system, so a refused run leaves nothing behind. The
 * helpers return their problem as text, empty for none, and checkRunFiles() puts the option's name
 * in front.
 */
#include "app/output/output_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/output_file.h"
#include "platform/recorder.h"

namespace viewer {
namespace {

using output_file::folderOf;
using output_file::nameOf;

// One file of the run. `option` opens an output's message and, for an input, selects the wording;
// `role` is placed mid-sentence, so it has to read as a noun phrase.
struct RunFile {
  const char* option;
  std::string path;
  const char* role;  // how a message names it
  bool recordFolder = false;  // --record without .mkv: a folder of PNG files
};

// Lets "rec/" and "rec" compare as one name while the folder is not made yet. The size test keeps
// "/" itself.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What a name stands for: an existing file by its device and inode, a name
// not made yet by the real path of its folder and its last component.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // when !exists; empty when its folder cannot be resolved
};

// stat() follows links, so a link and its target get the same device and inode.
Identity identify(const std::string& rawPath) {
  Identity id;
  const std::string path = withoutTrailingSlashes(rawPath);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  // realpath() needs an existing path, so only the folder is resolved. If /data/link points to
  // /data/runs, then /data/link/a.csv and /data/runs/a.csv both become /data/runs/a.csv.
  char real[PATH_MAX];
  if (::realpath(folderOf(path).c_str(), real) != nullptr) id.name = std::string(real) + "/" + nameOf(path);
  return id;
}

// Two names whose folders cannot be resolved are both empty and must not count as equal;
// folderProblem() then reports the folder.
bool same(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return !a.name.empty() && a.name == b.name;
}

// When an output matches several inputs, the message names the one listed first here.
std::vector<RunFile> runInputs(const ViewerOptions& options) {
  std::vector<RunFile> inputs;
  const std::string source = capture::sourceFilePath(options.capture);
  if (!source.empty()) inputs.push_back({"--source", source, "the capture source"});
  if (!options.capture.devicePath.empty()) inputs.push_back({"--device", options.capture.devicePath, "the camera"});
  // "none" is the word for no model, not a file name.
  if (!options.modelPath.empty() && options.modelPath != "none")
    inputs.push_back({"--model", options.modelPath, "the model (--model)"});
  if (!options.cameraPath.empty()) inputs.push_back({"--camera", options.cameraPath, "the camera file (--camera)"});
  return inputs;
}

// The order decides who is blamed: with one path for --track-log and --screenshot, the message
// starts with --screenshot and calls the file the track log.
std::vector<RunFile> runOutputs(const ViewerOptions& options) {
  std::vector<RunFile> outputs;
  if (!options.trackLogPath.empty()) outputs.push_back({"--track-log", options.trackLogPath, "the track log (--track-log)"});
  // A path that is no video name is taken as a folder, which lets existingProblem() accept a
  // directory already there.
  if (!options.recordPath.empty())
    outputs.push_back({"--record", options.recordPath, "the recording (--record)", !capture::isVideoRecordPath(options.recordPath)});
  if (!options.screenshotPath.empty())
    outputs.push_back({"--screenshot", options.screenshotPath, "the screenshot (--screenshot)"});
  if (!options.writeCameraPath.empty())
    outputs.push_back({"--write-camera", options.writeCameraPath, "the camera file written (--write-camera)"});
  if (!options.calibrationPath.empty())
    outputs.push_back({"--calibrate-camera", options.calibrationPath, "the calibration (--calibrate-camera)"});
  return outputs;
}

// The output's folder exists and takes new files; else why not.
std::string folderProblem(const RunFile& out) {
  // Without the slashes, the folder tested for "shots/" is the one that will hold it, not the
  // output itself.
  const std::string folder = folderOf(withoutTrailingSlashes(out.path));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "the folder '" + folder + "' does not exist; make it first or write elsewhere";
    return "the folder '" + folder + "' cannot be reached (" + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(st.st_mode)) return "'" + folder + "' is not a folder";
  // Making an entry in a folder takes both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "the folder '" + folder + "' cannot be written (" + std::strerror(errno) + "); write elsewhere";
  return "";
}

// What stands at the output's name that it may not replace; else empty.
std::string existingProblem(const RunFile& out, bool overwrite) {
  struct stat st {};
  // lstat() sees a link itself, even one whose target is gone; failure here means nothing is in
  // the way.
  if (::lstat(out.path.c_str(), &st) != 0) return "";
  // The second call follows the link, so from here `st` describes the target, and `named` is false
  // only for a link that leads nowhere.
  const bool named = ::stat(out.path.c_str(), &st) == 0;
  if (named && S_ISDIR(st.st_mode)) {
    if (out.recordFolder) return "";
    return "'" + out.path + "' is a folder; give a file name";
  }
  if (out.recordFolder && named)
    return "'" + out.path + "' is not a folder; give a folder for PNG files or a name ending in .mkv";
  if (named && !S_ISREG(st.st_mode)) return "";  // a pipe or a device takes what is written
  // Refused even with --overwrite, which is only asked about regular files.
  if (!named) return out.path + " is a link to a missing file; remove it or give another name";
  if (!overwrite) return out.path + " already exists; give --overwrite to replace it";
  return "";
}

}  // namespace

bool checkRunFiles(const ViewerOptions& options, std::string* error) {
  const std::vector<RunFile> inputs = runInputs(options);
  const std::vector<RunFile> outputs = runOutputs(options);
  std::vector<Identity> outputIds;
  for (const RunFile& out : outputs) {
    const Identity id = identify(out.path);
    for (const RunFile& in : inputs) {
      // Identity comes before the existence tests: an input used as output usually exists, and the
      // user would otherwise be told to add --overwrite and so replace it.
      if (!same(id, identify(in.path))) continue;
      if (std::string(in.option) == "--source") {
        *error = std::string(out.option) + ": " + out.path + " is the capture source itself; write to another file";
      } else {
        *error = std::string(out.option) + ": " + out.path + " is " + in.role + " this run reads; write to another file";
      }
      return false;
    }
    for (std::size_t k = 0; k < outputIds.size(); ++k) {
      // outputIds[k] belongs to outputs[k], since each output that gets past the comparisons adds
      // exactly one entry and a failure returns at once.
      if (!same(id, outputIds[k])) continue;
      *error = std::string(out.option) + ": " + out.path + " is also " + outputs[k].role +
               "; give each output a name of its own";
      return false;
    }
    outputIds.push_back(id);
    std::string problem = folderProblem(out);
    if (problem.empty()) problem = existingProblem(out, options.overwrite);
    if (!problem.empty()) {
      *error = std::string(out.option) + ": " + problem;
      return false;
    }
  }
  return true;
}

}  // namespace viewer
