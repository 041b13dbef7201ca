// What one evaluation needs besides the rows of Y: MAX, alpha, p, q and x.
#ifndef SERIX_TOOLS_SERIES_PARAMETERS_H
#define SERIX_TOOLS_SERIES_PARAMETERS_H

#include <cstddef>
#include <vector>

#include <serix/serix.h>

namespace srx::cli {

struct SeriesParameters {
  int max = 0;
  double alpha = 1.0;
  std::vector<double> p, q, x;

  // The engine's description of the series (n from x); p and q must outlive it.
  serix_series series() const noexcept {
    return serix_series{max, alpha, p.data(), p.size(), q.data(), q.size(), x.size()};
  }
};

} // namespace srx::cli

#endif
