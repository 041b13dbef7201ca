// The block kernel in AVX2 quadruples. This file alone is compiled for AVX2 (without fused
// multiply-add), and is only called after the processor was found to have AVX2.
#include "detail/kernel/block_kernel.h"
#include "detail/kernel/lanes.h"

#if !defined(__AVX2__)
#error "block_kernel_avx2.cpp must be compiled with AVX2 enabled"
#endif
#if defined(__FMA__)
#error "block_kernel_avx2.cpp must not be compiled with fused multiply-add enabled"
#endif

namespace srx::detail {

void replay_block_avx2(const BlockArgs &a) noexcept { replay<Lanes4>(a); }

} // namespace srx::detail
