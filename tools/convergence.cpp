#include "convergence.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <serix/serix_frontend.hpp>

#include "range_remarks.h"

namespace srx::cli {

double last_degree_share(const double *sums, int max, double value) {
  const double last = sums[max];
  if (last == 0.0) return 0.0;
  return std::fabs(last) / std::fabs(value);
}

// Two kinds of rows, one line each: those whose last degree still adds more than the
// tolerance (with the largest such share), and those whose value is not finite or whose
// share cannot be told, where convergence cannot be judged.
std::string convergence_remarks(const Evaluation &e, const RowMatrix &y, int max, double tol) {
  const std::size_t stride = static_cast<std::size_t>(max) + 1;
  std::vector<std::size_t> adding, unjudged;
  double largest = 0.0;
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    const double share = last_degree_share(e.degrees.data() + i * stride, max, e.values[i]);
    if (share <= tol) continue;
    if (std::isnan(share) || std::isinf(share) || !std::isfinite(e.values[i])) {
      unjudged.push_back(i);
    } else {
      adding.push_back(i);
      if (share > largest) largest = share;
    }
  }
  std::string out;
  char buf[160];
  if (!adding.empty()) {
    std::snprintf(buf, sizeof buf,
                  " whose degree %d still adds more than --tol %g of the value (up to %.3g): ",
                  max, tol, largest);
    out += "serix: " + frontend::count_rows(adding.size()) + buf + name_rows(adding, y) +
           "; a larger --max-degree may change " + (adding.size() == 1 ? "it" : "them") + ".\n";
  }
  if (!unjudged.empty())
    out += "serix: " + frontend::count_rows(unjudged.size()) +
           " whose value is not a finite number, so convergence cannot be judged: " +
           name_rows(unjudged, y) + ".\n";
  return out;
}

} // namespace srx::cli
