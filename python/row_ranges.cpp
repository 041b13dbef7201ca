/*
 * Cuts the rows into contiguous, nearly equal ranges for the worker threads; 10 rows in 4 parts
 * give 3, 3, 2 and 2.
 */
#include "row_ranges.h"

#include <algorithm>

namespace srx::python {

std::vector<RowRange> split_rows(std::size_t nrows, std::size_t parts) {
  const std::size_t k = std::min(nrows, std::max<std::size_t>(parts, 1));
  std::vector<RowRange> out;
  // Must come before the division by k.
  if (k == 0) return out;
  out.reserve(k);
  const std::size_t base = nrows / k, extra = nrows % k;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t count = base + (i < extra ? 1 : 0);
    out.push_back({begin, count});
    begin += count;
  }
  return out;
}

} // namespace srx::python
