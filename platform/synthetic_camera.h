// The synthetic marker camera: renders the printed marker through the camera
// relation of the calibration, with exact ground truth for every frame.
//
// Scene. The marker of common/marker_geometry.h (black 25 x 15 rectangle with
// the white 8 x 9 hole centred at (-5.5, 0)) is printed in the middle of an
// A4 landscape sheet (29.7 x 21 units, white) lying on a table, the plane
// z = 0, whose surface is a smooth grey texture. 1 unit = 1 cm.
//
// Camera relation. A marker point (X, Y, 0) is seen at the camera point
// [x y w]^T = R [X Y 0]^T + T and the image point u = f x / w, v = f y / w,
// which is pixel column u + W/2 and row v + H/2 of the frame in memory order
// (row 0 is the first row of the buffer, the bottom row of the picture). Pixel
// (c, r) covers the square [c - 1/2, c + 1/2] x [r - 1/2, r + 1/2].
//
// Lens. With any of the options fx, fy, cx, cy, k1, k2, p1, p2, k3 the
// camera is one of tracking/lens.h instead: the camera point's normalised
// (x/w, y/w) is distorted and lands at column fx xd + cx, row fy yd + cy.
// The options give the lens as OpenCV's calibration of this camera would
// (row 0 at the top of the picture, pixel centres at whole numbers), so
// that syntheticFileLens() written out is that camera's calibration file;
// in memory order (syntheticLens()) cy is H - 1 - cy and p1 is -p1. Unset,
// fx is f, fy is fx, and the principal point the pinhole's (W/2, H/2) in
// memory order (cy = H - 1 - H/2 from the top); the coefficients are 0.
// The truth's points are exact through the lens. Each pixel's ray is its
// centre undistorted (a pixel the lens cannot undistort, beyond the fold of
// a strong barrel, shows the dark background); the 4 x 4 antialiasing
// samples follow the local linearisation of that map.
//
// Poses. The camera stands as an upright physical camera would. In the
// sheet's frame (X along the long side away from the hole, Z out of the
// printed face, Y = Z x X; (X_s, Y_s, Z_s) = (X, -Y, -Z) in the marker's
// axes above) its centre is C = D (sin t sin y, -sin t cos y, cos t) (D
// distance, t tilt from the sheet's normal, y yaw about it), so yaw 0 puts
// it in front of the sheet's bottom edge as printed, with the hole on the
// left; it looks at the marker's centre with the picture's up toward the far
// side of the table, and is rolled by r about its optical axis. Its pose in
// the usual axes (x right, y down, z forward) is S, x_cam = S (X_s - C); the
// camera relation above is then R = F S F, T = -F S C, F = diag(1, -1, 1),
// and the frame in memory order is that camera's picture, bottom row first.
// Motions:
//   orbit   D = 90 + 30 sin(2 pi s / 23), t = 25 + 15 sin(2 pi s / 17 + 1) deg,
//           y = 9 s deg, r = 10 sin(2 pi s / 31) deg, s = frame / fps seconds
//   static  D, t, y, r from the options
//   shake   the static pose with a hand-held tremor (about 1.5 deg of pan
//           and tilt, 1 deg of roll, 1 unit of translation; smooth, seeded)
//   tilting the static pose for the first second, then the tilt eases from
//           the option's value to 40 deg over four seconds and stays there
//   survey  as for calibrating a lens: D = 80 + 20 sin(2 pi s / 11),
//           t = 30 + 10 sin(2 pi s / 7) deg, y = 47 s deg, r = 0, and the
//           camera turned about its own y and x axes by 15 sin(2 pi s / 5)
//           and 10 sin(2 pi s / 3.3 + 0.7) deg, so that the marker visits
//           the whole frame
//   cut     the static pose until frame round(2 fps) (frame 60 at 30 fps);
//           from that frame on the marker stands 13 units to the right in
//           the camera's axes (T + (13, 0, 0): the rotation unchanged, the
//           picture shifted by about 13 f / D pixels), a jump between two
//           frames
//   tremor  the static pose with the camera turned about its own vertical
//           axis by 0.5 sin(2 pi 5 s) deg (a 5 Hz tremor; six frames a period
//           at 30 fps), the rotation the only thing that moves
//   swing   the static pose until frame a = round(fps) (1 s), then the yaw
//           sweeps 40 deg over the d = round(fps / 2) frames to frame a + d
//           (0.5 s) as 40 (x - sin(pi x) / pi) deg, x = (frame - a) / d: from
//           rest with a smoothly growing speed to 160 deg/s at x = 1, where it
//           stops dead and holds the yaw + 40 pose from frame a + d on
//
// Image. Pixels are blue-green-red bytes, bottom row first. Edges are
// antialiased with 4 x 4 samples per pixel where the surface changes. Then,
// in this order, each when asked for:
//   lighting     the light falls off across the sheet, from full on one side
//                to 1 - falloff on the other (along the direction 30 deg
//                from the marker's x axis, over 36 units); a soft shadow
//                darkens by `shadow` the part beyond a line across the
//                marker, through a penumbra 4 units wide. Both scale the
//                light at each pixel's centre.
//   gradient     the light falls off across the whole picture, table and
//                sheet alike: full in the first column, 1 - gradient in the
//                last (linear in the column)
//   blur         Gaussian, sigma = blur pixels
//   motionblur   a horizontal smear of motionblur pixels (box, the camera
//                panning during the exposure)
//   noise        per-channel, standard deviation `noise` grey levels
//                (seeded by seed and frame)
//   jpeg         JPEG compression at quality `jpeg` (1..100) and back,
//                with 4:2:0 chroma, as a webcam's compressed stream
// A finger over a corner (cover=K) is drawn after the lighting and before the
// gradient: a skin-coloured bar 1.6 units wide and 12 long with round ends,
// lying on the sheet (in its plane), shaded across its width as a cylinder.
// It comes from beyond the sheet's short side nearest outer corner K (marker
// point K) and crosses the corner diagonally, its axis 0.6 units inside the
// corner, its round tip 2.5 units past that on the paper beyond the marker's
// long side: it hides the corner and about 2 units of both sides that meet
// there, and nothing further than 9 units from the corner. The ground truth
// does not see it (the true points stay where the marker's corners are).
//
// Options text: "k=v,k=v,..." with
//   size=WxH (640x480)  f=F (700)  fps=N (30)
//   motion=orbit|static|shake|tilting|survey|cut|tremor|swing
//   distance=D (80)  tilt=DEG (20)  yaw=DEG (0)  roll=DEG (0)
//   noise=SIGMA (0)  blur=SIGMA (0)  seed=N (1)
//   falloff=F (0, 0..0.9)  gradient=G (0, 0..0.9)  shadow=S (0, 0..0.9)  motionblur=PIXELS (0, 0..40)
//   jpeg=QUALITY (0: none, 1..100)
//   pan=DEG (0, -60..60: the camera turned about its vertical axis after
//           aiming at the marker, which then lies off the picture's centre)
//   fx=F fy=F (pixels, 1..100000)  cx=C cy=C (pixels within the frame, row 0 at the top)
//   k1= k2= k3= (-2..2) p1= p2= (-0.1..0.1)
//   cover=K (none; 0..3: the outer corner under a finger, or none)
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "tracking/lens.h"

