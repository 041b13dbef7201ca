/* The chain of calls in progress on one thread (internal to oxwin). */
#ifndef OXWIN_CALL_FRAME_H
#define OXWIN_CALL_FRAME_H

#include <setjmp.h>
#include <stddef.h>

/* One call made by OxHostCall: where to jump back to, and what the errors need to know. None
 * of the fields changes after the jump point is set, so all are valid after a jump. */
typedef struct OxCallFrame {
  jmp_buf jump;
  const char *name;       /* the called function, prefixed to every message */
  int cArg;               /* number of arguments of the call */
  char *error;            /* the caller's message buffer, or null */
  size_t error_size;
  struct OxCallFrame *previous;
} OxCallFrame;

/* The innermost call of this thread, or null outside any call. */
OxCallFrame *oxwin_current_call(void);

#endif
