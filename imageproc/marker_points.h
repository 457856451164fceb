// Identification of the marker's eight reference points among the blobs.
//
// The marker is a rectangle with a smaller rectangle inside, displaced toward
// one short side (common/marker_geometry.h). After BlobExtractor::buildHulls()
// every valid blob is a quadrilateral; findMarkerPoints() picks the smallest
// quadrilateral that contains another one, orders the outer corners by the
// direction in which the inner one is displaced, and starts the inner corners
// at the one nearest the first outer corner.
//
// A pair is taken only when it is plausible (plausibleMarkerPair below):
// the hole where the marker's geometry, seen in some perspective, puts it
// within the outer quadrilateral. When the smallest pair is not, or there is
// none, the search goes on over every blob whose hull was built, each as the
// largest quadrilateral its hull spans (fitQuadrilateral, blob_extractor.h;
// corners placed by placeHullCorners), or as its four vertices where
// the hull is no quadrilateral: the plausible
// pair with the smallest outer quadrilateral wins. Where the first pair is plausible
// the points are those of the plain search above.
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

// The projective map of the unit square onto the quadrilateral (x, y),
// (0, 0), (1, 0), (1, 1), (0, 1) to corners 0..3:
//   x = (a s + b t + c) / (g s + h t + 1), y = (d s + e t + f) / (g s + h t + 1)
// (Heckbert's closed form). squareToQuad is false when the quadrilateral is
// degenerate; apply is false where the map has no finite point.
struct SquareMap {
  double a, b, c, d, e, f, g, h;
  bool apply(double s, double t, double* x, double* y) const;
};
bool squareToQuad(const double x[4], const double y[4], SquareMap* m);

// Model points of the eight reference points, x[i] and y[i] in marker units.
void setupMarkerModel(double x[8], double y[8]);

// Where this frame's pair came from.
enum class MarkerFind {
  kNone,    // no plausible pair in this frame (the last one, if any, reused)
  kDesign,  // the smallest pair of valid blobs
  kMended,  // the wider search
};

// Reads the valid blobs' vertices and writes result.points in place. Without
// a pair in this frame the last pair in `search` is used again; with none
// ever found, result is left untouched.
MarkerFind findMarkerPoints(const BlobExtractor& extractor, MarkerPoints& result, MarkerSearch& search);

// Takes outer/inner as this frame's pair: keeps it in `search` and orders it
// into result.points as findMarkerPoints() does its own.
void takeMarkerPair(const PixelPoint outer[4], const PixelPoint inner[4], MarkerPoints& result,
                    MarkerSearch& search);

// A quadrilateral the wider search may pair: the largest quadrilateral a
// blob's hull spans (fitQuadrilateral) with its corners placed on the
// outline (placeHullCorners), or the blob's four vertices where its hull
// is no quadrilateral but the vertex reduction found corners.
struct QuadCandidate {
  PixelPoint v[4];
  int64_t area;  // twice the area of triangle v0 v1 v2: the measure of size
  int32_t blob;  // the blob's id
};

// Writes the candidates of every blob whose hull was built, newest blob
// first, at most `capacity`; returns how many. minSeparation goes to
// fitQuadrilateral().
int collectQuadCandidates(const BlobExtractor& extractor, QuadCandidate* out, int capacity,
                          int32_t minSeparation = 10);

// Among outer candidates each holding an inner one (quadInside) of another
// blob as a plausible pair, the one of smallest nonzero area with the first
// such inner. False, outer/inner untouched, when there is none.
bool smallestPlausiblePair(const QuadCandidate* outers, int outerCount, const QuadCandidate* inners,
                           int innerCount, PixelPoint outer[4], PixelPoint inner[4]);

// How far, in pixels, the inner quadrilateral's corners lie from where the
// marker's hole would be if the outer quadrilateral were the marker's outer
// rectangle: the outer corners, in either turning sense and from any start,
// fix the projective map from the marker's plane, which places the hole's
// four corners; the inner corners in the same sense, from any start, are
// compared with them. The smallest over those choices of the largest of the
// four distances; infinite when no map exists (a degenerate outer).
double markerPairMisfit(const PixelPoint outer[4], const PixelPoint inner[4]);

// The pair's eight points in the marker's order: the outer corners in hull
// order from the one that plays point 0, the inner ones likewise from point
// 4, as the projective map of markerPairMisfit() with the lowest misfit in
// hull order places them. False when no map exists.
bool orderMarkerPair(const PixelPoint outer[4], const PixelPoint inner[4], PixelPoint ordered[8]);

// The misfit is at most kPairSlack pixels plus kPairShare of the square root
// of the inner quadrilateral's area.
bool plausibleMarkerPair(const PixelPoint outer[4], const PixelPoint inner[4]);
constexpr double kPairSlack = 3.0;
constexpr double kPairShare = 0.15;

// The centres' rule that orders a pair's corners into result.points: the
// outer corners start on the side toward which the inner quadrilateral is
// displaced (seen from the crossing of the outer diagonals to that of the
// inner ones, kept in `search`; a failed crossing keeps the old centre), at
// the second of the two corners there in hull order or at the only one; the
// inner corners start at the one nearest outer point 0 (lowest index on
// ties). findMarkerPoints() runs it and then puts the corners in the order
// orderMarkerPair() gives where the two differ.
void orderMarkerCorners(const PixelPoint outer[4], const PixelPoint inner[4], MarkerPoints& result,
                        MarkerSearch& search);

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
