#include "detail/run/call_progress.h"

#include <algorithm>
#include <atomic>

#include "detail/memory/buffer.h"

namespace srx::detail {

namespace {

// Counts past this are held at it: a series that large never fits a call anyway.
constexpr double unit_cap = 4611686018427387904.0; // 2^62

std::uint64_t capped(double units) noexcept {
  return units >= unit_cap ? static_cast<std::uint64_t>(unit_cap)
                           : static_cast<std::uint64_t>(units);
}

} // namespace

// f[j] = partitions of j into parts <= i, built up for i = 1 ... min(n, max): by conjugation
// the partitions with at most n parts. The table has max + 1 entries; the series whose calls
// fit in memory have degrees for which that is small.
double partitions_up_to(int max, int n) noexcept {
  if (max <= 0 || n <= 0) return 0.0;
  if (n == 1) return static_cast<double>(max);
  Buffer<double> f;
  if (!f.allocate(static_cast<std::size_t>(max) + 1)) return 0.0;
  f[0] = 1.0;
  const int parts = std::min(n, max);
  for (int i = 1; i <= parts; ++i)
    for (int j = i; j <= max; ++j) f[j] = std::min(f[j] + f[j - i], unit_cap);
  double sum = 0.0;
  for (int j = 1; j <= max; ++j) sum = std::min(sum + f[j], unit_cap);
  return sum;
}

ProgressFeed progress_feed(WorkProgress *progress, const SeriesSizes &z) noexcept {
  ProgressFeed feed;
  if (progress == nullptr) return feed;
  feed.progress = progress;
  feed.strips = z.counted;
  const double per_row = z.counted ? z.plan_steps + z.plan_strips : partitions_up_to(z.max, z.n);
  feed.per_row = std::max<std::uint64_t>(capped(per_row), 1);
  return feed;
}

std::uint64_t ProgressFeed::rows_units(std::size_t rows) const noexcept {
  return capped(static_cast<double>(rows) * static_cast<double>(per_row));
}

void ProgressFeed::start(std::size_t nrows) const noexcept {
  if (progress == nullptr) return;
  // A reader that sees the new total (acquire) sees done reset.
  progress->done.store(0, std::memory_order_relaxed);
  progress->total.store(rows_units(nrows), std::memory_order_release);
}

void ProgressFeed::add(std::uint64_t units) const noexcept {
  if (progress == nullptr || units == 0) return;
  const std::uint64_t total = progress->total.load(std::memory_order_relaxed);
  std::uint64_t done = progress->done.load(std::memory_order_relaxed);
  for (;;) {
    if (done >= total) return;
    const std::uint64_t next = total - done < units ? total : done + units;
    if (next <= done) return;
    if (progress->done.compare_exchange_weak(done, next, std::memory_order_relaxed)) return;
  }
}

void ProgressFeed::finish() const noexcept {
  if (progress == nullptr) return;
  progress->done.store(progress->total.load(std::memory_order_relaxed),
                       std::memory_order_relaxed);
}

} // namespace srx::detail
