// The block kernel for every x86-64 processor: plain doubles and SSE2 pairs.
#include "detail/kernel/block_kernel.h"
#include "detail/kernel/lanes.h"

namespace srx::detail {

void replay_block_scalar(const BlockArgs &a) noexcept { replay<Lanes1>(a); }
void replay_block_sse2(const BlockArgs &a) noexcept { replay<Lanes2>(a); }

} // namespace srx::detail
