/* The one export macro of the module. Every other symbol is hidden. */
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

/* Nothing is thrown across the C boundary. */
#if defined(__cplusplus)
#  define SERIX_NOEXCEPT noexcept
#else
#  define SERIX_NOEXCEPT
#endif

#endif /* SERIX_SERIX_EXPORT_H */