namespace capture {

enum class SyntheticMotion { Orbit, Static, Shake, Tilting, Survey, Cut, Tremor, Swing };

struct SyntheticOptions {
  int width = 640;
  int height = 480;
  double focal = 700;  // pixels
  double fps = 30;
  SyntheticMotion motion = SyntheticMotion::Orbit;
  double distance = 80;  // static and shake poses, marker units
  double tilt = 20;      // degrees
  double yaw = 0;        // degrees
  double roll = 0;       // degrees
  double noise = 0;      // grey levels, standard deviation
  double blur = 0;       // pixels, Gaussian sigma
  double falloff = 0;    // share of the light lost across the sheet
  double gradient = 0;   // share of the light lost across the whole picture
  double shadow = 0;     // share of the light lost in the shadow
  double motionBlur = 0;  // pixels, length of the horizontal smear
  int jpegQuality = 0;   // 0: no compression
  unsigned long seed = 1;
  bool sizeGiven = false;  // size= was among the options
  double pan = 0;          // degrees
  // The lens options, row 0 at the top; NaN where not given (see syntheticFileLens).
  double fx = NAN, fy = NAN, cx = NAN, cy = NAN;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
  bool lensGiven = false;  // any of the lens options was given
  int cover = -1;          // the outer corner under a finger, -1 for none
};

// When a motion's scripted event happens, in frames, for measuring a tracker
// against it (see the motions above).
struct SyntheticEvent {
  long moveFrom = -1;       // cut, swing: the first frame whose pose differs from frame 0's
  long arrival = -1;        // cut, swing: the first frame of the pose then held to the end
  double periodFrames = 0;  // tremor: frames per oscillation (fps / 5)
};
// Fills *event and returns true for cut, swing and tremor; false, leaving
// *event as it was, for the other motions.
bool syntheticEvent(const SyntheticOptions& options, SyntheticEvent* event);

// The camera's lens as a calibration file gives it (row 0 at the top), the
// unset values filled in as above; 5 coefficients when lensGiven, else 0.
Lens syntheticFileLens(const SyntheticOptions& options);
// The same lens in the viewer's pixel coordinates (row 0 at the bottom):
// lens_flip_rows(syntheticFileLens(options)).
Lens syntheticLens(const SyntheticOptions& options);

// Parses the text after "synthetic:", a key=value list (key_value_list.h),
// into *options (which keeps its values for keys not named). Returns false
// with *error naming the offending option on an unknown key, a malformed or
// out-of-range value, an empty item or a key given twice.
bool parseSyntheticOptions(const std::string& text, SyntheticOptions* options, std::string* error);

// One line describing the options, e.g. for start-up messages.
std::string describeSyntheticOptions(const SyntheticOptions& options);

// Headless renderer: frame k of a configuration, without threads or timing.
// Owns its scratch buffers (allocated once by the constructor); one object
// must not render from two threads at once.
class SyntheticCamera {
 public:
  explicit SyntheticCamera(const SyntheticOptions& options);
  ~SyntheticCamera();
  SyntheticCamera(const SyntheticCamera&) = delete;
  SyntheticCamera& operator=(const SyntheticCamera&) = delete;

  const SyntheticOptions& options() const { return options_; }
  // Bytes of one frame: width x height x 3.
  size_t frameBytes() const;

  // The pose and the eight image points of frame k (no rendering).
  void groundTruth(long frame, GroundTruth* truth) const;
  // Renders frame k into bgr (frameBytes() bytes) and fills *truth when it is
  // not null. Returns false, writing nothing, when bgr is null or size is
  // smaller than frameBytes().
  bool render(long frame, unsigned char* bgr, size_t size, GroundTruth* truth);

 private:
  bool renderThroughLens(const GroundTruth& truth, unsigned char* bgr);
  void drawCover(const GroundTruth& truth, unsigned char* bgr);

  struct Impl;
  SyntheticOptions options_;
  std::unique_ptr<Impl> impl_;
};

// The capture device over SyntheticCamera: renders on a thread of its own at
// options.fps (never skipping a frame number; slower when rendering is slower).
std::unique_ptr<CaptureDevice> createSyntheticDevice(const SyntheticOptions& options);

}  // namespace capture
