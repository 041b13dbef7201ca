// Failures of the command line, each with the exit status it ends the program with.
#ifndef SERIX_TOOLS_TOOL_ERROR_H
#define SERIX_TOOLS_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace srx::cli {

enum ExitStatus : int {
  exit_ok = 0,
  exit_data_error = 1,  // input that cannot be read or used, or a failed evaluation
  exit_usage_error = 2, // options that are wrong, missing or ask for too much memory
};

class ToolError : public std::runtime_error {
public:
  ToolError(ExitStatus status, const std::string &message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const noexcept { return status_; }

private:
  ExitStatus status_;
};

inline ToolError usage_error(const std::string &message) {
  return ToolError(exit_usage_error, message);
}
inline ToolError data_error(const std::string &message) {
  return ToolError(exit_data_error, message);
}

} // namespace srx::cli

#endif
