// The depth-first traversal of the partitions, with everything in it that does not depend on
// x or on the rows of Y: the directory, the coefficients, the strip enumeration and all the
// factors. What it does to the Jack tables is handed to a visitor as a sequence of table
// operations, so that one traversal can serve any number of rows, and so that the same
// sequence can be applied row by row (the reference engine) or recorded and replayed over
// blocks of rows.
//
// Visitor operations, in the order the traversal issues them for a partition kappa:
//   formed(l, h, sl, w)              kappa = (l[1] .. l[h]), |kappa| = sl, number w (0 if h = n)
// shorter partitions (h < n), kappa's row is w:
//   first_column(w, h, nmu, cctmp)   S(w,h) = (prod[h]*cctmp) * S(nmu,h)
//   strip(w, h, nmu, beta, slm)      S(w,m) = ((S(nmu,m-1)*beta) * pow(m,slm)) + S(w,m), m > h
//   empty_strip(w, h)                S(w,m+1) = S(w,m) + S(w,m+1), m = h .. n-1 in order
//   shorter_term(w, sl, z)           term z * (Sy(w,n)*firstfac)*Sx(w,n) into degree sl
//   restart_chain()                  chain factor cc = 1
// (a visitor whose needs_strips() is false is given neither first_column nor strip operations)
// full-length partitions (h = n):
//   full_length_term(nmu, tsq, sl, z) cc = (prodxprody*tsq)*cc; term z*((Sx(nmu,n)*cc)*firstfac)*Sy(nmu,n)
//
// The traversal is generic over the number type T of its coefficients, contents and factors
// (BasicTraversal<T>; Traversal is the double one the engines use). It also records where its
// own numbers left the range of T (range_events): a coefficient that became infinite or NaN
// (a pole), and a coefficient or factor that underflowed. Those are the same for every row.
//
// In double the coefficients may carry a binary exponent per degree (scale_by_degree): the
// coefficient of every partition of degree d is kept as z 2^-o_d, o_d fixed by the first
// partition of degree d the traversal forms (its kept coefficient lies in [1, 2)). Each
// coefficient is the product of a ratio and the coefficient of a partition of degree d - 1, so
// the kept one is (ratio * z_prev') 2^(o_(d-1) - o_d): a product rounded once and an exact
// power of two wherever both stay in the normal range, which is how a type with an unbounded
// exponent rounds the coefficient itself. The coefficients' decay (like 1/|kappa|!) then no
// longer leaves the double range; the range events still report every step that left it.
#ifndef SERIX_DETAIL_TRAVERSAL_H
#define SERIX_DETAIL_TRAVERSAL_H

#include <climits>
#include <cmath>
#include <type_traits>
#include <cstddef>
#include <cstdint>

#include <serix/serix_plan.hpp>

#include "detail/memory/buffer.h"
#include "detail/series/coefficient.h"
#include "detail/numbers/number.h"
#include "detail/series/partition_directory.h"
#include "detail/series/request.h"
#include "detail/series/strip_factors.h"

