/*
 * What the host itself does around an extension function: making and freeing values, loading
 * an extension module by file name, finding a function in it by its exact name and calling it.
 * Used by host programs (and tests); an extension module needs only oxwin.h.
 */
#ifndef OXWIN_HOST_H
#define OXWIN_HOST_H

#include <stddef.h>

#include "oxwin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values. A made value is owned by the caller and released with OxHostFreeValue. */
OXWIN_API OxVALUE OxHostMakeInt(int value);
OXWIN_API OxVALUE OxHostMakeDouble(double value);
/* An r x c matrix from r*c values in row order (values may be null for zeros). Returns 1, or 0
 * (and *out an empty value) when r or c is negative or the storage cannot be had. */
OXWIN_API int OxHostMakeMatrix(OxVALUE *out, int r, int c, const double *values);
/* A string holding a copy of the C string text (its size the length of text). Returns 1, or 0
 * (and *out an empty value) when text is null or the storage cannot be had. */
OXWIN_API int OxHostMakeString(OxVALUE *out, const char *text);
/* Releases the storage of a value (a no-op for numbers) and leaves it OX_EMPTY. */
OXWIN_API void OxHostFreeValue(OxVALUE *v);
/* A host with little memory: on this thread, no matrix with rows may take more than `bytes`
 * (its row pointers included); 0, the default, sets no limit. */
OXWIN_API void OxHostSetStorageLimit(size_t bytes);

/* Extension modules, loaded through the operating system's loader. */
typedef struct OxHostModule OxHostModule;

/* Loads the module at `path`; null on failure, with the loader's message in error (if given). */
OXWIN_API OxHostModule *OxHostLoadModule(const char *path, char *error, size_t error_size);
/* The function exported under exactly `name`, or null. */
OXWIN_API OxFUNCTION OxHostFindFunction(OxHostModule *module, const char *name);
/* Any exported symbol by exactly `name` (for plain C functions such as an engine), or null. */
OXWIN_API void *OxHostFindSymbol(OxHostModule *module, const char *name);
OXWIN_API void OxHostCloseModule(OxHostModule *module);

/*
 * Calls f(rtn, pv, cArg) as the host calls an extension function. Returns 1 when f returned,
 * 0 when it ended with an error (a failed type check or OxLibRaiseError); then error holds
 * "<name>: <message>" (truncated to error_size, if error is given). Calls may nest; each
 * thread has its own chain of calls.
 */
OXWIN_API int OxHostCall(OxFUNCTION f, const char *name, OxVALUE *rtn, OxVALUE *pv, int cArg,
                         char *error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif /* OXWIN_HOST_H */
