// The replay of the plan over one block of rows, for a vector type L of lanes (lanes.h).
//
// Each plan step performs, lane by lane, exactly the arithmetic the reference engine performs
// on the tables of one row, in the same order, so every lane holds the same bits as the
// reference's row. Lanes never interact, so the lanes of a block may be taken in any order.
//
// A shorter step (kappa with h < n parts, row entries dst .. dst + n-h) is replayed chunk of
// lanes after chunk of lanes: for one chunk, the first column, then every strip, then the
// empty strip and the term, with the row's columns h+1 .. n held in registers from the first
// strip to the term. Per lane and per column this is the reference's order of operations:
// the strips add into S(kappa, m) in their recorded order, and the strips of kappa read only
// rows of other partitions (steps where that fails are marked in_memory and replayed strip
// after strip in memory). A cap_only step only caps its accumulator and restarts the chain.
// Keeping the columns in registers removes the load and store of S(kappa, m) from every strip
// update; the chunk width (lanes per chunk times columns) is bounded so that the columns fit
// the vector registers. Blocks of the preferred widths (16 and 32 lanes) are replayed in AVX2
// by code with the width built in: every table address a strip reads is then one base register
// plus a constant displacement, which leaves the registers to the columns (with the width known
// only at run time, rows of three or more columns spilled).
#ifndef SERIX_DETAIL_BLOCK_KERNEL_H
#define SERIX_DETAIL_BLOCK_KERNEL_H

#include <cstddef>
#include <cstdint>

#include "detail/plan/block_args.h"

// The loops over the registers of a chunk have constant trip counts and must be unrolled for
// the columns to stay in registers.
#if defined(__GNUC__)
#define SERIX_UNROLL _Pragma("GCC unroll 16")
#define SERIX_PREFETCH(p) __builtin_prefetch(p)
#else
#define SERIX_UNROLL
#define SERIX_PREFETCH(p) ((void)(p))
#endif

