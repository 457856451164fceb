// 3 x 3 rotation helpers in double precision, shared by the pose smoother, the
// synthetic camera, the pose-error measures, tests and benchmarks.
//
// A matrix is 9 doubles, row-major: element (i, j) is m[3 * i + j]. Angles are
// radians; an elementary rotation turns counter-clockwise about its axis as
// seen from the positive end of the axis (right-handed). Every output may be
// one of the inputs. Nothing is allocated; non-finite input gives non-finite
// output, never a crash.
#pragma once

// dst = src^T.
void mat3_transpose(const double* src, double* dst);

// C = A * B.
void mat3_multiply(const double* A, const double* B, double* C);

// C = A^T * B: for rotations, B seen from A's frame.
void mat3_transpose_multiply(const double* A, const double* B, double* C);

// R = the rotation by `angle` about the x, y or z axis.
void mat3_rotation_x(double angle, double* R);
void mat3_rotation_y(double angle, double* R);
void mat3_rotation_z(double angle, double* R);

// The angle of rotation R, in [0, pi], from trace R = 1 + 2 cos(angle); a
// trace that rounding took just outside [-1, 3] is clamped. NaN for NaN input.
double mat3_rotation_angle(const double* R);

// omega = axis times angle of rotation R (radians), from its skew part
// (R - R^T) / 2 = sin(angle) [axis]x; near angle 0 the ratio angle / sin tends
// to 1. Angles near pi lose the axis (sin -> 0); the result is then only as
// good as the skew part.
void mat3_rotation_vector(const double* R, double* omega);
