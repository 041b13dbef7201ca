/*
 * Supplies the front ends with argument checks, the wording of their messages and a storage
 * estimate. A check returns nothing on success, or a fault holding the part and a predicate, which
 * message() joins to the caller's own name for that argument. Range flags pass through
 * range_report, which gathers the flagged rows and the union of their flags, and then
 * range_remark, which words them. A failed status becomes a storage fault in storage_fault and a
 * sentence in storage_refusal. No state is kept here between calls.
 */
#include <serix/serix_frontend.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "detail/memory/buffer.h"

namespace srx::frontend {

// The engine's own size arithmetic, for the front ends.
bool checked_mul(std::size_t a, std::size_t b, std::size_t &out) noexcept {
  return detail::checked_mul(a, b, out);
}

bool checked_add(std::size_t a, std::size_t b, std::size_t &out) noexcept {
  return detail::checked_add(a, b, out);
}

namespace {

// v >= 1 to three significant digits, trailing zeros (and a trailing point) dropped.
std::string three_digits(double v) {
  char buf[64];
  // Decimals fall as the integer part grows: 1.234 gives 1.23, 12.34 gives 12.3 and 123.4 gives
  // 123. A carry does no harm: 9.996 prints as 10.00 and trims to 10.
  const int decimals = v < 10.0 ? 2 : v < 100.0 ? 1 : 0;
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

} // namespace

std::string format_bytes(double bytes) {
  static const char *const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  // The negated test brings NaN here too, where it prints as 0 B like a negative size. Flooring
  // keeps 1023.9 at 1023 B.
  if (!(bytes >= 1024.0)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f B", bytes > 0.0 ? std::floor(bytes) : 0.0);
    return buf;
  }
  double v = bytes / 1024.0;
  std::size_t u = 0;
  // Rounding to three digits can carry to 1024 (1023.9 KiB): that is 1 MiB.
  while (u + 1 < std::size(units) && v >= 1023.5) {
    // A carry can leave v just under 1: 1023.5 / 1024 = 0.9995, which three_digits still prints as
    // 1. The last unit takes whatever remains.
    v /= 1024.0;
    ++u;
  }
  return three_digits(v) + " " + units[u];
}

// ---- the series and its rows ---------------------------------------------------------------

std::optional<Fault> check_max_degree(double max_degree) {
  // NaN would pass both comparisons below, so it is caught here. Infinities are let through and
  // get the message about the bound they break.
  if (std::isnan(max_degree) || (std::isfinite(max_degree) && max_degree != std::trunc(max_degree)))
    return Fault{Part::max_degree, "must be a whole number"};
  if (max_degree < 0.0) return Fault{Part::max_degree, "must be 0 or more"};
  if (max_degree > static_cast<double>(max_degree_limit))
    return Fault{Part::max_degree, "must be at most " + std::to_string(max_degree_limit)};
  return std::nullopt;
}

std::optional<Fault> check_alpha(double alpha) {
  if (!valid_alpha(alpha)) return Fault{Part::alpha, "must be finite"};
  return std::nullopt;
}

std::optional<Fault> check_counts(std::size_t np, std::size_t nq, std::size_t n) {
  constexpr std::size_t most = INT_MAX;
  const std::string too_many = "holds more values than the engine takes (at most " +
                               std::to_string(most) + ")";
  if (np > most) return Fault{Part::p, too_many};
  if (nq > most) return Fault{Part::q, too_many};
  if (n < 1) return Fault{Part::x, "must hold at least one eigenvalue"};
  if (n > most) return Fault{Part::x, too_many};
  return std::nullopt;
}

std::optional<Fault> check_series(double max_degree, double alpha, std::size_t np,
                                  std::size_t nq, std::size_t n) {
  if (auto f = check_max_degree(max_degree)) return f;
  if (auto f = check_alpha(alpha)) return f;
  return check_counts(np, nq, n);
}

std::optional<Fault> check_row_length(std::size_t length, std::size_t n) {
  if (length == n) return std::nullopt;
  return Fault{Part::rows, "must hold " + std::to_string(n) + (n == 1 ? " value" : " values") +
                               ", one for each eigenvalue of x"};
}

std::optional<ScaleFault> check_scale(const double *t, std::size_t count) {
  if (count == 0) return ScaleFault{"is empty", 0, true};
  // The negated comparison also catches NaN, and j tells the caller which entry failed first.
  for (std::size_t j = 0; j < count; ++j)
    if (!(t[j] >= 0.0) || !std::isfinite(t[j])) return ScaleFault{"must hold finite numbers >= 0", j};
  return std::nullopt;
}

std::string no_convergence() {
  return "the series does not converge to the tolerance within the working storage (its terms "
         "do not yet fall off, or fall too slowly)";
}

std::string message(std::string_view name, const Fault &fault, std::string_view given) {
  std::string out(name);
  out += ' ';
  out += fault.what;
  if (!given.empty()) {
    out += ", got ";
    out += given;
  }
  return out;
}

// ---- naming rows -------------------------------------------------------------------------

std::string name_rows(const std::vector<std::size_t> &rows, RowBase base,
                      const std::vector<std::size_t> *lines) {
  // At most rows_named rows are named. The last name gets "and" only when no row is left over;
  // otherwise the closing count has it, as in "rows 1, 2, 3 and 4 more" for seven rows with three
  // named.
  const std::size_t named = rows.size() < rows_named ? rows.size() : rows_named;
  std::string out = rows.size() == 1 ? "row " : "rows ";
  for (std::size_t k = 0; k < named; ++k) {
    if (k > 0) out += (k + 1 == named && named == rows.size()) ? " and " : ", ";
    out += std::to_string(rows[k] + static_cast<std::size_t>(base));
    // lines is indexed by the zero-based row itself, not by k or the printed number, so it must
    // reach the largest row named.
    if (lines != nullptr) out += " (line " + std::to_string((*lines)[rows[k]]) + ")";
  }
  if (rows.size() > named) out += " and " + std::to_string(rows.size() - named) + " more";
  return out;
}

std::string count_rows(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " row" : " rows");
}

// ---- range flags ---------------------------------------------------------------------------

RangeReport range_report(const std::uint8_t *flags, std::size_t count) {
  RangeReport r;
  r.total = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (flags[i] == 0) continue;
    r.rows.push_back(i);
    r.flags = static_cast<std::uint8_t>(r.flags | flags[i]);
  }
  return r;
}

