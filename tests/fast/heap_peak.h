// The most heap a call holds at once, measured through the allocation gate of the test build:
// before each of the call's allocations, what the process holds (glibc's count of bytes in
// use, mapped blocks included) and the bytes asked for, less what was held before the call.
// Allocations of other threads of the process count too, so the figure is an upper bound.
// The sanitizer builds' allocator and the Windows C runtime keep no such count
// (heap_peak_measurable() is false there).
#ifndef SERIX_TESTS_FAST_HEAP_PEAK_H
#define SERIX_TESTS_FAST_HEAP_PEAK_H

#if !defined(_WIN32)
#include <malloc.h>
#endif

#include <atomic>
#include <cstddef>

#include "detail/memory/buffer.h"

namespace srx::test {

constexpr bool heap_peak_measurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
  return false;
#else
  return true;
#endif
}

inline std::size_t heap_in_use() {
#if defined(_WIN32)
  return 0;
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

inline std::size_t heap_before = 0;
inline std::atomic<std::size_t> heap_peak{0};

inline bool track_heap_peak(std::size_t bytes) noexcept {
  const std::size_t now = heap_in_use() + bytes;
  const std::size_t held = now > heap_before ? now - heap_before : 0;
  std::size_t seen = heap_peak.load();
  while (held > seen && !heap_peak.compare_exchange_weak(seen, held)) {
  }
  return true;
}

// The peak of call(), whose result goes to `result`.
template <class Call, class Result> std::size_t peak_of(Call call, Result &result) {
  heap_before = heap_in_use();
  heap_peak = 0;
  detail::set_allocation_gate(track_heap_peak);
  result = call();
  detail::set_allocation_gate(nullptr);
  return heap_peak.load();
}

} // namespace srx::test

#endif
