// The printed marker's geometry, in marker units (1 unit = 1 cm on the
// printed sheet): the same numbers the detector's identification and the
// tracker's model use (the library checks at compile time that they are).
//
// The marker lies in the plane z = 0 with its centre at the origin, x to the
// right along the long side, y up as printed. It is a black 25 x 15 rectangle
// with a white 8 x 9 rectangular hole centred at (-5.5, 0), toward the short
// side at x = -12.5. The eight points that the detector returns, in this
// order, are the outer corners 0..3 and the inner corners 4..7, each four
// clockwise from the top-left corner as printed (y up). Plain constants.
#pragma once

namespace arviewer {
namespace marker {

constexpr double kOuterWidth = 25.0;
constexpr double kOuterHeight = 15.0;
constexpr double kInnerWidth = 8.0;
constexpr double kInnerHeight = 9.0;
constexpr double kInnerCentreX = -5.5;
constexpr double kInnerCentreY = 0.0;

constexpr int kPointCount = 8;
constexpr double kPointX[kPointCount] = {-12.5, 12.5, 12.5, -12.5, -9.5, -1.5, -1.5, -9.5};
constexpr double kPointY[kPointCount] = {7.5, 7.5, -7.5, -7.5, 4.5, 4.5, -4.5, -4.5};

}  // namespace marker
}  // namespace arviewer
