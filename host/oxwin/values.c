/*
 * Host values and their storage.
 *
 * A matrix with r > 0 rows is one allocation: r row pointers, padded to the alignment of
 * double, then the r*c elements in row order, row i starting at element i*c. data points to the
 * start of the allocation, so releasing it is one free(data). A matrix without rows holds no
 * storage (data is null). A string is one allocation of its bytes and a terminating zero.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "oxwin_host.h"

#if defined(_MSC_VER)
#  define OXWIN_THREAD_LOCAL __declspec(thread)
#else
#  define OXWIN_THREAD_LOCAL _Thread_local
#endif

/* The most bytes one matrix of this thread may take; 0 for no limit. */
static OXWIN_THREAD_LOCAL size_t storage_limit = 0;

void OxHostSetStorageLimit(size_t bytes) { storage_limit = bytes; }

/* Bytes of an r x c matrix, or 0 when it does not fit a size_t. r > 0, c >= 0. */
static size_t matrix_bytes(size_t r, size_t c, size_t *header) {
  const size_t align = sizeof(double);
  if (r > SIZE_MAX / sizeof(double *)) return 0;
  size_t h = r * sizeof(double *);
  if (h > SIZE_MAX - (align - 1)) return 0;
  h = (h + align - 1) / align * align;
  if (c != 0 && r > SIZE_MAX / c) return 0;
  const size_t elements = r * c;
  if (elements > (SIZE_MAX - h) / sizeof(double)) return 0;
  *header = h;
  return h + elements * sizeof(double);
}

/* An r x c matrix of zeros in *v (which holds nothing); 0 on failure, v then empty. */
static int allocate_matrix(OxVALUE *v, int r, int c) {
  memset(v, 0, sizeof *v);
  if (r < 0 || c < 0) return 0;
  v->type = OX_MATRIX;
  v->t.mval.r = r;
  v->t.mval.c = c;
  v->t.mval.data = NULL;
  if (r == 0) return 1;
  size_t header = 0;
  const size_t bytes = matrix_bytes((size_t)r, (size_t)c, &header);
  const int allowed = bytes != 0 && (storage_limit == 0 || bytes <= storage_limit);
  void *block = allowed ? calloc(1, bytes) : NULL;
  if (block == NULL) {
    memset(v, 0, sizeof *v);
    return 0;
  }
  double **rows = (double **)block;
  double *elements = (double *)((unsigned char *)block + header);
  for (int i = 0; i < r; ++i) rows[i] = elements + (size_t)i * (size_t)c;
  v->t.mval.data = rows;
  return 1;
}

OxVALUE OxHostMakeInt(int value) {
  OxVALUE v;
  memset(&v, 0, sizeof v);
  v.type = OX_INT;
  v.t.ival = value;
  return v;
}

OxVALUE OxHostMakeDouble(double value) {
  OxVALUE v;
  memset(&v, 0, sizeof v);
  v.type = OX_DOUBLE;
  v.t.dval = value;
  return v;
}

int OxHostMakeMatrix(OxVALUE *out, int r, int c, const double *values) {
  if (!allocate_matrix(out, r, c)) return 0;
  if (values != NULL && r > 0 && c > 0)
    memcpy(out->t.mval.data[0], values, (size_t)r * (size_t)c * sizeof(double));
  return 1;
}

int OxHostMakeString(OxVALUE *out, const char *text) {
  memset(out, 0, sizeof *out);
  if (text == NULL) return 0;
  const size_t length = strlen(text);
  if (length > (size_t)INT32_MAX - 1) return 0;
  char *data = (char *)malloc(length + 1);
  if (data == NULL) return 0;
  memcpy(data, text, length + 1);
  out->type = OX_STRING;
  out->t.sval.size = (int)length;
  out->t.sval.data = data;
  return 1;
}

void OxHostFreeValue(OxVALUE *v) {
  if (v == NULL) return;
  if (v->type == OX_MATRIX) free(v->t.mval.data);
  if (v->type == OX_STRING) free(v->t.sval.data);
  memset(v, 0, sizeof *v);
}

void OxLibValMatMalloc(OxVALUE *rtn, int r, int c) {
  OxHostFreeValue(rtn);
  if (!allocate_matrix(rtn, r, c)) allocate_matrix(rtn, 0, 0);
}
