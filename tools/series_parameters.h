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
    return detail::make_request(max, alpha, p, q, x.data(), static_cast<int>(x.size()), rows,
                                count);
  }
};

} // namespace srx::cli

#endif
