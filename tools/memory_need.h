// How much memory an evaluation needs, so that a request too large for the machine is refused
// with its size instead of failing half-way (or being killed).
#ifndef SERIX_TOOLS_MEMORY_NEED_H
#define SERIX_TOOLS_MEMORY_NEED_H

#include <cstddef>
#include <optional>
#include <string>

#include "series_parameters.h"

namespace srx::cli {

// The shape of a run: rows evaluated per chunk, chunks in flight at once, all rows.
struct RunShape {
  std::size_t rows_per_chunk = 1;
  std::size_t threads = 1;
  std::size_t total_rows = 0;
  bool keep_degrees = false;
};

// Bytes the run holds at its peak: the engine's working storage and accumulators of every
// chunk in flight, the results, and with degrees the accumulators of all rows. Nothing when
// the figure does not fit a size_t.
std::optional<std::size_t> run_bytes(const SeriesParameters &s, const RunShape &shape);

// Bytes of physical memory of this machine (0 when unknown).
std::size_t physical_memory_bytes();

// Bytes that a run needs at least when run_bytes cannot say: the directory of partitions is
// too large to be numbered (more than 2^31 - 2 entries), so the Jack tables of x and of one
// row alone take more than twice that many rows of n doubles.
double unaddressable_run_bytes(const SeriesParameters &s);

// "512 B", "1.5 KiB", "23.4 GiB", ...
std::string format_bytes(double bytes);

} // namespace srx::cli

#endif
