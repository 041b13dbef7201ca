/*
 * Adds up the bytes that one row of results costs and leaves the total to the frontend, with a
 * floating-point figure for runs that cannot be counted.
 */
#include "memory_need.h"

#include <algorithm>
#include <climits>

#include <serix/serix_frontend.hpp>
#include <serix/serix_plan.hpp>

namespace srx::cli {

using frontend::checked_add;
using frontend::checked_mul;

std::optional<std::size_t> run_bytes(const SeriesParameters &s, const RunShape &shape) {
  std::size_t per_row = sizeof(const double *) + sizeof(double);
  if (shape.extended && !checked_add(per_row, sizeof(ExtendedValue), per_row))
    return std::nullopt;
  if (shape.keep_degrees &&
      !checked_add(per_row, (static_cast<std::size_t>(s.max) + 1) * sizeof(double), per_row))
    return std::nullopt;
  return frontend::least_bytes(s.max, s.x.size(), shape.total_rows, per_row);
}

double unaddressable_run_bytes(const SeriesParameters &s) {
  // Doubles keep the product from wrapping: for n = 3 it is 4294967292 rows of 24 bytes, about
  // 1.03e11.
  const double rows = 2.0 * (static_cast<double>(INT_MAX) - 1.0);
  return rows * static_cast<double>(s.x.size()) * static_cast<double>(sizeof(double));
}

} // namespace srx::cli
