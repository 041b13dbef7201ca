#include "progress.h"

#include <algorithm>

#include <unistd.h>

namespace srx::cli {

Progress::Progress(std::FILE *out, bool enabled, std::size_t total_rows, Clock::duration delay)
    : out_(out), enabled_(enabled), total_(total_rows), start_(Clock::now()), last_(start_),
      delay_(delay) {}

bool Progress::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::update(std::size_t rows_done, double work_rows) {
  if (!enabled_ || total_ == 0) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < delay_) return;
  if (drawn_ && now - last_ < std::chrono::milliseconds(200) && rows_done < total_) return;
  last_ = now;
  const double total = static_cast<double>(total_);
  shown_ = std::max(shown_, std::clamp(work_rows, 0.0, total));
  std::fprintf(out_, "\rserix: %zu of %zu rows, %.0f%% of the work", std::min(rows_done, total_),
               total_, 100.0 * shown_ / total);
  std::fflush(out_);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_); // back to the start of the line and erase it
  std::fflush(out_);
  drawn_ = false;
}

// The counter is reset before the new chunk is published, so that a watcher never pairs the
// new chunk with the finished counter of the one before (which would run ahead).
void ChunkProgress::begin(std::size_t first_row, std::size_t rows, int pass_index,
                          int pass_count) {
  work.total.store(0);
  work.done.store(0);
  passes.store(pass_count);
  pass.store(pass_index);
  count.store(rows);
  first.store(first_row);
}

// Read in the opposite order of begin's writes: a chunk seen here comes with its own counter
// (or a later one's, which only makes the figure lag).
double ChunkProgress::work_rows() const {
  const std::size_t f0 = first.load(), n0 = count.load();
  const int p = pass.load(), np = std::max(passes.load(), 1);
  const double part = (static_cast<double>(p) + work.fraction()) / static_cast<double>(np);
  return static_cast<double>(f0) + static_cast<double>(n0) * std::min(part, 1.0);
}

ProgressWatch::ProgressWatch(Progress &line, const ChunkProgress &source,
                             std::chrono::milliseconds interval)
    : line_(line), source_(source), interval_(interval) {
  if (line_.enabled()) thread_ = std::thread([this] { run(); });
}

ProgressWatch::~ProgressWatch() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ProgressWatch::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, interval_, [this] { return stop_; }))
    line_.update(source_.rows_done(), source_.work_rows());
}

} // namespace srx::cli
