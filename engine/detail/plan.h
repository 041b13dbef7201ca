// The plan of an evaluation: the traversal's table operations, recorded once.
//
// Everything the traversal hands to its visitor depends on MAX, alpha, p, q and n only, so the
// operation sequence can be recorded once and replayed for x and for any number of rows of Y.
// The record is compact: one step per formed partition, and, for a shorter partition, its
// non-empty strips in the order the odometer enumerates them.
//
// A shorter partition kappa (h < n parts, number w) stands for the operations
//     first_column(w, h, nmu, factor); strip(w, h, s.nmu, s.beta, s.slm) for each of its
//     strips s; empty_strip(w, h); shorter_term(w, sl, z); restart_chain()
// and a full-length partition (h = n) for
//     full_length_term(nmu, factor = tsq, sl, z).
#ifndef SERIX_DETAIL_PLAN_H
#define SERIX_DETAIL_PLAN_H

#include <cstddef>
#include <cstdint>

#include "detail/buffer.h"
#include "detail/request.h"

namespace srx::detail {

struct PlanStep {
  std::int32_t h;       // parts of kappa; h = n marks a full-length partition
  std::int32_t sl;      // |kappa|, the degree whose accumulator receives the term
  std::int32_t w;       // number of kappa (shorter partitions)
  std::int32_t nmu;     // first column source (shorter) or rho = kappa - kappa_n (1^n) (full)
  std::int64_t nstrips; // strips that follow in the strip record (shorter partitions)
  double factor;        // cctmp (shorter) or tsq (full)
  double z;             // coefficient of kappa
};

struct PlanStrip {
  std::int32_t nmu; // number of mu
  std::int32_t slm; // 1 + |kappa/mu|: column of the power tables
  double beta;      // beta_{kappa,mu}
};

// A growable array of trivially copyable values that reports a refused allocation instead
// of throwing.
template <class T> class Record {
public:
  bool push(const T &v) noexcept {
    if (size_ == data_.size()) {
      Buffer<T> bigger;
      const std::size_t cap = data_.size() < 64 ? 64 : data_.size() * 2;
      if (!bigger.allocate(cap)) return false;
      for (std::size_t i = 0; i < size_; ++i) bigger[i] = data_[i];
      data_ = static_cast<Buffer<T> &&>(bigger);
    }
    data_[size_++] = v;
    return true;
  }
  const T *data() const noexcept { return data_.data(); }
  std::size_t size() const noexcept { return size_; }
  std::size_t bytes() const noexcept { return data_.size() * sizeof(T); }
  const T &operator[](std::size_t i) const noexcept { return data_[i]; }

private:
  Buffer<T> data_;
  std::size_t size_ = 0;
};

class Plan {
public:
  // Records the operation sequence of r's MAX, alpha, p, q and n (x and the rows are not read).
  // Too large when the record would hold more than byte_limit bytes.
  Status build(const Request &r, std::size_t byte_limit = static_cast<std::size_t>(-1)) noexcept;

  int n() const noexcept { return n_; }
  int max() const noexcept { return max_; }
  int w() const noexcept { return w_; }
  const Record<PlanStep> &steps() const noexcept { return steps_; }
  const Record<PlanStrip> &strips() const noexcept { return strips_; }
  // Storage held by the record, in bytes.
  std::size_t bytes() const noexcept { return steps_.bytes() + strips_.bytes(); }

private:
  int n_ = 0, max_ = 0, w_ = 0;
  Record<PlanStep> steps_;
  Record<PlanStrip> strips_;
};

} // namespace srx::detail

#endif
