// The block kernel in AVX2 quadruples, called only after the processor was found to have AVX2.
//
// The build may compile this file alone for AVX2 (-mavx2 -mno-fma). Where it does not, every
// function defined here, those of the headers included below among them, is compiled for AVX2
// by a target set before the first include, so that no compiler flag is needed (GCC: a target
// pragma; Clang: the target attribute applied to every function; __AVX2__ stays undefined, so
// SERIX_AVX2_BY_ATTRIBUTE says that AVX2 code may be written).
// Either way fused multiply-add stays off: the target adds AVX2 alone, and the engine's sources
// are compiled without contraction, so each lane rounds every product and sum as scalar code.
#if !defined(__AVX2__) && defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#define SERIX_AVX2_BY_ATTRIBUTE 1
#elif defined(__GNUC__)
#pragma GCC target("avx2")
#define SERIX_AVX2_BY_ATTRIBUTE 1
#endif
#endif

#include "detail/kernel/block_kernel.h"
#include "detail/kernel/lanes.h"

#if !defined(__AVX2__) && !defined(SERIX_AVX2_BY_ATTRIBUTE)
#error "block_kernel_avx2.cpp must be compiled for AVX2"
#endif
#if defined(__FMA__)
#error "block_kernel_avx2.cpp must not be compiled with fused multiply-add enabled"
#endif

namespace srx::detail {

void replay_block_avx2(const BlockArgs &a) noexcept { replay<Lanes4>(a); }

} // namespace srx::detail

#if defined(SERIX_AVX2_BY_ATTRIBUTE) && defined(__clang__)
#pragma clang attribute pop
#endif
