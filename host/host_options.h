// The optional trailing arguments of the extended host functions: a tolerance (a double,
// finite and >= 0) and then a number of digits (an int 0 ... 15). Each host function passes the
// position of its first optional argument; the messages number the arguments from 1 as the
// host's own type checks do.
//
// Both the type checks and the range faults end the call through the host, which abandons the
// caller's frame: call this before anything is allocated.
#ifndef SERIX_HOST_HOST_OPTIONS_H
#define SERIX_HOST_HOST_OPTIONS_H

#include <cmath>

#include "oxwin.h"

namespace srx::host {

struct ToleranceAndDigits {
  double tol = 0.0; // 0: none, every degree to MAX
  int digits = 0;   // 0: none
};

// The tolerance at pv[first] and the digits at pv[first + 1] where the call has them (cArg
// arguments in all); what it lacks stays 0.
inline ToleranceAndDigits read_tolerance_and_digits(OxVALUE *pv, int cArg, int first) noexcept {
  ToleranceAndDigits o;
  if (cArg > first) {
    OxLibCheckType(OX_DOUBLE, pv, first, first);
    o.tol = pv[first].t.dval;
    if (!(o.tol >= 0.0) || std::isinf(o.tol))
      OxLibRaiseError("argument %d (the tolerance) is %g: it must be a finite number >= 0",
                      first + 1, o.tol);
  }
  if (cArg > first + 1) {
    OxLibCheckType(OX_INT, pv, first + 1, first + 1);
    o.digits = pv[first + 1].t.ival;
    if (o.digits < 0 || o.digits > 15)
      OxLibRaiseError("argument %d (the digits) is %d: it must be between 0 and 15 (a double "
                      "carries no more)",
                      first + 2, o.digits);
  }
  return o;
}

} // namespace srx::host

#endif
