#include "detail/plan/series_sizes.h"

#include "detail/series/partition_directory.h"
#include "detail/plan/plan.h"

#if defined(SERIX_TEST_SEAMS)
#include <atomic>
#endif

namespace srx::detail {

namespace {

#if defined(SERIX_TEST_SEAMS)
std::atomic<int> test_walk_limit{0};
#endif

// The strips of kappa with h parts are prod (d_k + 1) - 1, d_k = kappa_k - kappa_{k+1}. By the
// inequality of arithmetic and geometric means, as sum_k k (d_k + 1) is at most
// T = MAX + h(h+1)/2, prod (d_k + 1) = prod k (d_k + 1) / h! <= (T/h)^h / h!. Every strip
// names a distinct stored partition, so there are also fewer than w.
std::size_t strips_per_partition_bound(int max, int n, int w) noexcept {
  // In plain double arithmetic (no library function: lgamma writes a global): the product
  // prod_{k=1..h} (T/h)/k, stopped once it passes w, which bounds the count anyway.
  const double limit = static_cast<double>(w);
  double best = 0.0;
  const int top = n - 1 < max ? n - 1 : max;
  for (int h = 1; h <= top && best < limit; ++h) {
    const double t = static_cast<double>(max) + 0.5 * h * (h + 1.0);
    double b = 1.0;
    for (int k = 1; k <= h && b < limit; ++k) b *= (t / h) / k;
    if (b > best) best = b;
  }
  const double bound = best * (1.0 + 1e-9) + 2.0;
  return bound >= limit ? static_cast<std::size_t>(w) : static_cast<std::size_t>(bound);
}

} // namespace

#if defined(SERIX_TEST_SEAMS)
void set_walked_numbers(int limit) noexcept { test_walk_limit.store(limit, std::memory_order_relaxed); }
#endif

int walked_numbers() noexcept {
#if defined(SERIX_TEST_SEAMS)
  if (const int t = test_walk_limit.load(std::memory_order_relaxed); t != 0) return t;
#endif
  return 1 << 22;
}

bool SeriesSizes::compute(int max_, int n_) noexcept {
  max = max_;
  n = n_;
  if (!directory_size(max, n, w) || !unpruned_entries(max, n, w, unpruned)) return false;
  strip_bound = strips_per_partition_bound(max, n, w);
  PartitionCounts counts;
  const double m = static_cast<double>(max);
  if (n == 1) {
    // Only the empty partition is stored; the partitions (a), a = 1 .. MAX, are full-length.
    counts.full_length = m;
  } else if (n == 2) {
    // (a), a = 1 .. MAX, has a strips and min(a, MAX - a) full-length extensions.
    counts.strips = m * (m + 1) / 2;
    counts.full_length = static_cast<double>(max / 2) * static_cast<double>((max + 1) / 2);
  } else if (w > walked_numbers()) {
    plan_bytes = static_cast<double>(w - 1) * sizeof(PlanStep);
    return true;
  } else if (!stored_partition_parts(max, n, w, nullptr, &counts)) {
    return false;
  }
  counted = true;
  // A step for every stored partition but the empty one and for every full-length one, and
  // a beta and a code for every strip.
  plan_steps = (n == 1 ? 0.0 : static_cast<double>(w - 1)) + counts.full_length;
  plan_strips = counts.strips;
  plan_bytes = plan_steps * sizeof(PlanStep) + plan_strips * (sizeof(double) + sizeof(std::uint32_t));
  return true;
}

} // namespace srx::detail
