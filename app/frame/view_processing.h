// Per-frame processing of the image views, without OpenGL.
//
// Buffers: the frame and each slot's `current` and `other` are
// width x height x 3 bytes of the frame's size (ensureViewBuffers() has made
// them). A filter reads `current` and writes `other`, then the two pointers
// are exchanged, so `current` always holds the view's latest image; the
// one-channel images of the detection view use the first width x height bytes.
//
// Colour views (index 1, 2): the frame, then Luminance and Gray in place, then
// Mean, Median, Conservative (radius 1), Gaussian (gaussianSteps; none when
// not positive), LoG
// (logThreshold), Sobel (sobelThreshold), Threshold (thresholdValue), Invert
// and Normalize (0..255) for each bit set, on 3 channels. Cos and Radial
// select nothing.
//
// Detection view (index 0): with `detect` off, the plain frame. With it on,
// the filter bits and values of the colour view named by attributeSource are
// copied into the slot, the frame's luma is filtered on 1 channel by the same
// chain (Luminance and Gray not consulted), labelled into blobs with hulls and
// four vertices, the marker points identified into state.markerPoints, and
// the overlays are drawn into a fresh copy of the frame. Where the chain is
// the default one (kDefaultFilters) and finds no marker, the local threshold
// looks again (imageproc/marker_fallback.h); the corners of a pair only a
// wider search found are placed from the picture there. The overlays show
// the chain's own blobs:
//   showVertices    blob vertices (B, G, R) = (0, 255, 255) and marker point
//                   i in the colour of i mod 4: red, green, blue, yellow
//                   (none before the first identification)
//   showHull        hull points (0, 0, 255)
//   showComponents  instead of all that: black, and the pixels of the k-th
//                   valid blob in channel k mod 3 (blue, green, red) at its
//                   label stretched onto 100..255
// Points outside the frame are not drawn.
//
// With state.subpixel the identified points are then refined from the frame
// (marker_refine.h) into state.refinedPoints; a frame whose refinement fails
// counts as one without a marker.
//
// Pixels a neighbourhood filter does not compute (the one-pixel border of
// Mean, Median, Conservative, Gaussian and Sobel) are made independent of
// earlier frames: Sobel's border is 0 (no edge), the smoothing filters' border
// is the unfiltered input (Gaussian smooths against it).
//
// A disabled view keeps its previous image. Nothing happens when the frame's
// size is not that of the buffers. The upload to the view's texture is apart
// (view_gl.h), so tools can run this chain headless.
#pragma once

#include <cstdint>

#include "app/frame/viewer_state.h"

namespace viewer {

// Called on every idle call with the frame size, after the buffers are made:
// creates the blob extractor for that size on the first call and again when
// the size changes (the last marker pair found is then forgotten, as it
// belongs to the old size). False when no extractor could be made; the
// detection view then shows the plain frame.
bool prepareViews(ViewerState& state, int width, int height);

// Processes one view as above.
void processViewPixels(ViewerState& state, ImageSlot& slot);

// The detection view's overlays, as above, drawn into `image` (the
// width x height colour frame) from the blobs and label map of `ex` (between
// buildHulls() and clearBlobs(), made for the same size) and
// state.markerPoints; `scratch` (width x height bytes) receives the stretched
// labels when components are coloured.
void drawDetectionOverlays(const ViewerState& state, const BlobExtractor& ex, int width, int height,
                           std::uint8_t* image, std::uint8_t* scratch);

}  // namespace viewer
