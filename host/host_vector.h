// Vectors taken from host matrices, as every host function of the module reads its parameter
// and eigenvalue arguments: a matrix of exactly one column gives that column (data[j][0], r
// values), any other matrix its first row (data[0][j], c values). A matrix of no rows and two
// or more columns has no first row; the entries refuse it before a vector is taken.
#ifndef SERIX_HOST_HOST_VECTOR_H
#define SERIX_HOST_HOST_VECTOR_H

#include "oxwin.h"

namespace srx::host {

struct VectorShape {
  int count;
  bool column;
};

inline VectorShape vector_shape(const OxMATRIX &m) noexcept {
  if (m.c == 1) return {m.r, true};
  return {m.r > 0 ? m.c : 0, false};
}

inline double vector_value(const OxMATRIX &m, VectorShape v, int j) noexcept {
  return v.column ? m.data[j][0] : m.data[0][j];
}

inline int vector_count(const OxMATRIX *m) noexcept {
  return m != nullptr ? vector_shape(*m).count : 0;
}

// Copies the vector taken from m (none when m is null) to out, returning the position after it.
inline double *copy_vector(const OxMATRIX *m, double *out) noexcept {
  if (m == nullptr) return out;
  const VectorShape v = vector_shape(*m);
  for (int j = 0; j < v.count; ++j) *out++ = vector_value(*m, v, j);
  return out;
}

} // namespace srx::host

#endif
