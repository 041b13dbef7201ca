// The truncated series over a number type that carries derivatives (numbers/jet.h), with the
// variables x given already in that type: x_i + e_i seeds the derivatives with respect to
// x_i. The same traversal and tables as every other evaluation, only the number type and the
// seeding differ; the rows of Y are constants.
#ifndef SERIX_DETAIL_SEEDED_SERIES_H
#define SERIX_DETAIL_SEEDED_SERIES_H

#include <cstddef>

#include "detail/memory/buffer.h"
#include "detail/series/partition_directory.h"
#include "detail/series/request.h"
#include "detail/series/series_tables.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// The degree sums of every row of r (coef[i (MAX+1) + k], k = 0 .. MAX, zero-filled by the
// caller) at the seeded variables x[0 .. n-1], without the prefactor (the term of the empty
// partition is 1); abs_sums, when not null, receives the component-wise magnitudes likewise.
// pole_degree receives the least degree whose coefficient was infinite or NaN (INT_MAX if
// none).
template <class T>
Status seeded_degree_sums(const Request &r, const T *x, T *coef, T *abs_sums,
                          int &pole_degree) noexcept {
  int w = 0;
  TableShape shape;
  if (!directory_size(r.max, r.n, w) || !shape.compute(r.n, r.max, w)) return Status::too_large;
  BasicTraversal<T> traversal;
  SeriesTables<T> tables;
  if (!traversal.prepare(r, w) ||
      !tables.prepare_seeded(r, x, shape, T(1.0), SeriesSinks<T>{coef, abs_sums, nullptr}))
    return Status::out_of_memory;
  traversal.run(tables);
  pole_degree = traversal.pole_degree();
  return Status::ok;
}

} // namespace srx::detail

#endif
