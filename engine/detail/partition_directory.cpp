#include "detail/partition_directory.h"

#include <climits>
#include <cstdint>

#include "detail/buffer.h"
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

} // namespace srx::detail
