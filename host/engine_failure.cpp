#include "engine_failure.h"

#include <cstdio>

#include <serix/serix_plan.hpp>

namespace srx::host {

namespace {

constexpr double gib = 1024.0 * 1024.0 * 1024.0;

// Bytes of one engine call over nrows rows: its working storage and the values.
bool storage_bytes(const serix_series &series, std::size_t nrows, double &bytes) noexcept {
  std::size_t working = 0;
  if (serix_working_bytes(&series, nrows, &working) != SERIX_OK) return false;
  bytes = static_cast<double>(working) + static_cast<double>(nrows) * sizeof(double);
  return true;
}

void describe_bad_argument(const serix_series &s, char *out, std::size_t size) noexcept {
  if (!valid_max_degree(s.max_degree))
    std::snprintf(out, size, "MAX = %d is outside 0 ... %d", s.max_degree, max_degree_limit);
  else if (!valid_alpha(s.alpha))
    std::snprintf(out, size, "alpha = %g is not a finite number", s.alpha);
  else
    std::snprintf(out, size, "the engine refused the arguments");
}

} // namespace

void describe_engine_failure(serix_status status, const serix_series &series, std::size_t nrows,
                             char *out, std::size_t size) noexcept {
  const int max = series.max_degree, n = static_cast<int>(series.n);
  const unsigned long long rows = nrows;
  if (status == SERIX_BAD_ARGUMENT) {
    describe_bad_argument(series, out, size);
    return;
  }
  double bytes = 0;
  if (!storage_bytes(series, nrows, bytes)) {
    std::snprintf(out, size,
                  "the working storage for MAX = %d with %d eigenvalues and %llu rows of Y is "
                  "too large to be addressed",
                  max, n, rows);
    return;
  }
  // The figure is the engine's smallest way of evaluating; the budget is SERIX_MEMORY, or half
  // the memory available now.
  const double budget = static_cast<double>(memory_budget());
  if (status == SERIX_TOO_LARGE && bytes <= budget) {
    // The smallest way fits; the way the engine took beside it did not.
    std::snprintf(out, size,
                  "the engine's evaluation for MAX = %d with %d eigenvalues does not fit its "
                  "budget of %.3g GiB (SERIX_MEMORY, or half the memory available) beside its "
                  "%.3g GiB of tables",
                  max, n, budget / gib, bytes / gib);
    return;
  }
  if (status == SERIX_TOO_LARGE) {
    std::snprintf(out, size,
                  "the engine needs working storage of about %.3g GiB (MAX = %d, %d eigenvalues, "
                  "%llu rows of Y), more than its budget of %.3g GiB of memory of this machine "
                  "(SERIX_MEMORY, or half the memory available)",
                  bytes / gib, max, n, rows, budget / gib);
    return;
  }
  std::snprintf(out, size,
                "the engine could not obtain its working storage of about %.3g GiB "
                "(MAX = %d, %d eigenvalues, %llu rows of Y)",
                bytes / gib, max, n, rows);
}

} // namespace srx::host