namespace srx::detail {
namespace {

// Vectors per chunk for a row of nh columns: eight to twelve accumulators in the sixteen vector
// registers, beside the strip factor and one product. Eight (8 / nh vectors) was the fastest
// with the block width known at run time, whose addresses take registers of their own; with
// the width built in, rows of three, five and six columns were faster with twelve or ten
// (4, 2, 2 vectors; 10% at 20/8).
constexpr int chunk_vectors(int nh, bool width_built_in) noexcept {
  if (width_built_in && (nh == 3 || nh == 5 || nh == 6)) return nh == 3 ? 4 : 2;
  return nh >= 8 ? 1 : 8 / nh;
}

// Strips ahead whose source rows are prefetched (4 and 16 were no better).
constexpr std::size_t prefetch_distance = 8;

// Columns for which the register replay is instantiated; wider rows use the memory replay.
constexpr int widest_register_row = 8;

// Term accumulation has three forms, chosen by what the caller asks for (BlockArgs):
//   plain:                 the engine's arithmetic, nothing more;
//   Checked:               also chk[r] += prod*0 and chk[r] += acc*0 for each term product
//                          with a nonzero coefficient (before its cap) and each accumulator
//                          after the add, so that chk[r] ends NaN exactly when one of them was
//                          infinite or NaN; and lost[r] += 1 for each product of nonzero
//                          factors in a chain factor, a term product (nonzero coefficient) or
//                          a term that underflowed;
//   Checked && Magnitudes: also abs_acc[k] += |z*prod| beside each accumulator.
// Values and accumulators are the same bits in all three.
template <class L, bool Checked = false, bool Magnitudes = false> class BlockKernel {
public:
  explicit BlockKernel(const BlockArgs &a) noexcept
      : a_(a), B_(a.lanes), n_(static_cast<std::size_t>(a.n)),
        pstep_((static_cast<std::size_t>(a.n) + 1) * a.lanes),
        src_mask_((std::uint32_t{1} << a.src_bits) - 1) {}

  void run() noexcept {
    // The preferred block widths get a replay with the width built in, so that every table
    // address of a strip is one base plus a constant displacement: in the AVX2 replays the
    // engine spends its time in (plain and checked). The SSE2 and scalar fallbacks and the
    // replay with magnitudes keep the width known at run time, which keeps the number of
    // compiled chunk bodies, and the build's time, in bounds.
    if constexpr (W == 4 && !Magnitudes) {
      switch (B_) {
      case 16: run_steps<16>(); return;
      case 32: run_steps<32>(); return;
      default: break;
      }
    }
    run_steps<0>();
  }

private:
  static constexpr std::size_t W = L::width;

  // The steps in order, for blocks of BL lanes (0: the width known only at run time).
  template <std::size_t BL> void run_steps() const noexcept {
    const L ff = L::broadcast(a_.firstfac);
    std::size_t t = 0; // first strip of the step
    for (std::size_t k = 0; k < a_.nsteps; ++k) {
      const PlanStep &s = a_.steps[k];
      const L sx = L::broadcast(a_.sx[k]);
      if (static_cast<std::size_t>(s.h) < n_) {
        if (s.mode == PlanStep::cap_only) {
          cap_only_step(s);
          continue;
        }
        shorter_step<BL>(s, t, sx, ff);
        t += static_cast<std::size_t>(s.nstrips);
      } else {
        full_length_term(s, sx, ff);
      }
    }
  }

  double *S(std::size_t E) const noexcept { return a_.S + E * B_; }
  // pw(m, e) = entry e*(n+1) + m.
  const double *pw(std::size_t m, std::size_t e) const noexcept {
    return a_.pw + e * pstep_ + m * B_;
  }
  double *acc(std::size_t k) const noexcept { return a_.acc + k * B_; }
  // Source entry and power column of strip k.
  std::size_t strip_src(std::size_t k) const noexcept { return a_.strip_code[k] & src_mask_; }
  std::size_t strip_slm(std::size_t k) const noexcept { return a_.strip_code[k] >> a_.src_bits; }

  template <std::size_t BL>
  void shorter_step(const PlanStep &s, std::size_t t, L sx, L ff) const noexcept {
    const int nh = static_cast<int>(n_) - s.h;
    if (s.mode == PlanStep::in_memory || nh > widest_register_row) {
      shorter_in_memory(s, t, sx, ff);
      return;
    }
    switch (nh) {
    case 1: shorter_in_registers<1, BL>(s, t, sx, ff); break;
    case 2: shorter_in_registers<2, BL>(s, t, sx, ff); break;
    case 3: shorter_in_registers<3, BL>(s, t, sx, ff); break;
    case 4: shorter_in_registers<4, BL>(s, t, sx, ff); break;
    case 5: shorter_in_registers<5, BL>(s, t, sx, ff); break;
    case 6: shorter_in_registers<6, BL>(s, t, sx, ff); break;
    case 7: shorter_in_registers<7, BL>(s, t, sx, ff); break;
    default: shorter_in_registers<8, BL>(s, t, sx, ff); break;
    }
  }

  template <int NH, std::size_t BL>
  void shorter_in_registers(const PlanStep &s, std::size_t t, L sx, L ff) const noexcept {
    shorter_chunks<NH, chunk_vectors(NH, BL != 0), BL>(s, t, sx, ff, 0);
  }

  // Lanes r .. B-1 in chunks of C vectors while they last, the rest in halved chunks. With the
  // width built in, chunks wider than the block are skipped and no remainder is left (the
  // widths are multiples of every chunk), so only one chunk size is compiled for it.
  template <int NH, int C, std::size_t BL>
  void shorter_chunks(const PlanStep &s, std::size_t t, L sx, L ff, std::size_t r) const noexcept {
    constexpr std::size_t lanes = static_cast<std::size_t>(C) * W;
    if constexpr (BL != 0 && lanes > BL) {
      shorter_chunks<NH, C / 2, BL>(s, t, sx, ff, r);
    } else {
      static_assert(BL % lanes == 0, "a built-in width is a multiple of its chunks");
      const std::size_t B = BL != 0 ? BL : B_;
      for (; r + lanes <= B; r += lanes) shorter_chunk<NH, C, BL>(s, t, sx, ff, r);
      if constexpr (BL == 0 && C > 1)
        if (r < B) shorter_chunks<NH, C / 2, BL>(s, t, sx, ff, r);
    }
  }

  // Lanes r .. r + C*W - 1 of a shorter step whose row has NH = n - h columns after h.
  template <int NH, int C, std::size_t BL>
  void shorter_chunk(const PlanStep &s, std::size_t t, L sx, L ff, std::size_t r) const noexcept {
    const std::size_t B = BL != 0 ? BL : B_;
    const std::size_t h = static_cast<std::size_t>(s.h);
    double *const table = a_.S + r; // lane r of entry E at table + E*B
    double *row = table + static_cast<std::size_t>(s.dst) * B; // S(kappa, h + j) at row + j*B

    // S(w,h) = (prod[h]*cctmp) * S(nmu,h)
    {
      const double *src = table + static_cast<std::size_t>(s.src) * B;
      const double *pr = a_.prod + h * B + r;
      const L c = L::broadcast(s.factor);
      SERIX_UNROLL
      for (int i = 0; i < C; ++i)
        ((L::load(pr + i * W) * c) * L::load(src + i * W)).store(row + i * W);
    }

    // S(w,m) = ((S(nmu,m-1)*beta) * pw(m,slm)) + S(w,m), m = h+1 .. n, strip after strip
    L v[NH][C];
    SERIX_UNROLL
    for (int j = 0; j < NH; ++j)
      SERIX_UNROLL
      for (int i = 0; i < C; ++i) v[j][i] = L::load(row + (j + 1) * B + i * W);
    // pw(m, e) = entry e*(n+1) + m
    const std::size_t pstep = (n_ + 1) * B;
    const double *pw_h = a_.pw + (h + 1) * B + r;
    const std::size_t end = t + static_cast<std::size_t>(s.nstrips);
    for (std::size_t k = t; k < end; ++k) {
      // The rows of the step's strips a little ahead (prefetching into the next step's
      // strips, for other lanes, measured slower).
      if (k + prefetch_distance < end) {
        const double *ahead = table + strip_src(k + prefetch_distance) * B;
        SERIX_UNROLL
        for (int j = 0; j < NH; ++j)
          SERIX_UNROLL
          for (int i = 0; i < C * static_cast<int>(W); i += 8)
            SERIX_PREFETCH(ahead + j * B + i);
      }
      const L beta = L::broadcast(a_.strip_beta[k]);
      const double *src = table + strip_src(k) * B;
      const double *p = pw_h + strip_slm(k) * pstep;
      SERIX_UNROLL
      for (int j = 0; j < NH; ++j)
        SERIX_UNROLL
        for (int i = 0; i < C; ++i)
          v[j][i] = ((L::load(src + j * B + i * W) * beta) * L::load(p + j * B + i * W)) +
                    v[j][i];
    }

    // S(w,m+1) = S(w,m) + S(w,m+1), m = h .. n-1 in order
    SERIX_UNROLL
    for (int i = 0; i < C; ++i) {
      L lo = L::load(row + i * W);
      SERIX_UNROLL
      for (int j = 0; j < NH; ++j) {
        v[j][i] = lo + v[j][i];
        lo = v[j][i];
      }
    }
    SERIX_UNROLL
    for (int j = 0; j < NH; ++j)
      SERIX_UNROLL
      for (int i = 0; i < C; ++i) v[j][i].store(row + (j + 1) * B + i * W);

    // the term of kappa, then the chain factor restarts
    const std::size_t sl = static_cast<std::size_t>(s.sl);
    const L z = L::broadcast(s.z);
    const L one = L::broadcast(1.0);
    SERIX_UNROLL
    for (int i = 0; i < C; ++i) {
      shorter_term(v[NH - 1][i], ff, sx, z, s.z != 0.0, sl, r + i * W);
      one.store(a_.cc + r + i * W);
    }
  }

  // prod = cap((Sy(w,n)*firstfac)*Sx(w,n)); acc += z*prod unless prod is NaN; acc = cap(acc),
  // for the lanes r .. r+W-1, with sy = Sy(w,n) of those lanes.
  void shorter_term(L sy, L ff, L sx, L z, bool counts, std::size_t sl,
                    std::size_t r) const noexcept {

    double *ac = acc(sl) + r;
    const L scaled = sy * ff;
    const L raw = scaled * sx;
    const L prod = raw.capped();
    const L old = L::load(ac);
    const L term = z * prod;
    const L sum = prod.where_nan(old, term + old);
    if constexpr (Checked) {
      note(raw, sum, counts, r);
      // The chain sy * ff * sx * z; ff and z are the same in every lane.
      if (counts && a_.firstfac != 0.0)
        note_underflow(L::chain_underflow(sy, sx, sx, scaled, raw, term, term), r);
    }
    if constexpr (Magnitudes) add_magnitude(prod, term, sl, r);
    sum.capped().store(ac);
  }

  // chk += raw*0 + sum*0: NaN from the first infinite or NaN value on. A product whose
  // coefficient is 0 (counts false) adds nothing to the sum and is not checked.
  void note(L raw, L sum, bool counts, std::size_t r) const noexcept {
    const L zero = L::broadcast(0.0);
    const L seen = counts ? (raw * zero) + (sum * zero) : sum * zero;
    (L::load(a_.chk + r) + seen).store(a_.chk + r);
  }
  // lost += the count of products of nonzero factors that underflowed (Lanes::underflowed).
  void note_underflow(L count, std::size_t r) const noexcept {
    (L::load(a_.lost + r) + count).store(a_.lost + r);
  }
  void add_magnitude(L prod, L term, std::size_t sl, std::size_t r) const noexcept {
    double *m = a_.abs_acc + sl * B_ + r;
    const L old = L::load(m);
    prod.where_nan(old, term.magnitude() + old).store(m);
  }

  // The same step in the reference's own loop order, strip after strip through memory.
  void shorter_in_memory(const PlanStep &s, std::size_t t, L sx, L ff) const noexcept {
    const std::size_t h = static_cast<std::size_t>(s.h);
    const std::size_t dst = static_cast<std::size_t>(s.dst);
    // S(w,h) = (prod[h]*cctmp) * S(nmu,h)
    {
      double *d = S(dst);
      const double *src = S(static_cast<std::size_t>(s.src));
      const double *pr = a_.prod + h * B_;
      const L c = L::broadcast(s.factor);
      for (std::size_t r = 0; r < B_; r += W)
        ((L::load(pr + r) * c) * L::load(src + r)).store(d + r);
    }
    // S(w,m) = ((S(nmu,m-1)*beta) * pw(m,slm)) + S(w,m), m = h+1 .. n in order
    const std::size_t end = t + static_cast<std::size_t>(s.nstrips);
    for (std::size_t k = t; k < end; ++k) {
      const L beta = L::broadcast(a_.strip_beta[k]);
      const std::size_t src = strip_src(k);
      const std::size_t slm = strip_slm(k);
      for (std::size_t m = h + 1; m <= n_; ++m) {
        double *d = S(dst + (m - h));
        const double *sp = S(src + (m - 1 - h));
        const double *p = pw(m, slm);
        for (std::size_t r = 0; r < B_; r += W)
          (((L::load(sp + r) * beta) * L::load(p + r)) + L::load(d + r)).store(d + r);
      }
    }
    // S(w,m+1) = S(w,m) + S(w,m+1), m = h .. n-1 in order
    for (std::size_t m = h; m < n_; ++m) {
      const double *lo = S(dst + (m - h));
      double *hi = S(dst + (m + 1 - h));
      for (std::size_t r = 0; r < B_; r += W) (L::load(lo + r) + L::load(hi + r)).store(hi + r);
    }
    // prod = cap((Sy(w,n)*firstfac)*Sx(w,n)); acc += z*prod unless prod is NaN; acc = cap(acc)
    const double *sy = S(dst + (n_ - h));
    const std::size_t sl = static_cast<std::size_t>(s.sl);
    const L z = L::broadcast(s.z);
    for (std::size_t r = 0; r < B_; r += W) {
      shorter_term(L::load(sy + r), ff, sx, z, s.z != 0.0, sl, r);
      L::broadcast(1.0).store(a_.cc + r);
    }
  }

  // acc = cap(acc); cc = 1: what remains of a shorter step whose row nothing reads and
  // whose coefficient is zero.
  void cap_only_step(const PlanStep &s) const noexcept {
    double *ac = acc(static_cast<std::size_t>(s.sl));
    const L one = L::broadcast(1.0);
    for (std::size_t r = 0; r < B_; r += W) {
      L::load(ac + r).capped().store(ac + r);
      one.store(a_.cc + r);
    }
  }

  // cc = (prodxprody*tsq)*cc; prod = cap(((Sx(nmu,n)*cc)*firstfac)*Sy(nmu,n));
  // acc += z*prod unless prod is NaN (no cap of the accumulator here).
  void full_length_term(const PlanStep &s, L sx, L ff) const noexcept {
    const double *sy = S(static_cast<std::size_t>(s.src));
    const std::size_t sl = static_cast<std::size_t>(s.sl);
    double *ac = acc(sl);
    const L tsq = L::broadcast(s.factor), z = L::broadcast(s.z);
    for (std::size_t r = 0; r < B_; r += W) {
      const L pxy = L::load(a_.pxy + r), chain = L::load(a_.cc + r);
      const L step = pxy * tsq;
      const L cc = step * chain;
      cc.store(a_.cc + r);
      const L y = L::load(sy + r);
      const L xc = sx * cc;
      const L scaled = xc * ff;
      const L raw = scaled * y;
      const L prod = raw.capped();
      const L old = L::load(ac + r);
      const L term = z * prod;
      const L sum = prod.where_nan(old, term + old);
      if constexpr (Checked) {
        note(raw, sum, s.z != 0.0, r);
        // The chain factor carries into the later terms, whatever this coefficient is; the
        // factors tsq, sx, ff and z are the same in every lane.
        if (s.factor != 0.0)
          note_underflow(L::chain_underflow(pxy, chain, chain, step, cc, cc, cc), r);
        if (s.z != 0.0 && a_.firstfac != 0.0)
          note_underflow(L::chain_underflow(cc, y, sx, xc, scaled, raw, term), r);
      }
      if constexpr (Magnitudes) add_magnitude(prod, term, sl, r);
      sum.store(ac + r);
    }
  }

  const BlockArgs &a_;
  std::size_t B_, n_, pstep_;
  std::uint32_t src_mask_;
};

// The replay in the form the arguments ask for.
template <class L> void replay(const BlockArgs &a) noexcept {
  if (a.chk == nullptr)
    BlockKernel<L>(a).run();
  else if (a.abs_acc == nullptr)
    BlockKernel<L, true>(a).run();
  else
    BlockKernel<L, true, true>(a).run();
}

} // namespace
} // namespace srx::detail

#endif
