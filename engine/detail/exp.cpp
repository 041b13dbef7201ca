#include "detail/exp.h"

#include <cmath>

namespace srx::detail {

// Placeholder until the correctly rounded kernel lands.
double exp_correctly_rounded(double a) noexcept { return std::exp(a); }

} // namespace srx::detail
