// make-helicopter [--output DIR]: writes the viewer's helicopter,
// DIR/helicoptero.3ds, and its texture map, DIR/helicoptero.png.
//
// The model is built the way 3D Studio files are: file units, Z up, the
// fuselage along x with the nose toward +x, the skids resting on z = 0, about
// 350 units from the tail rotor to the nose, so that the viewer's 0.07 scale
// makes it about as long as the marker's 25-unit side. Every part is a closed
// surface wound counter-clockwise seen from outside, lofted through rings of
// points; its vertices are written in file (world) coordinates together with
// the part's local frame, and the keyframer places each part again by its
// first keys: a dummy root, the fuselage below it, and the engine, tail boom,
// skids and both rotors as children of the fuselage.
//
// The output is the same byte for byte on every run: coordinates are rounded
// to 1/256 of a unit and the texture is drawn with integer arithmetic, so the
// committed files can be checked against a fresh run.
#include <sys/stat.h>

#include <stb_image_write.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import3ds/writer3ds.h"

namespace {

const char kUsage[] =
    "usage: make-helicopter [--output DIR]\n"
    "Writes the viewer's helicopter model DIR/helicoptero.3ds and its texture map\n"
    "DIR/helicoptero.png (DIR: the current directory when not given; it is created\n"
    "when missing). The files are the same on every run.\n"
    "  --output DIR  where to write\n"
    "  -h, --help    this text\n"
    "Exit status: 0 written, 1 a file could not be written, 2 usage error.\n";

constexpr double kPi = 3.14159265358979323846;
const char kModelFile[] = "helicoptero.3ds";
const char kTextureFile[] = "helicoptero.png";
constexpr int kTextureWidth = 512;
constexpr int kTextureHeight = 256;

// Overall extent along x: the tail rotor's rear tip to the nose.
constexpr double kTailX = -236.0;
constexpr double kNoseX = 115.0;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// Rounding to a 1/256 grid keeps last-bit differences of the mathematics
// library out of the file.
float quantised(double v) { return static_cast<float>(std::nearbyint(v * 256.0) / 256.0); }

// Signed power keeping the sign: the superellipse's rounded-box profile.
double signedPow(double v, double e) { return v < 0 ? -std::pow(-v, e) : std::pow(v, e); }

enum MaterialId { kPaint, kGlass, kRotor, kMetal, kTrim, kRed, kMaterialCount };
const char* const kMaterialNames[kMaterialCount] = {"Paint", "Glass", "Rotor", "Metal", "Trim", "Red"};

// A local frame: axes (columns of a rotation) and origin, file coordinates.
struct Frame {
  V3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  V3 origin{0, 0, 0};
  V3 toWorld(V3 p) const { return origin + p.x * x + p.y * y + p.z * z; }
  V3 dirToLocal(V3 d) const { return {dot(d, x), dot(d, y), dot(d, z)}; }
};

Frame frameAbout(V3 origin, V3 axis, double degrees) {
  // Rodrigues' rotation of the file axes.
  const V3 k = unit(axis);
  const double a = degrees * kPi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  auto rot = [&](V3 v) { return c * v + s * cross(k, v) + ((1 - c) * dot(k, v)) * k; };
  Frame f;
  f.x = rot({1, 0, 0});
  f.y = rot({0, 1, 0});
  f.z = rot({0, 0, 1});
  f.origin = origin;
  return f;
}


// ---- geometry ------------------------------------------------------------------

// One ring of a loft: its points (local coordinates) and texture u.
struct Ring {
  std::vector<V3> points;
  double u = 0;
};

// A ring of `count` points in the plane normal to the loft direction t:
// centre + a c(phi) N + b s(phi) B with B = t x N, c and s the superellipse
// profile of exponent e (2: an ellipse; larger: toward a rounded box). Then
// N x B = t, which with the loft's triangle order makes every face wind
// counter-clockwise seen from outside. phi = 0 is the N side.
std::vector<V3> ellipseRing(V3 centre, V3 t, V3 n, double a, double b, int count, double e = 2.0) {
  const V3 nAxis = unit(n);
  const V3 bAxis = cross(unit(t), nAxis);
  std::vector<V3> pts;
  for (int j = 0; j < count; ++j) {
    const double phi = 2.0 * kPi * j / count;
    pts.push_back(centre + (a * signedPow(std::cos(phi), 2.0 / e)) * nAxis +
                  (b * signedPow(std::sin(phi), 2.0 / e)) * bAxis);
  }
  return pts;
}

// How the end of a loft is closed: not at all, or by a fan to an apex (the
// ring's centre unless `pointed`). A cap takes the material of the band next
// to it, and that band's smoothing unless `smoothing` is given (a flat cap
// wants a group of its own).
struct Cap {
  bool closed = false;
  bool pointed = false;
  V3 apex{0, 0, 0};
  uint32_t smoothing = 0;
};
Cap flatCap(uint32_t smoothing) {
  Cap c;
  c.closed = true;
  c.smoothing = smoothing;
  return c;
}
Cap pointedCap(V3 apex) {
  Cap c;
  c.closed = true;
  c.pointed = true;
  c.apex = apex;
  return c;
}

// Material and smoothing mask of the faces of band i (between rings i and
// i + 1), side j (between points j and j + 1).
struct FaceStyle {
  int material = kPaint;
  uint32_t smoothing = 1;
};

// One object of the model being built. Textured parts carry texture
// coordinates, and their rings repeat the first point at the seam so that v
// runs from v0 to v1 around; the others share it.
class Part {
 public:
  Part(std::string name, Frame frame, bool textured) : name_(std::move(name)), frame_(frame), textured_(textured) {}

