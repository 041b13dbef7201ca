#include "detail/memory/buffer.h"

#include "detail/memory/storage_limit.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(SERIX_TEST_SEAMS)
#include <atomic>
#endif

namespace srx::detail {

#if defined(SERIX_TEST_SEAMS)
namespace {
std::atomic<AllocationGate> gate{nullptr};
}

void set_allocation_gate(AllocationGate g) noexcept { gate.store(g, std::memory_order_relaxed); }
#endif

namespace {

// The size of count * size elements, if it is computable, within the storage cap and (in the
// test build) granted by the allocation gate.
bool allowed_bytes(std::size_t count, std::size_t size, std::size_t &bytes) noexcept {
  if (!checked_mul(count, size, bytes) || !within_storage_cap(bytes)) return false;
#if defined(SERIX_TEST_SEAMS)
  if (AllocationGate g = gate.load(std::memory_order_relaxed); g != nullptr && !g(bytes))
    return false;
#endif
  return true;
}

} // namespace

void *allocate_zeroed(std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (!allowed_bytes(count, size, bytes)) return nullptr;
  return std::calloc(count == 0 ? 1 : count, count == 0 ? 1 : size);
}

void *reallocate(void *p, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (!allowed_bytes(count, size, bytes)) return nullptr;
  return std::realloc(p, bytes == 0 ? 1 : bytes);
}

void advise_large_pages(void *p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The whole 2 MiB pages inside the block (a large block is mapped on its own, so its other
  // pages belong to nothing else).
  constexpr std::uintptr_t large = std::uintptr_t{1} << 21;
  if (p == nullptr || bytes < 2 * large) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + large - 1) & ~(large - 1);
  const std::uintptr_t last = (begin + bytes) & ~(large - 1);
  if (last > first) (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

} // namespace srx::detail
