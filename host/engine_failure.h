// Why the engine evaluated no values for a series, in words for the host's error. The texts are
// those every front end gives (serix_frontend.hpp); they are written into a buffer of the
// caller's, since the host's errors abandon the entry's frame and nothing in it may need
// releasing.
#ifndef SERIX_HOST_ENGINE_FAILURE_H
#define SERIX_HOST_ENGINE_FAILURE_H

#include <cstddef>

#include <serix/serix.h>
#include <serix/serix_frontend.hpp>
#include <serix/serix_plan.hpp>

namespace srx::host {

// Writes the reason for `status` into out (at most size bytes, terminated): a MAX or alpha
// outside the engine's range, working storage beyond what sizes can express or beyond the
// budget (with the amount the call needs), or storage that could not be had.
void describe_engine_failure(serix_status status, const serix_series &series, std::size_t nrows,
                             char *out, std::size_t size) noexcept;

// Writes into out the refusal of an extended evaluation some of whose rows have no value (a
// coefficient at a pole), naming those rows of the argument `matrix` (Y, or x for the function
// of one matrix argument) counted from 1; false (out untouched) when every row has a value.
// Rows of NaN input (in p, q, x or the row) have no value without a pole, and are left out.
bool describe_rows_without_value(const ExtendedValue *values, std::size_t nrows,
                                 const frontend::RowInput &input, char *out, std::size_t size,
                                 const char *matrix = "Y") noexcept;

} // namespace srx::host

#endif
