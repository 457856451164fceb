#include "imageproc/marker_refine.h"

#include <cmath>
#include <algorithm>
#include <cstddef>

namespace {

using namespace marker_refine;

// The band across the edge: the core's half-width in pixels perpendicular to
// the side, and the level pixels on either side just outside it. The first
// round's line may be a pixel or two off, so its core is wide; the second is
// centred within a few hundredths of a pixel and takes a narrower core and
// more level pixels, which lowers the noise of the estimate.
// The first round only places the second's bands, so it samples a side more
// sparsely.
struct Band {
  double coreHalfWidth;
  int levelPixels;
  int maxScanlines;
};
constexpr Band kSearchBand = {3.0, 2, 64};
constexpr Band kFineBand = {2.0, 3, kMaxScanlines};
constexpr int kMaxLevelPixels = 3;
// Corner margin: a share of the side's length, at least a few pixels, so
// that the neighbouring side's edge stays out of the bands.
constexpr double kMarginShare = 0.1;
constexpr double kMinMargin = 5.0;
constexpr int kMinScanlinesUsed = 6;
// Smallest sine of the angle between neighbouring sides.
constexpr double kMinCornerSine = 0.05;

// Luma weights in 1/256 (they sum to 256); the edge estimate only needs a
// fixed linear combination of the channels.
inline float greyAt(const std::uint8_t* p, bool colour) {
  return colour ? static_cast<float>(29 * p[0] + 150 * p[1] + 77 * p[2]) * (1.0f / 256.0f) : static_cast<float>(p[0]);
}

struct Scan {
  double s;      // position along the side (column or row)
  double p;      // edge position across it
  double w;      // contrast with the side's polarity; <= 0 when not used
  double slope;  // relative slope of the light along the scanline, per pixel
  double lever;  // the shift of p per unit of that slope
  bool slopeKnown;  // the slope was read (no second step in the way)
};

// Light that changes across the band (a shadow's edge, a lamp's fall-off)
// shifts the area estimate. With the light 1 + k (t - p) about the edge, the
// core [p - u, p + v] and n level pixels on each side, to first order in k
//   p_measured - p = k [A u (u + n) - B v (v + n)] / (2 (A - B)).
// k is read per scanline from the brighter side's level pixels (relative
// slope), clamped, and averaged over kLightWindow neighbouring scanlines,
// as the light changes slowly along a side. Below kMinLightSlope the
// average is mostly the picture's noise, and correcting for it would only
// add that noise to the edge: no correction then.
constexpr double kMaxLightSlope = 0.05;
constexpr double kMinLightSlope = 0.005;
constexpr int kLightWindow = 8;  // scanlines on either side

struct Fit {
  double alpha = 0, beta = 0;
  bool ok = false;
};

// Weighted least squares p = alpha + beta s over the scans with w > 0.
Fit fitScans(const Scan* scans, int n) {
  double sw = 0, ss = 0, sp = 0;
  for (int i = 0; i < n; ++i) {
    if (scans[i].w <= 0) continue;
    sw += scans[i].w;
    ss += scans[i].w * scans[i].s;
    sp += scans[i].w * scans[i].p;
  }
  Fit f;
  if (sw <= 0) return f;
  const double sm = ss / sw, pm = sp / sw;
  double sxx = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    if (scans[i].w <= 0) continue;
    const double ds = scans[i].s - sm;
    sxx += scans[i].w * ds * ds;
    sxy += scans[i].w * ds * (scans[i].p - pm);
  }
  if (!(sxx > 0)) return f;
  f.beta = sxy / sxx;
  f.alpha = pm - f.beta * sm;
  f.ok = std::isfinite(f.alpha) && std::isfinite(f.beta);
  return f;
}

bool intersect(const EdgeLine& l1, const EdgeLine& l2, double* x, double* y) {
  const double det = l1.a * l2.b - l2.a * l1.b;
  if (!(std::fabs(det) > kMinCornerSine)) return false;
  *x = (-l1.c * l2.b + l2.c * l1.b) / det;
  *y = (-l1.a * l2.c + l2.a * l1.c) / det;
  return std::isfinite(*x) && std::isfinite(*y);
}


