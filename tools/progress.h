// A progress line on standard error for long runs: shown only when standard error is a
// terminal, only once a run has taken more than a second, redrawn in place at most a few times
// a second, and erased when the run ends so that nothing of it stays in the terminal.
//
// The line says how many rows are finished and how much of the whole run's work is done, the
// latter from the engine's work counter (ChunkProgress), so that it moves during a long call
// of a single row too.
#ifndef SERIX_TOOLS_PROGRESS_H
#define SERIX_TOOLS_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

#include <serix/serix_progress.hpp>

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

  bool enabled() const { return enabled_; }
  // rows_done rows are finished, and the work of `work_rows` rows is done (rows_done <=
  // work_rows <= total: the rows under way count by the part of their work that is done). The
  // percentage shown never goes back.
  void update(std::size_t rows_done, double work_rows);
  void update(std::size_t rows_done) { update(rows_done, static_cast<double>(rows_done)); }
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
  double shown_ = 0.0;
  bool drawn_ = false;
};

// The chunk under way, as the evaluation loop publishes it for a watcher on another thread:
// its first row, its rows, which of its passes runs (a chunk may take two: values, then
// per-degree sums), and the engine's counter of that pass's work.
struct ChunkProgress {
  std::atomic<std::size_t> first{0}, count{0};
  std::atomic<int> pass{0}, passes{1};
  WorkProgress work;

  // Called by the evaluation loop before each pass over a chunk.
  void begin(std::size_t first_row, std::size_t rows, int pass_index, int pass_count);
  // The rows whose work is done, as a watcher sees it: the chunk's finished rows plus the part
  // of the chunk's work done so far.
  double work_rows() const;
  std::size_t rows_done() const { return first.load(); }
};

// A thread that redraws a Progress line from a ChunkProgress every `interval` until it is
// destroyed; while it lives, only it draws the line. Starts no thread for a disabled line.
class ProgressWatch {
public:
  ProgressWatch(Progress &line, const ChunkProgress &source,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  ProgressWatch(const ProgressWatch &) = delete;
  ProgressWatch &operator=(const ProgressWatch &) = delete;
  ~ProgressWatch();

private:
  void run();
  Progress &line_;
  const ChunkProgress &source_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

} // namespace srx::cli

#endif
