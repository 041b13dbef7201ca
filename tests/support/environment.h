// Setting and removing environment variables of the test process, on POSIX and Windows alike.
#ifndef SERIX_TESTS_SUPPORT_ENVIRONMENT_H
#define SERIX_TESTS_SUPPORT_ENVIRONMENT_H

#include <cstdlib>

namespace srx::test {

// Sets NAME to VALUE, or removes it when VALUE is null.
inline void set_env(const char *name, const char *value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

} // namespace srx::test

#endif
