#include "detail/plan/plan.h"

#include <cassert>
#include <limits>
#include <type_traits>

#include "detail/memory/cancel_flag.h"
#include "detail/series/partition_directory.h"
#include "detail/numbers/scaled.h"
#include "detail/plan/series_sizes.h"
#include "detail/series/traversal.h"

namespace srx::detail {

namespace {

// The visitor that writes the plan. Operations arrive in the order documented in traversal.h;
// a failed allocation is remembered and ends the recording as out of memory. Table references
// are recorded as partition numbers (dst = w, src = nmu) and become compact entries once the
// whole sequence is known (Plan::lay_out_table).
template <class T> class Recorder {
public:
  Recorder(Record<BasicPlanStep<T>> &steps, BasicStripRecord<T> &strips, int n,
           std::size_t limit, const std::atomic<bool> *cancel) noexcept
      : steps_(steps), strips_(strips), n_(n), limit_(limit), cancel_(cancel) {}

  // During recording the code holds the partition number of mu: code = nmu | slm << bits.

  bool ok() const noexcept { return ok_; }
  bool halted() const noexcept { return !ok_ || cancel_requested(cancel_); }
  bool slm_fits() const noexcept { return slm_fits_; }
  bool over_limit() const noexcept { return over_limit_; }
  // Whether some recorded coefficient is zero (of either sign). Without one the traversal
  // pruned nothing and no step can be dead.
  bool saw_zero_coefficient() const noexcept { return zero_coefficient_; }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, T cctmp) noexcept {
    current_ = BasicPlanStep<T>{h, 0, w, nmu, 0, 0, cctmp, T(0.0)};
  }

  void strip(int w, int h, int nmu, T beta, int slm) noexcept {
    assert(w == current_.dst && h == current_.h);
    (void)w;
    (void)h;
    const int bits = strips_.src_bits;
    if (nmu < 0 || slm < 0 || static_cast<std::uint64_t>(slm) >= (std::uint64_t{1} << (32 - bits))) {
      slm_fits_ = false;
      ok_ = false;
      return;
    }
    const std::uint32_t code = static_cast<std::uint32_t>(nmu) | static_cast<std::uint32_t>(slm) << bits;
    ok_ = ok_ && append(strips_.beta, beta) && append(strips_.code, code);
    current_.nstrips += 1;
  }

  void empty_strip(int w, int h) noexcept {
    assert(w == current_.dst && h == current_.h);
    (void)w;
    (void)h;
  }

  void shorter_term(int w, int sl, T z) noexcept {
    assert(w == current_.dst);
    (void)w;
    current_.sl = sl;
    current_.z = z;
    if (is_zero(z)) zero_coefficient_ = true;
    ok_ = ok_ && append(steps_, current_);
  }

  // Every shorter partition ends with a restart of the chain factor, and nothing else does,
  // so the replay restarts the chain after each shorter step.
  void restart_chain() noexcept {}

  void full_length_term(int nmu, T tsq, int sl, T z) noexcept {
    if (is_zero(z)) zero_coefficient_ = true;
    ok_ = ok_ && append(steps_, BasicPlanStep<T>{n_, sl, 0, nmu, 0, 0, tsq, z});
  }

private:
  // The record's storage changes only when it grows, so the byte limit is checked then,
  // before the growth: the reallocation may hold the old block and the new one at once.
  template <class V> bool append(Record<V> &record, const V &v) noexcept {
    if (!record.full()) return record.push(v);
    return growth_fits(record.grown_bytes()) && record.push(v);
  }
  bool growth_fits(std::size_t grown) noexcept {
    std::size_t during = 0;
    const std::size_t held = steps_.bytes() + strips_.beta.bytes() + strips_.code.bytes();
    if (checked_add(held, grown, during) && during <= limit_) return true;
    over_limit_ = true;
    return false;
  }

  Record<BasicPlanStep<T>> &steps_;
  BasicStripRecord<T> &strips_;
  int n_;
  std::size_t limit_;
  const std::atomic<bool> *cancel_;
  BasicPlanStep<T> current_{};
  bool ok_ = true, slm_fits_ = true, over_limit_ = false, zero_coefficient_ = false;
};

// Bits that hold every value 0 .. top.
int bits_for(std::uint64_t top) noexcept {
  int b = 0;
  while (b < 64 && (top >> b) != 0) ++b;
  return b;
}

} // namespace

