// The engine's one way of running work on several threads (parallel_for, and parallel_each for
// a list of items that may fail), and its one rule for cutting a list of rows into groups.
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
#include "serix/serix_plan.hpp"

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

// The storage of a parallel_each worker that needs none.
struct NoWorkerState {};

// Runs job(state, item) for every item = 0 .. count-1 on up to `workers` workers (parallel_for),
// each worker taking the next item from a shared counter with a state of its own, which
// prepare(state) readies on the worker's thread first. The first failure decides the call:
// the Status of the first item that fails (or Status::cancelled once a worker sees `cancel`
// set before an item, where `cancel` is given) is returned, and no worker takes an item after
// it. A worker whose state cannot be readied takes no item and leaves its share to the others;
// prepare's failure is the call's only when items were left over for want of a worker. On one
// thread the first failure is that of the lowest failing item; on several, the first recorded.
template <class State, class Prepare, class Job>
Status parallel_each_with(std::size_t workers, std::size_t count, Prepare &&prepare, Job &&job,
                          const std::atomic<bool> *cancel = nullptr) noexcept {
  std::atomic<std::size_t> next{0};
  std::atomic<Status> failure{Status::ok};
  std::atomic<Status> unprepared{Status::ok};
  const auto fail = [&failure](Status s) noexcept {
    Status expected = Status::ok;
    failure.compare_exchange_strong(expected, s);
  };
  auto worker = [&](std::size_t) noexcept {
    State state;
    if (const Status s = prepare(state); s != Status::ok) {
      unprepared.store(s);
      return true;
    }
    for (;;) {
      if (failure.load(std::memory_order_relaxed) != Status::ok) return true;
      if (cancel_requested(cancel)) {
        fail(Status::cancelled);
        return true;
      }
      const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= count) return true;
      if (const Status s = job(state, item); s != Status::ok) fail(s);
    }
  };
  parallel_for(workers, worker);
  if (failure.load() != Status::ok) return failure.load();
  return next.load() < count ? unprepared.load() : Status::ok;
}

// parallel_each_with for jobs that need no storage of a worker's own: job(item) -> Status.
template <class Job>
Status parallel_each(std::size_t workers, std::size_t count, Job &&job,
                     const std::atomic<bool> *cancel = nullptr) noexcept {
  return parallel_each_with<NoWorkerState>(
      workers, count, [](NoWorkerState &) noexcept { return Status::ok; },
      [&job](NoWorkerState &, std::size_t item) noexcept { return job(item); }, cancel);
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
