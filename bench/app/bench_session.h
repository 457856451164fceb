// For the benchmarks that run the viewer's headless loop (camera-soak,
// bench_batch): the run session of --headless (app/batch.h) set up as the
// batch sets it up, so that a benchmark frame is stepSession() exactly as a
// batch run steps it.
//
// The session owns what it opens; closeSession() releases it whatever
// openHeadlessSession() answered. A source that cannot be opened leaves its
// reason in *error; a failure after it (a file of the run, the camera file's
// lens) is said on standard error, as in the viewer.
#pragma once

#include <string>

#include "app/options.h"
#include "app/session.h"

namespace bench {

// The batch's views (the detection view only, detection on), the options'
// settings, the source, the stop signals and the run's files. False when any
// of these fails.
inline bool openHeadlessSession(viewer::RunSession& session, const viewer::ViewerOptions& options,
                                std::string* error) {
  viewer::setUpHeadless(session);
  if (!viewer::configureSession(session, options)) {
    *error = "the run's settings were refused";
    return false;
  }
  if (!viewer::openSessionSource(session, options, error)) return false;
  if (!viewer::startSession(session, options)) {
    *error = "the run could not start";
    return false;
  }
  return true;
}

}  // namespace bench
