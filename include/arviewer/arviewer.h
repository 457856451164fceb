// The whole library in one include: frames, the marker's geometry, lenses
// and camera files, the detector and the tracker, and the version.
#pragma once

#include "arviewer/detector.h"
#include "arviewer/frame.h"
#include "arviewer/lens.h"
#include "arviewer/marker.h"
#include "arviewer/tracker.h"
#include "arviewer/version.h"
