// gradient=True of the extended evaluations and of pfq: the gradient of each value with respect
// to the eigenvalues, relative to the value (gradient.cpp).
#ifndef SERIX_PYTHON_GRADIENT_H
#define SERIX_PYTHON_GRADIENT_H

#include <cstddef>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <serix/serix_extended.hpp>

#include "arguments.h"

namespace srx::python {

// gradient=: True or False (numpy booleans too); TypeError otherwise.
bool parse_gradient(pybind11::handle gradient);

// The gradient array (rows, n) of the entries of the two-argument extended evaluation of the
// request a (by the plan when not null): d log|value| / dx_k. ValueError for more eigenvalues
// than it is carried for; MemoryError when its storage is refused.
pybind11::array_t<double> extended_gradient(const Request &a, const SeriesPlan *plan,
                                            const std::vector<ExtendedValue> &values,
                                            const char *function);

// The gradient of the entries of the two-argument curve (row i at t_j x, values[i nt + j]) with
// respect to the eigenvalues t_j x, as an array of the values' shape with a last axis of n.
pybind11::array_t<double> extended_curve_gradient(const Request &a,
                                                  const std::vector<double> &scales,
                                                  const std::vector<ExtendedValue> &values,
                                                  std::vector<pybind11::ssize_t> shape);

// The gradient of pfq's entries: for each X (a.rows, a.nrows of them) and each scale t_j (none:
// the value at X) the gradient at t_j X with respect to its eigenvalues, as an array of the
// values' shape with a last axis of n.
pybind11::array_t<double> pfq_gradient(const Request &a, const std::vector<double> &scales,
                                       const std::vector<ExtendedValue> &values,
                                       std::vector<pybind11::ssize_t> shape);

} // namespace srx::python

#endif
