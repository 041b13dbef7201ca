// A long evaluation that Ctrl-C can stop. The work runs on a thread of its own without the GIL,
// while the calling thread waits and, every 50 ms, takes the GIL back for a moment to run
// Python's signal handlers (PyErr_CheckSignals). When a handler raises (KeyboardInterrupt from
// SIGINT), the work's cancel flag is set, the engine stops within a block or segment and
// releases what it holds, and the handler's exception propagates to the caller.
#ifndef SERIX_PYTHON_INTERRUPTIBLE_H
#define SERIX_PYTHON_INTERRUPTIBLE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pybind11/pybind11.h>

#include <serix/serix_plan.hpp>

namespace srx::python {

// work(cancel) -> Status, called without the GIL; it must not touch Python objects. Needs the
// GIL on entry. Throws error_already_set when a signal handler raised meanwhile (whatever the
// work returned); else returns the work's status. A call not worth a thread (likely_long_call)
// runs on this thread, as any call did before, and a signal takes effect when it returns.
template <class Work> Status interruptible(bool long_call, Work &&work) {
  if (!long_call) {
    pybind11::gil_scoped_release unlocked;
    return work(static_cast<const std::atomic<bool> *>(nullptr));
  }
  constexpr auto poll = std::chrono::milliseconds(50);
  std::atomic<bool> cancel{false};
  Status status = Status::ok;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool raised = false;
  {
    pybind11::gil_scoped_release unlocked;
    std::thread worker;
    try {
      worker = std::thread([&]() noexcept {
        const Status s = work(&cancel);
        const std::lock_guard<std::mutex> lock(mutex);
        status = s;
        done = true;
        finished.notify_one();
      });
    } catch (...) {
      // No thread to be had: the work runs here, and a signal takes effect once it is done.
      status = work(&cancel);
      done = true;
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      if (finished.wait_for(lock, poll, [&] { return done; }) || raised) continue;
      lock.unlock();
      {
        pybind11::gil_scoped_acquire held;
        raised = PyErr_CheckSignals() != 0;
      }
      if (raised) cancel.store(true);
      lock.lock();
    }
    lock.unlock();
    if (worker.joinable()) worker.join();
  }
  if (raised || PyErr_Occurred() != nullptr) throw pybind11::error_already_set();
  return status;
}

} // namespace srx::python

#endif
