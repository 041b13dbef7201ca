/* Export macros. Every other symbol is hidden. */
#ifndef SERIX_SERIX_EXPORT_H
#define SERIX_SERIX_EXPORT_H

#if defined(_WIN32)
#  if defined(SERIX_BUILDING_MODULE)
#    define SERIX_API __declspec(dllexport)
#  elif defined(SERIX_STATIC)
#    define SERIX_API
#  else
#    define SERIX_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define SERIX_API __attribute__((visibility("default")))
#else
#  define SERIX_API
#endif

/*
 * The library's own C entry points (the typed interface of serix.h). They are part of the
 * static library, not of the loadable module, whose exports stay those of the host.
 */
#if defined(_WIN32)
#  define SERIX_LIBRARY_API
#elif defined(__GNUC__)
#  define SERIX_LIBRARY_API __attribute__((visibility("default")))
#else
#  define SERIX_LIBRARY_API
#endif

/* Nothing is thrown across the C boundary. */
#if defined(__cplusplus)
#  define SERIX_NOEXCEPT noexcept
#else
#  define SERIX_NOEXCEPT
#endif

#endif /* SERIX_SERIX_EXPORT_H */
