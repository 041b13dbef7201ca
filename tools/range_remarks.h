// Remarks on standard error about values that are not what they seem: rows whose standard
// evaluation left the range of doubles, and rows of the extended evaluation that have no value,
// lie beyond the range of a double or did not converge. Each kind is one line naming the first
// few rows (with their lines in Y) and then how many more.
#ifndef SERIX_TOOLS_RANGE_REMARKS_H
#define SERIX_TOOLS_RANGE_REMARKS_H

#include <cstddef>
#include <string>
#include <vector>

#include "chunked_evaluation.h"
#include "row_reader.h"

namespace srx::cli {

// "rows 3 (line 4), 9 (line 12) and 7 more": the rows (0-based indices into y) counted from 1,
// each with its line in Y, the first few named and then a count of the rest.
std::string name_rows(const std::vector<std::size_t> &rows, const RowMatrix &y);

// One line for the rows whose flags are not 0, saying what happened to them and pointing to
// --extended; empty when every row is in range.
std::string range_remark(const Evaluation &e, const RowMatrix &y);

// The rows of an extended evaluation that have no value (NaN: a coefficient at a pole).
std::vector<std::size_t> rows_without_value(const Evaluation &e);

// Lines for the rows of an extended evaluation that lie beyond the range of a double (only
// when `plain`, whose output cannot show their logarithm) and, when `tol` or `digits` was
// given, for those that did not converge by degree `max` (with digits: or did not reach them).
// Empty when there is nothing to say.
std::string extended_remarks(const Evaluation &e, const RowMatrix &y, bool plain, bool tol_given,
                             double tol, int max, int digits);

} // namespace srx::cli

#endif