  const std::string& name() const { return name_; }
  const Frame& frame() const { return frame_; }
  size_t vertexCount() const { return local_.size(); }
  size_t faceCount() const { return faces_.size() / 3; }

  // Joins consecutive rings of equal point count into a tube, closing its
  // ends as asked.
  template <typename Style>
  void loft(const std::vector<Ring>& rings, Cap start, Cap end, Style style, double v0 = 0.0, double v1 = 1.0) {
    const int n = static_cast<int>(rings[0].points.size());
    const int bands = static_cast<int>(rings.size()) - 1;
    std::vector<std::vector<uint16_t>> idx(rings.size());
    for (size_t i = 0; i < rings.size(); ++i) {
      const int columns = textured_ ? n + 1 : n;
      for (int j = 0; j < columns; ++j) {
        idx[i].push_back(vertex(rings[i].points[j % n], rings[i].u, v0 + (v1 - v0) * j / n));
      }
      if (!textured_) idx[i].push_back(idx[i][0]);
    }
    for (int i = 0; i < bands; ++i) {
      for (int j = 0; j < n; ++j) {
        const FaceStyle s = style(i, j);
        const uint16_t a = idx[i][j], b = idx[i + 1][j], c = idx[i + 1][j + 1], d = idx[i][j + 1];
        triangle(a, d, c, s);
        triangle(a, c, b, s);
      }
    }
    const auto apexOf = [&](const Ring& r, const Cap& cap) {
      if (cap.pointed) return cap.apex;
      V3 c{0, 0, 0};
      for (const V3& p : r.points) c = c + p;
      return (1.0 / n) * c;
    };
    const auto capStyle = [&](int band, int j, const Cap& cap) {
      FaceStyle s = style(band, j);
      if (cap.smoothing != 0) s.smoothing = cap.smoothing;
      return s;
    };
    if (start.closed) {
      const uint16_t c = vertex(apexOf(rings.front(), start), rings.front().u, 0.5 * (v0 + v1));
      for (int j = 0; j < n; ++j) triangle(c, idx[0][j + 1], idx[0][j], capStyle(0, j, start));
    }
    if (end.closed) {
      const uint16_t c = vertex(apexOf(rings.back(), end), rings.back().u, 0.5 * (v0 + v1));
      for (int j = 0; j < n; ++j) triangle(idx[bands][j], idx[bands][j + 1], c, capStyle(bands - 1, j, end));
    }
  }

  // The same in one material and smoothing group.
  void loft(const std::vector<Ring>& rings, Cap start, Cap end, FaceStyle style, double v0 = 0.0,
            double v1 = 1.0) {
    loft(rings, start, end, [style](int, int) { return style; }, v0, v1);
  }

