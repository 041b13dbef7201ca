#include "detail/plan.h"

#include <cassert>

#include "detail/partition_directory.h"
#include "detail/traversal.h"

namespace srx::detail {

namespace {

// The visitor that writes the plan. Operations arrive in the order documented in traversal.h;
// a failed allocation is remembered and ends the recording as out of memory.
class Recorder {
public:
  Recorder(Record<PlanStep> &steps, Record<PlanStrip> &strips, int n, std::size_t limit) noexcept
      : steps_(steps), strips_(strips), n_(n), limit_(limit) {}

  bool ok() const noexcept { return ok_; }
  bool halted() const noexcept { return !ok_; }
  bool within_limit() const noexcept { return steps_.bytes() + strips_.bytes() <= limit_; }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    current_ = PlanStep{h, 0, w, nmu, 0, cctmp, 0.0};
  }

  void strip(int w, int h, int nmu, double beta, int slm) noexcept {
    assert(w == current_.w && h == current_.h);
    (void)w;
    (void)h;
    ok_ = ok_ && strips_.push(PlanStrip{nmu, slm, beta}) && within_limit();
    current_.nstrips += 1;
  }

  void empty_strip(int w, int h) noexcept {
    assert(w == current_.w && h == current_.h);
    (void)w;
    (void)h;
  }

  void shorter_term(int w, int sl, double z) noexcept {
    assert(w == current_.w);
    (void)w;
    current_.sl = sl;
    current_.z = z;
    ok_ = ok_ && steps_.push(current_) && within_limit();
  }

  // Every shorter partition ends with a restart of the chain factor, and nothing else does,
  // so the replay restarts the chain after each shorter step.
  void restart_chain() noexcept {}

  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    ok_ = ok_ && steps_.push(PlanStep{n_, sl, 0, nmu, 0, tsq, z}) && within_limit();
  }

private:
  Record<PlanStep> &steps_;
  Record<PlanStrip> &strips_;
  int n_;
  std::size_t limit_;
  PlanStep current_{};
  bool ok_ = true;
};

} // namespace

Status Plan::build(const Request &r, std::size_t byte_limit) noexcept {
  n_ = r.n;
  max_ = r.max;
  if (!directory_size(r.max, r.n, w_)) return Status::too_large;
  Traversal traversal;
  if (!traversal.prepare(r, w_)) return Status::out_of_memory;
  Recorder recorder(steps_, strips_, n_, byte_limit);
  traversal.run(recorder);
  return recorder.ok() ? Status::ok : Status::out_of_memory;
}

} // namespace srx::detail
