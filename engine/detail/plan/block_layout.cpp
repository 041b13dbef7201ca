/*
 * Sizes, fills and reads back the lane-interleaved tables on which the plan is replayed, and owns
 * their aligned storage. A layout is computed first, since every table offset derives from its
 * lane and entry counts; the store then allocates blocks of it and hands out views. Each view goes
 * through load, a replay through the pointers from args, and then read_out, flag or gather.
 * Loading resets what the replay accumulates, so a block can be reused for other rows.
 */
#include "detail/plan/block_layout.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detail/memory/buffer.h"
#include "detail/numbers/number.h"

namespace srx::detail {

bool BlockLayout::compute(int n_, int max_, std::size_t jack_, std::size_t lanes_) noexcept {
  n = n_;
  max = max_;
  jack = jack_;
  lanes = lanes_;
  const auto un = static_cast<std::size_t>(n_);
  // MAX + 1 is both the number of accumulators, for degrees 0 to MAX, and the highest power
  // column, which holds v^MAX.
  top = static_cast<std::size_t>(max_) + 1;
  prefix = un + 1;
  std::size_t all = 0;
  return checked_mul(un + 1, static_cast<std::size_t>(max_) + 2, power) &&
         lane_doubles(n_, max_, jack_, all) && checked_mul(all, lanes_, all) &&
         checked_add(all, 8, all);
}

// Without checks this is the sum per_lane forms, with overflow detected: n = 3, max = 4 and jack =
// 10 give 10 + 24 + 4 + 2 + 5 = 45 doubles.
bool lane_doubles(int n, int max, std::size_t jack, std::size_t &count) noexcept {
  const auto un = static_cast<std::size_t>(n);
  std::size_t power = 0, c = 0;
  return checked_mul(un + 1, static_cast<std::size_t>(max) + 2, power) &&
         checked_add(jack, power, c) && checked_add(c, un + 1 + 2, c) &&
         checked_add(c, static_cast<std::size_t>(max) + 1, count);
}

void BlockView::load(const double *const *rows, std::size_t count, std::size_t empty,
                     double firstfac, double prodx_n) const noexcept {
  const std::size_t B = layout.lanes;
  const std::size_t n = static_cast<std::size_t>(layout.n);
  const std::size_t top = layout.top;
  double *S = base;
  double *pw = base + layout.pw();
  double *prod = base + layout.prod();
  double *pxy = base + layout.pxy();
  double *cc = base + layout.cc();
  double *acc = base + layout.acc();
  // These tables need clearing because a reused block still holds the previous results; the power
  // and prefix entries in use are overwritten below.
  std::memset(S, 0, layout.jack * B * sizeof(double));
  std::memset(acc, 0, top * B * sizeof(double));
  double *mag = base + layout.mag();
  double *lost = base + layout.lost();
  if (layout.checks != BlockChecks::none) std::memset(base + layout.chk(), 0, 2 * B * sizeof(double));
  if (layout.checks == BlockChecks::flags_and_magnitudes)
    std::memset(mag, 0, top * B * sizeof(double));
  // pw(m, e) = entry e*(n+1) + m
  const std::size_t pstep = (n + 1) * B;
  for (std::size_t r = 0; r < B; ++r) {
    // Spare lanes get a real row so that they compute on initialised values: with 3 rows in 4
    // lanes, lane 3 repeats row 2.
    const double *v = rows[r < count ? r : count - 1];
    prod[1 * B + r] = v[0];
    for (std::size_t m = 2; m <= n; ++m) prod[m * B + r] = v[m - 1] * prod[(m - 1) * B + r];
    for (std::size_t m = 1; m <= n; ++m) {
      double *col = pw + m * B + r;
      // Column e holds v^(e-1), matching a strip's slm of 1 + |kappa/mu|; a strip of size 0 reads
      // the factor 1 here.
      col[1 * pstep] = 1.0;
      for (std::size_t e = 2; e <= top; ++e) col[e * pstep] = v[m - 1] * col[(e - 1) * pstep];
    }
    // Must follow the clearing of S, which would otherwise erase these ones.
    for (std::size_t m = 1; m <= n; ++m) S[(empty + m - 1) * B + r] = 1.0;
    pxy[r] = prod[n * B + r] * prodx_n;
    cc[r] = 1.0;
    acc[r] = firstfac;
    if (layout.checks == BlockChecks::flags_and_magnitudes) mag[r] = std::fabs(firstfac);
    if (layout.checks != BlockChecks::none && r < count)
      lost[r] = tables_underflowed(v, r, prodx_n) ? 1.0 : 0.0;
  }
}

// powers_underflowed(v) and the product prody[n]*prodx[n], read from the lane's tables as just
// formed. A power column of v != 0 underflowed exactly when its last power v^MAX is below the
// normal range: for |v| >= 1 the powers grow, and for |v| < 1 their rounded magnitudes never
// increase (rounding is monotone), so the first product to leave the normal range came from
// two nonzero factors and the last power is below it too.
bool BlockView::tables_underflowed(const double *v, std::size_t r, double prodx_n) const noexcept {
  const std::size_t B = layout.lanes;
  const std::size_t n = static_cast<std::size_t>(layout.n);
  const double *prod = base + layout.prod();
  const double *pw = base + layout.pw();
  const std::size_t pstep = (n + 1) * B;
  // The first prefix is a copy of v[0], not a product, so only the value itself is tested.
  if (below_normal(v[0])) return true;
  for (std::size_t m = 2; m <= n; ++m)
    if (below_normal(v[m - 1]) ||
        product_underflowed(v[m - 1], prod[(m - 1) * B + r], prod[m * B + r]))
      return true;
  // A zero variable is skipped because its zero powers are exact, not underflowed.
  for (std::size_t m = 1; m <= n; ++m)
    if (v[m - 1] != 0.0 && std::fabs(pw[layout.top * pstep + m * B + r]) < DBL_MIN) return true;
  return product_underflowed(prod[n * B + r], prodx_n, base[layout.pxy() + r]);
}

BlockArgs BlockView::args(double firstfac) const noexcept {
  // Value-initialisation leaves the plan pointers null until the caller sets them.
  BlockArgs a{};
  a.firstfac = firstfac;
  a.n = layout.n;
  a.max = layout.max;
  a.lanes = layout.lanes;
  a.S = base;
  a.pw = base + layout.pw();
  a.prod = base + layout.prod();
  a.pxy = base + layout.pxy();
  a.cc = base + layout.cc();
  a.acc = base + layout.acc();
  a.chk = layout.checks != BlockChecks::none ? base + layout.chk() : nullptr;
  a.lost = layout.checks != BlockChecks::none ? base + layout.lost() : nullptr;
  a.abs_acc = layout.checks == BlockChecks::flags_and_magnitudes ? base + layout.mag() : nullptr;
  return a;
}

std::uint8_t BlockView::flag(std::size_t r) const noexcept {
  if (layout.checks == BlockChecks::none) return 0;
  // The check value is sticky because NaN survives further arithmetic, so one test after the
  // replay covers all of its steps.
  const std::uint8_t capped = std::isnan(base[layout.chk() + r]) ? range_capped : 0;
  const std::uint8_t lost = base[layout.lost() + r] != 0.0 ? range_underflow : 0;
  return static_cast<std::uint8_t>(capped | lost);
}

// Needs a layout with magnitudes, as the sums are read without testing checks; accumulators fill
// out[0 .. top) and the sums follow from out[top].
void BlockView::gather(std::size_t r, double *out) const noexcept {
  const std::size_t B = layout.lanes, top = layout.top;
  const double *acc = base + layout.acc();
  const double *mag = base + layout.mag();
  for (std::size_t k = 0; k < top; ++k) {
    out[k] = acc[k * B + r];
    out[top + k] = mag[k * B + r];
  }
}

void BlockView::read_out(std::size_t count, double *coef, double *values) const noexcept {
  const std::size_t B = layout.lanes, top = layout.top;
  const double *acc = base + layout.acc();
  for (std::size_t r = 0; r < count; ++r) {
    if (coef != nullptr) {
      double *out = coef + r * top;
      for (std::size_t k = 0; k < top; ++k) out[k] = acc[k * B + r];
    }
    if (values != nullptr) {
      // The accumulators added in increasing degree, as sum_by_degree does.
      double res = 0.0;
      // Floating-point addition depends on order, so summing in another order could change the
      // last bits of the value.
      for (std::size_t k = 0; k < top; ++k) res = acc[k * B + r] + res;
      values[r] = res;
    }
  }
}

// Freeing null does nothing, so a store that never allocated is destroyed correctly.
BlockStore::Owner::~Owner() { std::free(data); }

bool BlockStore::bytes(const BlockLayout &layout, std::size_t blocks, std::size_t &out) noexcept {
  std::size_t d = 0;
  // The 8 extra doubles are the 64 bytes of alignment slack; allocate repeats this sum, and the
  // two must agree.
  return checked_mul(layout.doubles(), blocks, d) && checked_add(d, 8, d) &&
         checked_mul(d, sizeof(double), out);
}

bool BlockStore::allocate(const BlockLayout &layout, std::size_t blocks) noexcept {
  // The old blocks go before the new request, so both are never held at once; clearing the pointer
  // keeps a failed request from leading to a second free.
  std::free(storage_.data);
  storage_.data = nullptr;
  blocks_ = 0;
  std::size_t d = 0;
  if (!checked_mul(layout.doubles(), blocks, d) || !checked_add(d, 8, d)) return false;
  storage_.data = static_cast<double *>(allocate_zeroed(d, sizeof(double)));
  if (storage_.data == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(storage_.data);
  // An address 16 bytes past a boundary moves on by 48 bytes, or 6 doubles; the outer remainder
  // makes the shift 0 when already aligned. The original pointer stays in storage_ because only
  // that one may be freed.
  base_ = storage_.data + ((64 - address % 64) % 64) / sizeof(double);
  layout_ = layout;
  blocks_ = blocks;
  return true;
}

} // namespace srx::detail