  // A tube of circular section along a path (local coordinates), its rings
  // kept from twisting by carrying the normal from one ring to the next; the
  // ends are flat.
  void sweep(const std::vector<V3>& path, double radius, int sides, FaceStyle style, double u) {
    std::vector<Ring> rings;
    V3 n{0, 0, 0};
    for (size_t i = 0; i < path.size(); ++i) {
      V3 t;
      if (i == 0) {
        t = unit(path[1] - path[0]);
      } else if (i + 1 == path.size()) {
        t = unit(path[i] - path[i - 1]);
      } else {
        t = unit(unit(path[i] - path[i - 1]) + unit(path[i + 1] - path[i]));
      }
      if (i == 0) {
        // The first normal points down where it can, so that every ring has
        // a point at its lowest place: a skid then touches z = 0 exactly.
        const V3 down = frame_.dirToLocal({0, 0, -1});
        n = std::fabs(dot(t, down)) < 0.9 ? down : V3{1, 0, 0};
      }
      n = unit(n - dot(n, t) * t);
      Ring r;
      r.points = ellipseRing(path[i], t, n, radius, radius, sides);
      r.u = u;
      rings.push_back(r);
    }
    loft(rings, flatCap(style.smoothing << 1), flatCap(style.smoothing << 1), style);
  }

  // The object chunk: vertices in file coordinates, texture coordinates, the
  // local frame, faces with their material groups and smoothing masks.
  w3ds::Chunk chunk() const {
    std::vector<float> xyz;
    for (const V3& p : local_) {
      const V3 w = frame_.toWorld(p);
      xyz.push_back(quantised(w.x));
      xyz.push_back(quantised(w.y));
      xyz.push_back(quantised(w.z));
    }
    w3ds::Chunk faceList = w3ds::faces(faces_);
    for (int m = 0; m < kMaterialCount; ++m) {
      std::vector<uint16_t> group;
      for (size_t f = 0; f < styles_.size(); ++f) {
        if (styles_[f].material == m) group.push_back(static_cast<uint16_t>(f));
      }
      if (!group.empty()) faceList.add(w3ds::faceGroup(kMaterialNames[m], group));
    }
    std::vector<uint32_t> masks;
    for (const FaceStyle& s : styles_) masks.push_back(s.smoothing);
    faceList.add(w3ds::smoothing(masks));
    const Frame& f = frame_;
    // The axes as they are (rounding would skew them), the origin on the grid.
    const auto fl = [](double v) { return static_cast<float>(v); };
    const w3ds::Chunk frameChunk =
        w3ds::localFrame({fl(f.x.x), fl(f.x.y), fl(f.x.z), fl(f.y.x), fl(f.y.y), fl(f.y.z), fl(f.z.x), fl(f.z.y),
                          fl(f.z.z), quantised(f.origin.x), quantised(f.origin.y), quantised(f.origin.z)});
    std::vector<w3ds::Chunk> mesh = {w3ds::points(xyz)};
    if (textured_) mesh.push_back(w3ds::texCoords(uv_));
    mesh.push_back(frameChunk);
    mesh.push_back(faceList);
    return w3ds::meshObject(name_, mesh);
  }

  // The 3DS format counts vertices and faces in 16 bits.
  bool fits() const { return local_.size() <= 0xFFFF && faceCount() <= 0xFFFF; }

 private:
  uint16_t vertex(V3 p, double u, double v) {
    local_.push_back(p);
    if (textured_) {
      uv_.push_back(quantised(u));
      uv_.push_back(quantised(v));
    }
    return static_cast<uint16_t>(local_.size() - 1);
  }
  void triangle(uint16_t a, uint16_t b, uint16_t c, FaceStyle style) {
    faces_.insert(faces_.end(), {a, b, c});
    styles_.push_back(style);
  }

