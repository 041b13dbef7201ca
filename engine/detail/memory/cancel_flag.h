// The flag by which another thread asks a long piece of work to stop.
#ifndef SERIX_DETAIL_CANCEL_FLAG_H
#define SERIX_DETAIL_CANCEL_FLAG_H

#include <atomic>

namespace srx::detail {

// Whether the work was asked to stop: `cancel` (may be null) is set by another thread; the
// workers look at it between blocks, groups, segments or partitions. A relaxed load: the flag
// orders nothing, and a worker that sees it a little late only does a little more work.
inline bool cancel_requested(const std::atomic<bool> *cancel) noexcept {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

} // namespace srx::detail

#endif