// The scans a fit rests on, as points (at most `capacity`, evenly spread).
struct SampleOut {
  double* x;
  double* y;
  int capacity;
  int* count;
};

// A side of the band that may end at a second step. From the band's middle
// pixel (index `mid`, the current line) outward in direction `dir` (+1 or
// -1), past the marker's own edge, the pixels d = 1 .. last should stay at
// this side's level. The first d whose pixel lies more than kStepShare of
// the contrast `towardOther` (signed: the other side's level less this
// side's) toward the other side's level than pixel d - kStepSpan (or the
// middle) is past a second step: a step, blurred or not, changes that much
// over a few pixels, where the light's own slope across the band (at most
// kMaxLightSlope a pixel, far less as a rule) does not. The pixels before d
// are this side's, but for pixel d - 1 where it lies more than kMixedShare
// of the contrast toward the other side than its own pixel d - 1 -
// kStepSpan (mixed with the step). The level pixels are the outermost of
// them, as many as there are up to `levels`, and the core takes the rest up
// to its `half`; where fewer remain, the core keeps one less than them (none
// on this side of the middle, at the least) and the level one; where none
// remain, the scanline cannot be read.
struct SideBound {
  int half;    // core pixels on this side of the middle
  int levels;  // level pixels beyond them
  int stepAt;  // d of the step, 0 for none
};
constexpr double kStepShare = 0.15;
constexpr double kMixedShare = 0.04;
constexpr double kMinStep = 6.0;  // grey levels
constexpr int kStepSpan = 3;      // pixels
// The bright side is looked at this many pixels beyond its far pixels: a
// step there (blurred, antialiased) still darkens the outermost of them, and
// the light's slope read from them would be the step's.
constexpr int kStepLookBeyond = 3;

template <typename Grey>
SideBound boundSide(const Grey& g, int mid, int dir, int half, int levels, double towardOther, int last) {
  SideBound b{half, levels, 0};
  const double sign = towardOther > 0 ? -1.0 : 1.0;  // this side's direction away from the other
  const double tau = std::fmax(kStepShare * std::fabs(towardOther), kMinStep);
  for (int d = 1; d <= last; ++d) {
    const int back = d - kStepSpan < 0 ? 0 : d - kStepSpan;
    if (!(sign * (g(mid + dir * d) - g(mid + dir * back)) < -tau)) continue;
    b.stepAt = d;
    const int before = d - 1, beforeBack = before - kStepSpan < 0 ? 0 : before - kStepSpan;
    const bool mixed = before > 0 && sign * (g(mid + dir * before) - g(mid + dir * beforeBack)) <
                                         -kMixedShare * std::fabs(towardOther);
    const int clean = mixed ? d - 2 : d - 1;
    if (clean >= half + levels) return b;
    if (clean >= half + 1) {
      b.levels = clean - half;
    } else if (clean >= 1) {
      b.half = clean - 1;
      b.levels = 1;
    } else {
      b.half = b.levels = 0;
    }
    return b;
  }
  return b;
}

