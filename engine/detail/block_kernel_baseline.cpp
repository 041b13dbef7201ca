// The block kernel for every x86-64 processor: plain doubles and SSE2 pairs.
#include "detail/block_kernel.h"
#include "detail/lanes.h"

namespace srx::detail {

void replay_block_scalar(const BlockArgs &a) noexcept { BlockKernel<Lanes1>(a).run(); }
void replay_block_sse2(const BlockArgs &a) noexcept { BlockKernel<Lanes2>(a).run(); }

} // namespace srx::detail