// The parts of all stored partitions together, T, by the count of directory_size: after the
// stage for parts up to i, f[MAX+1] = F_i is the number of partitions of size <= MAX whose
// parts are at most i, i.e. (conjugating) that have at most i parts, so F_i - F_{i-1}
// partitions have exactly i parts (F_0 = 1, the empty partition), and
//     T = sum_{i=1}^{n-1} i (F_i - F_{i-1}),   entries = (n + 1) w - T - 1.
bool unpruned_entries(int max, int n, int w, std::size_t &entries) noexcept {
  if (n <= 1) { // only the empty partition is stored
    entries = 1;
    return true;
  }
  // At most one part: the empty partition and (1) .. (MAX), two entries each. (No counting
  // table: MAX may be near the int limit here.)
  if (n == 2) return checked_mul(static_cast<std::size_t>(w), 2, entries);
  const std::size_t top = static_cast<std::size_t>(n - 1 < max + 1 ? n - 1 : max + 1);
  const std::size_t size = static_cast<std::size_t>(max) + 2;
  Buffer<std::size_t> f;
  if (!f.allocate(size)) return false;
  for (std::size_t j = 1; j < size; ++j) f[j] = j;
  std::size_t parts = 0, previous = 1;
  for (std::size_t i = 1; i <= top; ++i) {
    for (std::size_t j = i + 1; i > 1 && j < size; ++j) f[j] += f[j - i];
    std::size_t t = 0;
    if (!checked_mul(i, f[size - 1] - previous, t) || !checked_add(parts, t, parts)) return false;
    previous = f[size - 1];
  }
  std::size_t all = 0;
  if (!checked_mul(static_cast<std::size_t>(n) + 1, static_cast<std::size_t>(w), all) ||
      all < parts + 1)
    return false;
  entries = all - parts - 1;
  return true;
}

// What a build's limit leaves for its record: the record is held first beside the
// traversal's storage, then beside the lay-out's tables (lo, the offsets and the checked
// build's second count of lo: three tables of one int32 for each partition number 0 .. w);
// the dead-step pass between them holds one byte for each.
std::size_t record_room(std::size_t byte_limit, std::size_t traversal_bytes, int w) noexcept {
  const std::size_t layout = 3 * (static_cast<std::size_t>(w) + 1) * sizeof(std::int32_t);
  const std::size_t beside = traversal_bytes > layout ? traversal_bytes : layout;
  return byte_limit > beside ? byte_limit - beside : 0;
}

// Room for the whole record at once when its size is known and within the limit: the unpruned
// counts bound every recording of the series (pruning only shortens it), so the record is
// then written without growth or copying. Otherwise it grows as it is written. False when
// the room is refused.
template <class T>
bool reserve_counted(const SeriesSizes &z, std::size_t byte_limit, Record<BasicPlanStep<T>> &steps,
                     BasicStripRecord<T> &strips) noexcept {
  if (!z.counted) return true;
  const double bytes = z.plan_steps * static_cast<double>(sizeof(BasicPlanStep<T>)) +
                       z.plan_strips * static_cast<double>(sizeof(T) + sizeof(std::uint32_t));
  if (!(bytes <= static_cast<double>(byte_limit))) return true;
  const auto nsteps = static_cast<std::size_t>(z.plan_steps);
  const auto nstrips = static_cast<std::size_t>(z.plan_strips);
  return steps.reserve_exactly(nsteps) && strips.beta.reserve_exactly(nstrips) &&
         strips.code.reserve_exactly(nstrips);
}

// Gives back a record's unused room where the smaller block fits beside all the record holds
// (a trim reallocates too); otherwise the record keeps its room. False when refused.
template <class V> bool trim_within(std::size_t byte_limit, Record<V> &record,
                                    std::size_t held) noexcept {
  std::size_t during = 0;
  if (!checked_add(held, record.trimmed_bytes(), during) || during > byte_limit) return true;
  return record.trim();
}

