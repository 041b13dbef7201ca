/*
 * Turns the flags and extended results of an evaluation into remark text, returned as strings for
 * the caller to print. Rows are gathered as 0-based indices in input order and named through
 * name_rows, which looks up their lines in Y, so the Evaluation and the RowMatrix must describe
 * the same rows. An empty string means there is nothing to say.
 */
#include "range_remarks.h"

#include <cmath>
#include <cstdio>

#include <serix/serix_frontend.hpp>

namespace srx::cli {

using frontend::count_rows;

std::string name_rows(const std::vector<std::size_t> &rows, const RowMatrix &y) {
  return frontend::name_rows(rows, frontend::RowBase::from_one, &y.lines);
}

std::string range_remark(const Evaluation &e, const RowMatrix &y) {
  const frontend::RangeReport report = frontend::range_report(e.flags.data(), e.flags.size());
  if (report.empty()) return {};
  return "serix: " +
         frontend::range_remark(report, name_rows(report.rows, y),
                                "these values are not the series", "--extended") +
         ".\n";
}

std::vector<std::size_t> rows_without_value(const Evaluation &e) {
  return frontend::rows_without_value(e.extended.data(), e.extended.size());
}

std::string extended_remarks(const Evaluation &e, const RowMatrix &y, bool plain, bool tol_given,
                             double tol, int max, int digits) {
  // Rows short of the tolerance are told apart: those whose tail misses it (a larger --max
  // may help) and those that miss only through the rounding of their sums (--digits helps).
  std::vector<std::size_t> beyond, unconverged, rounding;
  for (std::size_t i = 0; i < e.extended.size(); ++i) {
    const ExtendedValue &v = e.extended[i];
    // A zero value with a nonzero sign has underflowed, while a zero with sign 0 is a true zero
    // and counts as representable. An infinite value fails the first test.
    const bool representable = std::isfinite(v.value) && (v.value != 0.0 || v.sign == 0.0);
    if (plain && !representable) beyond.push_back(i);
    if ((tol_given || digits > 0) && !v.converged) {
      // Only without --digits is a rounding-limited row listed apart, since its remark recommends
      // that very option; with digits given it joins the unconverged rows, and `rounding` stays
      // empty.
      if (digits == 0 && v.rounding_limited) rounding.push_back(i);
      else unconverged.push_back(i);
    }
  }
  std::string out;
  if (!beyond.empty())
    out += "serix: " + count_rows(beyond.size()) + " beyond the range of a double, printed as " +
           "inf or 0: " + name_rows(beyond, y) +
           "; --format csv or json adds their log_abs and sign.\n";
  // With digits this one line also covers a missed --tol, so the branch below runs only when
  // digits is 0 or less.
  if (!unconverged.empty() && digits > 0) {
    out += "serix: " + count_rows(unconverged.size()) + " short of --digits " +
           std::to_string(digits) + " (error above 10^-" + std::to_string(digits) +
           " of the value, with 1024 bits or by degree " + std::to_string(max) +
           (tol_given ? " or not converged to --tol" : "") + "): " + name_rows(unconverged, y) +
           "; --format csv or json gives their error.\n";
  } else if (!unconverged.empty()) {
    char t[32];
    // %g keeps at most six significant digits, so 1e-10 prints as "1e-10" and any double fits the
    // buffer.
    std::snprintf(t, sizeof t, "%g", tol);
    out += "serix: " + count_rows(unconverged.size()) + " not converged to --tol " + t +
           " by degree " + std::to_string(max) + ": " + name_rows(unconverged, y) +
           "; a larger --max may change them.\n";
  }
  if (!rounding.empty()) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", tol);
    out += "serix: " + count_rows(rounding.size()) + " within --tol " + t +
           " in their truncation but not in the rounding of their sums: " +
           name_rows(rounding, y) + "; --digits evaluates them at higher precision.\n";
  }
  return out;
}

} // namespace srx::cli