std::string range_events(std::uint8_t flags) {
  struct Event {
    std::uint8_t bit;
    const char *text;
  };
  // The table's order is the order of the text, and a bit with no entry here adds nothing.
  static const Event events[] = {
      {range_capped, "a table value, term or sum capped at 1e308"},
      {range_pole, "a coefficient at a pole of the denominator parameters"},
      {range_underflow, "digits lost to underflow in coefficients, tables or terms"},
      {range_prefactor_underflow, "the prefactor exp(-2 sum x) underflowed to 0"},
      {range_cancellation, "half the digits or more lost to cancellation"},
  };
  std::string out;
  for (const Event &e : events) {
    if ((flags & e.bit) == 0) continue;
    if (!out.empty()) out += "; ";
    out += e.text;
  }
  return out;
}

std::string range_remark(const RangeReport &report, std::string_view named,
                         std::string_view result, std::string_view extended) {
  // Every bit except cancellation counts as leaving the range, a pole included. The flags should
  // not be 0, since the last wording would then be chosen. Two rows of ten with cancellation alone
  // begin "2 of 10 rows lost digits (half the digits or more lost to cancellation): ".
  const bool range = (report.flags & ~range_cancellation) != 0;
  const bool cancelled = (report.flags & range_cancellation) != 0;
  const char *what = range && cancelled ? " rows left the range of doubles or lost digits ("
                     : range           ? " rows left the range of doubles ("
                                       : " rows lost digits (";
  std::string out = std::to_string(report.rows.size()) + " of " + std::to_string(report.total) +
                    what + range_events(report.flags) + "): ";
  out += named;
  out += "; ";
  out += result;
  out += ". ";
  out += extended;
  out += range ? " evaluates it without caps or underflow" : " evaluates it";
  if (cancelled) out += " and, asked for digits, recovers what cancellation took";
  if (report.flags & range_pole) out += " (where a coefficient is at a pole the series has no value)";
  return out;
}

// ---- poles ---------------------------------------------------------------------------------

std::vector<std::size_t> rows_without_value(const ExtendedValue *values, std::size_t count) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < count; ++i)
    if (std::isnan(values[i].value)) rows.push_back(i);
  return rows;
}

