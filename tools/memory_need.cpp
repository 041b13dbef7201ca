#include "memory_need.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <serix/serix_plan.hpp>

namespace srx::cli {

namespace {

bool checked_mul(std::size_t a, std::size_t b, std::size_t &out) {
  return !__builtin_mul_overflow(a, b, &out);
}
bool checked_add(std::size_t a, std::size_t b, std::size_t &out) {
  return !__builtin_add_overflow(a, b, &out);
}

} // namespace

std::optional<std::size_t> run_bytes(const SeriesParameters &s, const RunShape &shape) {
  std::size_t engine = 0, per_row = sizeof(const double *) + sizeof(double), results = 0, all = 0;
  if (SeriesPlan::smallest_bytes(s.max, static_cast<int>(s.x.size()), engine) != Status::ok)
    return std::nullopt;
  if (shape.extended && !checked_add(per_row, sizeof(ExtendedValue), per_row))
    return std::nullopt;
  if (shape.keep_degrees &&
      !checked_add(per_row, (static_cast<std::size_t>(s.max) + 1) * sizeof(double), per_row))
    return std::nullopt;
  if (!checked_mul(shape.total_rows, per_row, results) || !checked_add(engine, results, all))
    return std::nullopt;
  return all;
}

double unaddressable_run_bytes(const SeriesParameters &s) {
  const double rows = 2.0 * (static_cast<double>(INT_MAX) - 1.0);
  return rows * static_cast<double>(s.x.size()) * static_cast<double>(sizeof(double));
}

std::string format_bytes(double bytes) {
  static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  double v = bytes;
  int u = 0;
  while (v >= 1024.0 && u < 8) {
    v /= 1024.0;
    ++u;
  }
  char buf[32];
  if (u == 0)
    std::snprintf(buf, sizeof buf, "%.0f B", v);
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

} // namespace srx::cli
