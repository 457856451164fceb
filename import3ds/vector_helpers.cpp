#include "import3ds/vector_helpers.h"

#include <cmath>

float* vec3_sub(float* out, const float* a, const float* b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  return out;
}

float* vec3_cross(float* out, const float* a, const float* b) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  return out;
}

float vec3_dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

namespace {

// Cofactor of element (row, col) of the row-major 4 x 4 matrix m:
// (-1)^(row+col) times the determinant of the 3 x 3 minor without that row and column.
float cofactor(const float* m, int row, int col) {
  float minor[9];
  int n = 0;
  for (int r = 0; r < 4; ++r) {
    if (r == row) continue;
    for (int c = 0; c < 4; ++c) {
      if (c == col) continue;
      minor[n++] = m[4 * r + c];
    }
  }
  const float det3 = minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                     minor[1] * (minor[3] * minor[8] - minor[5] * minor[6]) +
                     minor[2] * (minor[3] * minor[7] - minor[4] * minor[6]);
  return ((row + col) & 1) ? -det3 : det3;
}

}  // namespace

void mat4_invert(const float* m, float* out) {
  // adj(m)[r][c] = C(c, r): the adjugate is the transposed cofactor matrix, so
  // its first row holds the cofactors of m[0], m[4], m[8], m[12].
  float adj[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) adj[4 * r + c] = cofactor(m, c, r);
  const float det = m[0] * adj[0] + m[4] * adj[1] + m[8] * adj[2] + m[12] * adj[3];
  const float inv = 1.0f / det;
  for (int i = 0; i < 16; ++i) out[i] = adj[i] * inv;
}

void mat4_transform(float* out, const float* v, const float* m) {
  float r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2] + m[4 * i + 3] * v[3];
  for (int i = 0; i < 4; ++i) out[i] = r[i];
}

float* mat3_from_axis_angle(float* out, const float* axis, float angle) {
  // Rodrigues' formula R = c I + s [axis]x + t axis axis^T, t = 1 - c.
  const float x = axis[0], y = axis[1], z = axis[2];
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  out[0] = c + t * x * x;
  out[1] = t * x * y - s * z;
  out[2] = t * x * z + s * y;
  out[3] = t * x * y + s * z;
  out[4] = c + t * y * y;
  out[5] = t * y * z - s * x;
  out[6] = t * x * z - s * y;
  out[7] = t * y * z + s * x;
  out[8] = c + t * z * z;
  return out;
}

void camera_up_vector(const float* from, const float* to, float roll, float* out) {
  float d[3];
  vec3_sub(d, to, from);
  const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  d[0] *= inv;
  d[1] *= inv;
  d[2] *= inv;

  // Looking straight up, the world up lies along the view; take -z instead.
  const bool straightUp = d[0] > -0.0001f && d[0] < 0.0001f && d[1] > 0.9999f && d[1] < 1.0001f &&
                          d[2] > -0.0001f && d[2] < 0.0001f;
  const float reference[3] = {0.0f, straightUp ? 0.0f : 1.0f, straightUp ? -1.0f : 0.0f};

  float r[9];
  mat3_from_axis_angle(r, d, roll * 0.017453292f);
  for (int i = 0; i < 3; ++i)
    out[i] = r[3 * i] * reference[0] + r[3 * i + 1] * reference[1] + r[3 * i + 2] * reference[2];
}