namespace {
bool any_nan(const double *v, std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k)
    if (std::isnan(v[k])) return true;
  return false;
}
} // namespace

std::vector<std::size_t> rows_without_value(const ExtendedValue *values, std::size_t count,
                                            const RowInput &in) {
  std::vector<std::size_t> rows;
  // A NaN in p, q or x can account for a NaN in any row, so no row is blamed on a pole. A NaN
  // inside a row rules out that row alone.
  if (any_nan(in.p, in.np) || any_nan(in.q, in.nq) || any_nan(in.x, in.n)) return rows;
  for (std::size_t i = 0; i < count; ++i)
    if (std::isnan(values[i].value) && !any_nan(in.rows[i], in.n)) rows.push_back(i);
  return rows;
}

std::string pole_refusal(std::string_view named) {
  return "the series has no value at " + std::string(named) +
         ": a coefficient divides by zero (a denominator parameter at a pole)";
}

// ---- storage -------------------------------------------------------------------------------

std::optional<StorageFault> storage_fault(Status status) noexcept {
  // With each status listed and no default, a compiler can warn when one is added. The statuses
  // that break out are not storage failures.
  switch (status) {
  case Status::too_large: return StorageFault::over_budget;
  case Status::out_of_memory: return StorageFault::refused;
  case Status::ok:
  case Status::bad_argument:
  case Status::unavailable:
  case Status::cancelled: break;
  }
  return std::nullopt;
}

std::string describe_call(std::string_view max, std::size_t n, std::size_t rows,
                          std::size_t threads) {
  std::string out(max);
  out += " with " + std::to_string(n) + (n == 1 ? " eigenvalue" : " eigenvalues");
  // The separator depends on whether threads follow: "MAX = 10 with 3 eigenvalues, 1 row and 2
  // threads", but "MAX = 10 with 3 eigenvalues and 1 row". Zero rows or threads leave their part
  // out.
  if (rows > 0) out += (threads > 0 ? ", " : " and ") + count_rows(rows);
  if (threads > 0)
    out += " and " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
  return out;
}

std::string storage_refusal(StorageFault fault, std::string_view call, double need,
                            double budget, std::string_view source) {
  std::string out(call);
  // A need of 0 or less means no figure is given, and the sentence is worded without one. The
  // figure is a lower bound in the first two cases and is stated as the amount itself in the
  // third; budget and source are used only for over_budget.
  switch (fault) {
  case StorageFault::unaddressable:
    if (need > 0.0)
      out += " needs more than " + format_bytes(need) +
             " of working storage, more than the engine can address";
    else
      out += " needs more working storage than the engine can address";
    break;
  case StorageFault::over_budget:
    if (need > 0.0)
      out += " needs at least " + format_bytes(need) + " of working storage, more than the budget of ";
    else
      out += " needs more working storage than the budget of ";
    out += format_bytes(budget);
    if (!source.empty()) {
      out += " (";
      out += source;
      out += ")";
    }
    break;
  case StorageFault::refused:
    if (need > 0.0)
      out += " needs " + format_bytes(need) + " of working storage, which could not be allocated";
    else
      out += " could not obtain its working storage";
    break;
  }
  return out;
}

std::string default_budget_source() {
  std::size_t bytes = 0;
  const char *setting = std::getenv("SERIX_MEMORY");
  // The variable is named only if its text is accepted; unset or unusable, the default is
  // reported. The parsed bytes are not needed here.
  if (setting != nullptr && memory_setting_bytes(setting, bytes)) return "SERIX_MEMORY";
  return "half of the memory available";
}

std::optional<std::size_t> least_bytes(int max_degree, std::size_t n, std::size_t rows,
                                       std::size_t per_row) noexcept {
  // Tested before the cast to int below, which would change a larger n.
  if (n > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::size_t engine = 0, results = 0, all = 0;
  // Adds the engine's smallest need to rows * per_row bytes of results. An overflow gives no
  // figure, where a wrapped sum would look small.
  if (SeriesPlan::smallest_bytes(max_degree, static_cast<int>(n), engine) != Status::ok ||
      !checked_mul(rows, per_row, results) || !checked_add(engine, results, all))
    return std::nullopt;
  return all;
}

} // namespace srx::frontend
