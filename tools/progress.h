// A progress line on standard error for long runs: shown only when standard error is a
// terminal, only once a run has taken more than a second, redrawn in place at most a few times
// a second, and erased when the run ends so that nothing of it stays in the terminal.
#ifndef SERIX_TOOLS_PROGRESS_H
#define SERIX_TOOLS_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace srx::cli {

class Progress {
public:
  using Clock = std::chrono::steady_clock;

  // `enabled` false makes every call a no-op (output that is not a terminal).
  Progress(std::FILE *out, bool enabled, std::size_t total_rows,
           Clock::duration delay = std::chrono::seconds(1));
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  ~Progress() { finish(); }

  void update(std::size_t rows_done);
  // Erases the line if one was drawn.
  void finish();

  // True when standard error is a terminal.
  static bool stderr_is_terminal();

private:
  std::FILE *out_;
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_, last_;
  Clock::duration delay_;
  bool drawn_ = false;
};

} // namespace srx::cli

#endif
