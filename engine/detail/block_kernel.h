// The replay of the plan over one block of rows, for a vector type L of lanes (lanes.h).
//
// Each plan step performs, lane by lane, exactly the arithmetic the reference engine performs
// on the tables of one row, in the same order, so every lane holds the same bits as the
// reference's row. Lanes never interact: the loops run across lanes, inside the loops over
// table columns m that fix each row's order of operations.
#ifndef SERIX_DETAIL_BLOCK_KERNEL_H
#define SERIX_DETAIL_BLOCK_KERNEL_H

#include <cstddef>

#include "detail/block_args.h"

namespace srx::detail {
namespace {

template <class L> class BlockKernel {
public:
  explicit BlockKernel(const BlockArgs &a) noexcept
      : a_(a), B_(a.lanes), n_(static_cast<std::size_t>(a.n)),
        pstride_(static_cast<std::size_t>(a.max) + 2) {}

  void run() noexcept {
    const PlanStrip *strip = a_.strips;
    const L ff = L::broadcast(a_.firstfac);
    for (std::size_t k = 0; k < a_.nsteps; ++k) {
      const PlanStep &s = a_.steps[k];
      const L sx = L::broadcast(a_.sx[k]);
      if (static_cast<std::size_t>(s.h) < n_) {
        first_column(s);
        for (std::int64_t j = 0; j < s.nstrips; ++j) strip_step(s, *strip++);
        empty_strip(s);
        shorter_term(s, sx, ff);
      } else {
        full_length_term(s, sx, ff);
      }
    }
  }

private:
  double *S(std::size_t N, std::size_t m) const noexcept { return a_.S + (N * n_ + m - 1) * B_; }
  const double *pw(std::size_t m, std::size_t e) const noexcept {
    return a_.pw + (m * pstride_ + e) * B_;
  }
  double *acc(std::size_t k) const noexcept { return a_.acc + k * B_; }

  // S(w,h) = (prod[h]*cctmp) * S(nmu,h)
  void first_column(const PlanStep &s) const noexcept {
    const std::size_t h = static_cast<std::size_t>(s.h);
    double *dst = S(static_cast<std::size_t>(s.w), h);
    const double *src = S(static_cast<std::size_t>(s.nmu), h);
    const double *pr = a_.prod + h * B_;
    const L c = L::broadcast(s.factor);
    for (std::size_t r = 0; r < B_; r += L::width)
      ((L::load(pr + r) * c) * L::load(src + r)).store(dst + r);
  }

  // S(w,m) = ((S(nmu,m-1)*beta) * pw(m,slm)) + S(w,m), m = h+1 .. n in order
  void strip_step(const PlanStep &s, const PlanStrip &t) const noexcept {
    const L beta = L::broadcast(t.beta);
    const std::size_t w = static_cast<std::size_t>(s.w), nmu = static_cast<std::size_t>(t.nmu);
    const std::size_t slm = static_cast<std::size_t>(t.slm);
    for (std::size_t m = static_cast<std::size_t>(s.h) + 1; m <= n_; ++m) {
      double *dst = S(w, m);
      const double *src = S(nmu, m - 1);
      const double *p = pw(m, slm);
      for (std::size_t r = 0; r < B_; r += L::width)
        (((L::load(src + r) * beta) * L::load(p + r)) + L::load(dst + r)).store(dst + r);
    }
  }

  // S(w,m+1) = S(w,m) + S(w,m+1), m = h .. n-1 in order
  void empty_strip(const PlanStep &s) const noexcept {
    const std::size_t w = static_cast<std::size_t>(s.w);
    for (std::size_t m = static_cast<std::size_t>(s.h); m < n_; ++m) {
      const double *lo = S(w, m);
      double *hi = S(w, m + 1);
      for (std::size_t r = 0; r < B_; r += L::width)
        (L::load(lo + r) + L::load(hi + r)).store(hi + r);
    }
  }

  // prod = cap((Sy(w,n)*firstfac)*Sx(w,n)); acc += z*prod unless prod is NaN; acc = cap(acc);
  // then the chain factor restarts.
  void shorter_term(const PlanStep &s, L sx, L ff) const noexcept {
    const double *sy = S(static_cast<std::size_t>(s.w), n_);
    double *ac = acc(static_cast<std::size_t>(s.sl));
    const L z = L::broadcast(s.z);
    for (std::size_t r = 0; r < B_; r += L::width) {
      const L prod = ((L::load(sy + r) * ff) * sx).capped();
      const L old = L::load(ac + r);
      prod.where_nan(old, (z * prod) + old).capped().store(ac + r);
      L::broadcast(1.0).store(a_.cc + r);
    }
  }

  // cc = (prodxprody*tsq)*cc; prod = cap(((Sx(nmu,n)*cc)*firstfac)*Sy(nmu,n));
  // acc += z*prod unless prod is NaN (no cap of the accumulator here).
  void full_length_term(const PlanStep &s, L sx, L ff) const noexcept {
    const double *sy = S(static_cast<std::size_t>(s.nmu), n_);
    double *ac = acc(static_cast<std::size_t>(s.sl));
    const L tsq = L::broadcast(s.factor), z = L::broadcast(s.z);
    for (std::size_t r = 0; r < B_; r += L::width) {
      const L cc = (L::load(a_.pxy + r) * tsq) * L::load(a_.cc + r);
      cc.store(a_.cc + r);
      const L prod = (((sx * cc) * ff) * L::load(sy + r)).capped();
      const L old = L::load(ac + r);
      prod.where_nan(old, (z * prod) + old).store(ac + r);
    }
  }

  const BlockArgs &a_;
  std::size_t B_, n_, pstride_;
};

} // namespace
} // namespace srx::detail

#endif
