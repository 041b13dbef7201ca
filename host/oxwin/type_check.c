/*
 * Type checks of extension arguments, with the conversions the host makes on a check:
 * an integral double inside the range of int becomes that int, an int becomes a double;
 * matrices are never made from scalars, nor scalars from matrices, and strings only come from
 * strings.
 */
#include <math.h>
#include <stdio.h>

#include "call_frame.h"
#include "oxwin.h"

static const char *type_name(int type) {
  switch (type) {
  case OX_INT: return "an int";
  case OX_DOUBLE: return "a double";
  case OX_MATRIX: return "a matrix";
  case OX_STRING: return "a string";
  case OX_EMPTY: return "an empty value";
  default: return "a value of unknown type";
  }
}

/* An int from a double that is integral and inside the range of int (so never NaN). */
static int int_from_double(double d, int *out) {
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || floor(d) != d) return 0;
  *out = (int)d;
  return 1;
}

/* Whether v has, or was converted to, the given type. */
static int check_one(int type, OxVALUE *v) {
  if (v->type == type) return 1;
  if (type == OX_INT && v->type == OX_DOUBLE) {
    int i = 0;
    if (!int_from_double(v->t.dval, &i)) return 0;
    v->type = OX_INT;
    v->t.ival = i;
    return 1;
  }
  if (type == OX_DOUBLE && v->type == OX_INT) {
    const double d = (double)v->t.ival;
    v->type = OX_DOUBLE;
    v->t.dval = d;
    return 1;
  }
  return 0;
}

/* What a value is, for a message: "a double (2.5)", "a 2 x 3 matrix". */
static void describe(const OxVALUE *v, char *out, size_t size) {
  switch (v->type) {
  case OX_INT: snprintf(out, size, "an int (%d)", v->t.ival); break;
  case OX_DOUBLE: snprintf(out, size, "a double (%.17g)", v->t.dval); break;
  case OX_MATRIX: snprintf(out, size, "a %d x %d matrix", v->t.mval.r, v->t.mval.c); break;
  case OX_STRING: snprintf(out, size, "a string of %d bytes", v->t.sval.size); break;
  default: snprintf(out, size, "%s", type_name(v->type)); break;
  }
}

void OxLibCheckType(int type, OxVALUE *pv, int first, int last) {
  if (type != OX_INT && type != OX_DOUBLE && type != OX_MATRIX && type != OX_STRING)
    OxLibRaiseError("type check for unknown type code %d", type);
  const OxCallFrame *call = oxwin_current_call();
  for (int k = first; k <= last; ++k) {
    if (k < 0 || (call != NULL && k >= call->cArg))
      OxLibRaiseError("argument %d is missing (%d given), expected %s", k + 1,
                      call != NULL ? call->cArg : 0, type_name(type));
    if (check_one(type, &pv[k])) continue;
    char what[64];
    describe(&pv[k], what, sizeof what);
    if (call != NULL)
      OxLibRaiseError("argument %d of %d is %s, expected %s", k + 1, call->cArg, what,
                      type_name(type));
    OxLibRaiseError("argument %d is %s, expected %s", k + 1, what, type_name(type));
  }
}