template <SeriesNumber T>
Status BasicPlan<T>::build(const Series &r, std::size_t byte_limit, const SeriesSizes *sizes,
                           const std::atomic<bool> *cancel) noexcept {
  n_ = r.n;
  max_ = r.max;
  if (!directory_size(r.max, r.n, w_)) return Status::too_large;
  strips_.src_bits = bits_for(static_cast<std::uint64_t>(w_));
  if (strips_.src_bits > 31) return Status::too_large;
  // Once the directory size fits an int every count fits its type, so counting fails only
  // when its scratch storage is refused.
  SeriesSizes counted;
  if (sizes == nullptr) {
    if (!counted.compute(r.max, r.n)) return Status::out_of_memory;
    sizes = &counted;
  }
  assert(sizes->max == r.max && sizes->n == r.n && sizes->w == w_);
  bool unpruned = false;
  {
    BasicTraversal<T> traversal;
    if (!traversal.prepare(r, w_)) return Status::out_of_memory;
    const std::size_t room = record_room(byte_limit, traversal.bytes(), w_);
    if (!reserve_counted(*sizes, room, steps_, strips_)) return Status::out_of_memory;
    Recorder<T> recorder(steps_, strips_, n_, room, cancel);
    traversal.run(recorder);
    if (cancel_requested(cancel)) return Status::cancelled;
    exceeded_limit_ = recorder.over_limit();
    if (!recorder.slm_fits() || exceeded_limit_) return Status::too_large;
    if (!recorder.ok()) return Status::out_of_memory;
    range_events_ = traversal.range_events();
    pole_degree_ = traversal.pole_degree();
    coefficient_exponent_bound_ = traversal.coefficient_exponent_bound();
    unpruned = !recorder.saw_zero_coefficient();
  }
  // Dropping a dead step relies on the cap of double: its zero coefficient times a capped
  // product adds 0. Over a type without the cap an infinite product makes that term NaN, so
  // such a plan keeps every step, as the reference does. Only a zero coefficient makes a
  // step dead.
  if constexpr (std::is_same_v<T, double>) {
    if (!unpruned) {
      if (Status s = drop_dead_steps(); s != Status::ok) return s;
    }
  }
  if (!trim_within(byte_limit, steps_, bytes()) ||
      !trim_within(byte_limit, strips_.beta, bytes()) ||
      !trim_within(byte_limit, strips_.code, bytes()))
    return Status::out_of_memory;
  return lay_out_table(unpruned);
}

// Liveness, from the last step back: a row is live when a later step that is itself kept
// reads it. A shorter step whose row is not live and whose coefficient is zero (of either
// sign) computes nothing that is read; it becomes cap_only and its strips are removed. Every
// partition number is written by one step only, and a read before that step sees zeros
// whether or not the step is kept, so dropping it changes no value that is read.
template <SeriesNumber T> Status BasicPlan<T>::drop_dead_steps() noexcept {
  const int n = n_;
  Buffer<unsigned char> live;
  if (!live.allocate(static_cast<std::size_t>(w_) + 1)) return Status::out_of_memory;
  const std::uint32_t mask = (std::uint32_t{1} << strips_.src_bits) - 1;
  std::size_t t = strips_.beta.size(); // one past the strips of step k
  bool any = false;
  for (std::size_t k = steps_.size(); k-- > 0;) {
    BasicPlanStep<T> &s = steps_[k];
    if (s.h == n) {
      live[static_cast<std::size_t>(s.src)] = 1;
      continue;
    }
    const std::size_t first = t - static_cast<std::size_t>(s.nstrips);
    if (is_zero(s.z) && live[static_cast<std::size_t>(s.dst)] == 0) {
      s.mode = PlanStep::cap_only;
      any = true;
    } else {
      live[static_cast<std::size_t>(s.src)] = 1;
      for (std::size_t j = first; j < t; ++j) live[strips_.code[j] & mask] = 1;
    }
    t = first;
  }
  if (!any) return Status::ok;
  // Close the gaps the dropped strips leave, in order.
  std::size_t from = 0, to = 0;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    BasicPlanStep<T> &s = steps_[k];
    if (s.h == n) continue;
    const std::size_t count = static_cast<std::size_t>(s.nstrips);
    if (s.mode == PlanStep::cap_only) {
      dropped_steps_ += 1;
      dropped_strips_ += count;
      s.nstrips = 0;
    } else {
      for (std::size_t j = 0; j < count; ++j) {
        strips_.beta[to + j] = strips_.beta[from + j];
        strips_.code[to + j] = strips_.code[from + j];
      }
      to += count;
    }
    from += count;
  }
  strips_.beta.truncate(to);
  strips_.code.truncate(to);
  return Status::ok;
}

