#include "chunked_evaluation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "detail/degree_sums.h"
#include "memory_need.h"
#include "tool_error.h"

namespace srx::cli {

namespace {

constexpr std::size_t target_chunks = 64;
constexpr std::size_t min_rows_per_chunk = 8;
constexpr std::size_t max_rows_per_chunk = 1024;

// Everything the workers share: the next chunk to take, the rows done and the first failure.
class ChunkQueue {
public:
  ChunkQueue(std::size_t rows, std::size_t rows_per_chunk)
      : rows_(rows), per_chunk_(rows_per_chunk),
        chunks_((rows + rows_per_chunk - 1) / rows_per_chunk) {}

  std::size_t chunks() const noexcept { return chunks_; }

  // Index of the next chunk, or false when none is left (or a chunk failed).
  bool take(std::size_t &chunk) noexcept {
    if (failed_.load()) return false;
    chunk = next_.fetch_add(1);
    return chunk < chunks_;
  }
  std::size_t first_row(std::size_t chunk) const noexcept { return chunk * per_chunk_; }
  std::size_t row_count(std::size_t chunk) const noexcept {
    return std::min(per_chunk_, rows_ - first_row(chunk));
  }

  void finished(std::size_t rows) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ += rows;
    }
    changed_.notify_all();
  }
  void fail() {
    failed_.store(true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++stopped_;
    }
    changed_.notify_all();
  }
  void worker_stopped() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++stopped_;
    }
    changed_.notify_all();
  }
  bool failed() const noexcept { return failed_.load(); }

  // Waits until `workers` have stopped, reporting progress after each chunk (or 200 ms).
  void wait(std::size_t workers, const ProgressReport &progress) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (stopped_ < workers) {
      changed_.wait_for(lock, std::chrono::milliseconds(200));
      if (progress) {
        const std::size_t done = done_;
        lock.unlock();
        progress(done);
        lock.lock();
      }
    }
  }
  std::size_t done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }

private:
  std::size_t rows_, per_chunk_, chunks_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t done_ = 0, stopped_ = 0;
};

// Evaluates one chunk into its rows' slots of `out`; false if the engine refused it.
bool evaluate_chunk(const SeriesParameters &s, const RowMatrix &y, std::size_t first,
                    std::size_t count, bool keep_degrees, std::vector<const double *> &rows,
                    std::vector<double> &scratch, Evaluation &out) noexcept {
  const std::size_t stride = static_cast<std::size_t>(s.max) + 1;
  rows.resize(count);
  for (std::size_t i = 0; i < count; ++i) rows[i] = y.row(first + i);
  const detail::Request r = s.request(rows.data(), count);
  double *coef = nullptr;
  if (keep_degrees) {
    coef = out.degrees.data() + first * stride;
  } else {
    scratch.resize(count * stride);
    coef = scratch.data();
  }
  if (detail::degree_sums(r, coef) != detail::Status::ok) return false;
  for (std::size_t i = 0; i < count; ++i)
    out.values[first + i] = detail::sum_by_degree(coef + i * stride, s.max);
  return true;
}

// Takes chunks until none is left; any failure (a refused chunk, storage for the scratch
// vectors) stops every worker.
void work(const SeriesParameters &s, const RowMatrix &y, bool keep_degrees, ChunkQueue &queue,
          Evaluation &out) noexcept {
  try {
    std::vector<const double *> rows;
    std::vector<double> scratch;
    std::size_t chunk = 0;
    while (queue.take(chunk)) {
      const std::size_t first = queue.first_row(chunk), count = queue.row_count(chunk);
      if (!evaluate_chunk(s, y, first, count, keep_degrees, rows, scratch, out)) {
        queue.fail();
        return;
      }
      queue.finished(count);
    }
    queue.worker_stopped();
  } catch (...) {
    queue.fail();
  }
}

} // namespace

std::size_t choose_rows_per_chunk(const SeriesParameters &s, std::size_t total_rows,
                                  std::size_t budget_bytes) {
  std::size_t rows = (total_rows + target_chunks - 1) / target_chunks;
  rows = std::clamp(rows, min_rows_per_chunk, max_rows_per_chunk);
  while (rows > 1) {
    const auto bytes = run_bytes(s, RunShape{rows, 1, 0, false});
    if (bytes && *bytes <= budget_bytes) break;
    rows /= 2;
  }
  return rows;
}

Evaluation evaluate_rows(const SeriesParameters &s, const RowMatrix &y, const ChunkPlan &plan,
                         bool keep_degrees, const ProgressReport &progress) {
  Evaluation out;
  out.values.assign(y.rows(), 0.0);
  if (keep_degrees) out.degrees.assign(y.rows() * (static_cast<std::size_t>(s.max) + 1), 0.0);
  ChunkQueue queue(y.rows(), std::max<std::size_t>(plan.rows_per_chunk, 1));
  const std::size_t workers = std::max<std::size_t>(1, std::min(plan.threads, queue.chunks()));
  if (workers <= 1) {
    // On the calling thread: report after every chunk.
    std::vector<const double *> rows;
    std::vector<double> scratch;
    std::size_t chunk = 0, done = 0;
    while (queue.take(chunk)) {
      const std::size_t first = queue.first_row(chunk), count = queue.row_count(chunk);
      if (!evaluate_chunk(s, y, first, count, keep_degrees, rows, scratch, out))
        throw data_error("the engine could not evaluate the rows (working storage refused)");
      done += count;
      if (progress) progress(done);
    }
    return out;
  }
  std::vector<std::thread> pool;
  pool.reserve(workers);
  try {
    for (std::size_t t = 0; t < workers; ++t)
      pool.emplace_back(work, std::cref(s), std::cref(y), keep_degrees, std::ref(queue),
                        std::ref(out));
  } catch (...) {
    // A thread that cannot be started: stop the ones running and report it.
    queue.fail();
    for (std::thread &t : pool) t.join();
    throw data_error("cannot start " + std::to_string(workers) + " threads");
  }
  queue.wait(pool.size(), progress);
  for (std::thread &t : pool) t.join();
  if (queue.failed())
    throw data_error("the engine could not evaluate the rows (working storage refused)");
  if (progress) progress(queue.done());
  return out;
}

} // namespace srx::cli
