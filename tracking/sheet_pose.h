// The printed sheet's pose in the usual computer-vision convention, from the
// calibration's camera.
//
// The calibration's camera (calibration.h, camera_matrices.h) sees a marker
// point (X, Y, Z) at R (X, Y, -Z) + T in memory-order pixels, v growing up
// the picture. The usual convention is x_cam = R_s X_s + t_s with the camera's
// axes x right, y down (picture rows from the top), z forward, and the sheet's
// axes X along the long side away from the hole, Z out of the printed face,
// Y = Z x X, origin at the marker's centre, marker units. With F = diag(1, -1,
// 1) the two are related by
//   R_s = F R F,   t_s = F T,
// and a marker point (X, Y, Z) of the drawing's model space is the sheet
// point (X, -Y, -Z). The camera's centre in the sheet's frame is
// C_s = -R_s^T t_s.
//
// Arrays: rotations 9 doubles row-major, vectors 3 doubles; outputs may not
// alias inputs. No failure: non-finite inputs give non-finite outputs.
#pragma once

namespace sheet {

// R_s, t_s and C_s from the calibration's R and T.
void sheetPose(const double* rotation, const double* translation, double* sheetRotation,
               double* sheetTranslation, double* cameraCentre);

// Direction of sheet axis `axis` (0 X, 1 Y, 2 Z) in the drawing's model space.
void sheetAxisInModel(int axis, double* direction);

}  // namespace sheet
