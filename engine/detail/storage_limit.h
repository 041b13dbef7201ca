// The most working storage one call may ask for.
//
// An allocation is refused, rather than attempted, when it exceeds the physical memory of the
// machine (or, on a system that does not say, the largest object size, PTRDIFF_MAX). On Linux
// calloc grants requests far beyond physical memory (overcommit) and the process is killed
// only when the pages are touched; storage larger than the machine's memory could never be
// filled, so a call needing it is refused up front with a null result. The bound is applied
// to each allocation (allocate_zeroed) and, before any table is filled, to the total working
// storage of a call (the engine's degree sums).
//
// The cap depends on the machine, not on the inputs alone: a call that fits on a large machine
// may be refused on a small one. That is a failure reported as such (a null result), never a
// different value.
#ifndef SERIX_DETAIL_STORAGE_LIMIT_H
#define SERIX_DETAIL_STORAGE_LIMIT_H

#include <cstddef>

namespace srx::detail {

// The cap in bytes; queried from the system once, then constant.
std::size_t working_storage_cap() noexcept;

inline bool within_storage_cap(std::size_t bytes) noexcept { return bytes <= working_storage_cap(); }

#if defined(SERIX_TEST_SEAMS)
// Test build only: replaces the cap (0 restores the machine's), so that tests can reach it
// without touching large amounts of memory.
void set_working_storage_cap(std::size_t bytes) noexcept;
#endif

} // namespace srx::detail

#endif
