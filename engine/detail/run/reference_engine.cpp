// The reference engine: the traversal's table operations applied to the tables of x and then,
// one row after another, to the tables of every row of Y, each row with tables of its own.
// Simple and slow for large batches (each operation touches every row's tables); it is the
// oracle against which any faster engine is checked bit for bit.
#include <cfloat>
#include <cmath>

#include "detail/memory/buffer.h"
#include "detail/series/coefficient.h"
#include "detail/run/degree_sums.h"
#include "detail/run/parallel_for.h"
#include "detail/series/partition_directory.h"
#include "detail/numbers/prefactor.h"
#include "detail/memory/storage_limit.h"
#include "detail/series/series_tables.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

bool accumulator_count(const Request &r, std::size_t &count) noexcept {
  return checked_mul(static_cast<std::size_t>(r.nrows), static_cast<std::size_t>(r.max) + 1,
                     count);
}

namespace {
bool tables_bytes(const Request &r, int w, std::size_t &bytes) noexcept {
  TableShape shape;
  std::size_t per_set = 0, all = 0, rows = 0;
  return shape.compute(r.n, r.max, w) && values_per_variable_set(shape, per_set) &&
         checked_mul(per_set, static_cast<std::size_t>(r.nrows) + 1, all) &&
         checked_mul(static_cast<std::size_t>(r.nrows), 2, rows) && checked_add(all, rows, all) &&
         checked_mul(all, sizeof(double), bytes);
}
} // namespace

bool reference_working_bytes(const Request &r, std::size_t &bytes) noexcept {
  int w = 0;
  return directory_size(r.max, r.n, w) && tables_bytes(r, w, bytes);
}

// The whole working storage of a call: tables, accumulators and directory (the traversal's
// O(n) scratch is left out).
bool reference_call_bytes(const Request &r, std::size_t &bytes) noexcept {
  int w = 0;
  return directory_size(r.max, r.n, w) && reference_call_bytes(r, w, bytes);
}

bool reference_call_bytes(const Request &r, int w, std::size_t &bytes) noexcept {
  std::size_t tables = 0, acc = 0, dir = 0, all = 0;
  return tables_bytes(r, w, tables) &&
         accumulator_count(r, acc) && checked_mul(acc, sizeof(double), acc) &&
         checked_mul(static_cast<std::size_t>(w) + 1, sizeof(int), dir) &&
         checked_add(tables, acc, all) && checked_add(all, dir, bytes);
}

namespace {


Status reference_run(const Request &r, double *coef, std::uint8_t *flags,
                     const std::atomic<bool> *cancel, const ProgressFeed &progress) noexcept {
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return Status::too_large;
  TableShape shape;
  if (!shape.compute(r.n, r.max, w)) return Status::too_large;
  std::size_t count = 0;
  if (!accumulator_count(r, count)) return Status::too_large;
  // Checked against the cap before any of it is filled.
  std::size_t bytes = 0;
  if (!reference_call_bytes(r, bytes) || !within_storage_cap(bytes)) return Status::too_large;
  for (std::size_t k = 0; k < count; ++k) coef[k] = 0.0;
  if (flags != nullptr)
    for (std::size_t i = 0; i < static_cast<std::size_t>(r.nrows); ++i) flags[i] = 0;
  Traversal traversal;
  SeriesTables<double> tables;
  const double firstfac = prefactor(r.x, r.n);
  if (!traversal.prepare(r, w) ||
      !tables.prepare(r, shape, firstfac, SeriesSinks<double>{coef, nullptr, flags}))
    return Status::out_of_memory;
  if (cancel == nullptr && !progress.active()) {
    traversal.run(tables);
  } else if (!progress.active()) {
    Stoppable<SeriesTables<double>> stoppable{tables, cancel};
    traversal.run(stoppable);
    if (cancel_requested(cancel)) return Status::cancelled;
  } else {
    ProgressTally tally(progress, static_cast<std::size_t>(r.nrows));
    Stoppable<SeriesTables<double>> stoppable{tables, cancel, &tally};
    traversal.run(stoppable);
    if (cancel_requested(cancel)) return Status::cancelled;
  }
  if (flags != nullptr) {
    const std::uint8_t shared = static_cast<std::uint8_t>(traversal.range_events() |
                                                          prefactor_flags(firstfac));
    for (std::size_t i = 0; i < static_cast<std::size_t>(r.nrows); ++i) flags[i] |= shared;
  }
  return Status::ok;
}

} // namespace

std::uint8_t prefactor_flags(double firstfac) noexcept {
  return std::fabs(firstfac) < DBL_MIN ? range_prefactor_underflow : 0;
}

std::uint8_t x_table_flags(const double *x, int n, int max) noexcept {
  return powers_underflowed(x, n, max) ? range_underflow : 0;
}

Status reference_degree_sums(const Request &r, double *coef, const std::atomic<bool> *cancel,
                             const ProgressFeed &progress) noexcept {
  return reference_run(r, coef, nullptr, cancel, progress);
}

Status reference_checked_degree_sums(const Request &r, double *coef, std::uint8_t *flags,
                                     const std::atomic<bool> *cancel,
                                     const ProgressFeed &progress) noexcept {
  return reference_run(r, coef, flags, cancel, progress);
}

} // namespace srx::detail