bool fitSide(const GreyImage& im, double x0, double y0, double x1, double y1, const Band& band, EdgeLine* line,
             const PointMap* map, const SampleOut* samples = nullptr, bool boundedLevels = false) {
  *line = EdgeLine{};
  if (im.data == nullptr || im.width <= 0 || im.height <= 0 || (im.channels != 1 && im.channels != 3)) return false;
  // Far outside any picture (or not numbers): nothing to fit, and the
  // conversions to pixel indices below stay defined.
  constexpr double kFar = 1 << 20;
  for (double v : {x0, y0, x1, y1}) {
    if (!(std::fabs(v) < kFar)) return false;
  }
  const double dx = x1 - x0, dy = y1 - y0;
  const double length = std::hypot(dx, dy);
  if (!(length >= kMinSideLength) || !std::isfinite(length)) return false;

  // s runs along the image axis nearer the side, t across it; the side is
  // t = alpha + beta s with |beta| <= 1.
  const bool horizontal = std::fabs(dx) >= std::fabs(dy);
  const double s0 = horizontal ? x0 : y0, t0 = horizontal ? y0 : x0;
  const double s1 = horizontal ? x1 : y1, t1 = horizontal ? y1 : x1;
  double beta = (t1 - t0) / (s1 - s0);
  double alpha = t0 - beta * s0;
  const double stretch = std::sqrt(1.0 + beta * beta);  // side length per unit of s
  const double margin = std::fmax(kMinMargin, kMarginShare * length) / stretch;
  const double first = std::ceil(std::fmin(s0, s1) + margin);
  const double last = std::floor(std::fmax(s0, s1) - margin);
  if (last < first) return false;
  const long span = static_cast<long>(last - first) + 1;
  const int maxScanlines = band.maxScanlines < 1 || band.maxScanlines > kMaxScanlines ? kMaxScanlines : band.maxScanlines;
  const long stride = (span + maxScanlines - 1) / maxScanlines;
  // A scanline crosses the edge obliquely: the band is widened along it.
  const int half = static_cast<int>(std::ceil(band.coreHalfWidth * stretch));
  const int levels = band.levelPixels < 1 ? 1 : band.levelPixels > kMaxLevelPixels ? kMaxLevelPixels : band.levelPixels;
  const bool colour = im.channels == 3;
  const std::size_t channels = static_cast<std::size_t>(im.channels);
  const std::size_t rowBytes = static_cast<std::size_t>(im.width) * channels;
  const std::size_t step = horizontal ? rowBytes : channels;
  const int sLimit = horizontal ? im.width : im.height;
  const int tLimit = horizontal ? im.height : im.width;

  Scan scans[kMaxScanlines];
  int n = 0;
  int laid = 0;
  double polaritySum = 0;
  for (long k = 0; k < span && laid < maxScanlines; k += stride) {
    ++laid;
    int s = static_cast<int>(first) + static_cast<int>(k);
    int tc = static_cast<int>(std::lround(alpha + beta * s));
    if (map != nullptr) {
      // The captured picture's column or row through the ideal side's point.
      const double is = s, it = alpha + beta * s;
      double u, v;
      if (!map->distort(map->context, horizontal ? is : it, horizontal ? it : is, &u, &v)) continue;
      const double cs = horizontal ? u : v, ct = horizontal ? v : u;
      if (!(std::fabs(cs) < kFar && std::fabs(ct) < kFar)) continue;
      s = static_cast<int>(std::lround(cs));
      tc = static_cast<int>(std::lround(ct));
    }
    if (s < 0 || s >= sLimit) continue;
    const int lo = tc - half, hi = tc + half;
    if (lo - levels < 0 || hi + levels >= tLimit) continue;
    // Pixel t of the scanline: a column (stride one row) or a row.
    const std::uint8_t* line0 = im.data + (horizontal ? static_cast<std::size_t>(s) * channels
                                                      : static_cast<std::size_t>(s) * rowBytes);
    auto g = [&](int t) { return greyAt(line0 + static_cast<std::size_t>(t) * step, colour); };
    double A = 0, B = 0;
    for (int j = 1; j <= levels; ++j) {
      A += g(lo - j);
      B += g(hi + j);
    }
    A /= levels;
    B /= levels;
    if (A == B) continue;
    const bool lowBright = A > B;
    const int farFirst = lowBright ? lo - 2 * levels : hi + levels + 1;
    if (farFirst < 0 || farFirst + levels > tLimit) continue;
    int clo = lo, chi = hi, nA = levels, nB = levels;
    bool slopeKnown = true;
    if (boundedLevels) {
      // A second step on either side (the paper's edge beyond a narrow
      // margin, the next edge across a narrow black band) ends that side
      // where it starts; see boundSide. Looked for up to the dark side's
      // last level pixel, and the bright side's last far pixel and
      // kStepLookBeyond more (within the picture).
      const int reach = half + levels;
      const int lowLast = lowBright ? std::min(tc, reach + levels + kStepLookBeyond) : reach;
      const int highLast = lowBright ? reach : std::min(tLimit - 1 - tc, reach + levels + kStepLookBeyond);
      const SideBound low = boundSide(g, tc, -1, half, levels, B - A, lowLast);
      const SideBound high = boundSide(g, tc, +1, half, levels, A - B, highLast);
      if (low.levels == 0 || high.levels == 0) continue;
      slopeKnown = (lowBright ? low.stepAt : high.stepAt) == 0;
      clo = tc - low.half;
      chi = tc + high.half;
      nA = low.levels;
      nB = high.levels;
      A = 0;
      B = 0;
      for (int j = 1; j <= nA; ++j) A += g(clo - j);
      for (int j = 1; j <= nB; ++j) B += g(chi + j);
      A /= nA;
      B /= nB;
    }
    double S = 0;
    for (int t = clo; t <= chi; ++t) S += g(t);
    const double contrast = A - B;
    if (contrast == 0) continue;
    const double p = (S - B * (chi + 0.5) + A * (clo - 0.5)) / contrast;
    if (!(p >= clo - 0.5 && p <= chi + 0.5)) continue;
    // The brighter side's slope: its level pixels against as many further
    // out, whose mean lies `levels` pixels further from the edge.
    double far = 0;
    for (int j = 0; j < levels; ++j) far += g(farFirst + j);
    far /= levels;
    const double bright = lowBright ? A : B;
    double slope = bright > 0 ? (lowBright ? bright - far : far - bright) / levels / bright : 0.0;
    slope = std::fmax(-kMaxLightSlope, std::fmin(kMaxLightSlope, slope));
    const double u = p - (clo - 0.5), v = chi + 0.5 - p;
    const double lever = (A * u * (u + nA) - B * v * (v + nB)) / (2.0 * contrast);
    scans[n++] = Scan{static_cast<double>(s), p, contrast, slopeKnown ? slope : 0.0, lever, slopeKnown};
    polaritySum += contrast;
  }
  line->scanlines = laid;
  if (n < kMinScanlinesUsed || polaritySum == 0) return false;

  {
    // The average over the scanlines whose slope was read (all of them
    // unless boundedLevels found second steps).
    double prefix[kMaxScanlines + 1];
    int known[kMaxScanlines + 1];
    prefix[0] = 0;
    known[0] = 0;
    for (int i = 0; i < n; ++i) {
      prefix[i + 1] = prefix[i] + scans[i].slope;
      known[i + 1] = known[i] + (scans[i].slopeKnown ? 1 : 0);
    }
    for (int i = 0; i < n; ++i) {
      const int from = i - kLightWindow < 0 ? 0 : i - kLightWindow;
      const int to = i + kLightWindow + 1 > n ? n : i + kLightWindow + 1;
      const int count = boundedLevels ? known[to] - known[from] : to - from;
      if (count == 0) continue;
      const double k = (prefix[to] - prefix[from]) / count;
      if (std::fabs(k) >= kMinLightSlope) scans[i].p -= k * scans[i].lever;
    }
  }
  if (map != nullptr) {
    // Each edge position to the ideal picture, where the side is straight.
    for (int i = 0; i < n; ++i) {
      const double u = horizontal ? scans[i].s : scans[i].p, v = horizontal ? scans[i].p : scans[i].s;
      double x, y;
      if (!map->undistort(map->context, u, v, &x, &y)) {
        scans[i].w = 0;
        continue;
      }
      scans[i].s = horizontal ? x : y;
      scans[i].p = horizontal ? y : x;
    }
  }

  // Keep the scanlines with the side's polarity and a fair share of its mean
  // contrast; the weight is the contrast, to which the precision is
  // proportional.
  const double polarity = polaritySum > 0 ? 1.0 : -1.0;
  const double meanContrast = polarity * polaritySum / n;
  const double threshold = std::fmax(kMinContrast, kMinContrastShare * meanContrast);
  for (int i = 0; i < n; ++i) {
    const double c = polarity * scans[i].w;
    scans[i].w = c >= threshold ? c : 0.0;
  }
  Fit fit = fitScans(scans, n);
  if (!fit.ok) return false;
  // Scanlines far off the first fit belong to something else (an occluder,
  // a neighbouring edge); the fit is made again without them.
  const double perp = 1.0 / std::sqrt(1.0 + fit.beta * fit.beta);
  for (int i = 0; i < n; ++i) {
    if (scans[i].w > 0 && std::fabs(scans[i].p - fit.alpha - fit.beta * scans[i].s) * perp > kMaxOutlier) scans[i].w = 0;
  }
  fit = fitScans(scans, n);
  if (!fit.ok) return false;
  alpha = fit.alpha;
  beta = fit.beta;

  const double norm = std::sqrt(1.0 + beta * beta);
  double sw = 0, sr = 0;
  int used = 0;
  for (int i = 0; i < n; ++i) {
    if (scans[i].w <= 0) continue;
    const double r = (scans[i].p - alpha - beta * scans[i].s) / norm;
    sw += scans[i].w;
    sr += scans[i].w * r * r;
    ++used;
  }
  line->used = used;
  line->rms = sw > 0 ? std::sqrt(sr / sw) : 0.0;
  if (samples && used > 0) {
    const int every = (used + samples->capacity - 1) / samples->capacity;
    int k = 0, written = 0;
    for (int i = 0; i < n; ++i) {
      if (scans[i].w <= 0) continue;
      if (k++ % every != 0 || written >= samples->capacity) continue;
      samples->x[written] = horizontal ? scans[i].s : scans[i].p;
      samples->y[written] = horizontal ? scans[i].p : scans[i].s;
      ++written;
    }
    *samples->count = written;
  }
  // t = alpha + beta s as a x + b y + c = 0 with a unit normal.
  if (horizontal) {
    line->a = beta / norm;
    line->b = -1.0 / norm;
  } else {
    line->a = -1.0 / norm;
    line->b = beta / norm;
  }
  line->c = alpha / norm;
  return used >= kMinScanlinesUsed && used >= kMinCoverage * laid && line->rms <= kMaxResidual;
}

}  // namespace

