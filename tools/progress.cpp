#include "progress.h"

#include <unistd.h>

namespace srx::cli {

Progress::Progress(std::FILE *out, bool enabled, std::size_t total_rows, Clock::duration delay)
    : out_(out), enabled_(enabled), total_(total_rows), start_(Clock::now()), last_(start_),
      delay_(delay) {}

bool Progress::stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::update(std::size_t rows_done) {
  if (!enabled_ || total_ == 0) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < delay_) return;
  if (drawn_ && now - last_ < std::chrono::milliseconds(200) && rows_done < total_) return;
  last_ = now;
  const double percent = 100.0 * static_cast<double>(rows_done) / static_cast<double>(total_);
  std::fprintf(out_, "\rserix: %zu of %zu rows (%.0f%%)", rows_done, total_, percent);
  std::fflush(out_);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_); // back to the start of the line and erase it
  std::fflush(out_);
  drawn_ = false;
}

} // namespace srx::cli