namespace srx::detail {

// Working storage of the traversal: O(n) scratch plus the directory D[0..w].
template <SeriesNumber T> class BasicTraversal {
public:
  // Allocates for the series; w is the directory size. False when storage cannot be had.
  bool prepare(const Series &r, int w) noexcept;

  template <class Visitor> void run(Visitor &v) noexcept;

  // The storage prepare took, in bytes.
  std::size_t bytes() const noexcept {
    const std::size_t ints = l_.size() + D_.size() + ww_.size() + d_.size() + g_.size() +
                             lmd_.size() + mu_.size();
    const std::size_t numbers =
        p_.size() + q_.size() + z_.size() + kt_.size() + mt_.size() + blm_.size();
    return ints * sizeof(int) + numbers * sizeof(T);
  }

  // OR of range_pole, range_capped (a coefficient overflowed) and range_underflow for what the
  // last run met (RangeFlag).
  std::uint8_t range_events() const noexcept { return events_; }
  // Least degree whose coefficient was infinite or NaN, INT_MAX if none.
  int pole_degree() const noexcept { return pole_degree_; }
  // Largest binary exponent of a finite nonzero coefficient formed, or 0 if none is above 1
  // (double only; 0 for other number types).
  int coefficient_exponent_bound() const noexcept { return exponent_bound_; }

  // Double only, after prepare and before run: coefficients kept with a binary exponent per
  // degree (above). False when its storage cannot be had.
  bool scale_by_degree() noexcept;
  // The exponent o_d of degree d's coefficients: the coefficient of a partition of degree d is
  // the one handed to the visitor times 2^o_d (0 for every degree without scale_by_degree, and
  // for degrees no partition reached).
  std::int64_t degree_exponent(int d) const noexcept {
    if (!by_degree_) return 0;
    const std::int64_t o = offset_[static_cast<std::size_t>(d)];
    return o == unset_offset ? 0 : o;
  }

private:
  template <class Visitor> void shorter_partition(Visitor &v, int h, int sl, int w) noexcept;
  template <class Visitor> void full_length_partition(Visitor &v, int sl) noexcept;
  int directory_step(int h, int sl) noexcept;
  T next_coefficient(int h, int sl) noexcept;
  // A factor of the tables that left the normal range: it overflows or loses digits in every
  // table it enters.
  void note_factor(T f) noexcept {
    if (!is_finite_number(f)) events_ |= range_capped;
    if (below_normal(f)) events_ |= range_underflow;
  }

  // The kept coefficient of degree sl from ratio * z_prev' (z_prev' of degree sl - 1): the
  // first one of the degree fixes o_sl. A product below the normal range is an underflow even
  // where the power of two would bring it back.
  double degree_step(double z, int sl) noexcept {
    const std::size_t d = static_cast<std::size_t>(sl);
    if (offset_[d] == unset_offset) {
      int e = 0;
      if (std::isfinite(z) && z != 0.0) e = std::ilogb(z);
      e = e > 1000 ? 1000 : (e < -1000 ? -1000 : e);
      offset_[d] = offset_[d - 1] + e;
      step_[d] = std::ldexp(1.0, -e);
    }
    if (below_normal(z)) events_ |= range_underflow;
    return z * step_[d];
  }
  static constexpr std::int64_t unset_offset = INT64_MIN;

  bool by_degree_ = false;
  Buffer<std::int64_t> offset_;
  Buffer<double> step_;
  int n_ = 0, max_ = 0, w_ = 0, heap_ = 0;
  T alpha_{};
  int np_ = 0, nq_ = 0;
  std::uint8_t events_ = 0;
  int pole_degree_ = INT_MAX;
  int exponent_bound_ = 0;
  Buffer<int> l_, D_, ww_, d_, g_, lmd_, mu_;
  Buffer<T> p_, q_, z_, kt_, mt_, blm_;
};

using Traversal = BasicTraversal<double>;

template <SeriesNumber T> bool BasicTraversal<T>::prepare(const Series &r, int w) noexcept {
  n_ = r.n;
  max_ = r.max;
  w_ = w;
  alpha_ = T(r.alpha);
  np_ = r.np;
  nq_ = r.nq;
  events_ = 0;
  pole_degree_ = INT_MAX;
  exponent_bound_ = 0;
  const std::size_t n1 = static_cast<std::size_t>(n_) + 1;
  if (!l_.allocate(n1) || !D_.allocate(static_cast<std::size_t>(w) + 1) || !ww_.allocate(n1) ||
      !d_.allocate(n1) || !g_.allocate(n1) || !lmd_.allocate(n1) || !mu_.allocate(n1) ||
      !z_.allocate(n1) || !kt_.allocate(n1) || !mt_.allocate(n1) || !blm_.allocate(n1) ||
      !p_.allocate(static_cast<std::size_t>(np_) + 1) ||
      !q_.allocate(static_cast<std::size_t>(nq_) + 1))
    return false;
  for (int j = 0; j < np_; ++j) p_[static_cast<std::size_t>(j)] = T(r.p[j]);
  for (int j = 0; j < nq_; ++j) q_[static_cast<std::size_t>(j)] = T(r.q[j]);
  l_[0] = max_;
  for (int m = 1; m <= n_; ++m) {
    z_[m] = T(1.0);
    kt_[m] = T(-static_cast<double>(m));
    ww_[m] = 1;
  }
  heap_ = max_ + 2;
  by_degree_ = false;
  return true;
}

template <SeriesNumber T> bool BasicTraversal<T>::scale_by_degree() noexcept {
  static_assert(std::is_same_v<T, double>, "only double coefficients need an exponent per degree");
  const std::size_t degrees = static_cast<std::size_t>(max_) + 1;
  if (!offset_.allocate(degrees) || !step_.allocate(degrees)) return false;
  offset_[0] = 0;
  step_[0] = 1.0;
  for (std::size_t d = 1; d < degrees; ++d) offset_[d] = unset_offset;
  by_degree_ = true;
  return true;
}

// The coefficient of the partition just formed at level h, of degree sl, with its range
// events: a pole (an infinite or NaN ratio, or a NaN coefficient), an overflow (capped to 1e308
// in double; a wider type keeps it), or an underflow, either below the normal range or to 0
// from a nonzero ratio (a ratio that is exactly 0, from a vanishing factor, makes a true zero
// coefficient, and one from a vanishing numerator is the true end of the series).
template <SeriesNumber T> T BasicTraversal<T>::next_coefficient(int h, int sl) noexcept {
  const T z_prev = z_[static_cast<std::size_t>(h)];
  RatioFacts facts;
  const T ratio = coefficient_ratio(l_[static_cast<std::size_t>(h)], h, n_, alpha_, p_.data(),
                                    np_, q_.data(), nq_, kt_.data(), facts);
  T z = ratio * z_prev;
  if constexpr (std::is_same_v<T, double>) {
    if (by_degree_) z = degree_step(z, sl);
  }
  const bool not_finite = !is_finite_number(ratio) || is_nan_number(z);
  if (not_finite && (facts.denominator_vanished || !facts.out_of_range)) {
    events_ |= range_pole;
    if (sl < pole_degree_) pole_degree_ = sl;
  } else if (facts.out_of_range) {
    events_ |= is_finite_number(z) ? range_underflow : (range_underflow | range_capped);
  } else if (!is_finite_number(z)) {
    events_ |= range_capped;
  } else if (below_normal(z) ||
             (is_zero(z) && !is_zero(z_prev) && !is_zero(ratio) && !facts.numerator_vanished)) {
    events_ |= range_underflow;
  }
  if constexpr (std::is_same_v<T, double>) {
    if (std::isfinite(z) && z != 0.0) {
      const std::int64_t e = std::ilogb(z) + degree_exponent(sl);
      if (e > exponent_bound_) exponent_bound_ = e > INT_MAX ? INT_MAX : static_cast<int>(e);
    }
  }
  return cap_infinite(z);
}

// Directory step for the partition just formed at level h (h < n): the first extension of a
// parent reserves its block, any other takes the next number. Returns the number of kappa.
template <SeriesNumber T> int BasicTraversal<T>::directory_step(int h, int sl) noexcept {
  int *l = l_.data();
  int *ww = ww_.data();
  if (l[h] == 1 && h > 1) {
    const int parent = ww[h];
    D_[static_cast<std::size_t>(parent)] = heap_;
    ww[h] = heap_;
    int k = max_ - sl + l[h];
    if (l[h - 1] < k) k = l[h - 1];
    heap_ += k;
  } else {
    ww[h] += 1;
  }
  assert(ww[h] >= 1 && ww[h] <= w_);
  return ww[h];
}

// Steps of the traversal (kappa formed from its predecessor at level h by one box in row h):
//   1. if l[h] < l[h-1], sl <= MAX and z[h] != 0 (NaN is not 0): add the box; number kappa
//      (h < n), update its coefficient, then either fill its table row and descend (h < n), or
//      add its term by column stripping (h = n); sl += 1;
//   2. otherwise backtrack: remove row h, restore kt[h] = -h and go up one level.
// Every partition of size <= MAX with at most n parts is formed once, unless a zero
// coefficient cut off the branch it lies in.
template <SeriesNumber T> template <class Visitor> void BasicTraversal<T>::run(Visitor &v) noexcept {
  int *l = l_.data();
  T *z = z_.data();
  T *kt = kt_.data();
  int h = 1;
  int sl = 1;
  while (h > 0) {
    // A visitor that can fail (a recording that ran out of room) ends the traversal early.
    if constexpr (requires { v.halted(); }) {
      if (v.halted()) return;
    }
    if (l[h] < l[h - 1] && sl <= max_ && !is_zero(z[h])) {
      l[h] += 1;
      const int w = h < n_ ? directory_step(h, sl) : 0;
      v.formed(static_cast<const int *>(l), h, sl, w);
      z[h] = next_coefficient(h, sl);
      if (h < n_) {
        shorter_partition(v, h, sl, w);
        v.restart_chain();
        z[h + 1] = z[h];
        h += 1;
        ww_[static_cast<std::size_t>(h)] = w;
      } else {
        full_length_partition(v, sl);
      }
      sl += 1;
    } else {
      sl -= l[h];
      l[h] = 0;
      kt[h] = T(-static_cast<double>(h));
      h -= 1;
    }
  }
}

// Full-length partition kappa (n parts): its term comes from rho = kappa - kappa_n (1^n).
template <SeriesNumber T>
template <class Visitor>
void BasicTraversal<T>::full_length_partition(Visitor &v, int sl) noexcept {
  const DirectoryView dir{D_.data(), w_};
  const int nmu = number_less_last_part(dir, l_.data(), n_);
  const T t = column_strip_factor(kt_.data(), l_[static_cast<std::size_t>(n_)], n_, alpha_);
  const T tsq = t * t;
  note_factor(tsq);
  v.full_length_term(nmu, tsq, sl, z_[static_cast<std::size_t>(n_)]);
}

// Shorter partition kappa (h < n parts), number w: its table row in the variables h .. n.
//   1. first column: S(w,h) from S(kappa - (1^h), h);
//   2.-5. the corner rows g[1..lg] of kappa (rows with d[k] = kappa_k - kappa_{k+1} > 0), and
//      an odometer over mu[g[k]] = kappa_{g[k]} down to kappa_{g[k]+1}, the last corner fastest,
//      enumerating the nhstrip = prod (d[g[k]] + 1) - 1 non-empty horizontal strips kappa/mu;
//   6. for each strip, beta_{kappa,mu} by one ratio from the partition with one box more in the
//      row being shortened (blm[j]), then S(w,m) += beta S(mu,m-1) x_m^{|kappa/mu|} for m > h;
//   7. the empty strip (beta = 1) by running sums over m;
//   8. the term of kappa.
template <SeriesNumber T>
template <class Visitor>
void BasicTraversal<T>::shorter_partition(Visitor &v, int h, int sl, int w) noexcept {
  const int *l = l_.data();
  const T *kt = kt_.data();
  int *d = d_.data();
  int *g = g_.data();
  int *lmd = lmd_.data();
  int *mu = mu_.data();
  T *mt = mt_.data();
  T *blm = blm_.data();
  const DirectoryView dir{D_.data(), w_};

  // A visitor without tables in more variables (every set in closed form) takes no strips,
  // nor the first column, whose factor enters the tables alone.
  bool strips = true;
  if constexpr (requires { v.needs_strips(); }) strips = v.needs_strips();
  if (strips) {
    const T cctmp = first_column_factor(kt, h, alpha_);
    note_factor(cctmp);
    v.first_column(w, h, number_less_first_column(dir, l, h), cctmp);
  }

  d[h - 1] -= 1;
  d[h] = l[h];
  if (!strips) {
    v.empty_strip(w, h);
    v.shorter_term(w, sl, z_[static_cast<std::size_t>(h)]);
    return;
  }

  int lg = 0;
  for (int k = 1; k <= h; ++k)
    if (d[k] > 0) g[++lg] = k;
  assert(lg >= 1 && g[lg] == h);

  int slm = 1;
  // Each strip gives a distinct partition mu with fewer than n parts and |mu| <= MAX, so the
  // count stays below the directory size and fits an int.
  long long nhstrip = 1;
  for (int k = 1; k <= lg; ++k) nhstrip *= d[g[k]] + 1;
  nhstrip -= 1;
  assert(nhstrip < static_cast<long long>(w_));

  for (int k = 1; k <= h; ++k) {
    mu[k] = l[k];
    mt[k] = kt[k];
  }
  for (int k = 1; k <= lg; ++k) {
    blm[k] = T(1.0);
    lmd[k] = l[g[k]] - d[g[k]];
  }

  for (long long s = 0; s < nhstrip; ++s) {
    int j = lg;
    int gz = g[lg];
    while (mu[gz] == lmd[j]) {
      mu[gz] = l[gz];
      mt[gz] = kt[gz];
      slm -= d[gz];
      j -= 1;
      assert(j >= 1);
      gz = g[j];
    }
    blm[j] = strip_ratio(kt, mt, gz, alpha_) * blm[j];
    note_factor(blm[j]);
    mu[gz] -= 1;
    mt[gz] = mt[gz] - alpha_;
    slm += 1;
    for (int k = j + 1; k <= lg; ++k) blm[k] = blm[j];
    v.strip(w, h, number_of_strip_partition(dir, mu, h), blm[j], slm);
  }

  v.empty_strip(w, h);
  v.shorter_term(w, sl, z_[static_cast<std::size_t>(h)]);
}

} // namespace srx::detail

#endif
