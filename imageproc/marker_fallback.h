// The detection's second look, for frames in which the edge chain finds no
// pair of its own (the viewer takes its pair where the edge chain's wider
// search found none or a worse one), and the placing of corners that the
// wider searches' hulls only roughly give.
//
// Local threshold. The edge chain thresholds the Sobel magnitude with one
// value for the whole picture: under a defocus the marker's edges may fall
// below it, and where light falls off across the picture one side's edges
// do. Here the luma is compared with its own local mean instead: a pixel is
// dark when it lies more than kLocalOffset grey levels below the mean of the
// square window of half-side localRadius(width) around it (the window
// clipped at the picture's border), light when it lies as far above it. The
// blobs of the dark pixels give the outer quadrilaterals (the marker's
// black), those of the light pixels the inner ones (its hole); the pair is
// chosen as by the wider search (marker_points.h): the plausible pair with
// the smallest outer quadrilateral. In a region of one grey level wider
// than the window a pixel is neither, so a large black or white area
// becomes a band along its outline, whose hull is still the outline.
//
// Corners of the wider searches. Hull corners are whole pixels on the
// outline of a thick edge or of thresholded pixels; at a blunt corner seen
// obliquely the turn is spread over several hull points and at a sharp one
// the tip is cut off, and the corner lands some pixels along the outline.
// placeFoundCorners() fits the sides of each quadrilateral anew in the
// picture (fitSideLine, marker_refine.h; twice, the second time along the
// first fit's corners) and takes their intersections, rounded to whole
// pixels, as its corners, when its four sides fit and no corner moves
// further than kMaxPlaceShift; a quadrilateral whose sides do not all fit
// keeps its hull corners, and where the pair so placed agrees less well
// with the marker's geometry (a larger markerPairMisfit) both keep them.
//
// A covered corner. A finger over an outer corner joins the outer outline
// to itself, to the sheet's edge or breaks it, so that no outer
// quadrilateral holds the hole; the hole itself is clean. findCoveredPair()
// takes each quadrilateral of the edge chain's blobs as the hole: places its
// corners from the picture (its sides fitted as placeFoundCorners does,
// with boundedLevels), and for each of its four corners as the hole's first
// (in hull order, as the identification orders a pair) maps the marker's
// plane onto the picture through the hole's corners. The map that shows the
// marker's outline (ink just inside the outer sides, paper just outside,
// kCoverInset units either way, at kCoverSamples places clear of the
// corners by kCoverClear units: at least kCoverMinShare of the pairs, the
// paper brighter by half the hole's contrast against the ink about it) and
// leads every other map by kCoverMinLead wins. Its outer corners are
// predicted by the map, then each placed where its two sides, fitted in the
// picture along the predicted ones, meet (within kCoverPlaceShift pixels);
// where a side under the finger does not fit, its corners stay where the
// map puts them. The covered corner may so be some pixels off: the tracker
// leaves out the point that does not fit.
constexpr int kCoverCandidates = 64;
constexpr int kCoverSamples = 32;
constexpr double kCoverInset = 1.0;       // marker units
constexpr double kCoverClear = 3.5;       // marker units
constexpr double kCoverRing = 0.25;       // the ink about the hole: this share of its size beyond its corners
constexpr double kCoverMinShare = 0.7;
constexpr double kCoverMinLead = 0.3;
constexpr double kCoverPlaceShift = 4.0;  // pixels

// Buffers: a LocalThresholdSearch owns its extractor, masks, luma and
// running sums, allocated for a frame size on the first call with it (a
// different size allocates again); nothing else allocates. Pixels are in memory order
// (column, row; row 0 first).
#pragma once

#include <cstdint>
#include <vector>

#include "imageproc/blob_extractor.h"
#include "imageproc/marker_points.h"
#include "imageproc/marker_refine.h"

constexpr int kLocalOffset = 8;  // grey levels
// Corners of the local threshold's quadrilaterals may lie closer than the
// edge chain's 10 pixels (fitQuadrilateral): its outlines are a pixel thin,
// so a hole seen edge-on is still a blob of its own.
constexpr int kLocalMinSeparation = 4;  // pixels
constexpr double kMaxPlaceShift = 8.0;  // pixels

// Half the side of the local window: a 40th of the width, at least 7 pixels.
// Light changes across a picture, but hardly within a 20th of it.
int localRadius(int width);

// dark[i] = 255 where the grey pixel i is dark against its local mean, as
// above, else 0; light[i] likewise where it is light. `sums` holds
// (width + 1) x (height + 1) running sums, the first row and column zero:
// fill it with localSums() first. Nothing is written for a size that is not
// positive.
void localSums(int width, int height, const std::uint8_t* grey, std::uint32_t* sums);
void localThreshold(int width, int height, int radius, const std::uint8_t* grey, const std::uint32_t* sums,
                    std::uint8_t* dark, std::uint8_t* light);

class LocalThresholdSearch {
 public:
  // Looks for the marker in a picture of `channels` bytes per pixel (1 grey,
  // or 3 blue-green-red weighted to luma as convertToLuma does). True with
  // outer/inner set to the pair when a plausible one is found.
  bool find(const GreyImage& image, PixelPoint outer[4], PixelPoint inner[4]);

 private:
  bool prepare(int width, int height);
  BlobExtractor extractor_;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> grey_, dark_, light_;
  std::vector<std::uint32_t> sums_;
};

// See above: result.points (a pair just taken, in the marker's order)
// placed from the picture; search.outer/inner follow them. True when they
// were moved.
bool placeFoundCorners(const GreyImage& image, MarkerPoints& result, MarkerSearch& search);

// See above: true with the pair's eight points in the marker's order (x, y:
// outer corners as placed, then the hole's, sub-pixel) and as whole pixels
// (outer, inner: in the hull order the identification takes) when a map
// wins; false, nothing written that matters, otherwise.
bool findCoveredPair(const GreyImage& image, const BlobExtractor& extractor, double x[8], double y[8],
                     PixelPoint outer[4], PixelPoint inner[4]);
