// Number types that carry derivatives through the generic recurrences.
//
// SubsetJet<M>: an element of R[e_1 .. e_M]/(e_1^2, .., e_M^2), the truncated polynomial
// algebra in which every variable appears at most once. An element is sum_S c[S] e^S over
// the subsets S of {1..M} (a bitmask, e^S = prod_{i in S} e_i). Seeding the variables of a
// series with x_i + e_i makes every quantity of the series a polynomial in the e_i with no
// square; the coefficient of e^S in the result is the mixed derivative d_S F =
// (prod_{i in S} d/dx_i) F, by Taylor's formula, since F is a polynomial of degree at most 1
// in each e_i modulo e_i^2.
//
// Dual<N>: the first-order part alone, R[e_1 .. e_N]/(e_i e_j): a value and its gradient.
//
// Both are trivially copyable with an all-zero representation meaning 0 (the working arrays
// are zero-filled). Every operation rounds as double arithmetic on the components, in a fixed
// order, so results repeat to the last bit; the empty-subset component (the value) of a sum,
// product or quotient is exactly the double operation on the values.
#ifndef SERIX_DETAIL_JET_H
#define SERIX_DETAIL_JET_H

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "detail/numbers/number.h"

namespace srx::detail {

template <int M> class SubsetJet {
  static_assert(M >= 1 && M <= 12);

public:
  static constexpr int variables = M;
  static constexpr unsigned size = 1u << M;

  constexpr SubsetJet() noexcept = default;
  constexpr SubsetJet(double v) noexcept { c_[0] = v; } // NOLINT: implicit, like double
  // x + e_i, for the variable i (0-based).
  static SubsetJet seed(double x, int i) noexcept {
    SubsetJet r(x);
    const unsigned bit = 1u << i;
    r.vars_ = bit;
    r.c_[bit] = 1.0;
    return r;
  }

  // The coefficient of e^S (d_S of the quantity); 0 for a subset with a variable the
  // quantity does not depend on.
  double operator[](unsigned s) const noexcept { return (s & ~vars_) != 0 ? 0.0 : c_[s]; }
  double value() const noexcept { return c_[0]; }
  // The variables this quantity may depend on: the coefficients outside the subsets of this
  // mask are 0 and are not stored.
  unsigned vars() const noexcept { return vars_; }

  friend SubsetJet operator+(const SubsetJet &a, const SubsetJet &b) noexcept {
    SubsetJet r;
    r.vars_ = a.vars_ | b.vars_;
    for_subsets(r.vars_, [&](unsigned s) {
      const bool in_a = (s & ~a.vars_) == 0, in_b = (s & ~b.vars_) == 0;
      r.c_[s] = in_a && in_b ? a.c_[s] + b.c_[s] : (in_a ? a.c_[s] : b.c_[s]);
    });
    return r;
  }
  friend SubsetJet operator-(const SubsetJet &a) noexcept {
    SubsetJet r;
    r.vars_ = a.vars_;
    for_subsets(a.vars_, [&](unsigned s) { r.c_[s] = -a.c_[s]; });
    return r;
  }
  friend SubsetJet operator-(const SubsetJet &a, const SubsetJet &b) noexcept { return a + (-b); }

  // (a b)[S] = sum over T subset of S of a[T] b[S - T]: the subset convolution, enumerated
  // over the subsets of the factor with fewer variables (a power of one variable has two).
  friend SubsetJet operator*(const SubsetJet &a, const SubsetJet &b) noexcept {
    if (a.vars_ == 0) return b.scaled_by(a.c_[0]);
    if (b.vars_ == 0) return a.scaled_by(b.c_[0]);
    const bool a_smaller = popcount(a.vars_) <= popcount(b.vars_);
    const SubsetJet &small = a_smaller ? a : b;
    const SubsetJet &large = a_smaller ? b : a;
    SubsetJet r;
    r.vars_ = a.vars_ | b.vars_;
    for_subsets(r.vars_, [&](unsigned s) {
      double sum = 0.0;
      bool first = true;
      for_subsets(s & small.vars_, [&](unsigned t) {
        const unsigned u = s & ~t;
        if ((u & ~large.vars_) != 0) return;
        const double p = a_smaller ? small.c_[t] * large.c_[u] : large.c_[u] * small.c_[t];
        sum = first ? p : sum + p;
        first = false;
      });
      r.c_[s] = sum;
    });
    return r;
  }

  // q = a / b from q b = a, subset by subset in increasing order (every proper subset of S
  // precedes S): q[S] = (a[S] - sum_{U subset of S, U != 0} q[S - U] b[U]) / b[0].
  friend SubsetJet operator/(const SubsetJet &a, const SubsetJet &b) noexcept {
    const double b0 = b.c_[0];
    SubsetJet r;
    r.vars_ = a.vars_ | b.vars_;
    if (b.vars_ == 0) {
      for_subsets(a.vars_, [&](unsigned s) { r.c_[s] = a.c_[s] / b0; });
      return r;
    }
    for_subsets(r.vars_, [&](unsigned s) {
      double v = (s & ~a.vars_) == 0 ? a.c_[s] : 0.0;
      for_subsets(s & b.vars_, [&](unsigned u) {
        if (u != 0) v = v - r.c_[s & ~u] * b.c_[u];
      });
      r.c_[s] = v / b0;
    });
    return r;
  }

  // The component-wise magnitude: a bound on the size of every derivative a sum of such
  // quantities can have, for the condition of the sums.
  friend SubsetJet abs(const SubsetJet &a) noexcept {
    SubsetJet r;
    r.vars_ = a.vars_;
    for_subsets(a.vars_, [&](unsigned s) { r.c_[s] = std::fabs(a.c_[s]); });
    return r;
  }

  bool all_zero() const noexcept {
    bool zero = true;
    for_subsets(vars_, [&](unsigned s) { zero = zero && c_[s] == 0.0; });
    return zero;
  }
  bool all_finite() const noexcept {
    bool finite = true;
    for_subsets(vars_, [&](unsigned s) { finite = finite && std::isfinite(c_[s]); });
    return finite;
  }
  bool any_nan() const noexcept {
    bool nan = false;
    for_subsets(vars_, [&](unsigned s) { nan = nan || std::isnan(c_[s]); });
    return nan;
  }

  // Calls f(s) for every subset s of mask, in increasing order.
  template <class F> static void for_subsets(unsigned mask, F &&f) noexcept {
    unsigned s = 0;
    do {
      f(s);
      s = (s - mask) & mask;
    } while (s != 0);
  }

private:
  static int popcount(unsigned v) noexcept { return __builtin_popcount(v); }
  SubsetJet scaled_by(double f) const noexcept {
    SubsetJet r;
    r.vars_ = vars_;
    for_subsets(vars_, [&](unsigned s) { r.c_[s] = c_[s] * f; });
    return r;
  }

  double c_[size] = {};
  unsigned vars_ = 0;
};

// The recurrences' number-type functions (number.h): a quantity is zero, finite or NaN when
// all its components are; its range is that of double, left to the caller (the series with
// derivatives is evaluated where every quantity stays well inside it).
template <int M> inline SubsetJet<M> cap_infinite(const SubsetJet<M> &v) noexcept { return v; }
template <int M> inline bool is_zero(const SubsetJet<M> &v) noexcept { return v.all_zero(); }
template <int M> inline bool is_finite_number(const SubsetJet<M> &v) noexcept { return v.all_finite(); }
template <int M> inline bool is_nan_number(const SubsetJet<M> &v) noexcept { return v.any_nan(); }
template <int M> inline SubsetJet<M> magnitude(const SubsetJet<M> &v) noexcept { return abs(v); }
template <int M> inline bool below_normal(const SubsetJet<M> &) noexcept { return false; }

// Dual<N, B>: the components in B, double or a type with an unbounded exponent (Scaled), so
// that a gradient can be carried where the value leaves the double range.
template <int N, class B = double> class Dual {
  static_assert(N >= 1);

public:
  static constexpr int variables = N;

  constexpr Dual() noexcept = default;
  constexpr Dual(double v) noexcept : v_(v) {} // NOLINT: implicit, like double
  Dual(B v) noexcept requires(!std::is_same_v<B, double>) : v_(v) {} // NOLINT
  // The same dual in another component type (exact where B holds every value of C).
  template <class C>
  explicit Dual(const Dual<N, C> &o) noexcept requires(!std::is_same_v<B, C>) : v_(B(o.value())) {
    for (int i = 0; i < N; ++i) d_[i] = B(o.derivative(i));
  }
  static Dual seed(double x, int i) noexcept {
    Dual r(x);
    r.d_[i] = B(1.0);
    return r;
  }

  // The dual of the value v with the derivatives d[0 .. N-1].
  static Dual of_parts(B v, const B *d) noexcept {
    Dual r(v);
    for (int i = 0; i < N; ++i) r.d_[i] = d[i];
    return r;
  }

  B value() const noexcept { return v_; }
  // d/dx_i (0-based i).
  B derivative(int i) const noexcept { return d_[i]; }

  friend Dual operator+(const Dual &a, const Dual &b) noexcept {
    Dual r(a.v_ + b.v_);
    for (int i = 0; i < N; ++i) r.d_[i] = a.d_[i] + b.d_[i];
    return r;
  }
  friend Dual operator-(const Dual &a) noexcept {
    Dual r(-a.v_);
    for (int i = 0; i < N; ++i) r.d_[i] = -a.d_[i];
    return r;
  }
  friend Dual operator-(const Dual &a, const Dual &b) noexcept { return a + (-b); }
  // (a b)' = a' b + a b'.
  friend Dual operator*(const Dual &a, const Dual &b) noexcept {
    Dual r(a.v_ * b.v_);
    for (int i = 0; i < N; ++i) r.d_[i] = a.d_[i] * b.v_ + a.v_ * b.d_[i];
    return r;
  }
  // A constant factor s (no derivatives): (a s)' = a' s. The same bits as the product with
  // the constant as a Dual, whose zero derivatives add exact zeros, where every part is finite.
  friend Dual operator*(const Dual &a, const B &s) noexcept requires(std::is_same_v<B, double>) {
    Dual r(a.v_ * s);
    for (int i = 0; i < N; ++i) r.d_[i] = a.d_[i] * s;
    return r;
  }
  friend Dual operator*(const B &s, const Dual &a) noexcept requires(std::is_same_v<B, double>) {
    Dual r(s * a.v_);
    for (int i = 0; i < N; ++i) r.d_[i] = s * a.d_[i];
    return r;
  }
  // (a / b)' = (a' - q b') / b with q = a / b.
  friend Dual operator/(const Dual &a, const Dual &b) noexcept {
    Dual r(a.v_ / b.v_);
    for (int i = 0; i < N; ++i) r.d_[i] = (a.d_[i] - r.v_ * b.d_[i]) / b.v_;
    return r;
  }
  friend Dual abs(const Dual &a) noexcept {
    Dual r(magnitude(a.v_));
    for (int i = 0; i < N; ++i) r.d_[i] = magnitude(a.d_[i]);
    return r;
  }

  bool all_zero() const noexcept {
    bool zero = is_zero(v_);
    for (int i = 0; i < N; ++i) zero = zero && is_zero(d_[i]);
    return zero;
  }
  bool all_finite() const noexcept {
    bool finite = is_finite_number(v_);
    for (int i = 0; i < N; ++i) finite = finite && is_finite_number(d_[i]);
    return finite;
  }
  bool any_nan() const noexcept {
    bool nan = is_nan_number(v_);
    for (int i = 0; i < N; ++i) nan = nan || is_nan_number(d_[i]);
    return nan;
  }

private:
  B v_ = B(0.0);
  B d_[N] = {};
};

template <int N, class B> inline Dual<N, B> cap_infinite(const Dual<N, B> &v) noexcept { return v; }
template <int N, class B> inline bool is_zero(const Dual<N, B> &v) noexcept { return v.all_zero(); }
template <int N, class B> inline bool is_finite_number(const Dual<N, B> &v) noexcept { return v.all_finite(); }
template <int N, class B> inline bool is_nan_number(const Dual<N, B> &v) noexcept { return v.any_nan(); }
template <int N, class B> inline Dual<N, B> magnitude(const Dual<N, B> &v) noexcept { return abs(v); }
template <int N, class B> inline bool below_normal(const Dual<N, B> &) noexcept { return false; }

} // namespace srx::detail

#endif
