// The progress line of a long run: drawn on standard error only when that is a terminal (here
// a pseudo-terminal), moving during a single long row by the work done, erased at the end, and
// never part of standard output, whose bytes are those of the same run without a terminal.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tool_process.h"

namespace srx::test {
namespace {

// Runs the program with standard error on a new pseudo-terminal and standard output in a file;
// `err` is everything the terminal received.
ToolResult run_on_terminal(const ScratchDir &dir, const std::vector<std::string> &args) {
  ToolResult r;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return r;
  }
  const std::string in = dir.write(".stdin", "");
  const std::string out = (dir.path() / ".stdout").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  const pid_t pid = start_tool(args, actions);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (pid < 0) {
    close(master);
    return r;
  }
  // Read until the program's end closes the terminal (read then fails with EIO).
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    r.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  r.status = wait_for_tool(pid);
  r.out = dir.read(".stdout");
  return r;
}

// The percentages of the progress lines drawn, in order.
std::vector<int> percentages(const std::string &err) {
  static const std::regex line("\rserix: 0 of 1 rows, ([0-9]+)% of the work");
  std::vector<int> seen;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
       ++it)
    seen.push_back(std::stoi((*it)[1]));
  return seen;
}

// One row of degree 80 in five variables: about seven seconds, one call of the engine, so that
// the line is drawn (after its delay of a second) and moves again before the row ends however
// fast the machine.
TEST(ProgressOnTerminal, MovesDuringOneLongRowAndStaysOutOfTheOutput) {
  ScratchDir dir;
  const std::string y = dir.write("y.csv", "1,2,3,4,5\n");
  const std::vector<std::string> args{"--max-degree", "80", "--alpha", "2", "--x",
                                      "1,2,3,4,5",    "--y", y};
  const ToolResult plain = run_tool(dir, args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "") << "no progress without a terminal";
  ASSERT_FALSE(plain.out.empty());

  const ToolResult tty = run_on_terminal(dir, args);
  ASSERT_EQ(tty.status, 0) << tty.err;
  EXPECT_EQ(tty.out, plain.out);
  const std::vector<int> seen = percentages(tty.err);
  ASSERT_GE(seen.size(), 2u) << tty.err;
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  EXPECT_LT(seen.front(), seen.back()) << "the line did not move during the row";
  // The line is erased at the end: the last thing on the terminal is the erasure.
  const std::string erase = "\r\033[K";
  ASSERT_GE(tty.err.size(), erase.size());
  EXPECT_EQ(tty.err.substr(tty.err.size() - erase.size()), erase);
}

} // namespace
} // namespace srx::test
