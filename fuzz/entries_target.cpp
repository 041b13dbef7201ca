// Fuzz target for the extended entries beside the plan's evaluation: the series of one matrix
// argument (pfq), its curve (pfq_curve), the two-argument curve (evaluate_extended_curve), the
// gradients, and the rows c 1_n that take no tables of their own.
//
// The bytes decode into a small series (MAX <= 10, n <= 4, up to two parameters each side),
// one to four arguments X (rows of eigenvalues, also the rows of Y of the two-argument
// evaluation at x), the options (tol, digits, threads) and up to four scales t. Properties:
//   - every entry: a NaN in its input gives NaN in every field and not converged; otherwise
//     sign and log_abs agree with the value, and converged means a finite error within
//     tau |value| (tau = tol, or 1e-12 without one; with D digits 10^-D |value| instead);
//   - pfq: the same bits on one and on two threads; with a tolerance each entry is, bit for
//     bit, the entry of the call with MAX = its degree and no tolerance;
//   - pfq_curve at t and evaluate_extended_curve at t agree with pfq at t X and with
//     evaluate_extended at (t x, y) within the sum of their errors, wherever t x is exact;
//   - a row c 1_n (its value from the series of x alone) agrees with the same row on its own
//     tables within the sum of their errors;
//   - the gradients (relative: d log|V| / dx_k) are never NaN where the value is a moderate
//     number with a small error, and agree with a central difference of extended values to
//     within the difference's own rounding and truncation;
//   - (long runs: SERIX_FUZZ_WIDER=1; MAX <= 8, n <= 3) every entry, without and with 10 or 15
//     digits, agrees with the same series at its degree evaluated at 1024 bits within the sum
//     of the two errors, and an entry converged to D digits is within 10^-D of it.
//
// Layout of the input (each field one byte, missing bytes read as 0):
//   MAX      b % 11
//   alpha    selects from a table of values, or the raw double that follows
//   counts   np = bits 0-1 % 3, nq = bits 2-3 % 3, n = bits 4-5 + 1,
//            bit 6: the last X is scalar (c 1_n), bit 7: the first X is scalar
//   options  tol = bits 0-1 of {0, 1e-8, 1e-13, 1e-4}, digits = bits 2-3 of {0, 10, 15, 0},
//            bit 4: two threads, number of X = bits 5-6 + 1, bit 7: the gradients
//   scales   nt = low two bits + 1, then nt bytes each selecting a t
//   then np + nq values, the x of the two-argument evaluation, and the X (a scalar X takes
//   one value), each value as in ByteReader::value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "detail/range/extended.h"
#include "detail/range/precision.h"
#include "detail/series/request.h"
#include "fuzz_support.h"
#include <serix/serix_extended.hpp>

namespace {

using srx::ExtendedOptions;
using srx::ExtendedValue;
using srx::SeriesDefinition;
using srx::Status;
using srx::fuzz::ByteReader;
using srx::fuzz::same_bits;

constexpr double unit_roundoff = 0x1p-53;

struct Input {
  int max = 0;
  double alpha = 2.0;
  std::vector<double> p, q, x;
  std::vector<std::vector<double>> xs; // the arguments X, also the rows of Y at x
  std::vector<double> scale;
  ExtendedOptions options;
  bool gradients = false;
  int n = 1;

