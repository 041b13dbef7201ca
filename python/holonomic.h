// The holonomic method's part of the Python module (holonomic.cpp).
#ifndef SERIX_PYTHON_HOLONOMIC_H
#define SERIX_PYTHON_HOLONOMIC_H

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace srx::python {

struct HolonomicResult {
  pybind11::array_t<double> value, log_abs, sign, relative_error;
  pybind11::array_t<bool> converged;
  pybind11::array_t<std::int64_t> steps;
  pybind11::list outcome;
};

// Adds hgm_1f1 and HolonomicResult to the module.
void add_holonomic(pybind11::module_ &m);

} // namespace srx::python

#endif
