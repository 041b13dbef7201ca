/*
 * Extension modules through the operating system's loader: LoadLibrary/GetProcAddress on
 * Windows, dlopen/dlsym elsewhere. Symbols are found by exactly the name given.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oxwin_host.h"

#if defined(_WIN32)
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

struct OxHostModule {
  void *handle;
};

static void set_error(char *error, size_t size, const char *path, const char *why) {
  if (error != NULL && size > 0) snprintf(error, size, "cannot load %s: %s", path, why);
}

OxHostModule *OxHostLoadModule(const char *path, char *error, size_t error_size) {
  OxHostModule *m = (OxHostModule *)malloc(sizeof *m);
  if (m == NULL) {
    set_error(error, error_size, path, "out of memory");
    return NULL;
  }
#if defined(_WIN32)
  HMODULE h = LoadLibraryA(path);
  if (h == NULL) {
    char why[64];
    snprintf(why, sizeof why, "Windows error %lu", (unsigned long)GetLastError());
    set_error(error, error_size, path, why);
    free(m);
    return NULL;
  }
  m->handle = (void *)h;
#else
  m->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (m->handle == NULL) {
    const char *why = dlerror();
    set_error(error, error_size, path, why != NULL ? why : "unknown loader error");
    free(m);
    return NULL;
  }
#endif
  return m;
}

/* The address exported under `name`, as a function pointer of no particular type. */
typedef void (*AnyFunction)(void);

static AnyFunction find(OxHostModule *m, const char *name) {
  if (m == NULL || name == NULL) return NULL;
#if defined(_WIN32)
  return (AnyFunction)GetProcAddress((HMODULE)m->handle, name);
#else
  void *address = dlsym(m->handle, name);
  AnyFunction f = NULL;
  /* dlsym hands out function addresses as object pointers; copy the bits across. */
  memcpy(&f, &address, sizeof f);
  return f;
#endif
}

OxFUNCTION OxHostFindFunction(OxHostModule *module, const char *name) {
  return (OxFUNCTION)find(module, name);
}

void *OxHostFindSymbol(OxHostModule *module, const char *name) {
  AnyFunction f = find(module, name);
  void *address = NULL;
  memcpy(&address, &f, sizeof address);
  return address;
}

void OxHostCloseModule(OxHostModule *module) {
  if (module == NULL) return;
#if defined(_WIN32)
  FreeLibrary((HMODULE)module->handle);
#else
  dlclose(module->handle);
#endif
  free(module);
}
