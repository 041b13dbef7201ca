// Fuzz target for the engine entry serix.
//
// The bytes decode into a parameter block (MAX, alpha, p, q, x) and rows of Y, small enough
// that one input runs in well under a millisecond, and now and then into a block outside the
// data model (null slots, negative counts, n = 0, MAX that is NaN, infinite, negative or too
// large for an int). Properties checked for every input:
//   - a block outside the data model gives a null result;
//   - a block inside it with MAX <= 12 always gives a result (nothing is refused);
//   - a result equals, bit for bit, the reference engine's degree sums added in increasing
//     degree, and each row's value equals that of the same row evaluated alone (rows do not
//     influence one another);
//   - a row whose input holds a NaN (in p, q, x or the row) is NaN in every output, with no
//     range flag and not converged;
//   - the arguments are left untouched;
//   - (MAX <= 12) the plan interface's checked evaluation gives serix's values and the
//     reference engine's range flags; its extended evaluation equals the reference path's
//     bit for bit, with and without a tolerance, on one and on two threads; where no flag is
//     set it agrees with serix within its own error estimate; sign and log|value| agree with
//     the value;
//   - (long runs: SERIX_FUZZ_WIDER=1; MAX <= 8, n <= 3, at most four rows) the extended value, without and with a request for
//     10 or 15 digits, agrees with the same truncated series evaluated at 1024 bits within the
//     sum of the two error estimates, and a row converged to D digits is within 10^-D of it.
// Besides, ASan and UBSan check every memory access and every integer or float conversion.
//
// Layout of the input (each field one byte unless noted, missing bytes read as 0):
//   fault   < 192: none; otherwise (fault - 192) % 12 + 1 selects one defect of the block
//   MAX     < 208: MAX % 13, plus a fraction when bit 7 is set; otherwise a special value
//   alpha   selects from a table of values, or the raw double that follows
//   counts  np = bits 0-1, nq = bits 2-3, n = (bits 4-7) % 6 + 1
//   rows    ndeltaY = low nibble % 9, extra values per row (rows longer than n) = bits 4-5,
//           bit 6: empty p or q slots passed as null instead of a pointer
//   then np + nq + n values, then the rows of Y, each value as in ByteReader::value.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "detail/run/degree_sums.h"
#include "detail/range/cancellation.h"
#include "detail/range/extended.h"
#include "detail/range/precision.h"
#include "detail/series/request.h"
#include "fuzz_support.h"
#include <serix/serix.h>
#include <serix/serix_plan.hpp>

