// --method of --one-argument: pFq by the holonomic method where the method and the call say so
// (one_argument_method.cpp).
#ifndef SERIX_TOOLS_ONE_ARGUMENT_METHOD_H
#define SERIX_TOOLS_ONE_ARGUMENT_METHOD_H

#include <vector>

#include "chunked_evaluation.h"
#include "options.h"

namespace srx::cli {

// True with out filled (one entry a factor of the scale, degree -1) when the values are the
// holonomic method's: --method holonomic, or auto where the series would take much longer, as
// every front end decides it. False when the series is to give them. A usage error where
// --method holonomic does not apply to the call (naming why), a data error where its
// integration does not reach a value (a singularity on the ray, the step limit).
bool holonomic_one_argument(const Settings &s, const std::vector<double> &scale, Evaluation &out);

} // namespace srx::cli

#endif
