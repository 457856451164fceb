// Per-frame processing of the image views, without OpenGL.
//
// Buffers: the frame and each slot's `current` and `other` are
// width x height x 3 bytes of the frame's size, the detection view's
// `current` x 4 (ensureViewBuffers() has made them). A filter reads `current` and writes `other`, then the two pointers
// are exchanged, so `current` always holds the view's latest image; the
// one-channel images of the detection view use the first width x height bytes.
//
// Colour views (index 1, 2): the frame, then Luminance and Gray in place, then
// Mean, Median, Conservative (radius 1), Gaussian (gaussianSteps; none when
// not positive), LoG
// (logThreshold), Sobel (sobelThreshold), Threshold (thresholdValue), Invert
// and Normalize (0..255) for each bit set, on 3 channels. Cos and Radial
// select nothing. When Luminance or Gray is set the three channels are equal
// from there on (chainKeepsChannelsEqual), and the chain runs on one: the
// view's `current` then holds that channel (slot.channels 1), the very bytes
// each of the three channels would hold.
//
// Detection view (index 0): with `detect` off, the plain frame. With it on,
// the filter bits and values of the colour view named by attributeSource are
// copied into the slot and become the detector's chain; the detector
// (imageproc/marker_detector.h) finds the marker in the frame, refining its
// points through the tracker's lens with --subpixel, and the overlays are
// drawn into a fresh copy of the frame. When the view is shown in all its
// colours (shownChannel -1: one view, natural colours) the copy is the form
// its upload takes, four bytes a pixel (blue, green, red, 255; slot.channels
// 4), which saves repacking it for the texture; else three (slot.channels 3).
// The overlays show the chain's own blobs:
//   showVertices    blob vertices (B, G, R) = (0, 255, 255) and marker point
//                   i in the colour of i mod 4: red, green, blue, yellow
//                   (none before the first identification)
//   showHull        hull points (0, 0, 255)
//   showComponents  instead of all that: black, and the pixels of the k-th
//                   valid blob in channel k mod 3 (blue, green, red) at its
//                   label stretched onto 100..255
// Points outside the frame are not drawn.
//
// The filter chain's border rule is that of imageproc/filter_chain.h.
//
// With state.viewsShown false (headless) the detection view detects and
// leaves its picture as it was: neither the frame nor the overlays are
// copied into it.
//
// A disabled view keeps its previous image. Nothing happens when the frame's
// size is not that of the buffers. The upload to the view's texture is apart
// (view_gl.h), so tools can run this chain headless.
#pragma once

#include <cstdint>

#include "app/frame/viewer_state.h"

namespace viewer {

// Called on every idle call with the frame size, after the buffers are made:
// prepares the detector for that size (MarkerDetector::prepare). False when
// it could not be; the detection view then shows the plain frame.
bool prepareViews(ViewerState& state, int width, int height);

// Processes one view as above.
void processViewPixels(ViewerState& state, ImageSlot& slot);

// The one channel (0 blue, 1 green, 2 red) that view `view`'s quad colour
// shows in the panel's mode, or -1 when it shows all three. It must agree
// with the tints renderFrame() (app/draw/view_gl.h) draws with: red, green
// and blue for views 0, 1 and 2 in three-view mode, red for view 0 in
// one-view mode unless in natural colours.
int shownChannel(const PanelState& panel, int view);

// True when a colour view's chain with these filter bits leaves three equal
// channels: Luminance or Gray set.
bool chainKeepsChannelsEqual(std::uint32_t filters);

// The detection view's overlays, as above, drawn into `image` (the
// width x height colour frame, bytesPerPixel 3 or 4: blue, green, red and
// for 4 a byte kept at 255) from the blobs and label map of `ex` (between
// buildHulls() and clearBlobs(), made for the same size) and the detector's
// points; `scratch` (width x height bytes) receives the stretched
// labels when components are coloured.
void drawDetectionOverlays(const ViewerState& state, const BlobExtractor& ex, int width, int height,
                           std::uint8_t* image, std::uint8_t* scratch, int bytesPerPixel = 3);

}  // namespace viewer
