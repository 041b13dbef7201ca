// The straightforward engine: one traversal of the partitions, with each table operation
// applied to the tables of x and then to those of every row in turn, each row with tables of
// its own. Slow for large batches, and the oracle of any faster engine, which must give the
// same bits for every input.
#ifndef SERIX_DETAIL_REFERENCE_ENGINE_H
#define SERIX_DETAIL_REFERENCE_ENGINE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "detail/memory/cancel_flag.h"
#include "detail/run/call_progress.h"
#include "detail/series/request.h"

namespace srx::detail {

// Storage the accumulators of a request need, in doubles: nrows * (MAX + 1); false if it does
// not fit a size_t.
bool accumulator_count(const Request &r, std::size_t &count) noexcept;

// Working storage of the reference engine's tables for one evaluation, in bytes (accumulators
// excluded); false if the size arithmetic overflows.
bool reference_working_bytes(const Request &r, std::size_t &bytes) noexcept;

// The whole working storage of a reference call: tables, accumulators and directory (the
// traversal's O(n) scratch left out). False if the size arithmetic overflows.
bool reference_call_bytes(const Request &r, std::size_t &bytes) noexcept;
// The same with the directory size w of r's series already known.
bool reference_call_bytes(const Request &r, int w, std::size_t &bytes) noexcept;

// coef[i*(MAX+1) + k] = the sum of the terms of degree k for row i, the prefactor in k = 0.
// coef must hold accumulator_count doubles; it is overwritten. too_large when the storage
// exceeds the size arithmetic or the cap, out_of_memory when an allocation is refused.
// cancel (may be null): looked at before every partition; when set the call stops with
// cancelled and coef holds no result. progress (may be inactive): fed with the partitions and
// strips the traversal forms, one unit per row each (the caller starts and finishes it).
Status reference_degree_sums(const Request &r, double *coef,
                             const std::atomic<bool> *cancel = nullptr,
                             const ProgressFeed &progress = {}) noexcept;

// As reference_degree_sums, plus flags[i] = the OR of RangeFlag for row i: the row's own
// events, the traversal's (poles, overflowed or underflowed coefficients and factors) and an
// underflowed prefactor. flags must hold r.nrows values; it is overwritten.
Status reference_checked_degree_sums(const Request &r, double *coef, std::uint8_t *flags,
                                     const std::atomic<bool> *cancel = nullptr,
                                     const ProgressFeed &progress = {}) noexcept;

// The flag every row of a batch shares through its prefactor: range_prefactor_underflow when
// it is 0 or subnormal.
std::uint8_t prefactor_flags(double firstfac) noexcept;

// The flag every row shares through the tables of x: range_underflow when x's powers or prefix
// products lost digits to underflow (powers_underflowed).
std::uint8_t x_table_flags(const double *x, int n, int max) noexcept;

// The tables' visitor with a way to be stopped and, optionally, a tally of the work: the
// traversal looks at halted() before every partition, and every operation is handed on
// unchanged.
template <class Visitor> struct Stoppable {
  Visitor &v;
  const std::atomic<bool> *cancel;
  ProgressTally *tally = nullptr;
  bool halted() const noexcept { return cancel_requested(cancel); }
  template <class... A> void formed(A... a) noexcept {
    if (tally != nullptr) tally->partition();
    v.formed(a...);
  }
  template <class... A> void first_column(A... a) noexcept { v.first_column(a...); }
  template <class... A> void strip(A... a) noexcept {
    if (tally != nullptr) tally->strip();
    v.strip(a...);
  }
  template <class... A> void empty_strip(A... a) noexcept { v.empty_strip(a...); }
  template <class... A> void shorter_term(A... a) noexcept { v.shorter_term(a...); }
  void restart_chain() noexcept { v.restart_chain(); }
  template <class... A> void full_length_term(A... a) noexcept { v.full_length_term(a...); }
};

} // namespace srx::detail

#endif
