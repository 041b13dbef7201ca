/*
 * Zeroed allocation that yields null when the byte count overflows, exceeds the storage cap or, in
 * test-seam builds, is refused by the installed gate.
 */
#include "detail/buffer.h"

#include "detail/storage_limit.h"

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

void *allocate_zeroed(std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (!checked_mul(count, size, bytes) || !within_storage_cap(bytes)) return nullptr;
#if defined(SERIX_TEST_SEAMS)
  if (AllocationGate g = gate.load(std::memory_order_relaxed); g != nullptr && !g(bytes))
    return nullptr;
#endif
  // calloc may return null for zero bytes, which would look like a failure, so a zero count
  // requests one byte.
  return std::calloc(count == 0 ? 1 : count, count == 0 ? 1 : size);
}

} // namespace srx::detail
