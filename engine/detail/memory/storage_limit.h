// How much working storage one call may hold.
//
// Two bounds apply. The cap: no single allocation, and no call as a whole, may exceed the
// physical memory of the machine (or, on a system that does not say, the largest object size,
// PTRDIFF_MAX). On Linux calloc grants requests far beyond physical memory (overcommit) and
// the process is killed only when the pages are touched; storage larger than the machine's
// memory could never be filled, so it is refused up front.
//
// The budget: what one call may hold at its peak, fixed when the call starts. It is, in this
// order of precedence, the amount the caller asks for (a C++ option, --memory, memory=), the
// environment variable SERIX_MEMORY, or half of the memory available at that moment (Linux:
// MemAvailable, and the room left under any cgroup memory limit of the process; Windows: the
// available physical memory). A call chooses among its ways of evaluating one that fits the
// budget, and is refused only when even the smallest does not.
//
// A setting is a positive decimal number of bytes with an optional binary suffix K, M, G or T
// (case-insensitive, e.g. "512M", "1.5G", "65536"), or a number strictly between 0 and 1,
// the fraction of the available memory ("0.25"). Anything else is not a setting; a malformed
// SERIX_MEMORY is ignored and the default applies.
//
// A budget depends on the machine and the moment, not on the inputs alone: a call that fits on
// a large machine may be refused on a small one. That is a failure reported as such, never a
// different value.
#ifndef SERIX_DETAIL_STORAGE_LIMIT_H
#define SERIX_DETAIL_STORAGE_LIMIT_H

#include <cstddef>

namespace srx::detail {

// The cap in bytes; queried from the system once, then constant.
std::size_t working_storage_cap() noexcept;

inline bool within_storage_cap(std::size_t bytes) noexcept { return bytes <= working_storage_cap(); }

// A parsed memory setting: bytes, or a fraction of the available memory.
struct MemorySetting {
  enum class Kind { bytes, fraction } kind = Kind::bytes;
  double value = 0.0; // bytes (>= 1), or the fraction (0 < value < 1)
};

// Reads a setting strictly (see above). False for anything malformed, zero or negative.
bool parse_memory_setting(const char *text, MemorySetting &out) noexcept;

// The memory available to this process now, in bytes (at most the cap).
std::size_t available_memory() noexcept;

// The budget of one call. Settled lazily: while the call asks only whether small amounts fit,
// the system is not queried (the default never refuses a call that needs at most
// never_refused_bytes).
class MemoryBudget {
public:
  static constexpr std::size_t never_refused_bytes = std::size_t{16} << 20;

  // requested_bytes > 0: that many bytes. 0: SERIX_MEMORY if it holds a setting, else the
  // default share of the available memory. Never more than the cap.
  explicit MemoryBudget(std::size_t requested_bytes = 0) noexcept;
  // A parsed setting (a fraction is taken of the memory available when the budget is settled).
  explicit MemoryBudget(const MemorySetting &setting) noexcept;

  bool allows(std::size_t bytes) const noexcept;
  // The budget in bytes (settles it).
  std::size_t bytes() const noexcept;
  // The budget as a call that holds at most `need` bytes sees it: under the default budget a
  // call of at most never_refused_bytes is held to the cap alone, without asking the system,
  // so its figure answers as allows() does; any other call gets bytes().
  std::size_t bytes_for(std::size_t need) const noexcept;

private:
  MemorySetting setting_{};
  bool defaulted_ = true;        // no setting: half of the available memory
  mutable std::size_t bytes_ = 0; // settled value, 0 until then
};

// The default share of the available memory a call may hold.
inline constexpr double default_memory_fraction = 0.5;

#if defined(SERIX_TEST_SEAMS)
// Test build only: replaces the cap (0 restores the machine's), so that tests can reach it
// without touching large amounts of memory.
void set_working_storage_cap(std::size_t bytes) noexcept;
#endif

} // namespace srx::detail

#endif
