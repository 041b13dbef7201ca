/* Export macro of the host library oxwin. Every other symbol of the library is hidden. */
#ifndef OXWIN_EXPORT_H
#define OXWIN_EXPORT_H

#if defined(_WIN32)
#  if defined(OXWIN_BUILDING)
#    define OXWIN_API __declspec(dllexport)
#  else
#    define OXWIN_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define OXWIN_API __attribute__((visibility("default")))
#else
#  define OXWIN_API
#endif

/* Services that unwind to the host's call site never return. Written first in a declaration:
 * C++ allows a standard attribute only before the other specifiers (clang insists). */
#if defined(__cplusplus)
#  define OXWIN_NORETURN [[noreturn]]
#elif defined(__GNUC__)
#  define OXWIN_NORETURN __attribute__((noreturn))
#elif defined(_MSC_VER)
#  define OXWIN_NORETURN __declspec(noreturn)
#else
#  define OXWIN_NORETURN
#endif

#if defined(__GNUC__)
#  define OXWIN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#  define OXWIN_PRINTF(f, a)
#endif

#endif /* OXWIN_EXPORT_H */
