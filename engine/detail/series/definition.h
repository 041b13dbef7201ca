// The internal series of a public definition: the same fields, checked as every evaluation
// checks them before any work (counts not negative, then the series' own checks).
#ifndef SERIX_DETAIL_SERIES_DEFINITION_H
#define SERIX_DETAIL_SERIES_DEFINITION_H

#include <serix/serix_extended.hpp>

#include "detail/series/request.h"

namespace srx::detail {

inline Status series_of_definition(const SeriesDefinition &s, Series &series) noexcept {
  if (s.np < 0 || s.nq < 0) return Status::bad_argument;
  series.max = s.max_degree;
  series.alpha = s.alpha;
  series.p = s.p;
  series.np = s.np;
  series.q = s.q;
  series.nq = s.nq;
  series.n = s.n;
  return check_series(series);
}

} // namespace srx::detail

#endif
