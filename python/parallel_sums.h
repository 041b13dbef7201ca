// The engine's per-degree sums over the rows of Y, the rows split among threads.
//
// Every row's accumulators depend only on x, the parameters and that row, so evaluating a
// contiguous range of rows in its own engine call yields the same bits as one call over all
// rows: the thread count changes the time a call takes, never its result.
#ifndef SERIX_PYTHON_PARALLEL_SUMS_H
#define SERIX_PYTHON_PARALLEL_SUMS_H

#include <cstddef>

#include "detail/request.h"

namespace srx::python {

// Working storage of the engine calls that serve r on `threads` threads together (each call
// holds its own tables of x), plus the accumulators of all rows, in bytes; false when the size
// arithmetic overflows.
bool parallel_working_bytes(const detail::Request &r, std::size_t threads,
                            std::size_t &bytes) noexcept;

// coef[i*(max+1) + k] as degree_sums defines it, for every row i of r. A range whose thread
// cannot be started is evaluated on the calling thread. Returns the first failure of any range
// (ok when all succeed); coef must hold rows*(max+1) doubles.
detail::Status parallel_degree_sums(const detail::Request &r, std::size_t threads,
                                    double *coef) noexcept;

} // namespace srx::python

#endif
