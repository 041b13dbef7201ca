/*
 * Finds the storage cap by asking the system for its physical memory, clamping the answer to the
 * largest object size and keeping it in a function-local static, which a nonzero test override
 * bypasses.
 */
#include "detail/storage_limit.h"

#include <cstdint>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(SERIX_TEST_SEAMS)
#include <atomic>
#endif

namespace srx::detail {

namespace {

constexpr std::size_t largest_object = static_cast<std::size_t>(PTRDIFF_MAX);

std::size_t physical_memory() noexcept {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  // GlobalMemoryStatusEx fails unless dwLength is set beforehand.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0 || status.ullTotalPhys == 0) return largest_object;
  return status.ullTotalPhys < largest_object ? static_cast<std::size_t>(status.ullTotalPhys)
                                              : largest_object;
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return largest_object;
  const auto up = static_cast<std::size_t>(pages), ub = static_cast<std::size_t>(page);
  // The division detects a product beyond largest_object before it is formed, so up * ub cannot
  // wrap; ub is nonzero because page <= 0 returned above.
  return up > largest_object / ub ? largest_object : up * ub;
#else
  return largest_object;
#endif
}

std::size_t machine_cap() noexcept {
  static const std::size_t cap = physical_memory(); // thread-safe one-time initialisation
  return cap;
}

#if defined(SERIX_TEST_SEAMS)
// Relaxed order is enough because no other data is published through this value.
std::atomic<std::size_t> test_cap{0};
#endif

} // namespace

#if defined(SERIX_TEST_SEAMS)
void set_working_storage_cap(std::size_t bytes) noexcept { test_cap.store(bytes, std::memory_order_relaxed); }
#endif

std::size_t working_storage_cap() noexcept {
#if defined(SERIX_TEST_SEAMS)
  if (const std::size_t t = test_cap.load(std::memory_order_relaxed); t != 0) return t;
#endif
  return machine_cap();
}

} // namespace srx::detail
