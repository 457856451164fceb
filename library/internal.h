// Conversions between the library's public types and the viewer's own, in
// one place, so that the facade stays a translation and nothing more.
// Internal: not installed.
#pragma once

#include <cstdint>
#include <vector>

#include "arviewer/detector.h"
#include "arviewer/lens.h"
#include "arviewer/tracker.h"
#include "imageproc/marker_detector.h"
#include "tracking/lens.h"
#include "tracking/marker_tracker.h"

namespace arviewer {
namespace detail {

MarkerDetectorParams toInternal(const DetectorParams& params);
// Sets the fields the public parameters name; the rest keep their values.
void applyTrackerParams(const TrackerParams& params, MarkerTrackerParams* internal);
::Lens toInternal(const Lens& lens);
Lens fromInternal(const ::Lens& lens);

// The frame as the detector reads it (bottom row first, BGR or grey, rows
// packed): the frame's own bytes when they already are, else *buffer filled
// with them. Throws std::invalid_argument for a frame that cannot be read.
const std::uint8_t* viewerLayout(const Frame& frame, std::vector<std::uint8_t>* buffer);

}  // namespace detail
}  // namespace arviewer