  std::string name_;
  Frame frame_;
  bool textured_;
  std::vector<V3> local_;
  std::vector<float> uv_;
  std::vector<uint16_t> faces_;
  std::vector<FaceStyle> styles_;
};

// ---- parts ---------------------------------------------------------------------

// Texture u of a file x: the livery runs along the whole length.
double liveryU(double x) { return (x - kTailX) / (kNoseX - kTailX); }

double smoothstep(double t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}

// Fuselage sections: rounded boxes, widest at the cabin, an ellipsoidal
// nose whose tip sits a little low, and a rear that narrows and rises into
// the tail boom.
constexpr double kCabinRearX = -75.0;

void fuselageSection(double x, double* halfWidth, double* halfHeight, double* centreZ) {
  double w = 30.0, h = 36.0, zc = 66.0;
  if (x > 50.0) {
    const double t = std::fmin(1.0, (x - 50.0) / (kNoseX - 50.0));
    const double k = std::sqrt(1.0 - t * t);
    w *= k;
    h *= k;
    zc -= 10.0 * std::pow(t, 1.5);
  } else if (x < -20.0) {
    const double s = smoothstep((-20.0 - x) / (-20.0 - kCabinRearX));
    w -= (w - 12.0) * s;
    h -= (h - 13.0) * s;
    zc += (85.0 - zc) * s;
  }
  *halfWidth = w;
  *halfHeight = h;
  *centreZ = zc;
}

// The cabin with its glazing: the windscreen over the front upper half of
// the nose and a side window on each side between the pillars, each a
// material and smoothing group of its own so that the frame edge stays sharp.
Part fuselage() {
  Frame frame;
  frame.origin = {0, 0, 66};
  Part part("Fuselage", frame, true);
  constexpr int kStations = 40;
  constexpr int kSides = 28;
  std::vector<Ring> rings;
  std::vector<double> xs;
  for (int i = 0; i < kStations; ++i) {
    // Stations closer together toward the nose, where the section changes fastest.
    const double t = static_cast<double>(i) / (kStations - 1);
    const double x = kCabinRearX + (kNoseX - 1.0 - kCabinRearX) * std::sin(t * kPi / 2);
    double w, h, zc;
    fuselageSection(x, &w, &h, &zc);
    Ring r;
    r.points = ellipseRing({x, 0, zc - frame.origin.z}, {1, 0, 0}, {0, 0, -1}, h, w, kSides, 2.6);
    r.u = liveryU(x);
    rings.push_back(r);
    xs.push_back(x);
  }
  const auto style = [&](int band, int side) {
    const double x = 0.5 * (xs[band] + xs[band + 1]);
    const double phi = 2.0 * kPi * (side + 0.5) / kSides;  // 0 bottom, pi/2 the +y side, pi top
    const double up = -std::cos(phi);                      // -1 bottom .. 1 top
    const bool windscreen = x > 52.0 && up > -0.2;
    const bool sideWindow = x > -12.0 && x < 44.0 && up > 0.05 && up < 0.8;
    return windscreen || sideWindow ? FaceStyle{kGlass, 2} : FaceStyle{kPaint, 1};
  };
  double w, h, zc;
  fuselageSection(kNoseX, &w, &h, &zc);
  part.loft(rings, pointedCap({kCabinRearX - 3.0, 0, 85.0 - frame.origin.z}),
            pointedCap({kNoseX, 0, zc - frame.origin.z}), style);
  return part;
}

// The engine cowling on the cabin roof with its two exhausts.
Part engine() {
  Frame frame;
  frame.origin = {-10, 0, 104};
  Part part("Engine", frame, true);
  constexpr int kStations = 14;
  const double x0 = -45.0 - frame.origin.x, x1 = 27.0 - frame.origin.x;
  std::vector<Ring> rings;
  for (int i = 0; i < kStations; ++i) {
    const double t = -1.0 + 2.0 * i / (kStations - 1);
    const double k = std::pow(1.0 - std::pow(std::fabs(t), 6.0), 1.0 / 6.0);
    const double x = 0.5 * (x0 + x1) + 0.5 * (x1 - x0) * t;
    Ring r;
    r.points = ellipseRing({x, 0, 0}, {1, 0, 0}, {0, 0, -1}, 9.0 * k + 0.5, 16.0 * k + 0.5, 20, 3.0);
    r.u = liveryU(x + frame.origin.x);
    rings.push_back(r);
  }
  part.loft(rings, pointedCap({x0 - 1.0, 0, 0}), pointedCap({x1 + 1.0, 0, 0}), FaceStyle{kPaint, 1});
  for (double side : {-1.0, 1.0}) {
    const V3 a{-36.0 - frame.origin.x, side * 9.0, 5.0};
    const V3 b{-44.0 - frame.origin.x, side * 14.0, 7.0};
    const V3 c{-52.0 - frame.origin.x, side * 17.0, 10.0};
    part.sweep({a, b, c}, 3.0, 12, FaceStyle{kTrim, 1}, liveryU(-44.0));
  }
  return part;
}

// The tail boom, the swept vertical fin (its tip red) and the horizontal
// stabiliser (red tips).
Part tailBoom() {
  Frame frame;
  frame.origin = {-140, 0, 88};
  const V3 o = frame.origin;
  Part part("TailBoom", frame, true);
  std::vector<Ring> boom;
  constexpr int kBoomStations = 20;
  for (int i = 0; i < kBoomStations; ++i) {
    const double t = static_cast<double>(i) / (kBoomStations - 1);
    const double x = -62.0 - 156.0 * t;
    Ring r;
    r.points = ellipseRing(V3{x, 0, 85.0 + 7.0 * t} - o, {-1, 0, 0}, {0, 0, -1}, 10.0 - 4.0 * t, 10.0 - 4.0 * t, 14);
    r.u = liveryU(x);
    boom.push_back(r);
  }
  part.loft(boom, flatCap(2), pointedCap(V3{-222.0, 0, 92.0} - o), FaceStyle{kPaint, 1});

  constexpr int kFinStations = 9;
  std::vector<Ring> fin;
  for (int i = 0; i < kFinStations; ++i) {
    const double t = static_cast<double>(i) / (kFinStations - 1);
    const double z = 88.0 + 62.0 * t;
    const double x = -214.0 - 16.0 * t;
    Ring r;
    r.points = ellipseRing(V3{x, 0, z} - o, {0, 0, 1}, {1, 0, 0}, 17.0 - 8.0 * t, 2.2 - 0.6 * t, 12, 3.0);
    r.u = liveryU(x);
    fin.push_back(r);
  }
  part.loft(
      fin, flatCap(4), flatCap(4),
      [&](int band, int) { return band >= kFinStations - 2 ? FaceStyle{kRed, 1} : FaceStyle{kPaint, 1}; },
      0.4, 0.6);

  constexpr int kStabStations = 9;
  std::vector<Ring> stab;
  for (int i = 0; i < kStabStations; ++i) {
    const double y = -34.0 + 68.0 * i / (kStabStations - 1);
    const double chord = 19.0 - 5.0 * std::fabs(y) / 34.0;
    Ring r;
    r.points = ellipseRing(V3{-184.0, y, 90.0} - o, {0, 1, 0}, {1, 0, 0}, 0.5 * chord, 1.6, 12, 3.0);
    r.u = liveryU(-184.0);
    stab.push_back(r);
  }
  part.loft(
      stab, flatCap(4), flatCap(4),
      [&](int band, int) {
        return band == 0 || band == kStabStations - 2 ? FaceStyle{kRed, 1} : FaceStyle{kPaint, 1};
      },
      0.4, 0.6);
  return part;
}

// Two skids on z = 0, turned up at the front, and two arched cross tubes up
// to the cabin floor.
Part skids() {
  Frame frame;
  frame.origin = {5, 0, 0};
  const V3 o = frame.origin;
  Part part("Skids", frame, false);
  constexpr double kRadius = 4.0;
  for (double side : {-1.0, 1.0}) {
    std::vector<V3> path;
    for (int i = 0; i <= 10; ++i) path.push_back(V3{-58.0 + 13.0 * i, side * 32.0, kRadius} - o);
    for (int k = 1; k <= 5; ++k) {
      const double phi = k * 15.0 * kPi / 180.0;
      path.push_back(V3{72.0 + 16.0 * std::sin(phi), side * 32.0, kRadius + 16.0 * (1.0 - std::cos(phi))} - o);
    }
    part.sweep(path, kRadius, 12, FaceStyle{kMetal, 1}, 0.0);
  }
  for (double x : {-30.0, 45.0}) {
    const double ys[] = {32.0, 31.0, 28.0, 22.0, 12.0, 0.0, -12.0, -22.0, -28.0, -31.0, -32.0};
    const double zs[] = {4.0, 14.0, 24.0, 31.0, 34.5, 35.5, 34.5, 31.0, 24.0, 14.0, 4.0};
    std::vector<V3> path;
    for (int i = 0; i < 11; ++i) path.push_back(V3{x, ys[i], zs[i]} - o);
    part.sweep(path, 2.5, 10, FaceStyle{kMetal, 1}, 0.0);
  }
  return part;
}

// A rotor blade along the unit direction d from radius r0 to r1 in a frame
// whose z is the rotor's axis (main rotor) or whose y is (tail rotor):
// `normal` is the thickness direction; chords taper from c0 to c1, and
// `droop` lowers the tip along -normal.
void blade(Part& part, V3 d, V3 normal, double r0, double r1, double c0, double c1, double thickness, double droop,
           double redFrom) {
  const double radii[] = {0.0, 0.03, 0.12, 0.3, 0.5, 0.7, 0.85, 0.95, 1.0};
  std::vector<Ring> rings;
  std::vector<double> rs;
  for (double f : radii) {
    const double r = r0 + (r1 - r0) * f;
    Ring ring;
    ring.points = ellipseRing(r * d - (droop * f * f) * normal, d, normal, 0.5 * thickness,
                              0.5 * (c0 + (c1 - c0) * f), 10);
    rings.push_back(ring);
    rs.push_back(r);
  }
  part.loft(rings, flatCap(2), flatCap(2), [&](int band, int) {
    return rs[band] >= redFrom ? FaceStyle{kRed, 1} : FaceStyle{kRotor, 1};
  });
}

// The main rotor: mast, hub and four drooping blades, its frame turned 45
// degrees about the mast so the blades stand across the fuselage.
Part mainRotor() {
  Part part("MainRotor", frameAbout({0, 0, 128}, {0, 0, 1}, 45.0), false);
  std::vector<Ring> mast, hub;
  for (double z : {-25.0, -4.0}) mast.push_back(Ring{ellipseRing({0, 0, z}, {0, 0, 1}, {1, 0, 0}, 4.0, 4.0, 16), 0});
  for (double z : {-4.0, -2.0, 2.0, 4.0}) {
    const double r = std::fabs(z) > 3 ? 10.0 : 12.0;
    hub.push_back(Ring{ellipseRing({0, 0, z}, {0, 0, 1}, {1, 0, 0}, r, r, 16), 0});
  }
  part.loft(mast, flatCap(2), flatCap(2), FaceStyle{kMetal, 1});
  part.loft(hub, flatCap(2), flatCap(2), FaceStyle{kMetal, 1});
  for (int k = 0; k < 4; ++k) {
    const double a = k * kPi / 2;
    const V3 d{std::cos(a), std::sin(a), 0};
    // Six degrees of pitch about the blade's own axis.
    const double pitch = 6.0 * kPi / 180.0;
    const V3 normal = std::cos(pitch) * V3{0, 0, 1} + std::sin(pitch) * cross(d, {0, 0, 1});
    blade(part, d, normal, 9.0, 160.0, 14.0, 11.0, 2.2, 5.0, 1e9);
  }
  return part;
}

// The tail rotor on the fin's +y side: hub along its axis (frame y) and two
// blades with red tips, the frame turned 20 degrees about y.
Part tailRotor() {
  Part part("TailRotor", frameAbout({-214, 8, 126}, {0, 1, 0}, 20.0), false);
  std::vector<Ring> hub;
  for (double y : {-6.0, 4.0}) hub.push_back(Ring{ellipseRing({0, y, 0}, {0, 1, 0}, {1, 0, 0}, 3.5, 3.5, 12), 0});
  part.loft(hub, flatCap(2), flatCap(2), FaceStyle{kMetal, 1});
  for (double sign : {-1.0, 1.0}) {
    blade(part, V3{sign, 0, 0}, {0, 1, 0}, 2.5, 22.0, 6.0, 5.0, 1.2, 0.0, 17.0);
  }
  return part;
}

// ---- texture ---------------------------------------------------------------------

// The livery, kTextureWidth x kTextureHeight RGB, first row first. Column c
// is texture u = (c + 1/2) / width along the length (tail to nose); row r is
// v around the body: bottom, the +y side, the top, the -y side, bottom again.
// It is the same under v -> 1 - v (both sides alike), so it does not matter
// which row a reader takes for v = 0. Integer arithmetic only.
std::vector<unsigned char> livery() {
  struct Rgb {
    unsigned char r, g, b;
  };
  const Rgb body{196, 30, 34}, belly{58, 60, 66}, white{236, 236, 232}, line{120, 16, 22}, pin{28, 28, 30},
      blue{32, 64, 168};
  // Columns of a file x, rounded down.
  const auto column = [](int x) { return static_cast<int>((x - kTailX) * kTextureWidth / (kNoseX - kTailX)); };
  const int doorLeft = column(-6), doorRight = column(36);
  const int roundelColumn = column(-48);
  std::vector<unsigned char> rgb(static_cast<size_t>(kTextureWidth) * kTextureHeight * 3);
  for (int r = 0; r < kTextureHeight; ++r) {
    // Twice the distance from the top's centre line, in rows: 0 at the top,
    // 128 on each side's centre line, 256 at the bottom.
    const int d2 = std::abs(2 * r + 1 - kTextureHeight);
    const int fromSide = std::abs(d2 - kTextureHeight / 2);  // twice the rows from the side's centre line
    for (int c = 0; c < kTextureWidth; ++c) {
      Rgb p = body;
      if (d2 > 196) p = belly;
      if (c >= 30 && c < kTextureWidth - 40) {
        if (fromSide <= 14) p = white;
        else if (fromSide <= 17) p = pin;
      }
      // Door outline.
      const bool doorRows = d2 >= 60 && d2 <= 176;
      if (doorRows && (c == doorLeft || c == doorRight)) p = line;
      if ((d2 == 60 || d2 == 176) && c >= doorLeft && c <= doorRight) p = line;
      // Panel lines around the boom joint and the nose.
      if ((c == column(-70) || c == column(-150) || c == column(60)) && d2 <= 196) p = line;
      // A roundel on each side behind the cabin: an ellipse 15 columns by
      // 19 rows across, white with a blue centre.
      const long dx = c - roundelColumn;
      const long dy = fromSide / 2;
      const long e = dx * dx * 19 * 19 + dy * dy * 15 * 15;
      const long radius = 15L * 15 * 19 * 19;
      if (e <= radius) p = white;
      if (e * 100 <= radius * 36) p = blue;
      unsigned char* out = &rgb[(static_cast<size_t>(r) * kTextureWidth + c) * 3];
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
    }
  }
  return rgb;
}

// ---- file ------------------------------------------------------------------------

w3ds::Chunk material(MaterialId id) {
  struct Look {
    uint8_t ambient[3], diffuse[3], specular[3];
    int16_t shininess, strength, transparency;
    bool twoSided, textured;
  };
  // No specular strength outside the texture: the viewer scales the model
  // without renormalising its normals, which lengthens them about 14 times,
  // and any highlight then covers the whole part in white.
  static const Look kLooks[kMaterialCount] = {
      {{60, 60, 60}, {230, 230, 230}, {255, 255, 255}, 40, 35, 0, false, true},  // Paint
      {{10, 16, 30}, {40, 70, 110}, {230, 240, 255}, 85, 0, 30, true, false},   // Glass
      {{20, 20, 22}, {45, 45, 50}, {120, 120, 120}, 20, 0, 0, false, false},    // Rotor
      {{60, 60, 62}, {160, 160, 165}, {255, 255, 255}, 60, 0, 0, false, false},  // Metal
      {{10, 10, 10}, {30, 30, 30}, {200, 200, 200}, 10, 0, 0, false, false},     // Trim
      {{60, 8, 8}, {200, 20, 20}, {255, 200, 200}, 30, 0, 0, false, false},      // Red
  };
  const Look& k = kLooks[id];
  std::vector<w3ds::Chunk> body = {
      w3ds::color24(0xA010, k.ambient[0], k.ambient[1], k.ambient[2]),
      w3ds::color24(0xA020, k.diffuse[0], k.diffuse[1], k.diffuse[2]),
      w3ds::color24(0xA030, k.specular[0], k.specular[1], k.specular[2]),
      w3ds::percent(0xA040, k.shininess),
      w3ds::percent(0xA041, k.strength),
      w3ds::percent(0xA050, k.transparency),
  };
  if (k.twoSided) body.push_back(w3ds::Chunk(0xA081));
  if (k.textured) body.push_back(w3ds::textureMap(kTextureFile));
  return w3ds::material(kMaterialNames[id], body);
}

// A keyframer object node with one key per track: position relative to the
// parent's frame, rotation (angle in radians, axis) and unit scale. The
// rotation key holds the angle with the opposite sign of the frame's turn,
// as the conversion negates it.
w3ds::Chunk objectNode(uint16_t id, const std::string& name, const std::string& instance, uint16_t flags,
                       uint16_t parent, V3 position, V3 axis, double degrees) {
  w3ds::Chunk n(0xB002);
  n.add(w3ds::Chunk(0xB030).u16(id));
  n.add(w3ds::Chunk(0xB010).str(name).u16(flags).u16(0).u16(parent));
  if (!instance.empty()) n.add(w3ds::Chunk(0xB011).str(instance));
  n.add(w3ds::Chunk(0xB013).floats({0, 0, 0}));
  n.add(w3ds::track(0xB020, {w3ds::Key(0, {quantised(position.x), quantised(position.y), quantised(position.z)})}));
  const float angle = static_cast<float>(-degrees * kPi / 180.0);
  n.add(w3ds::track(0xB021, {w3ds::Key(0, {angle, static_cast<float>(axis.x), static_cast<float>(axis.y),
                                            static_cast<float>(axis.z)})}));
  n.add(w3ds::track(0xB022, {w3ds::Key(0, {1, 1, 1})}));
  return n;
}

struct Model {
  std::vector<unsigned char> bytes;
  size_t faces = 0;
  bool fits = true;
};

Model buildModel() {
  const std::vector<Part> parts = {fuselage(), engine(), tailBoom(), skids(), mainRotor(), tailRotor()};
  Model model;
  std::vector<w3ds::Chunk> editor = {w3ds::masterScale(1.0f)};
  for (int m = 0; m < kMaterialCount; ++m) editor.push_back(material(static_cast<MaterialId>(m)));
  for (const Part& p : parts) {
    editor.push_back(p.chunk());
    model.faces += p.faceCount();
    model.fits = model.fits && p.fits();
  }
  // A dummy root carrying the model's name, the fuselage under it, the
  // other parts under the fuselage; ids are positions in this list.
  const V3 body = parts[0].frame().origin;
  std::vector<w3ds::Chunk> keyframer = {objectNode(0, "$$$DUMMY", "Helicopter", 0, 0xFFFF, {0, 0, 0}, {0, 0, 1}, 0)};
  keyframer.push_back(objectNode(1, parts[0].name(), "", 0x4000, 0, body, {0, 0, 1}, 0));
  const struct {
    V3 axis;
    double degrees;
  } turns[] = {{{0, 0, 1}, 0}, {{0, 0, 1}, 0}, {{0, 0, 1}, 0}, {{0, 0, 1}, 0}, {{0, 0, 1}, 45}, {{0, 1, 0}, 20}};
  for (size_t i = 1; i < parts.size(); ++i) {
    keyframer.push_back(objectNode(static_cast<uint16_t>(i + 1), parts[i].name(), "", 0x4000, 1,
                                   parts[i].frame().origin - body, turns[i].axis, turns[i].degrees));
  }
  model.bytes = w3ds::file3ds(editor, keyframer, 3).bytes();
  return model;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "make-helicopter: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "make-helicopter: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void appendPng(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--output" && i + 1 < argc && argv[i + 1][0] != '\0') {
      dir = argv[++i];
    } else if (arg.compare(0, 9, "--output=") == 0 && arg.size() > 9) {
      dir = arg.substr(9);
    } else {
      std::fprintf(stderr, "make-helicopter: %s '%s'\n%s",
                   arg == "--output" || arg == "--output=" ? "option needs a directory:" : "unexpected argument",
                   arg.c_str(), kUsage);
      return 2;
    }
  }

  const Model model = buildModel();
  if (!model.fits) {
    std::fprintf(stderr, "make-helicopter: a part has more than 65535 vertices or faces\n");
    return 1;
  }
  std::vector<unsigned char> png;
  const std::vector<unsigned char> rgb = livery();
  if (stbi_write_png_to_func(appendPng, &png, kTextureWidth, kTextureHeight, 3, rgb.data(), kTextureWidth * 3) ==
      0) {
    std::fprintf(stderr, "make-helicopter: cannot encode the texture\n");
    return 1;
  }

  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make-helicopter: cannot create the directory %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  const std::string modelPath = dir + "/" + kModelFile;
  const std::string texturePath = dir + "/" + kTextureFile;
  if (!writeFile(modelPath, model.bytes) || !writeFile(texturePath, png)) return 1;
  std::printf("%s: %zu bytes, %zu faces\n%s: %zu bytes, %d x %d\n", modelPath.c_str(), model.bytes.size(), model.faces,
              texturePath.c_str(), png.size(), kTextureWidth, kTextureHeight);
  return 0;
}
