/*
 * The host's side of an extension function, as an extension module sees it: the value record,
 * the type codes and the services an extension calls. All of it is exported by the host
 * library oxwin, which a module links against dynamically.
 *
 * An extension function has the form
 *
 *     void f(OxVALUE *rtn, OxVALUE *pv, int cArg);
 *
 * pv[0 .. cArg-1] are the arguments; the result is left in *rtn. The host owns every value:
 * an extension never frees an argument or the result.
 *
 * Errors unwind. OxLibCheckType (on a wrong type) and OxLibRaiseError do not return: they
 * record a message and jump back to the host's call site (OxHostCall, oxwin_host.h), where the
 * call ends with that message. The frames of the extension are abandoned, not unwound: an
 * extension must hold nothing it would have to release (no allocation, no object with a
 * destructor) when it calls a service that may unwind. In practice: check the types before
 * allocating anything, and free what was allocated before raising an error.
 */
#ifndef OXWIN_H
#define OXWIN_H

#include "oxwin_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Type codes. A value made by nothing (all bytes zero) holds OX_EMPTY. */
#define OX_EMPTY 0
#define OX_INT 1
#define OX_DOUBLE 2
#define OX_MATRIX 3
#define OX_STRING 4

/* A matrix: r rows of c doubles; data[i] points to row i (data[i][j] is element (i, j)).
 * data is null when r is 0. */
typedef struct OxMATRIX {
  int r;
  int c;
  double **data;
} OxMATRIX;

/* A string: size bytes of text at data, followed by a terminating zero (data[size] == 0), so
 * that data is also a C string when the text holds no zero byte of its own. */
typedef struct OxSTRING {
  int size;
  char *data;
} OxSTRING;

/* One host value: type is one of the codes above and selects the member of t. */
typedef struct OxVALUE {
  int type;
  union {
    int ival;
    double dval;
    OxMATRIX mval;
    OxSTRING sval;
  } t;
} OxVALUE;

/* The text of the string argument pv[i] and its length in bytes, read in place (the host owns
 * it; valid for the call). Only after a successful OxLibCheckType(OX_STRING, pv, i, i). */
#define OxStr(pv, i) ((pv)[i].t.sval.data)
#define OxStrLen(pv, i) ((pv)[i].t.sval.size)

/* The signature of an extension function. */
typedef void (*OxFUNCTION)(OxVALUE *rtn, OxVALUE *pv, int cArg);

/*
 * Checks that pv[first] ... pv[last] have the given type and returns only if they all have it
 * (an empty range, first > last, checks nothing). Conversions made in place:
 *
 *   OX_INT     an int is accepted; a double that is integral and inside the range of int is
 *              converted to that int (so 10.0 is accepted, 2.5, NaN, infinities and 3e9 are not);
 *   OX_DOUBLE  a double is accepted; an int is converted to the double of the same value;
 *   OX_MATRIX  a matrix is accepted; nothing else (a scalar does not become a 1 x 1 matrix);
 *   OX_STRING  a string is accepted; nothing else (no number becomes its text, nor the reverse).
 *
 * Anything else raises an error naming the position (counted from 1) and the expected type,
 * e.g. "argument 3 of 6 is a double, expected a matrix". A position at or beyond the number
 * of arguments of the current call raises "argument k is missing".
 */
OXWIN_API void OxLibCheckType(int type, OxVALUE *pv, int first, int last);

/*
 * Makes *rtn an r x c matrix of zeros, releasing what *rtn held. The rows are writable through
 * rtn->t.mval.data[i][j]. When the storage cannot be had (or r or c is negative), *rtn becomes
 * a 0 x 0 matrix instead, and the function returns normally: the caller checks the shape before
 * writing when it must not assume success.
 */
OXWIN_API void OxLibValMatMalloc(OxVALUE *rtn, int r, int c);

/*
 * Ends the current call with an error: the message (printf format) is prefixed with the name of
 * the called function and handed to the host's call site. Never returns. Outside any call made
 * through OxHostCall there is nowhere to return to: the message is written to stderr and the
 * process is aborted.
 */
OXWIN_NORETURN OXWIN_API void OxLibRaiseError(const char *format, ...) OXWIN_PRINTF(1, 2);

#ifdef __cplusplus
}
#endif

#endif /* OXWIN_H */
