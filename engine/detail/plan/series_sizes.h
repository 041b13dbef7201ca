// The sizes of a series that every way of evaluating it is measured by, computed once per call
// (each takes a counting table of MAX + 2 entries).
#ifndef SERIX_DETAIL_SERIES_SIZES_H
#define SERIX_DETAIL_SERIES_SIZES_H

#include <cstddef>

namespace srx::detail {

struct SeriesSizes {
  int max = 0, n = 0;
  int w = 0;                   // directory size (partition_directory.h)
  std::size_t unpruned = 0;    // entries of the compact Jack table of an unpruned plan
  std::size_t strip_bound = 0; // the most strips one partition can have
  // What a recorded plan holds when nothing is pruned (pruning only shortens it), counted by a
  // walk of the numbering when the directory has at most walked_numbers() entries (counted =
  // true); beyond, plan_bytes is a lower bound (one step per stored partition) and the others
  // unknown.
  bool counted = false;
  double plan_steps = 0, plan_strips = 0, plan_bytes = 0;

  // False when a size does not fit (or its counting table cannot be had).
  bool compute(int max_, int n_) noexcept;
};

// 2^22: a walk of at most a few tenths of a second; larger series take far longer anyway.
int walked_numbers() noexcept;

#if defined(SERIX_TEST_SEAMS)
// Test build only: replaces the limit of the counting walk (0 restores it), so that the
// uncounted paths can be reached with small series.
void set_walked_numbers(int limit) noexcept;
#endif

} // namespace srx::detail

#endif
