// The exceptions the module raises, by numpy's convention: TypeError for an argument of a type
// that cannot stand for what it is asked for (text for a number, a complex array), ValueError
// for a value outside the data model (a negative degree, a wrong shape, a size no machine could
// address), MemoryError when the storage a call needs cannot be had.
#ifndef SERIX_PYTHON_ERRORS_H
#define SERIX_PYTHON_ERRORS_H

#include <string>

#include <pybind11/pybind11.h>

namespace srx::python {

[[noreturn]] inline void raise_type_error(const std::string &message) {
  throw pybind11::type_error(message);
}

[[noreturn]] inline void raise_value_error(const std::string &message) {
  throw pybind11::value_error(message);
}

// Needs the GIL, like every call into Python.
[[noreturn]] inline void raise_memory_error(const std::string &message) {
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw pybind11::error_already_set();
}

} // namespace srx::python

#endif
