// Single-precision vector, matrix and axis-angle helpers for the 3DS import.
//
// Layout: a triple is 3 floats (x, y, z); a 4-vector 4 floats; a 3 x 3 matrix
// 9 floats row-major, acting on column vectors (v' = M v); a 4 x 4 matrix 16
// floats. mat4_transform reads its matrix row-major; mat4_invert works in either
// order because inv(transpose(M)) = transpose(inv(M)).
// Angles: mat3_from_axis_angle takes radians; camera_up_vector takes its roll
// in degrees.
//
// All arrays belong to the caller. Nothing allocates, nothing keeps state, and
// nothing reports failure: a singular matrix given to mat4_invert yields
// infinities or NaNs, as the division by a zero determinant gives them.
#pragma once

// out = a - b; returns out. Both inputs are read before out is written, so out
// may be a or b.
float* vec3_sub(float* out, const float* a, const float* b);

// out = a x b; returns out. out may be a or b.
float* vec3_cross(float* out, const float* a, const float* b);

// a . b
float vec3_dot(const float* a, const float* b);

// out = m^-1 by the adjugate: out = adj(m) / det(m), the determinant expanded
// along m[0], m[4], m[8], m[12]. out may be m.
void mat4_invert(const float* m, float* out);

// out[i] = sum over k of m[4i + k] * v[k] (m row-major). out may be v.
void mat4_transform(float* out, const float* v, const float* m);

// out = rotation by angle (radians) about the unit axis (x, y, z); returns out.
float* mat3_from_axis_angle(float* out, const float* axis, float angle);

// Up direction of a camera looking from `from` to `to`, rolled by `roll`
// degrees about the viewing direction: the world up (0, 1, 0) rotated about
// the normalised direction, or (0, 0, -1) when the camera looks straight up
// (+y). from and to must differ.
void camera_up_vector(const float* from, const float* to, float roll, float* out);
