// The printed marker, in marker units (1 unit = 1 cm on the printed sheet).
//
// The marker lies in the plane z = 0 with its centre at the origin, x to the
// right along the long side, y up. It is a black 25 x 15 rectangle with a white
// 8 x 9 rectangular hole centred at (-5.5, 0), i.e. displaced toward the short
// side at x = -12.5. The eight reference points are the outer corners 0..3 and
// the inner corners 4..7, each quadruple going clockwise from its top-left
// corner as seen with y up. Every part of the system that needs the marker's
// shape (the synthetic camera, the identification's model points, the
// printable asset, the tracking overlay) reads it from here.
#pragma once

namespace marker {

constexpr double kOuterWidth = 25.0;
constexpr double kOuterHeight = 15.0;
constexpr double kInnerWidth = 8.0;
constexpr double kInnerHeight = 9.0;
constexpr double kInnerCentreX = -5.5;
constexpr double kInnerCentreY = 0.0;

constexpr int kPointCount = 8;

// Model points in the identification's order.
constexpr double kPointX[kPointCount] = {-12.5, 12.5, 12.5, -12.5, -9.5, -1.5, -1.5, -9.5};
constexpr double kPointY[kPointCount] = {7.5, 7.5, -7.5, -7.5, 4.5, 4.5, -4.5, -4.5};

// Axis-aligned bounds of the two rectangles: {min x, min y, max x, max y}.
constexpr double kOuterRect[4] = {-12.5, -7.5, 12.5, 7.5};
constexpr double kInnerRect[4] = {-9.5, -4.5, -1.5, 4.5};

}  // namespace marker
