// An extended value as one row of a host result matrix: value, log|value|, sign, error,
// degree, converged (1 or 0), log(error).
#ifndef SERIX_HOST_HOST_EXTENDED_ROW_H
#define SERIX_HOST_HOST_EXTENDED_ROW_H

#include <serix/serix_extended.hpp>

namespace srx::host {

constexpr int extended_row_columns = 7;

inline void write_extended_row(const srx::ExtendedValue &v, double *row) noexcept {
  row[0] = v.value;
  row[1] = v.log_abs;
  row[2] = v.sign;
  row[3] = v.error;
  row[4] = static_cast<double>(v.degree);
  row[5] = v.converged ? 1.0 : 0.0;
  row[6] = v.log_error;
}

} // namespace srx::host

#endif
