// How much memory an evaluation needs, so that a request too large for the machine is refused
// with its size instead of failing half-way (or being killed).
#ifndef SERIX_TOOLS_MEMORY_NEED_H
#define SERIX_TOOLS_MEMORY_NEED_H

#include <cstddef>
#include <optional>

#include "series_parameters.h"

namespace srx::cli {

// The shape of a run: rows evaluated per chunk, threads sharing each chunk, all rows.
struct RunShape {
  std::size_t rows_per_chunk = 1;
  std::size_t threads = 1;
  std::size_t total_rows = 0;
  bool keep_degrees = false;
  bool extended = false;   // one extended entry a row (value, log, sign, error, degree)
};

// The least the run must hold: the engine's smallest way of evaluating (one narrow block,
// one segment of operations, no whole plan), the row pointers and the results, with degrees
// the accumulators of all rows. Within a larger budget the engine takes a faster way that
// fits. Nothing when the figure does not fit a size_t.
std::optional<std::size_t> run_bytes(const SeriesParameters &s, const RunShape &shape);

// Bytes that a run needs at least when run_bytes cannot say: the directory of partitions is
// too large to be numbered (more than 2^31 - 2 entries), so the Jack tables of x and of one
// row alone take more than twice that many rows of n doubles.
double unaddressable_run_bytes(const SeriesParameters &s);

} // namespace srx::cli

#endif
