// How far a long call has got, for a progress display on another thread.
//
// A call given a WorkProgress sets `total` to the work it has to do and `done` to 0 when it
// starts, raises `done` as its workers finish pieces of that work (blocks of rows, groups of
// rows, or, for one or two rows evaluated without a recorded plan, runs of partitions), and
// sets `done` to `total` when it returns ok. `done` never decreases during a call and never
// exceeds `total`. The unit is one row times one operation of the series' traversal (a
// partition or a strip of one), so that done / total follows the time the call takes. The
// counter only reports: it changes no value, and a call without one does no counting.
#ifndef SERIX_SERIX_PROGRESS_HPP
#define SERIX_SERIX_PROGRESS_HPP

#include <atomic>
#include <cstdint>

namespace srx {

// The work counter of one call at a time (see above): the call writes it, any thread reads it.
struct WorkProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};

  // done / total in [0, 1]; 0 before a call has set its total.
  double fraction() const noexcept {
    const std::uint64_t t = total.load(std::memory_order_acquire);
    const std::uint64_t d = done.load(std::memory_order_relaxed);
    if (t == 0) return 0.0;
    return d >= t ? 1.0 : static_cast<double>(d) / static_cast<double>(t);
  }
};

} // namespace srx

#endif
