#include "convergence.h"

#include <cmath>
#include <cstdio>

namespace srx::cli {

double last_degree_share(const double *sums, int max, double value) {
  const double last = sums[max];
  if (last == 0.0) return 0.0;
  return std::fabs(last) / std::fabs(value);
}

std::string convergence_remarks(const Evaluation &e, const RowMatrix &y, int max, double tol) {
  const std::size_t stride = static_cast<std::size_t>(max) + 1;
  std::string out;
  char buf[256];
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    const double share = last_degree_share(e.degrees.data() + i * stride, max, e.values[i]);
    if (share <= tol) continue;
    if (std::isnan(share) || std::isinf(share) || !std::isfinite(e.values[i]))
      std::snprintf(buf, sizeof buf,
                    "serix: row %zu (line %zu): the value is %g, so convergence cannot be "
                    "judged\n",
                    i + 1, y.lines[i], e.values[i]);
    else
      std::snprintf(buf, sizeof buf,
                    "serix: row %zu (line %zu): degree %d still adds %.3g of the value (more "
                    "than --tol %g); a larger --max-degree may change it\n",
                    i + 1, y.lines[i], max, share, tol);
    out += buf;
  }
  return out;
}

} // namespace srx::cli
