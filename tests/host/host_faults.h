// Calls the module must refuse: the arguments, a part of the message the call ends with, and
// the check that it ended through the host without touching the result.
#ifndef SERIX_TESTS_HOST_FAULTS_H
#define SERIX_TESTS_HOST_FAULTS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host_values.h"

namespace srx::test {

struct FaultCase {
  const char *name;
  std::vector<Arg> args;
  std::string message;
};

inline void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// The arguments with one more at the end.
inline std::vector<Arg> plus(std::vector<Arg> args, Arg a) {
  args.push_back(std::move(a));
  return args;
}

// The call ended through the host (no result, the result left empty) with a message that
// begins with "function: " and contains `message`.
inline void expect_refused(const Outcome &out, const std::string &function,
                           const std::string &message) {
  ASSERT_FALSE(out.returned);
  EXPECT_EQ(out.type, OX_EMPTY) << "the result was touched";
  EXPECT_EQ(out.error.rfind(function + ": ", 0), 0u) << out.error;
  EXPECT_NE(out.error.find(message), std::string::npos) << out.error;
}

} // namespace srx::test

#endif
