#include "detail/partition_directory.h"

#include <climits>
#include <cstdint>

#include "detail/buffer.h"

namespace srx::detail {

namespace {

// Partitions of size <= MAX with at most two parts: sum_{j<=MAX} (floor(j/2) + 1)
// = floor(MAX/2) ceil(MAX/2) + MAX + 1 (exact in 64 bits for every int MAX).
std::int64_t at_most_two_parts(std::int64_t max) noexcept { return (max / 2) * ((max + 1) / 2) + max + 1; }

} // namespace

bool directory_size(int max, int n, int &w) noexcept {
  // Counts saturate at a limit above which no table can be indexed by an int.
  constexpr std::int64_t limit = INT_MAX - 1;
  const std::int64_t m = max;
  // n <= 2: the stored partitions are (a), a = 0 ... MAX.
  if (n <= 2) {
    if (m + 1 > limit) return false;
    w = max + 1;
    return true;
  }
  // The count only grows with the number of parts allowed, so a MAX at which partitions of at
  // most two parts already overflow is refused before any scratch of MAX + 2 entries is sized
  // (for MAX near INT_MAX that scratch alone would be 16 GiB).
  if (at_most_two_parts(m) > limit) return false;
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
