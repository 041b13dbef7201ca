// Partition directory: numbers for the partitions that own a row of the Jack tables.
//
// Stored partitions are those with fewer than n parts and size at most MAX. The empty partition
// is number 1 and a one-part partition (a) is number a + 1. The extensions of a parent N by a
// further part 1, 2, ..., k occupy the consecutive numbers D[N], D[N] + 1, ..., D[N] + k - 1,
// reserved when the first of them is formed, with k = min(last part of N, MAX - |N|).
//
// So the number of (r_1, r_2, ..., r_s), r_s > 0, is found by
//     nmu = r_1 + 1;   nmu = D[nmu] + r_k - 1   for k = 2 ... s.
#ifndef SERIX_DETAIL_PARTITION_DIRECTORY_H
#define SERIX_DETAIL_PARTITION_DIRECTORY_H

#include <cassert>

namespace srx::detail {

// Number of stored partitions, the empty one included: partitions of size <= MAX with at most
// n - 1 parts (for n = 1, MAX + 1 all the same). Counted with f[j] = number of partitions of
// j - 1 ... into parts bounded by the current i; f[j] += f[j - i] adds those with a part i.
// False when the count does not fit in an int (with room for one more).
bool directory_size(int max, int n, int &w) noexcept;

// The number of parts of every stored partition, as the traversal numbers them when no zero
// coefficient prunes it: parts[N] for N = 1 .. w (parts[1] = 0, the empty partition), from a
// walk of the traversal's order that forms only the partitions with fewer than n parts and
// numbers them as the traversal does. `parts` (null: not written) holds w + 1 entries. False
// when scratch storage cannot be had.
// When `counts` is not null it also receives what a recorded plan of the unpruned traversal
// holds: its strips (prod (d_k + 1) - 1 for each stored partition, d_k the differences of its
// parts) and its full-length partitions.
struct PartitionCounts {
  double strips = 0, full_length = 0;
};
bool stored_partition_parts(int max, int n, int w, int *parts,
                            PartitionCounts *counts = nullptr) noexcept;

// The directory array D[0..w] with its bound, for look-ups that must stay inside it.
struct DirectoryView {
  const int *D;
  int w;

  // D[N], or 0 for an index outside 0..w. Indices stay inside whenever every looked-up partition
  // was formed; a partition that pruning cut off can lead to a block that was never reserved
  // (D[N] = 0), which yields a small number or 0, whose table rows hold zeros or another
  // partition's values. The bound keeps even that inside the tables.
  int at(int N) const noexcept {
    assert(N >= 0 && N <= w);
    return (N >= 0 && N <= w) ? D[N] : 0;
  }
  int bounded(int N) const noexcept { return (N >= 0 && N <= w) ? N : 0; }
};

// Number of kappa - (1^h), every part of kappa (h parts) less one.
inline int number_less_first_column(const DirectoryView &dir, const int *l, int h) noexcept {
  int nmu = l[1];
  for (int k = 2; k <= h && l[k] > 1; ++k) nmu = dir.at(nmu) + l[k] - 2;
  return dir.bounded(nmu);
}

// Number of mu = (mu[1] ... mu[h]), of which only mu[h] may be 0.
inline int number_of_strip_partition(const DirectoryView &dir, const int *mu, int h) noexcept {
  int nmu = mu[1] + 1;
  const int last = h - (mu[h] == 0 ? 1 : 0);
  for (int k = 2; k <= last; ++k) nmu = dir.at(nmu) + mu[k] - 1;
  return dir.bounded(nmu);
}

// Number of kappa - kappa_n (1^n), every part of kappa (n parts) reduced by the last one.
inline int number_less_last_part(const DirectoryView &dir, const int *l, int n) noexcept {
  int nmu = l[1] - l[n] + 1;
  for (int k = 2; k < n && l[k] > l[n]; ++k) nmu = dir.at(nmu) + l[k] - 1 - l[n];
  return dir.bounded(nmu);
}

} // namespace srx::detail

#endif