bool fitSideLine(const GreyImage& image, double x0, double y0, double x1, double y1, EdgeLine* line,
                 bool boundedLevels) {
  // Every scanline: the caller wants this side's line, not a first guess.
  const Band band = {kSearchBand.coreHalfWidth, kSearchBand.levelPixels, kMaxScanlines};
  return fitSide(image, x0, y0, x1, y1, band, line, nullptr, nullptr, boundedLevels);
}

bool refineMarkerPoints(const GreyImage& image, const MarkerPoints& points, RefinedMarkerPoints* out,
                        const PointMap* map, MarkerEdgeSamples* samples, bool boundedLevels) {
  MarkerEdgeSamples found;
  // The identified corners, in the picture the sides are fitted in.
  double x[8], y[8], x0[8], y0[8];
  for (int i = 0; i < 8; ++i) {
    x[i] = points.points[i].x;
    y[i] = points.points[i].y;
    if (map != nullptr && !map->undistort(map->context, x[i], y[i], &x[i], &y[i])) return false;
    x0[i] = x[i];
    y0[i] = y[i];
  }
  // The second round lays its bands and margins along the first round's
  // sides, so that the edge lies near the middle of every band.
  for (int round = 0; round < 2; ++round) {
    double nx[8], ny[8];
    for (int q = 0; q < 8; q += 4) {
      EdgeLine sides[4];
      for (int k = 0; k < 4; ++k) {
        const int a = q + k, b = q + (k + 1) % 4;
        const SampleOut keep{found.x[q + k], found.y[q + k], MarkerEdgeSamples::kMaxPerSide, &found.count[q + k]};
        if (!fitSide(image, x[a], y[a], x[b], y[b], round == 0 ? kSearchBand : kFineBand, &sides[k], map,
                     samples && round == 1 ? &keep : nullptr, boundedLevels))
          return false;
      }
      // Corner k joins the side ending there and the side starting there.
      for (int k = 0; k < 4; ++k) {
        if (!intersect(sides[(k + 3) % 4], sides[k], &nx[q + k], &ny[q + k])) return false;
      }
    }
    // A corner far from the identified one means the sides fitted belong
    // to something else; checked after each round, so that the second
    // round's bands start from plausible corners.
    for (int i = 0; i < 8; ++i) {
      if (!(std::hypot(nx[i] - x0[i], ny[i] - y0[i]) <= kMaxCornerShift)) return false;
      x[i] = nx[i];
      y[i] = ny[i];
    }
  }
  if (map != nullptr) {
    for (int i = 0; i < 8; ++i) {
      if (!map->distort(map->context, x[i], y[i], &x[i], &y[i])) return false;
    }
  }
  for (int i = 0; i < 8; ++i) {
    out->x[i] = x[i];
    out->y[i] = y[i];
  }
  if (samples) *samples = found;
  return true;
}
