// What one replay of the plan over a block of rows reads and writes, as plain pointers.
//
// Block layout ("lane-major"): the B rows of a block are the lanes, and every table entry
// holds the B values of its lanes contiguously, so that each table operation is a loop that
// streams across lanes. With E the index of an entry in the table of one set of variables,
// the lane r of entry E is at E*B + r:
//   Jack table   S         E = the plan's compact entry (plan.h)
//   power table  pw(m, e)  E = e*(n+1) + m      (m = 1 .. n, e = 1 .. MAX+1), so that the
//                                               columns m = h+1 .. n a strip reads are adjacent
//   prefixes     prod[m]   E = m                (m = 1 .. n)
//   accumulators acc[k]    E = k                (k = 0 .. MAX)
//   chain, prodx*prody     E = 0
//
// This header holds no inline code, so that a kernel compiled for a wider instruction set
// shares nothing with the rest of the engine.
#ifndef SERIX_DETAIL_BLOCK_ARGS_H
#define SERIX_DETAIL_BLOCK_ARGS_H

#include <cstddef>
#include <cstdint>

#include "detail/plan/plan.h"

namespace srx::detail {

struct BlockArgs {
  const PlanStep *steps;   // the plan
  std::size_t nsteps;
  const double *strip_beta; // the strips (StripRecord)
  const std::uint32_t *strip_code;
  int src_bits;
  const double *sx;        // per step: Sx(w, n) (shorter) or Sx(nmu, n) (full) when it is applied
  double firstfac;         // the prefactor
  int n, max;
  std::size_t lanes;       // B, a multiple of the kernel's vector width
  double *S;               // Jack tables, initialised (zeros, S(1, m) = 1)
  const double *pw;        // power tables
  const double *prod;      // prefix products
  const double *pxy;       // prody[n] * prodx[n]
  double *cc;              // chain factors
  double *acc;             // accumulators, acc[0] = firstfac, the rest 0
  double *chk;             // null, or per lane 0: becomes NaN where a term product or an
                           // accumulator was infinite or NaN
  double *lost;            // null, or (with chk) per lane the count of underflowed products
                           // (the block's own tables count 1 where they underflowed)
  double *abs_acc;         // null, or (with chk) per degree the sum of |terms|, laid out like
                           // acc, abs_acc[0] = |firstfac|, the rest 0
};

// Replays the plan over a block, one function per instruction set (with the checks and
// magnitudes when chk and abs_acc are given). The lanes must be a
// multiple of 1, 2 and 4 respectively; avx2 must only be called where the processor has it.
void replay_block_scalar(const BlockArgs &a) noexcept;
void replay_block_sse2(const BlockArgs &a) noexcept;
void replay_block_avx2(const BlockArgs &a) noexcept;

} // namespace srx::detail

#endif
