// Writing the results: every number in the shortest form that reads back to the same double
// (std::to_chars), so the printed values carry the engine's bits exactly.
//
//   plain  one line per row: the value; with degrees, the value and then the per-degree sums
//          s_0 ... s_MAX, separated by single spaces
//   csv    a header line "row,value[,degree_0,...,degree_MAX]", then one line per row (rows
//          numbered from 1 in input order)
//   json   {"values":[...]} and with degrees also "degree_sums":[[s_0,...,s_MAX],...];
//          a value that is not finite, which JSON cannot hold, is written as a string:
//          "inf", "-inf" or "nan"
//
// The extended evaluation prints the same plain form; csv adds the columns
// log_abs,sign,error,degree,converged,log_error (converged as 1 or 0) and json the arrays
// "log_abs", "sign", "error", "degree", "converged" (true or false) and "log_error" beside
// "values". With a gradient (pFq of one argument, --gradient) plain adds its n components
// after the value, csv the columns gradient_1..gradient_n and json "gradient" (an array of n
// a value); the holonomic method's error estimate of it is the column or array
// "gradient_error".
#ifndef SERIX_TOOLS_OUTPUT_FORMAT_H
#define SERIX_TOOLS_OUTPUT_FORMAT_H

#include <string>
#include <string_view>

#include "chunked_evaluation.h"

namespace srx::cli {

enum class Format { plain, csv, json };

bool parse_format(std::string_view name, Format &format);

// Shortest round-trip text of a double ("0.1", "1e+308", "inf", "-nan").
void append_number(std::string &out, double v);

// The whole output of a run; `max` is the truncation degree when degrees are kept.
std::string format_output(const Evaluation &e, Format format, bool with_degrees, int max);

// The whole output of an extended evaluation (e.extended holds one entry per row).
std::string format_extended_output(const Evaluation &e, Format format);

} // namespace srx::cli

#endif
