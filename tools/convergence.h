// Whether the truncation at degree MAX has converged, judged per row by the share of the value
// that the last degree still adds: |s_MAX| / |value|. A share above the tolerance means that
// the next degrees may matter too, and the row gets a one-line remark.
#ifndef SERIX_TOOLS_CONVERGENCE_H
#define SERIX_TOOLS_CONVERGENCE_H

#include <string>

#include "chunked_evaluation.h"
#include "row_reader.h"

namespace srx::cli {

// |s_MAX| / |value|, 0 when the last degree adds exactly nothing; NaN when it cannot be told.
double last_degree_share(const double *sums, int max, double value);

// One line per row whose share exceeds `tol` (or cannot be told), naming the row and its line.
std::string convergence_remarks(const Evaluation &e, const RowMatrix &y, int max, double tol);

} // namespace srx::cli

#endif
