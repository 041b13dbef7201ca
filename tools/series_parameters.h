// What one evaluation needs besides the rows of Y: MAX, alpha, p, q and x.
#ifndef SERIX_TOOLS_SERIES_PARAMETERS_H
#define SERIX_TOOLS_SERIES_PARAMETERS_H

#include <cstddef>
#include <vector>

#include "detail/request.h"

namespace srx::cli {

struct SeriesParameters {
  int max = 0;
  double alpha = 1.0;
  std::vector<double> p, q, x;

  // The engine's request for `count` rows; the parameters must outlive it.
  detail::Request request(const double *const *rows, std::size_t count) const noexcept {
    detail::Request r;
    r.max = max;
    r.alpha = alpha;
    r.p = p.data();
    r.np = static_cast<int>(p.size());
    r.q = q.data();
    r.nq = static_cast<int>(q.size());
    r.x = x.data();
    r.n = static_cast<int>(x.size());
    r.rows = rows;
    r.nrows = static_cast<int>(count);
    return r;
  }
};

} // namespace srx::cli

#endif
