#include "range_remarks.h"

#include <cmath>
#include <cstdio>

namespace srx::cli {

namespace {

std::string rows_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " row" : " rows");
}

// What the flags of the affected rows say happened, as a list of phrases.
std::string what_happened(std::uint8_t all) {
  struct Kind {
    std::uint8_t bit;
    const char *text;
  };
  static const Kind kinds[] = {
      {range_capped, "a table value, term or sum capped at 1e308"},
      {range_pole, "a coefficient at a pole of the denominator parameters"},
      {range_underflow, "digits lost to underflow in coefficients, tables or terms"},
      {range_prefactor_underflow, "the prefactor exp(-2 sum x) underflowed to 0"},
  };
  std::string out;
  for (const Kind &k : kinds) {
    if ((all & k.bit) == 0) continue;
    if (!out.empty()) out += "; ";
    out += k.text;
  }
  return out;
}

} // namespace

std::string name_rows(const std::vector<std::size_t> &rows, const RowMatrix &y,
                      std::size_t shown) {
  std::string out;
  const std::size_t named = rows.size() < shown ? rows.size() : shown;
  for (std::size_t k = 0; k < named; ++k) {
    if (k > 0) out += (k + 1 == named && named == rows.size()) ? " and " : ", ";
    out += "row " + std::to_string(rows[k] + 1) + " (line " + std::to_string(y.lines[rows[k]]) + ")";
  }
  if (rows.size() > named) out += " and " + std::to_string(rows.size() - named) + " more";
  return out;
}

std::string range_remark(const Evaluation &e, const RowMatrix &y) {
  std::vector<std::size_t> rows;
  std::uint8_t all = 0;
  for (std::size_t i = 0; i < e.flags.size(); ++i) {
    if (e.flags[i] == 0) continue;
    rows.push_back(i);
    all = static_cast<std::uint8_t>(all | e.flags[i]);
  }
  if (rows.empty()) return {};
  std::string out = "serix: " + rows_text(rows.size()) + " of " + std::to_string(e.flags.size()) +
                    " left the range of doubles (" + what_happened(all) + "): " +
                    name_rows(rows, y) +
                    "; these values are not the series. --extended evaluates it without caps "
                    "or underflow";
  if (all & range_pole) out += " (where a coefficient is at a pole the series has no value)";
  return out + ".\n";
}

std::vector<std::size_t> rows_without_value(const Evaluation &e) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < e.extended.size(); ++i)
    if (std::isnan(e.extended[i].value)) rows.push_back(i);
  return rows;
}

std::string extended_remarks(const Evaluation &e, const RowMatrix &y, bool plain, bool tol_given,
                             double tol, int max, int digits) {
  std::vector<std::size_t> beyond, unconverged;
  for (std::size_t i = 0; i < e.extended.size(); ++i) {
    const ExtendedValue &v = e.extended[i];
    const bool representable = std::isfinite(v.value) && (v.value != 0.0 || v.sign == 0.0);
    if (plain && !representable) beyond.push_back(i);
    if ((tol_given || digits > 0) && !v.converged) unconverged.push_back(i);
  }
  std::string out;
  if (!beyond.empty())
    out += "serix: " + rows_text(beyond.size()) + " beyond the range of a double, printed as " +
           "inf or 0: " + name_rows(beyond, y) +
           "; --format csv or json adds their log_abs and sign.\n";
  if (!unconverged.empty() && digits > 0) {
    out += "serix: " + rows_text(unconverged.size()) + " short of --digits " +
           std::to_string(digits) + " (error above 10^-" + std::to_string(digits) +
           " of the value, with 1024 bits or by degree " + std::to_string(max) +
           (tol_given ? " or not converged to --tol" : "") + "): " + name_rows(unconverged, y) +
           "; --format csv or json gives their error.\n";
  } else if (!unconverged.empty()) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", tol);
    out += "serix: " + rows_text(unconverged.size()) + " not converged to --tol " + t +
           " by degree " + std::to_string(max) + ": " + name_rows(unconverged, y) +
           "; a larger --max may change them.\n";
  }
  return out;
}

} // namespace srx::cli
