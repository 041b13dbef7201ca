/*
 * Calling an extension function, and ending it with an error.
 *
 * OxHostCall sets a jump point and records the call as the innermost of its thread; a service
 * that must not return to the extension (a failed type check, OxLibRaiseError) writes its
 * message into the caller's buffer and jumps back there (see call_frame.h for how the jump is
 * made). This is plain C unwinding: it crosses the module boundary without any C++ exception,
 * and it abandons the extension's frames as they are, which is why an extension holds no
 * allocation and no object with a destructor when it calls such a service.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "call_frame.h"
#include "oxwin_host.h"

#if defined(_MSC_VER)
#  define OXWIN_THREAD_LOCAL __declspec(thread)
#else
#  define OXWIN_THREAD_LOCAL _Thread_local
#endif

static OXWIN_THREAD_LOCAL OxCallFrame *innermost = NULL;

OxCallFrame *oxwin_current_call(void) { return innermost; }

int OxHostCall(OxFUNCTION f, const char *name, OxVALUE *rtn, OxVALUE *pv, int cArg,
               char *error, size_t error_size) {
  OxCallFrame frame;
  frame.name = name != NULL ? name : "(extension function)";
  frame.cArg = cArg;
  frame.error = error_size > 0 ? error : NULL;
  frame.error_size = error_size;
  frame.previous = innermost;
  if (frame.error != NULL) frame.error[0] = '\0';
  innermost = &frame;
  if (OXWIN_SET_JUMP(frame.jump) != 0) {
    innermost = frame.previous;
    return 0;
  }
  OXWIN_NO_UNWIND(frame.jump);
  f(rtn, pv, cArg);
  innermost = frame.previous;
  return 1;
}

void OxLibRaiseError(const char *format, ...) {
  OxCallFrame *frame = innermost;
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (frame == NULL) {
    fprintf(stderr, "error outside any host call: %s\n", message);
    abort();
  }
  if (frame->error != NULL) snprintf(frame->error, frame->error_size, "%s: %s", frame->name, message);
  OXWIN_JUMP(frame->jump);
}
