// Whether the truncation at degree MAX has converged, judged per row by the share of the value
// that the last degree still adds: |s_MAX| / |value|. A share above the tolerance means that
// the next degrees may matter too, and the row is named in a remark.
#ifndef SERIX_TOOLS_CONVERGENCE_H
#define SERIX_TOOLS_CONVERGENCE_H

#include <string>

#include "chunked_evaluation.h"
#include "row_reader.h"

namespace srx::cli {

// |s_MAX| / |value|, 0 when the last degree adds exactly nothing; NaN when it cannot be told.
double last_degree_share(const double *sums, int max, double value);

// One line for the rows whose share exceeds `tol` and one for those where it cannot be told,
// each naming the first few rows with their lines in Y and then how many more; empty when
// every row has converged.
std::string convergence_remarks(const Evaluation &e, const RowMatrix &y, int max, double tol);

} // namespace srx::cli

#endif
