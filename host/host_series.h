// The series of a host call: MAX and alpha from the first two arguments, the parameter vectors
// p and q copied side by side into one array (a column matrix holds its values one row apart,
// so a vector is copied rather than borrowed), followed by n places for the eigenvalues the
// caller fills.
#ifndef SERIX_HOST_HOST_SERIES_H
#define SERIX_HOST_HOST_SERIES_H

#include <cstddef>
#include <cstdlib>

#include "host_vector.h"
#include "oxwin.h"
#include <serix/serix.h>

namespace srx::host {

// Allocates the array into `vectors` (np + nq + n doubles, malloc'd, the caller frees it) and
// describes the series over it; returns the first of the n places for the eigenvalues, null
// when storage runs out. p may be null (no upper parameters).
inline double *describe_series_vectors(const OxVALUE *pv, const OxMATRIX *p, const OxMATRIX *q,
                                       int n, serix_series &series, double *&vectors) noexcept {
  const int np = vector_count(p), nq = vector_count(q);
  const std::size_t total = static_cast<std::size_t>(np) + static_cast<std::size_t>(nq) +
                            static_cast<std::size_t>(n);
  vectors = static_cast<double *>(std::malloc(total * sizeof(double)));
  if (vectors == nullptr) return nullptr;
  double *at = vectors;
  series.max_degree = pv[0].t.ival;
  series.alpha = pv[1].t.dval;
  series.p = at;
  series.np = static_cast<std::size_t>(np);
  at = copy_vector(p, at);
  series.q = at;
  series.nq = static_cast<std::size_t>(nq);
  at = copy_vector(q, at);
  series.n = static_cast<std::size_t>(n);
  return at;
}

} // namespace srx::host

#endif
