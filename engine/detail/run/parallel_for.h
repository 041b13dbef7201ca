// The engine's one way of running work on several threads, and its one rule for cutting a list
// of rows into groups.
//
// Work is never assigned to a thread in advance: every job takes the next piece from a shared
// counter until none is left. So a thread that cannot be started (or that cannot have its
// storage) leaves its share to the others, a thread slowed by others on its core takes fewer
// pieces, and no result depends on which thread computed it.
#ifndef SERIX_DETAIL_PARALLEL_FOR_H
#define SERIX_DETAIL_PARALLEL_FOR_H

#include <atomic>
#include <cstddef>
#include <thread>

#include "detail/memory/buffer.h"
#include "detail/memory/cancel_flag.h"

namespace srx::detail {

// Runs job(k) for k = 0 .. workers-1: k >= 1 on threads of their own (fewer if threads cannot
// be started), k = 0 on the calling thread, and waits for all of them. True when every job that
// ran returned true (and the bookkeeping could be had). The job must take its work from a
// shared counter, so that the jobs that ran cover what a job that did not run would have done.
template <class Job> bool parallel_for(std::size_t workers, Job &job) noexcept {
  if (workers <= 1) return job(std::size_t{0});
  struct Worker {
    std::thread *thread = nullptr;
    bool ok = false;
  };
  Buffer<Worker> worker;
  if (!worker.allocate(workers)) return job(std::size_t{0});
  for (std::size_t k = 1; k < workers; ++k) {
    try {
      worker[k].thread = new std::thread([&job, &worker, k]() noexcept { worker[k].ok = job(k); });
    } catch (...) {
      worker[k].thread = nullptr;
    }
  }
  bool ok = job(std::size_t{0});
  for (std::size_t k = 1; k < workers; ++k) {
    if (worker[k].thread == nullptr) continue;
    worker[k].thread->join();
    delete worker[k].thread;
    ok = ok && worker[k].ok;
  }
  return ok;
}

// `count` items cut into groups of at most `most` items (at least 1 each) for `threads`
// threads: at least one group per thread while the items last, and no more workers than
// groups. A group is what one traversal serves, so fewer, larger groups cost fewer traversals.
struct Groups {
  std::size_t size = 1, count = 0, workers = 1;
  std::size_t first(std::size_t g) const noexcept { return g * size; }
  std::size_t length(std::size_t g, std::size_t items) const noexcept {
    return items - g * size < size ? items - g * size : size;
  }
};

inline Groups split_into_groups(std::size_t count, std::size_t most, int threads) noexcept {
  Groups g;
  std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  g.size = most < 1 ? 1 : most;
  if (g.size * workers > count) g.size = (count + workers - 1) / workers;
  if (g.size < 1) g.size = 1;
  g.count = (count + g.size - 1) / g.size;
  g.workers = workers > g.count ? (g.count < 1 ? 1 : g.count) : workers;
  return g;
}

} // namespace srx::detail

#endif
