// Why the engine evaluated no values for a series, in words for the host's error.
#ifndef SERIX_HOST_ENGINE_FAILURE_H
#define SERIX_HOST_ENGINE_FAILURE_H

#include <cstddef>

#include <serix/serix.h>

namespace srx::host {

// Writes the reason for `status` into out (at most size bytes, terminated): a MAX or alpha
// outside the engine's range, working storage beyond what sizes can express or beyond the
// machine's memory (with the amount the call needs), or storage that could not be had.
void describe_engine_failure(serix_status status, const serix_series &series, std::size_t nrows,
                             char *out, std::size_t size) noexcept;

} // namespace srx::host

#endif
