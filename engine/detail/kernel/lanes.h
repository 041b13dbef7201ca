// Vectors of lanes for the block kernel: plain doubles, SSE2 pairs and AVX2 quadruples, with
// the same operations. Every operation is one IEEE operation per lane (no fused multiply-add,
// no reassociation), so a lane computes exactly what scalar code computes.
//
// Everything is in an unnamed namespace: each kernel translation unit gets its own copy,
// compiled for its own instruction set, and the linker can never mix them.
#ifndef SERIX_DETAIL_LANES_H
#define SERIX_DETAIL_LANES_H

#include <emmintrin.h>
#if defined(__AVX2__) || defined(SERIX_AVX2_BY_ATTRIBUTE)
#include <immintrin.h>
#endif

namespace srx::detail {
namespace {

struct Lanes1 {
  static constexpr int width = 1;
  double v;
  static Lanes1 load(const double *p) noexcept { return {*p}; }
  static Lanes1 broadcast(double d) noexcept { return {d}; }
  void store(double *p) const noexcept { *p = v; }
  friend Lanes1 operator*(Lanes1 a, Lanes1 b) noexcept { return {a.v * b.v}; }
  friend Lanes1 operator+(Lanes1 a, Lanes1 b) noexcept { return {a.v + b.v}; }
  // +1e308 where infinite, of either sign.
  Lanes1 capped() const noexcept { return {(v == __builtin_inf() || v == -__builtin_inf()) ? 1e308 : v}; }
  // a where this lane is NaN, b elsewhere.
  Lanes1 where_nan(Lanes1 a, Lanes1 b) const noexcept { return v != v ? a : b; }
  Lanes1 magnitude() const noexcept { return {__builtin_fabs(v)}; }
  // 1 where a chain of products lost digits to underflow: its factors f, g, h nonzero and one
  // of its products a, b, c, d below the normal range (0 included); else 0. (If every factor
  // is nonzero, the first product below the range came from two nonzero numbers.) NaN compares
  // as not below.
  static Lanes1 chain_underflow(Lanes1 f, Lanes1 g, Lanes1 h, Lanes1 a, Lanes1 b, Lanes1 c,
                                Lanes1 d) noexcept {
    constexpr double m = 0x1p-1022;
    const bool tiny = __builtin_fabs(a.v) < m || __builtin_fabs(b.v) < m ||
                      __builtin_fabs(c.v) < m || __builtin_fabs(d.v) < m;
    return {tiny && f.v != 0.0 && g.v != 0.0 && h.v != 0.0 ? 1.0 : 0.0};
  }
};

struct Lanes2 {
  static constexpr int width = 2;
  __m128d v;
  static Lanes2 load(const double *p) noexcept { return {_mm_loadu_pd(p)}; }
  static Lanes2 broadcast(double d) noexcept { return {_mm_set1_pd(d)}; }
  void store(double *p) const noexcept { _mm_storeu_pd(p, v); }
  friend Lanes2 operator*(Lanes2 a, Lanes2 b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
  friend Lanes2 operator+(Lanes2 a, Lanes2 b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
  Lanes2 capped() const noexcept {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    const __m128d inf = _mm_cmpeq_pd(magnitude, _mm_set1_pd(__builtin_inf()));
    return {_mm_or_pd(_mm_and_pd(inf, _mm_set1_pd(1e308)), _mm_andnot_pd(inf, v))};
  }
  Lanes2 where_nan(Lanes2 a, Lanes2 b) const noexcept {
    const __m128d nan = _mm_cmpunord_pd(v, v);
    return {_mm_or_pd(_mm_and_pd(nan, a.v), _mm_andnot_pd(nan, b.v))};
  }
  Lanes2 magnitude() const noexcept { return {_mm_andnot_pd(_mm_set1_pd(-0.0), v)}; }
  static Lanes2 chain_underflow(Lanes2 f, Lanes2 g, Lanes2 h, Lanes2 a, Lanes2 b, Lanes2 c,
                                Lanes2 d) noexcept {
    const __m128d m = _mm_set1_pd(0x1p-1022), zero = _mm_setzero_pd();
    const __m128d tiny =
        _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(a.magnitude().v, m), _mm_cmplt_pd(b.magnitude().v, m)),
                  _mm_or_pd(_mm_cmplt_pd(c.magnitude().v, m), _mm_cmplt_pd(d.magnitude().v, m)));
    const __m128d nonzero = _mm_and_pd(_mm_and_pd(_mm_cmpneq_pd(f.v, zero), _mm_cmpneq_pd(g.v, zero)),
                                       _mm_cmpneq_pd(h.v, zero));
    return {_mm_and_pd(_mm_and_pd(tiny, nonzero), _mm_set1_pd(1.0))};
  }
};

#if defined(__AVX2__) || defined(SERIX_AVX2_BY_ATTRIBUTE)
struct Lanes4 {
  static constexpr int width = 4;
  __m256d v;
  static Lanes4 load(const double *p) noexcept { return {_mm256_loadu_pd(p)}; }
  static Lanes4 broadcast(double d) noexcept { return {_mm256_set1_pd(d)}; }
  void store(double *p) const noexcept { _mm256_storeu_pd(p, v); }
  // Members rather than friends: GCC compiles a friend defined in its class without the target
  // of a pragma, which the kernel file may use instead of a compiler flag.
  Lanes4 operator*(Lanes4 b) const noexcept { return {_mm256_mul_pd(v, b.v)}; }
  Lanes4 operator+(Lanes4 b) const noexcept { return {_mm256_add_pd(v, b.v)}; }
  Lanes4 capped() const noexcept {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    const __m256d inf = _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_EQ_OQ);
    return {_mm256_blendv_pd(v, _mm256_set1_pd(1e308), inf)};
  }
  Lanes4 where_nan(Lanes4 a, Lanes4 b) const noexcept {
    return {_mm256_blendv_pd(b.v, a.v, _mm256_cmp_pd(v, v, _CMP_UNORD_Q))};
  }
  Lanes4 magnitude() const noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), v)}; }
  static Lanes4 chain_underflow(Lanes4 f, Lanes4 g, Lanes4 h, Lanes4 a, Lanes4 b, Lanes4 c,
                                Lanes4 d) noexcept {
    const __m256d m = _mm256_set1_pd(0x1p-1022), zero = _mm256_setzero_pd();
    const __m256d tiny = _mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(a.magnitude().v, m, _CMP_LT_OQ),
                     _mm256_cmp_pd(b.magnitude().v, m, _CMP_LT_OQ)),
        _mm256_or_pd(_mm256_cmp_pd(c.magnitude().v, m, _CMP_LT_OQ),
                     _mm256_cmp_pd(d.magnitude().v, m, _CMP_LT_OQ)));
    const __m256d nonzero = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(f.v, zero, _CMP_NEQ_UQ), _mm256_cmp_pd(g.v, zero, _CMP_NEQ_UQ)),
        _mm256_cmp_pd(h.v, zero, _CMP_NEQ_UQ));
    return {_mm256_and_pd(_mm256_and_pd(tiny, nonzero), _mm256_set1_pd(1.0))};
  }
};
#endif

} // namespace
} // namespace srx::detail

#endif
