// Running the serix program as a subprocess: arguments in; exit status, standard output and
// standard error out. Standard input comes from a file and the outputs go to files, so no pipe
// can fill up and block either side.
#ifndef SERIX_TESTS_TOOL_PROCESS_H
#define SERIX_TESTS_TOOL_PROCESS_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace srx::test {

struct ToolResult {
  int status = -1; // exit status; 128 + signal number when killed by a signal
  std::string out, err;
};

// A scratch directory removed at the end of the test.
class ScratchDir {
public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "serix-tool-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::filesystem::path &path() const { return path_; }

  // Writes `text` to a file of the directory and returns its path.
  std::string write(const std::string &name, const std::string &text) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  std::string read(const std::string &name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

private:
  std::filesystem::path path_;
};

// What the program finds as its standard input when it is not a file of text.
enum class StandardInput { text, directory, closed };

// Starts the program with `args` (not including the program name), its descriptors as
// `actions` sets them up: its process id, or -1 (a failure of the test recorded) when it
// cannot be started.
inline pid_t start_tool(const std::vector<std::string> &args,
                        const posix_spawn_file_actions_t &actions) {
  std::vector<std::string> storage{SERIX_TOOL_PATH};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, SERIX_TOOL_PATH, &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << SERIX_TOOL_PATH;
    return -1;
  }
  return pid;
}

// Waits for the program to end: its exit status, 128 + the signal number when killed.
inline int wait_for_tool(pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs the program with `args`, `input` on standard input (or, by `stdin_kind`, the scratch
// directory itself, or no descriptor 0 at all).
inline ToolResult run_tool(const ScratchDir &dir, const std::vector<std::string> &args,
                           const std::string &input = "",
                           StandardInput stdin_kind = StandardInput::text) {
  const std::string in = dir.write(".stdin", input);
  const std::string out = (dir.path() / ".stdout").string();
  const std::string err = (dir.path() / ".stderr").string();
  const std::string dir_path = dir.path().string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_kind == StandardInput::text)
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  else if (stdin_kind == StandardInput::directory)
    posix_spawn_file_actions_addopen(&actions, 0, dir_path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  else
    posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start_tool(args, actions);
  posix_spawn_file_actions_destroy(&actions);
  ToolResult r;
  if (pid < 0) return r;
  r.status = wait_for_tool(pid);
  r.out = dir.read(".stdout");
  r.err = dir.read(".stderr");
  return r;
}

} // namespace srx::test

#endif