// lo(N) for every partition number the operations name (n + 1 for a number none names): the
// least column any kept operation touches.
template <SeriesNumber T>
void BasicPlan<T>::touched_columns(std::int32_t *lo) const noexcept {
  const int n = n_;
  const std::size_t rows = static_cast<std::size_t>(w_) + 1;
  for (std::size_t N = 0; N < rows; ++N) lo[N] = n + 1;
  auto touch = [&](std::int32_t N, std::int32_t m) {
    assert(N >= 0 && static_cast<std::size_t>(N) < rows);
    if (m < lo[static_cast<std::size_t>(N)]) lo[static_cast<std::size_t>(N)] = m;
  };
  if (rows > 1) touch(1, 1); // the empty partition starts as S(1, m) = 1
  std::size_t t = 0;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    const BasicPlanStep<T> &s = steps_[k];
    if (s.h == n) {
      touch(s.src, n);
      continue;
    }
    if (s.mode == PlanStep::cap_only) continue;
    touch(s.dst, s.h);
    touch(s.src, s.h);
    for (std::int32_t j = 0; j < s.nstrips; ++j, ++t)
      touch(static_cast<std::int32_t>(strips_.src(t)), s.h);
  }
}

// lo(N) of an unpruned recording, from the steps alone: every stored partition N was formed,
// and its own step writes column parts(N); every other reference names a partition at a
// column no less than its parts (kappa - (1^h) and a strip's mu have at most h parts, rho at
// most n - 1), so lo(N) = parts(N), the h of N's step (0 parts, column 1, for the empty one).
template <SeriesNumber T>
void BasicPlan<T>::stored_columns(std::int32_t *lo) const noexcept {
  const int n = n_;
  const std::size_t rows = static_cast<std::size_t>(w_) + 1;
  for (std::size_t N = 0; N < rows; ++N) lo[N] = n + 1;
  if (rows > 1) lo[1] = 1;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    const BasicPlanStep<T> &s = steps_[k];
    if (s.h != n) lo[static_cast<std::size_t>(s.dst)] = s.h;
  }
}

// Finds lo(N) for every partition number the operations name, gives each such row its
// entries (in increasing N), and rewrites every reference from (N, m) to its entry.
template <SeriesNumber T> Status BasicPlan<T>::lay_out_table(bool unpruned) noexcept {
  const int n = n_;
  const std::size_t rows = static_cast<std::size_t>(w_) + 1;
  Buffer<std::int32_t> lo, off;
  if (!lo.allocate(rows) || !off.allocate(rows)) return Status::out_of_memory;
  if (unpruned) {
    stored_columns(lo.data());
#ifndef NDEBUG
    // The checked build confirms the shortcut against the full count of the references.
    Buffer<std::int32_t> check;
    if (!check.allocate(rows)) return Status::out_of_memory;
    touched_columns(check.data());
    for (std::size_t N = 0; N < rows; ++N) assert(check[N] == lo[N]);
#endif
  } else {
    touched_columns(lo.data());
  }

  std::size_t total = 0;
  if (!lay_out_rows(lo.data(), rows, n, off.data(), total)) return Status::too_large;
  // The strip code from numbers to entries: every entry and every power column must fit.
  const int number_bits = strips_.src_bits;
  const int entry_bits = bits_for(total == 0 ? 0 : total - 1);
  if (entry_bits + bits_for(static_cast<std::uint64_t>(max_) + 1) > 32) return Status::too_large;
  auto entry = [&](std::int32_t N, std::int32_t m) {
    return off[static_cast<std::size_t>(N)] + (m - lo[static_cast<std::size_t>(N)]);
  };
  std::size_t t = 0;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    BasicPlanStep<T> &s = steps_[k];
    if (s.h == n) {
      s.src = entry(s.src, n);
      continue;
    }
    if (s.mode == PlanStep::cap_only) {
      s.dst = s.src = 0;
      continue;
    }
    s.dst = entry(s.dst, s.h);
    s.src = entry(s.src, s.h);
    // The strips read entries src .. src + n-h-1 and write dst + 1 .. dst + n-h.
    const std::int32_t width = n - s.h;
    for (std::int32_t j = 0; j < s.nstrips; ++j, ++t) {
      const std::uint32_t code = strips_.code[t];
      const std::uint32_t nmu = code & ((std::uint32_t{1} << number_bits) - 1);
      const std::uint32_t slm = code >> number_bits;
      const std::int32_t e = entry(static_cast<std::int32_t>(nmu), s.h);
      strips_.code[t] = static_cast<std::uint32_t>(e) | slm << entry_bits;
      if (strips_overlap_row(e, s.dst, width)) s.mode = PlanStep::in_memory;
    }
  }
  strips_.src_bits = entry_bits;
  entries_ = total;
  empty_entry_ = rows > 1 ? static_cast<std::size_t>(off[1]) : 0;
  return Status::ok;
}

template class BasicPlan<double>;
template class BasicPlan<Scaled>;

} // namespace srx::detail
