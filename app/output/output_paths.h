// The run's files checked together before anything is opened: what it
// writes (--track-log, --record, --screenshot, --write-camera,
// --calibrate-camera) against what it reads (the capture source's file or
// folder, the camera device, --model, --camera) and against each other.
//
// checkRunFiles() refuses, with one message naming the option, the file and
// what to do:
//   - an output that is one of the inputs or another output of the run, by
//     any name or link: for names that exist the same device and inode, for
//     names not yet made the real path of their folder and the name;
//   - an output whose folder is missing, is no folder, or cannot be written
//     (a read-only file system, permissions);
//   - an output that exists as a regular file (for --record: anything but a
//     folder, which takes PNG files) unless --overwrite is given;
//   - an output that is a folder (for --record: a .mkv name that is one).
// A name that exists and is no regular file (a pipe, /dev/stdout,
// /dev/null) may be written into without --overwrite.
//
// A new output is added as one row of runOutputs() (output_paths.cpp).
#pragma once

#include <string>

#include "app/options.h"

namespace viewer {

// True when every output of `options` may be written; else false with
// *error ("--OPTION: ..." without the program's name).
bool checkRunFiles(const ViewerOptions& options, std::string* error);

}  // namespace viewer
