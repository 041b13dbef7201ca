// The work counter of one call (WorkProgress), as the evaluation core feeds it.
//
// The unit is one row times one operation of the traversal: a partition formed or a strip of
// one, the measure the whole plan is sized by (SeriesSizes: plan_steps + plan_strips per row).
// Where the series is too large for those to have been counted, the partitions alone are the
// measure (their number is cheap to count; the strips are not). The counter only reports:
// nothing here touches a value of the call.
#ifndef SERIX_DETAIL_CALL_PROGRESS_H
#define SERIX_DETAIL_CALL_PROGRESS_H

#include <cstddef>
#include <cstdint>

#include <serix/serix_progress.hpp>

#include "detail/plan/series_sizes.h"

namespace srx::detail {

// How one call reports: where to (null: nowhere), the units of one row, and whether strips
// are among them (else only partitions count).
struct ProgressFeed {
  WorkProgress *progress = nullptr;
  std::uint64_t per_row = 0;
  bool strips = false;

  bool active() const noexcept { return progress != nullptr; }
  // Sets total = nrows * per_row and done = 0.
  void start(std::size_t nrows) const noexcept;
  // done += units, never beyond total (a pruned series does less than its count).
  void add(std::uint64_t units) const noexcept;
  void add_rows(std::size_t rows) const noexcept { add(rows_units(rows)); }
  // done = total: the call has done all its work.
  void finish() const noexcept;
  std::uint64_t rows_units(std::size_t rows) const noexcept;
};

// The feed of a call of the series sized by z (an inactive one for a null progress).
ProgressFeed progress_feed(WorkProgress *progress, const SeriesSizes &z) noexcept;

// Number of partitions of 1 ... max with at most n parts (what the traversal forms when
// nothing is pruned), as a double: exact while below 2^53.
double partitions_up_to(int max, int n) noexcept;

// Operations of the traversal counted locally and handed to the feed in runs, so that a
// traversal of millions of partitions touches the shared counter only every few thousand.
class ProgressTally {
public:
  ProgressTally(const ProgressFeed &feed, std::size_t rows) noexcept
      : feed_(feed), weight_(rows) {}
  ~ProgressTally() { flush(); }
  ProgressTally(const ProgressTally &) = delete;
  ProgressTally &operator=(const ProgressTally &) = delete;

  void partition() noexcept { count(); }
  void strip() noexcept {
    if (feed_.strips) count();
  }
  void flush() noexcept {
    if (pending_ != 0) feed_.add(pending_ * weight_);
    pending_ = 0;
  }

private:
  static constexpr std::uint64_t run_length = 4096;
  void count() noexcept {
    if (++pending_ == run_length) flush();
  }
  ProgressFeed feed_;
  std::uint64_t weight_; // units of one operation: one for each row the traversal serves
  std::uint64_t pending_ = 0;
};

} // namespace srx::detail

#endif
