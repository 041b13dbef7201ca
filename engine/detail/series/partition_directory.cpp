#include "detail/series/partition_directory.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "detail/memory/buffer.h"
#include <serix/serix_plan.hpp>

namespace srx::detail {

// The traversal's heap and the directory's scratch hold MAX + 2 entries indexed by an int.
static_assert(static_cast<long long>(max_degree_limit) + 2 <= INT_MAX,
              "the largest degree leaves room for MAX + 2 entries");

bool directory_size(int max, int n, int &w) noexcept {
  // Counts saturate at a limit above which no table can be indexed by an int.
  constexpr std::int64_t limit = INT_MAX - 1;
  // With at most one part stored there are MAX + 1 partitions; no table is needed.
  if (n <= 2) {
    if (max > limit - 1) return false;
    w = max + 1;
    return true;
  }
  // With two parts allowed, w > (MAX + 1)^2 / 4, which exceeds the limit for MAX >= 2^17:
  // refuse before allocating the counting table.
  if (max >= (1 << 17)) return false;
  Buffer<std::int64_t> f;
  if (!f.allocate(static_cast<std::size_t>(max) + 2)) return false;
  for (int i = 1; i <= max + 1; ++i) f[i] = i;
  // Parts larger than MAX + 1 change nothing, so the bound on i also keeps the loop short.
  const int top = n - 1 < max + 1 ? n - 1 : max + 1;
  for (int i = 2; i <= top; ++i) {
    for (int j = i + 1; j <= max + 1; ++j) {
      const std::int64_t s = f[j] + f[j - i];
      f[j] = s > limit ? limit + 1 : s;
    }
    // f[MAX + 1] never decreases with i: once beyond the limit it stays there.
    if (f[max + 1] > limit) return false;
  }
  if (f[max + 1] > limit) return false;
  w = static_cast<int>(f[max + 1]);
  return true;
}

// The traversal's loop (traversal.h) without coefficients, factors or full-length partitions:
// a partition with h < n - 1 parts is descended into, one with n - 1 parts is not (its
// extensions are full-length and take no number). The numbers follow directory_step.
bool stored_partition_parts(int max, int n, int w, int *parts, PartitionCounts *counts) noexcept {
  if (parts != nullptr)
    for (int N = 0; N <= w; ++N) parts[N] = 0;
  if (n < 2) return true;
  const std::size_t n1 = static_cast<std::size_t>(n) + 1;
  Buffer<int> l, ww;
  if (!l.allocate(n1) || !ww.allocate(n1)) return false;
  l[0] = max;
  for (std::size_t m = 1; m < n1; ++m) ww[m] = 1;
  int heap = max + 2;
  int h = 1, sl = 1;
  while (h > 0) {
    const auto uh = static_cast<std::size_t>(h);
    if (l[uh] < l[uh - 1] && sl <= max) {
      l[uh] += 1;
      if (l[uh] == 1 && h > 1) {
        ww[uh] = heap;
        int k = max - sl + l[uh];
        if (l[uh - 1] < k) k = l[uh - 1];
        heap += k;
      } else {
        ww[uh] += 1;
      }
      const int number = ww[uh];
      if (number < 1 || number > w) return false;
      if (parts != nullptr) parts[number] = h;
      if (counts != nullptr) {
        double strips = 1.0;
        for (std::size_t k = 1; k <= uh; ++k)
          strips *= static_cast<double>(l[k] - (k < uh ? l[k + 1] : 0) + 1);
        counts->strips += strips - 1.0;
        if (h + 1 == n) counts->full_length += static_cast<double>(std::min(l[uh], max - sl));
      }
      if (h + 1 < n) {
        h += 1;
        ww[uh + 1] = number;
      }
      sl += 1;
    } else {
      sl -= l[uh];
      l[uh] = 0;
      h -= 1;
    }
  }
  return true;
}

} // namespace srx::detail