  SeriesDefinition definition(int max_degree) const {
    return {max_degree, alpha, p.data(), static_cast<int>(p.size()), q.data(),
            static_cast<int>(q.size()), n};
  }
  std::vector<const double *> rows() const {
    std::vector<const double *> out;
    for (const auto &r : xs) out.push_back(r.data());
    return out;
  }
};

double decode_alpha(ByteReader &in) {
  static constexpr double table[] = {2.0, 1.0,  0.5, 3.0,   1.0 / 3.0, 0.25, 10.0,
                                     1e-3, -0.5, -1.5, 1e5, 1e-5,      7.25};
  const std::uint8_t b = in.byte();
  const std::size_t k = b % 16;
  return k < sizeof table / sizeof table[0] ? table[k] : in.raw_double();
}

double decode_scale(std::uint8_t b) {
  static constexpr double table[] = {0.0, 0.5, 1.0, 2.0,  0.25, 3.0, 1.5, 4.0,
                                     0.1, 1e-3, 8.0, 0.75, 6.0, 1e3, 0.3, 1.0 / 3.0};
  return table[b % 16];
}

Input decode(ByteReader &in) {
  Input c;
  c.max = in.byte() % 11;
  c.alpha = decode_alpha(in);
  const std::uint8_t counts = in.byte();
  const std::uint8_t options = in.byte();
  const std::uint8_t scales = in.byte();
  c.n = ((counts >> 4) & 3) + 1;
  c.p.resize((counts & 3) % 3);
  c.q.resize(((counts >> 2) & 3) % 3);
  static constexpr double tols[] = {0.0, 1e-8, 1e-13, 1e-4};
  static constexpr int digits[] = {0, 10, 15, 0};
  c.options.tol = tols[options & 3];
  c.options.digits = digits[(options >> 2) & 3];
  c.options.threads = (options & 0x10) ? 2 : 1;
  c.gradients = (options & 0x80) != 0;
  const std::size_t nx = static_cast<std::size_t>((options >> 5) & 3) + 1;
  for (int j = 0; j <= (scales & 3); ++j) c.scale.push_back(decode_scale(in.byte()));
  for (double &v : c.p) v = in.value();
  for (double &v : c.q) v = in.value();
  c.x.resize(static_cast<std::size_t>(c.n));
  for (double &v : c.x) v = in.value();
  c.xs.resize(nx);
  for (std::size_t i = 0; i < nx; ++i) {
    auto &row = c.xs[i];
    row.resize(static_cast<std::size_t>(c.n));
    const bool scalar = (i == 0 && (counts & 0x80)) || (i + 1 == nx && (counts & 0x40));
    if (scalar) {
      const double v = in.value();
      for (double &e : row) e = v;
    } else {
      for (double &e : row) e = in.value();
    }
  }
  return c;
}

bool any_nan(const std::vector<double> &v) {
  for (double e : v)
    if (std::isnan(e)) return true;
  return false;
}

bool same_entry(const ExtendedValue &a, const ExtendedValue &b) {
  return same_bits(a.value, b.value) && same_bits(a.log_abs, b.log_abs) &&
         same_bits(a.sign, b.sign) && same_bits(a.error, b.error) &&
         same_bits(a.log_error, b.log_error) && a.degree == b.degree &&
         a.converged == b.converged && a.rounding_limited == b.rounding_limited;
}

void print_entry(const char *name, const ExtendedValue &v);

// A property of the entry v of the entry point `where`, which is printed where it fails.
#define ENTRY_REQUIRE(cond)                                                                 \
  do {                                                                                      \
    if (!(cond)) print_entry(where, v);                                                     \
    FUZZ_REQUIRE(cond);                                                                     \
  } while (0)

// The fields of one entry against one another and against the meaning of converged.
void check_entry(const char *where, const ExtendedValue &v, bool nan_input,
                 const ExtendedOptions &o) {
  if (nan_input) {
    ENTRY_REQUIRE(std::isnan(v.value) && std::isnan(v.log_abs) && std::isnan(v.sign) &&
                 std::isnan(v.error) && !v.converged);
    return;
  }
  if (std::isnan(v.value)) {
    ENTRY_REQUIRE(!v.converged);
    return;
  }
  ENTRY_REQUIRE(v.sign == (v.value > 0 ? 1.0 : v.value < 0 ? -1.0 : v.sign));
  ENTRY_REQUIRE(v.value != 0.0 || v.log_abs < -700.0 || v.sign == 0.0);
  if (std::isnormal(v.value))
    ENTRY_REQUIRE(std::fabs(v.log_abs - std::log(std::fabs(v.value))) <=
                 1e-12 * (1.0 + std::fabs(v.log_abs)));
  ENTRY_REQUIRE(!(v.error < 0.0) && !(v.log_error != v.log_error && v.error == v.error));
  if (v.converged) {
    // Converged: the whole error within tau |value| (tau = tol, or 1e-12 without one); under a
    // digit request the request governs the whole error (tau then bounds the tail alone). An
    // unknown or infinite error never converges, nor does a 0 that is not exact.
    const double slack = 1e-9 * (1.0 + std::fabs(v.log_abs));
    const double tau = o.tol > 0.0 ? o.tol : 1e-12;
    ENTRY_REQUIRE(v.log_error < __builtin_inf() && (v.sign != 0.0 || v.log_error == -__builtin_inf()));
    if (o.digits > 0)
      ENTRY_REQUIRE(v.log_error <= v.log_abs - o.digits * std::log(10.0) + slack);
    else
      ENTRY_REQUIRE(v.log_error <= v.log_abs + std::log(tau) + slack);
  }
}

// Two entries for the same value whose errors are both honest lie within the sum of the errors
// of each other. Where the values and errors are doubles the test is on them; elsewhere on
// the logs, relative to the largest, with the rounding of the logs themselves allowed for.
bool agree(const ExtendedValue &a, const ExtendedValue &b) {
  if (std::isnan(a.log_error) || std::isnan(b.log_error)) return true; // no error to hold to
  auto plain = [](const ExtendedValue &v) {
    const double m = std::fabs(v.value);
    return std::isfinite(v.value) && (m == 0.0 || std::isnormal(m)) && std::isfinite(v.error) &&
           (v.error > 0.0 || v.log_error == -__builtin_inf()) &&
           (v.value != 0.0 || v.sign == 0.0);
  };
  if (plain(a) && plain(b)) {
    const double apart = std::fabs(a.value - b.value);
    const double room = a.error + b.error;
    return apart <= room * (1.0 + 4 * unit_roundoff);
  }
  const double top = std::fmax(std::fmax(a.log_abs, b.log_abs), std::fmax(a.log_error, b.log_error));
  if (!std::isfinite(top)) return true; // an infinite error or value: nothing to compare
  auto rel = [&](double log_v) { return log_v == -__builtin_inf() ? 0.0 : std::exp(log_v - top); };
  const double da = (a.sign == 0.0 ? 0.0 : a.sign) * rel(a.log_abs);
  const double db = (b.sign == 0.0 ? 0.0 : b.sign) * rel(b.log_abs);
  const double slack = 8 * unit_roundoff * (1.0 + std::fabs(top)) * (std::fabs(da) + std::fabs(db));
  return std::fabs(da - db) <= rel(a.log_error) + rel(b.log_error) + slack;
}

void print_entry(const char *name, const ExtendedValue &v) {
  std::fprintf(stderr, "  %s: value %.17g log_abs %.17g sign %g error %.6g log_error %.17g degree %d%s%s\n",
               name, v.value, v.log_abs, v.sign, v.error, v.log_error, v.degree,
               v.converged ? " converged" : "", v.rounding_limited ? " rounding_limited" : "");
}

// agree(a, b), and both entries printed where they do not.
#define REQUIRE_AGREE(a, b)                                                                 \
  do {                                                                                      \
    if (!agree(a, b)) {                                                                     \
      print_entry(#a, a);                                                                   \
      print_entry(#b, b);                                                                   \
    }                                                                                       \
    FUZZ_REQUIRE(agree(a, b));                                                              \
  } while (0)

// t x formed exactly (no rounding, no overflow or underflow), or nothing.
bool exact_product(double t, const std::vector<double> &x, std::vector<double> &out) {
  out.resize(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double v = t * x[k];
    if (!std::isfinite(v) || std::fma(t, x[k], -v) != 0.0) return false;
    // The residual itself underflows where the product does: a nonzero t x rounded to 0 (or
    // to a subnormal) is not the product.
    if (v == 0.0 ? t != 0.0 && x[k] != 0.0 : !std::isnormal(v)) return false;
    out[k] = v;
  }
  return true;
}

bool wider_checks() {
  static const bool on = [] {
    const char *v = std::getenv("SERIX_FUZZ_WIDER");
    return v != nullptr && v[0] == '1';
  }();
  return on;
}

// The 1024-bit evaluation of the same series at `degree`: the two-argument series at (x, y),
// or with one_argument the series of one matrix argument at X = y.
bool wide_entry(const Input &c, int degree, const double *x, const double *y, bool one_argument,
                ExtendedValue &wide) {
  std::vector<double> ones(static_cast<std::size_t>(c.n), 1.0);
  const double *rows[1] = {y};
  const srx::detail::Request r = srx::detail::make_request(
      degree, c.alpha, c.p, c.q, one_argument ? ones.data() : x, c.n, rows, 1);
  constexpr int widest = srx::detail::precision_tier_count - 1;
  FUZZ_REQUIRE(srx::detail::evaluate_at_tier(r, widest, ExtendedOptions{}, wide,
                                             one_argument ? srx::detail::Prefactor::none
                                                          : srx::detail::Prefactor::of_x) ==
               Status::ok);
  return !std::isnan(wide.value) && wide.log_error < __builtin_inf();
}

// An entry against the 1024-bit value of its own series; with D digits and converged, within
// 10^-D of it as well.
void check_against_wide(const Input &c, const ExtendedValue &v, int digits, const double *x,
                        const double *y, bool one_argument) {
  if (std::isnan(v.value) || v.degree < 0) return;
  ExtendedValue wide{};
  if (!wide_entry(c, v.degree, x, y, one_argument, wide)) return;
  REQUIRE_AGREE(v, wide);
  if (digits > 0 && v.converged) {
    ExtendedValue tight = v;
    tight.error = std::pow(10.0, -digits) * std::fabs(v.value);
    tight.log_error = v.log_abs - digits * std::log(10.0);
    REQUIRE_AGREE(tight, wide);
  }
}

bool small_enough_for_wide(const Input &c) { return c.max <= 8 && c.n <= 3 && wider_checks(); }

// ---- pfq -------------------------------------------------------------------------------------

void check_pfq(const Input &c, bool shared_nan) {
  const std::vector<const double *> xs = c.rows();
  const std::size_t nx = xs.size();
  std::vector<ExtendedValue> out(nx), two(nx);
  const Status s = srx::pfq(c.definition(c.max), xs.data(), nx, out.data(), c.options);
  FUZZ_REQUIRE(s == Status::ok);
  ExtendedOptions other = c.options;
  other.threads = c.options.threads == 1 ? 2 : 1;
  FUZZ_REQUIRE(srx::pfq(c.definition(c.max), xs.data(), nx, two.data(), other) == Status::ok);
  for (std::size_t i = 0; i < nx; ++i) {
    FUZZ_REQUIRE(same_entry(out[i], two[i]));
    check_entry("pfq", out[i], shared_nan || any_nan(c.xs[i]), c.options);
    FUZZ_REQUIRE(out[i].degree >= 0 && out[i].degree <= c.max);
  }
  // The automatic degree gives the entry of the fixed degree it stopped at.
  if (c.options.tol > 0.0 && c.options.digits == 0) {
    ExtendedOptions fixed = c.options;
    fixed.tol = 0.0;
    for (std::size_t i = 0; i < nx; ++i) {
      if (std::isnan(out[i].value)) continue;
      ExtendedValue at{};
      FUZZ_REQUIRE(srx::pfq(c.definition(out[i].degree), &xs[i], 1, &at, fixed) == Status::ok);
      FUZZ_REQUIRE(same_bits(at.value, out[i].value) && same_bits(at.log_abs, out[i].log_abs) &&
                   same_bits(at.sign, out[i].sign) && same_bits(at.error, out[i].error) &&
                   at.degree == out[i].degree);
    }
  }
  if (c.gradients && !shared_nan) {
    std::vector<double> g(nx * static_cast<std::size_t>(c.n));
    FUZZ_REQUIRE(srx::pfq_gradient(c.definition(c.max), xs.data(), nx, out.data(), g.data()) ==
                 Status::ok);
  }
  if (!small_enough_for_wide(c) || shared_nan) return;
  for (int digits : {0, 10, 15}) {
    ExtendedOptions o = c.options;
    o.digits = digits;
    std::vector<ExtendedValue> got(nx);
    FUZZ_REQUIRE(srx::pfq(c.definition(c.max), xs.data(), nx, got.data(), o) == Status::ok);
    for (std::size_t i = 0; i < nx; ++i)
      if (!any_nan(c.xs[i])) check_against_wide(c, got[i], digits, nullptr, xs[i], true);
  }
}

// ---- curves ----------------------------------------------------------------------------------

void check_pfq_curve(const Input &c, bool shared_nan) {
  const std::vector<double> &X = c.xs.front();
  const std::size_t nt = c.scale.size();
  std::vector<ExtendedValue> curve(nt);
  FUZZ_REQUIRE(srx::pfq_curve(c.definition(c.max), X.data(), c.scale.data(), nt, curve.data(),
                              c.options) == Status::ok);
  const bool nan_input = shared_nan || any_nan(X);
  std::vector<double> tX;
  for (std::size_t j = 0; j < nt; ++j) {
    check_entry("pfq_curve", curve[j], nan_input, c.options);
    if (nan_input || !exact_product(c.scale[j], X, tX)) continue;
    const double *one[1] = {tX.data()};
    ExtendedValue single{};
    FUZZ_REQUIRE(srx::pfq(c.definition(c.max), one, 1, &single, c.options) == Status::ok);
    REQUIRE_AGREE(curve[j], single);
    if (small_enough_for_wide(c)) check_against_wide(c, curve[j], c.options.digits, nullptr, tX.data(), true);
  }
}

void check_two_argument_curve(const Input &c, bool shared_nan) {
  const std::vector<const double *> rows = c.rows();
  const std::size_t nrows = rows.size(), nt = c.scale.size();
  std::vector<ExtendedValue> curve(nrows * nt);
  FUZZ_REQUIRE(srx::evaluate_extended_curve(c.definition(c.max), c.x.data(), rows.data(), nrows,
                                            c.scale.data(), nt, curve.data(),
                                            c.options) == Status::ok);
  std::vector<double> tx;
  for (std::size_t j = 0; j < nt; ++j) {
    const bool exact = exact_product(c.scale[j], c.x, tx);
    std::vector<ExtendedValue> single(nrows);
    if (exact && !shared_nan)
      FUZZ_REQUIRE(srx::evaluate_extended(c.definition(c.max), tx.data(), rows.data(), nrows,
                                          single.data(), c.options) == Status::ok);
    for (std::size_t i = 0; i < nrows; ++i) {
      const ExtendedValue &v = curve[i * nt + j];
      const bool nan_input = shared_nan || any_nan(c.xs[i]);
      check_entry("two-argument curve", v, nan_input, c.options);
      if (nan_input || !exact) continue;
      REQUIRE_AGREE(v, single[i]);
      if (small_enough_for_wide(c)) check_against_wide(c, v, c.options.digits, tx.data(), rows[i], false);
    }
  }
}

// ---- rows c 1_n --------------------------------------------------------------------------

// The two-argument evaluation (whose rows c 1_n take the series of x alone) against every row
// on its own tables.
void check_scalar_rows(const Input &c, bool shared_nan) {
  const std::vector<const double *> rows = c.rows();
  const std::size_t nrows = rows.size();
  ExtendedOptions o = c.options;
  o.digits = 0;
  std::vector<ExtendedValue> got(nrows), tabled(nrows);
  FUZZ_REQUIRE(srx::evaluate_extended(c.definition(c.max), c.x.data(), rows.data(), nrows,
                                      got.data(), o) == Status::ok);
  for (std::size_t i = 0; i < nrows; ++i)
    check_entry("two-argument", got[i], shared_nan || any_nan(c.xs[i]), o);
  if (shared_nan) return;
  if (o.tol == 0.0) {
    const srx::detail::Request r = srx::detail::make_request(c.max, c.alpha, c.p, c.q, c.x.data(),
                                                             c.n, rows.data(), nrows);
    int bound = 0;
    FUZZ_REQUIRE(srx::detail::tabled_without_digits(r, o, tabled.data(), bound) == Status::ok);
    for (std::size_t i = 0; i < nrows; ++i)
      if (!any_nan(c.xs[i])) REQUIRE_AGREE(got[i], tabled[i]);
  }
  if (!small_enough_for_wide(c)) return;
  for (int digits : {0, 10, 15}) {
    o.digits = digits;
    FUZZ_REQUIRE(srx::evaluate_extended(c.definition(c.max), c.x.data(), rows.data(), nrows,
                                        got.data(), o) == Status::ok);
    for (std::size_t i = 0; i < nrows; ++i)
      if (!any_nan(c.xs[i])) check_against_wide(c, got[i], digits, c.x.data(), rows[i], false);
  }
}

// ---- gradients -----------------------------------------------------------------------------

// A value fit for a difference quotient: a normal double with a small relative error.
bool moderate(const ExtendedValue &v) {
  return std::isnormal(v.value) && std::fabs(v.value) < 1e250 && std::fabs(v.value) > 1e-250 &&
         v.error <= 1e-9 * std::fabs(v.value);
}

// d log|V| / dx_k against (V(x + h e_k) - V(x - h e_k)) / (2h V): the quotient's rounding is
// at most the two errors over 2h |V|, its truncation (h^2 V''' / 6 V, and higher) is judged
// from the quotient at 2h, which has four times as much.
template <class Evaluate>
void check_gradient_by_differences(const std::vector<double> &at, const ExtendedValue &v,
                                   const double *gradient, Evaluate evaluate) {
  if (!moderate(v)) return;
  const std::size_t n = at.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Relative to a moderate value the gradient is a number, if one beyond the double range
    // (d log 0F1(; q; x) / dx = 1/q at q = 2^-1074).
    FUZZ_REQUIRE(!std::isnan(gradient[k]));
    if (!std::isfinite(gradient[k])) continue;
    double quotient[2], rounding[2];
    bool usable = true;
    for (int m = 0; m < 2 && usable; ++m) {
      const double h = std::ldexp(1.0, std::ilogb(std::fmax(1.0, std::fabs(at[k]))) - 14 + m);
      std::vector<double> up = at, down = at;
      up[k] += h;
      down[k] -= h;
      const ExtendedValue vu = evaluate(up), vd = evaluate(down);
      usable = moderate(vu) && moderate(vd);
      if (!usable) break;
      const double width = up[k] - down[k];
      quotient[m] = (vu.value - vd.value) / (width * v.value);
      rounding[m] = (vu.error + vd.error) / (width * std::fabs(v.value)) +
                    4 * unit_roundoff * (std::fabs(vu.value) + std::fabs(vd.value)) /
                        (width * std::fabs(v.value));
    }
    if (!usable) continue;
    const double truncation = std::fabs(quotient[1] - quotient[0]) + rounding[0] + rounding[1];
    const double room = rounding[0] + truncation + 1e-6 * (1.0 + std::fabs(gradient[k]));
    FUZZ_REQUIRE(std::fabs(gradient[k] - quotient[0]) <= room);
  }
}

void check_gradients(const Input &c, bool shared_nan) {
  // Where alpha's parts vanish beside whole numbers in double, the values come from a wide
  // precision; the gradients' recurrences are not carried there yet.
  if (shared_nan || srx::detail::alpha_absorbs_its_parts(c.alpha)) return;
  const std::size_t n = static_cast<std::size_t>(c.n);
  ExtendedOptions o;
  o.threads = c.options.threads;
  // Two-argument: the rows at x.
  const std::vector<const double *> rows = c.rows();
  const std::size_t nrows = rows.size();
  std::vector<ExtendedValue> values(nrows);
  FUZZ_REQUIRE(srx::evaluate_extended(c.definition(c.max), c.x.data(), rows.data(), nrows,
                                      values.data(), o) == Status::ok);
  std::vector<double> g(nrows * n);
  FUZZ_REQUIRE(srx::evaluate_extended_gradient(c.definition(c.max), c.x.data(), rows.data(), nrows,
                                               values.data(), g.data()) == Status::ok);
  for (std::size_t i = 0; i < nrows; ++i) {
    if (any_nan(c.xs[i])) {
      for (std::size_t k = 0; k < n; ++k) FUZZ_REQUIRE(std::isnan(g[i * n + k]));
      continue;
    }
    check_gradient_by_differences(c.x, values[i], g.data() + i * n, [&](const std::vector<double> &x) {
      ExtendedValue v{};
      FUZZ_REQUIRE(srx::evaluate_extended(c.definition(c.max), x.data(), &rows[i], 1, &v, o) ==
                   Status::ok);
      return v;
    });
  }
  // One argument: each X.
  std::vector<ExtendedValue> pv(nrows);
  FUZZ_REQUIRE(srx::pfq(c.definition(c.max), rows.data(), nrows, pv.data(), o) == Status::ok);
  FUZZ_REQUIRE(srx::pfq_gradient(c.definition(c.max), rows.data(), nrows, pv.data(), g.data()) ==
               Status::ok);
  for (std::size_t i = 0; i < nrows; ++i) {
    if (any_nan(c.xs[i])) continue;
    check_gradient_by_differences(c.xs[i], pv[i], g.data() + i * n, [&](const std::vector<double> &X) {
      ExtendedValue v{};
      const double *one[1] = {X.data()};
      FUZZ_REQUIRE(srx::pfq(c.definition(c.max), one, 1, &v, o) == Status::ok);
      return v;
    });
  }
}

// The decoded input on stderr (SERIX_FUZZ_SHOW=1), for reading a finding.
void show(const Input &c) {
  const char *v = std::getenv("SERIX_FUZZ_SHOW");
  if (v == nullptr || v[0] != '1') return;
  auto list = [](const char *name, const std::vector<double> &a) {
    std::fprintf(stderr, " %s", name);
    for (double e : a) std::fprintf(stderr, " %.17g", e);
    std::fprintf(stderr, ";");
  };
  std::fprintf(stderr, "MAX %d alpha %.17g tol %g digits %d threads %d gradients %d;", c.max,
               c.alpha, c.options.tol, c.options.digits, c.options.threads, c.gradients ? 1 : 0);
  list("p", c.p);
  list("q", c.q);
  list("x", c.x);
  for (const auto &r : c.xs) list("X", r);
  list("t", c.scale);
  std::fprintf(stderr, "\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in(data, size);
  const Input c = decode(in);
  show(c);
  // Parameters or eigenvalues that are infinite, and a NaN or infinite alpha, are refused or
  // give no value; they are the plan target's. Here every series is in the model.
  if (!std::isfinite(c.alpha) || c.alpha == 0.0) return 0;
  for (const auto *v : {&c.p, &c.q, &c.x})
    for (double e : *v)
      if (std::isinf(e)) return 0;
  for (const auto &row : c.xs)
    for (double e : row)
      if (std::isinf(e)) return 0;
  const bool shared_nan = any_nan(c.p) || any_nan(c.q);
  check_pfq(c, shared_nan);
  check_pfq_curve(c, shared_nan);
  check_two_argument_curve(c, shared_nan || any_nan(c.x));
  check_scalar_rows(c, shared_nan || any_nan(c.x));
  if (c.gradients) check_gradients(c, shared_nan || any_nan(c.x));
  return 0;
}