namespace {

using srx::fuzz::ByteReader;
using srx::fuzz::same_bits;

enum Fault {
  none,
  null_prhs,
  null_num_prhs,
  null_max_slot,
  null_alpha_slot,
  negative_np,
  negative_nq,
  null_p_with_values,
  null_q_with_values,
  no_variables,
  negative_n,
  negative_ndeltay,
  null_row,
};

struct MaxChoice {
  double value;
  bool in_model; // trunc(value) is an int from 0 to the largest degree
  bool huge;     // in the model, but beyond the fast sizes
};

MaxChoice decode_max(ByteReader &in) {
  static constexpr MaxChoice special[] = {
      {__builtin_nan(""), false, false}, {__builtin_inf(), false, false},
      {-__builtin_inf(), false, false},  {-1.0, false, false},
      {-1e300, false, false},            {-1.000001, false, false},
      {2147483647.0, false, false},      {2147483646.0, false, false},
      {1e300, false, false},             {4294967296.0, false, false},
      {-0.0, true, false},               {-0.999, true, false},
      {12.999, true, false},             {1e6, true, true},
      {2147483645.0, true, true},        {3000.0, true, true},
  };
  const std::uint8_t b = in.byte();
  if (b < 208) {
    const double m = static_cast<double>(b % 13);
    return {(b & 0x80) ? m + 0.75 : m, true, false};
  }
  return special[(b - 208) % (sizeof special / sizeof special[0])];
}

double decode_alpha(ByteReader &in) {
  static constexpr double table[] = {1.0,  2.0,  0.5,   3.0,   1.0 / 3.0, 0.25, 10.0, 1e-3, 0.0,
                                     -1.0, -0.5, 1e300, 1e-300, __builtin_nan(""), __builtin_inf()};
  const std::uint8_t b = in.byte();
  const std::size_t k = b % 16;
  return k < sizeof table / sizeof table[0] ? table[k] : in.raw_double();
}

// One decoded call: the storage the block points into, and the block itself.
struct Call {
  double max = 0, alpha = 1;
  std::vector<double> p, q, x;
  std::vector<std::vector<double>> rows;
  std::vector<const double *> Y;
  const double *slot[6] = {};
  int count[6] = {};
  const double *const *prhs = slot;
  const int *num_prhs = count;
  const double *const *rows_arg = nullptr;
  int ndeltaY = 0;
  int nrhs = 6;
};

void point_block(Call &c, bool null_empty_slots) {
  auto at = [&](std::vector<double> &v) -> const double * {
    return v.empty() && null_empty_slots ? nullptr : v.data();
  };
  c.slot[0] = &c.max;
  c.slot[1] = &c.alpha;
  c.slot[2] = at(c.p);
  c.slot[3] = at(c.q);
  c.slot[4] = c.x.data();
  c.slot[5] = c.rows.empty() ? nullptr : c.rows.front().data();
  c.count[0] = c.count[1] = 1;
  c.count[2] = static_cast<int>(c.p.size());
  c.count[3] = static_cast<int>(c.q.size());
  c.count[4] = static_cast<int>(c.x.size());
  c.count[5] = c.rows.empty() ? 0 : static_cast<int>(c.rows.front().size());
  c.Y.clear();
  for (auto &r : c.rows) c.Y.push_back(r.data());
  c.rows_arg = c.Y.empty() ? nullptr : c.Y.data();
  c.ndeltaY = static_cast<int>(c.rows.size());
}

// Applies one defect; every one of them puts the block outside the data model.
void apply_fault(Call &c, Fault f) {
  switch (f) {
  case none: break;
  case null_prhs: c.prhs = nullptr; break;
  case null_num_prhs: c.num_prhs = nullptr; break;
  case null_max_slot: c.slot[0] = nullptr; break;
  case null_alpha_slot: c.slot[1] = nullptr; break;
  case negative_np: c.count[2] = -1 - c.count[2]; break;
  case negative_nq: c.count[3] = INT_MIN; break;
  case null_p_with_values: c.slot[2] = nullptr; c.count[2] = c.count[2] > 0 ? c.count[2] : 1; break;
  case null_q_with_values: c.slot[3] = nullptr; c.count[3] = c.count[3] > 0 ? c.count[3] : 2; break;
  case no_variables: c.count[4] = 0; break;
  case negative_n: c.count[4] = -c.count[4]; break;
  case negative_ndeltay: c.ndeltaY = -1 - c.ndeltaY; break;
  case null_row:
    if (c.ndeltaY > 0) c.Y.back() = nullptr;
    else c.ndeltaY = 1; // one row announced, no row array
    break;
  }
}

// Row values of serix, or nothing for a null result.
struct Result {
  bool ok = false;
  std::vector<double> values;
};

Result call_serix(int nrhs, const double *const *Y, const double *const *prhs, const int *num_prhs,
                  int ndeltaY) {
  Result r;
  double *res = serix(nrhs, Y, prhs, num_prhs, ndeltaY);
  r.ok = res != nullptr;
  if (res != nullptr && ndeltaY > 0) r.values.assign(res, res + ndeltaY);
  std::free(res);
  return r;
}

// Rows whose input holds a NaN (in p, q, x or among the row's first n values): they have no
// value, whatever the engine's arithmetic would make of the rest.
std::vector<bool> nan_input_rows(const srx::detail::Request &r) {
  auto has_nan = [](const double *v, int count) {
    for (int k = 0; k < count; ++k)
      if (std::isnan(v[k])) return true;
    return false;
  };
  const bool shared = has_nan(r.p, r.np) || has_nan(r.q, r.nq) || has_nan(r.x, r.n);
  std::vector<bool> out(static_cast<std::size_t>(r.nrows));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = shared || has_nan(r.rows[i], r.n);
  return out;
}

// The reference engine on the same request: its accumulators added in increasing degree, NaN
// for the rows of NaN input.
std::vector<double> reference_values(const Call &c) {
  srx::detail::Request r;
  FUZZ_REQUIRE(srx::detail::decode_request(c.rows_arg, c.prhs, c.num_prhs, c.ndeltaY, r) ==
               srx::detail::Status::ok);
  std::size_t count = 0;
  FUZZ_REQUIRE(srx::detail::accumulator_count(r, count));
  std::vector<double> coef(count + 1);
  FUZZ_REQUIRE(srx::detail::reference_degree_sums(r, coef.data()) == srx::detail::Status::ok);
  std::vector<double> out(static_cast<std::size_t>(c.ndeltaY));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = srx::detail::sum_by_degree(coef.data() + i * (static_cast<std::size_t>(r.max) + 1),
                                        r.max);
  const std::vector<bool> nan_rows = nan_input_rows(r);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (nan_rows[i]) out[i] = __builtin_nan("");
  return out;
}

bool same_extended(const srx::ExtendedValue &a, const srx::ExtendedValue &b) {
  return same_bits(a.value, b.value) && same_bits(a.log_abs, b.log_abs) &&
         same_bits(a.sign, b.sign) && same_bits(a.error, b.error) && a.degree == b.degree &&
         a.converged == b.converged;
}

// The comparison with a wider evaluation is made in long runs (scripts/fuzz-long sets
// SERIX_FUZZ_WIDER=1), not in the smoke run: it costs about half as much again per input, and
// it still finds rows whose reported error is too small.
bool wider_checks() {
  static const bool on = [] {
    const char *v = std::getenv("SERIX_FUZZ_WIDER");
    return v != nullptr && v[0] == '1';
  }();
  return on;
}

// The error the extended evaluation reports, against the same truncated series at 1024 bits
// (a wider evaluation with an error of its own): if both errors are honest, the two values lie
// within the sum of the errors of each other. With digits D asked for, a row reported converged
// must be within 10^-D of its value. Only small requests: the wide evaluation costs far more.
void check_against_wider(const srx::SeriesPlan &plan, const srx::detail::Request &r,
                         const std::vector<bool> &nan_rows) {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  constexpr int widest_tier = srx::detail::precision_tier_count - 1;
  for (int digits : {0, 10, 15}) {
    srx::ExtendedOptions o;
    o.digits = digits;
    std::vector<srx::ExtendedValue> ext(nrows + 1);
    FUZZ_REQUIRE(plan.evaluate_extended(r.x, r.rows, nrows, ext.data(), o) == srx::Status::ok);
    for (std::size_t i = 0; i < nrows; ++i) {
      const srx::ExtendedValue &v = ext[i];
      if (nan_rows[i] || !std::isfinite(v.value) || !(v.error < __builtin_inf())) continue;
      srx::detail::Request one = r;
      one.rows = r.rows + i;
      one.nrows = 1;
      srx::ExtendedValue wide{};
      srx::ExtendedOptions plain;
      FUZZ_REQUIRE(srx::detail::evaluate_at_tier(one, widest_tier, plain, wide) ==
                   srx::detail::Status::ok);
      if (!std::isfinite(wide.value) || !(wide.error < __builtin_inf())) continue;
      const double apart = std::fabs(v.value - wide.value);
      FUZZ_REQUIRE(apart <= v.error + wide.error);
      if (digits > 0 && v.converged)
        FUZZ_REQUIRE(apart <= std::pow(10.0, -digits) * std::fabs(v.value) + wide.error);
    }
  }
}

// The range flags and the extended evaluation of the same request through the plan interface,
// against the reference engine and serix's values.
void check_plan_interface(const Call &c, const std::vector<double> &values) {
  srx::detail::Request r;
  FUZZ_REQUIRE(srx::detail::decode_request(c.rows_arg, c.prhs, c.num_prhs, c.ndeltaY, r) ==
               srx::detail::Status::ok);
  srx::SeriesPlan plan;
  FUZZ_REQUIRE(plan.build(r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n) == srx::Status::ok);
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  std::vector<double> checked(nrows + 1), coef((static_cast<std::size_t>(r.max) + 1) * nrows + 1);
  std::vector<std::uint8_t> flags(nrows + 1), ref_flags(nrows + 1);
  FUZZ_REQUIRE(plan.evaluate_checked(r.x, r.rows, nrows, checked.data(), flags.data()) ==
               srx::Status::ok);
  FUZZ_REQUIRE(srx::detail::reference_checked_degree_sums(r, coef.data(), ref_flags.data()) ==
               srx::detail::Status::ok);
  FUZZ_REQUIRE(srx::detail::reference_flag_cancellation(r, ref_flags.data()) ==
               srx::detail::Status::ok);
  const std::vector<bool> nan_rows = nan_input_rows(r);
  for (std::size_t i = 0; i < nrows; ++i) {
    FUZZ_REQUIRE(same_bits(checked[i], values[i]));
    FUZZ_REQUIRE(flags[i] == (nan_rows[i] ? 0 : ref_flags[i]));
  }
  for (double tol : {0.0, 1e-8}) {
    srx::ExtendedOptions o;
    o.tol = tol;
    std::vector<srx::ExtendedValue> ext(nrows + 1), ref(nrows + 1), two(nrows + 1);
    FUZZ_REQUIRE(plan.evaluate_extended(r.x, r.rows, nrows, ext.data(), o) == srx::Status::ok);
    FUZZ_REQUIRE(srx::detail::reference_extended(r, o, ref.data()) == srx::detail::Status::ok);
    o.threads = 2;
    FUZZ_REQUIRE(plan.evaluate_extended(r.x, r.rows, nrows, two.data(), o) == srx::Status::ok);
    for (std::size_t i = 0; i < nrows; ++i) {
      const srx::ExtendedValue &v = ext[i];
      FUZZ_REQUIRE(same_extended(v, ref[i]) && same_extended(v, two[i]));
      FUZZ_REQUIRE(v.degree >= 0 && v.degree <= r.max);
      FUZZ_REQUIRE(tol > 0.0 || v.degree == r.max);
      if (nan_rows[i])
        FUZZ_REQUIRE(std::isnan(v.value) && std::isnan(v.log_abs) && std::isnan(v.sign) &&
                     std::isnan(v.error) && !v.converged);
      if (std::isnan(v.value)) continue;
      FUZZ_REQUIRE(v.sign == (v.value > 0 ? 1.0 : v.value < 0 ? -1.0 : v.sign));
      if (std::isnormal(v.value))
        FUZZ_REQUIRE(std::fabs(v.log_abs - std::log(std::fabs(v.value))) <=
                     1e-12 * (1.0 + std::fabs(v.log_abs)));
      // In range, the standard value is the same series rounded in another order.
      if (tol == 0.0 && flags[i] == 0 && std::isfinite(v.error) && std::isfinite(values[i]))
        FUZZ_REQUIRE(std::fabs(values[i] - v.value) <= v.error);
    }
  }
  if (r.max <= 8 && r.n <= 3 && nrows <= 4 && wider_checks()) check_against_wider(plan, r, nan_rows);
}

bool same_inputs(const Call &before, const Call &after) {
  auto eq = [](const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && same_bits(a, b.data());
  };
  if (!same_bits(before.max, after.max) || !same_bits(before.alpha, after.alpha)) return false;
  if (!eq(before.p, after.p) || !eq(before.q, after.q) || !eq(before.x, after.x)) return false;
  for (std::size_t i = 0; i < before.rows.size(); ++i)
    if (!eq(before.rows[i], after.rows[i])) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in(data, size);
  Call c;
  const std::uint8_t fault_byte = in.byte();
  const Fault fault = fault_byte < 192 ? none : static_cast<Fault>((fault_byte - 192) % 12 + 1);
  const MaxChoice max = decode_max(in);
  c.max = max.value;
  c.alpha = decode_alpha(in);
  const std::uint8_t counts = in.byte();
  const std::uint8_t shape = in.byte();
  int n = (counts >> 4) % 6 + 1;
  // Large MAX stays fast only where the engine refuses at once (three or more variables: the
  // directory no longer fits an int) or where the series is a single chain (n = 1).
  if (max.huge) n = max.value <= 3000.0 ? 1 : n + 3;
  c.p.resize(counts & 3);
  c.q.resize((counts >> 2) & 3);
  c.x.resize(static_cast<std::size_t>(n));
  c.rows.resize(max.huge ? (shape & 15) % 3 : (shape & 15) % 9);
  const std::size_t row_length = static_cast<std::size_t>(n) + ((shape >> 4) & 3);
  for (double &v : c.p) v = in.value();
  for (double &v : c.q) v = in.value();
  for (double &v : c.x) v = in.value();
  for (auto &row : c.rows) {
    row.resize(row_length);
    for (double &v : row) v = in.value();
  }
  c.nrhs = in.byte();
  point_block(c, (shape & 0x40) != 0);
  apply_fault(c, fault);

  const Call before = c;
  const Result got = call_serix(c.nrhs, c.rows_arg, c.prhs, c.num_prhs, c.ndeltaY);
  FUZZ_REQUIRE(same_inputs(before, c));

  // A NaN or infinite alpha is outside the model: the series has no value there.
  const bool in_model = fault == none && max.in_model && std::isfinite(c.alpha);
  if (!in_model) {
    FUZZ_REQUIRE(!got.ok);
    return 0;
  }
  if (!max.huge) FUZZ_REQUIRE(got.ok);
  if (!got.ok) return 0;

  FUZZ_REQUIRE(got.values.size() == c.rows.size());
  const std::vector<double> want = reference_values(c);
  FUZZ_REQUIRE(same_bits(want, got.values.data()));
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const double *one_row[1] = {c.Y[i]};
    const Result alone = call_serix(6, one_row, c.prhs, c.num_prhs, 1);
    FUZZ_REQUIRE(alone.ok);
    FUZZ_REQUIRE(same_bits(alone.values[0], got.values[i]));
  }
  if (!max.huge) check_plan_interface(c, got.values);
  return 0;
}
