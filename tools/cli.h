// The serix command: parse the command line, read Y, evaluate every row, print the values.
#ifndef SERIX_TOOLS_CLI_H
#define SERIX_TOOLS_CLI_H

namespace srx::cli {

// Runs the command and returns its exit status (0, 1 data error, 2 usage error). Output goes to
// standard output only once everything has succeeded; messages go to standard error.
int run(int argc, const char *const *argv) noexcept;

} // namespace srx::cli

#endif
