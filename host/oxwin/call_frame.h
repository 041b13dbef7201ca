/* The chain of calls in progress on one thread (internal to oxwin). */
#ifndef OXWIN_CALL_FRAME_H
#define OXWIN_CALL_FRAME_H

#include <setjmp.h>
#include <stddef.h>

/*
 * Jump points. An error must return to the host's call site by restoring registers only, the
 * way longjmp works on Linux: the extension's frames are simply abandoned. The Windows
 * runtimes' longjmp instead unwinds every frame with the system unwinder, which runs C++
 * cleanup code on the way and ends the process when it crosses a noexcept function (every
 * exported entry is one). So on Windows the jump is made without unwinding: with GCC's
 * builtins (MinGW), or with the runtime's jump after clearing the frame that asks for the
 * unwinding (MSVC, x64).
 */
#if defined(_WIN32) && defined(__GNUC__)
typedef void *OxJumpPoint[5];
#  define OXWIN_SET_JUMP(point) __builtin_setjmp(point)
#  define OXWIN_JUMP(point) __builtin_longjmp(point, 1)
#  define OXWIN_NO_UNWIND(point) ((void)0)
#elif defined(_MSC_VER) && defined(_M_X64)
typedef jmp_buf OxJumpPoint;
#  define OXWIN_SET_JUMP(point) setjmp(point)
#  define OXWIN_JUMP(point) longjmp(point, 1)
#  define OXWIN_NO_UNWIND(point) (((_JUMP_BUFFER *)(point))->Frame = 0)
#else
typedef jmp_buf OxJumpPoint;
#  define OXWIN_SET_JUMP(point) setjmp(point)
#  define OXWIN_JUMP(point) longjmp(point, 1)
#  define OXWIN_NO_UNWIND(point) ((void)0)
#endif

/* One call made by OxHostCall: where to jump back to, and what the errors need to know. None
 * of the fields changes after the jump point is set, so all are valid after a jump. */
typedef struct OxCallFrame {
  OxJumpPoint jump;
  const char *name;       /* the called function, prefixed to every message */
  int cArg;               /* number of arguments of the call */
  char *error;            /* the caller's message buffer, or null */
  size_t error_size;
  struct OxCallFrame *previous;
} OxCallFrame;

/* The innermost call of this thread, or null outside any call. */
OxCallFrame *oxwin_current_call(void);

#endif
