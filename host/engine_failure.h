// Why the engine returned no result for a parameter block, in words for the host's error.
#ifndef SERIX_HOST_ENGINE_FAILURE_H
#define SERIX_HOST_ENGINE_FAILURE_H

#include <cstddef>

namespace srx::host {

// Writes the reason into out (at most size bytes, terminated): MAX outside the engine's range,
// working storage beyond what sizes can express, or storage that could not be had (with the
// amount the call needs).
void describe_engine_failure(const double *const *Y, const double *const *prhs,
                             const int *num_prhs, int ndeltaY, char *out,
                             std::size_t size) noexcept;

} // namespace srx::host

#endif
