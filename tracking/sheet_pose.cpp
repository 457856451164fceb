/*
 * Flips signs to turn a calibrated pose into the sheet's convention; the camera centre is then
 * derived from the converted values, so those are filled first.
 */
#include "tracking/sheet_pose.h"

namespace sheet {

void sheetPose(const double* rotation, const double* translation, double* sheetRotation,
               double* sheetTranslation, double* cameraCentre) {
  // (F R F)_ij = f_i f_j R_ij with f = (1, -1, 1).
  const double f[3] = {1.0, -1.0, 1.0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) sheetRotation[3 * i + j] = f[i] * f[j] * rotation[3 * i + j];
    sheetTranslation[i] = f[i] * translation[i];
  }
  // Dotting column j of sheetRotation with the translation multiplies by the transpose, which
  // inverts a rotation.
  for (int j = 0; j < 3; ++j) {
    cameraCentre[j] = -(sheetRotation[j] * sheetTranslation[0] + sheetRotation[3 + j] * sheetTranslation[1] +
                        sheetRotation[6 + j] * sheetTranslation[2]);
  }
}

void sheetAxisInModel(int axis, double* direction) {
  for (int i = 0; i < 3; ++i) direction[i] = 0.0;
  // Axis 2, for example, gives (0, 0, -1).
  direction[axis] = axis == 0 ? 1.0 : -1.0;
}

}  // namespace sheet
