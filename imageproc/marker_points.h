// Identification of the marker's eight reference points among the blobs.
//
// The marker is a rectangle with a smaller rectangle inside, displaced toward
// one short side (common/marker_geometry.h). After BlobExtractor::buildHulls()
// every valid blob is a quadrilateral; findMarkerPoints() picks the smallest
// quadrilateral that contains another one, orders the outer corners by the
// direction in which the inner one is displaced, and starts the inner corners
// at the one nearest the first outer corner.
//
// Image points are pixels in memory order (column, row; row 0 first). Model
// points are marker units in the plane z = 0.
//
// State between frames: the last pair found and the two centres persist from
// frame to frame. They live in a MarkerSearch record that the caller creates
// once at start and passes to every call (the viewer keeps one next to its
// MarkerPoints); a fresh record means "nothing found yet". No module-wide
// state, no allocation.
#pragma once

#include "imageproc/blob_extractor.h"

// Points 0..3 the outer corners, 4..7 the inner corners. points[0].x is -1
// until a marker has been identified; nothing sets it back to -1.
struct MarkerPoints {
  PixelPoint points[8] = {{-1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
};

// What the identification remembers between frames.
struct MarkerSearch {
  bool havePair = false;  // outer/inner hold the last pair found
  PixelPoint outer[4] = {};
  PixelPoint inner[4] = {};
  PixelPoint outerCentre = {0, 0};
  PixelPoint innerCentre = {0, 0};
};

// The line a x + b y + c = 0, single precision.
struct Line {
  float a;
  float b;
  float c;
};

// Model points of the eight reference points, x[i] and y[i] in marker units.
void setupMarkerModel(double x[8], double y[8]);

// Reads the valid blobs' vertices and writes result.points in place. Without
// a pair in this frame the last pair in `search` is used again; with none
// ever found, result is left untouched.
void findMarkerPoints(const BlobExtractor& extractor, MarkerPoints& result, MarkerSearch& search);

// True when every vertex of inner lies on the interior side of, or on, every
// edge of outer (outer in hull order: interior where the cross product is
// positive).
bool quadInside(const PixelPoint inner[4], const PixelPoint outer[4]);

// The line through p and q; taken as the vertical x = p.x when |q.x - p.x| <= 2.
Line lineThrough(PixelPoint p, PixelPoint q);

// Intersection rounded to the nearest pixel (halves away from zero). False,
// with *point untouched, for parallel lines, when l2 is horizontal
// (l2.a == 0), or when the point does not fit in 32-bit coordinates.
bool intersectLines(const Line& l1, const Line& l2, PixelPoint* point);
