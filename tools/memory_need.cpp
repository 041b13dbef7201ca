#include "memory_need.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "detail/buffer.h"
#include "detail/degree_sums.h"

namespace srx::cli {

using detail::checked_add;
using detail::checked_mul;

std::optional<std::size_t> run_bytes(const SeriesParameters &s, const RunShape &shape) {
  const detail::Request chunk = s.request(nullptr, shape.rows_per_chunk);
  // The engine's working storage of a chunk includes the chunk's accumulators.
  std::size_t working = 0, per_chunk = 0, all = 0;
  if (!detail::working_bytes(chunk, working)) return std::nullopt;
  if (!checked_add(per_chunk, working, per_chunk) ||
      !checked_add(per_chunk, shape.rows_per_chunk * sizeof(const double *), per_chunk) ||
      !checked_mul(per_chunk, shape.threads, all))
    return std::nullopt;
  std::size_t kept = 1, results = 0;
  if (shape.keep_degrees) kept += static_cast<std::size_t>(s.max) + 1;
  if (!checked_mul(shape.total_rows, kept, results) ||
      !checked_mul(results, sizeof(double), results) || !checked_add(all, results, all))
    return std::nullopt;
  return all;
}

std::size_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGE_SIZE);
  std::size_t bytes = 0;
  if (pages <= 0 || page <= 0 ||
      !checked_mul(static_cast<std::size_t>(pages), static_cast<std::size_t>(page), bytes))
    return 0;
  return bytes;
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
