/*
 * Works out how many bytes of working storage a call may hold, from the machine's memory, the
 * memory free at the moment and the user's setting. The physical size is queried once and kept as
 * the cap, and both the available memory and an amount in bytes are clamped to it. A budget only
 * records its setting when constructed. The system is asked for available memory when a default or
 * fractional budget is first settled, and the result is then fixed for that object.
 */
#include "detail/memory/storage_limit.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(SERIX_TEST_SEAMS)
#include <atomic>
#endif

namespace srx::detail {

namespace {

constexpr std::size_t largest_object = static_cast<std::size_t>(PTRDIFF_MAX);

std::size_t physical_memory() noexcept {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  // GlobalMemoryStatusEx fails unless dwLength holds the structure's size beforehand.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0 || status.ullTotalPhys == 0) return largest_object;
  return status.ullTotalPhys < largest_object ? static_cast<std::size_t>(status.ullTotalPhys)
                                              : largest_object;
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return largest_object;
  const auto up = static_cast<std::size_t>(pages), ub = static_cast<std::size_t>(page);
  // Dividing first detects overflow without multiplying. With a 32-bit size_t and 4096-byte pages
  // the quotient is 524287, so 524288 pages (2^31 bytes) give largest_object.
  return up > largest_object / ub ? largest_object : up * ub;
#else
  return largest_object;
#endif
}

std::size_t machine_cap() noexcept {
  static const std::size_t cap = physical_memory(); // thread-safe one-time initialisation
  return cap;
}

#if defined(SERIX_TEST_SEAMS)
std::atomic<std::size_t> test_cap{0};
#endif

#if !defined(_WIN32)
// The first line of a small file, without its line end; false if it cannot be read.
bool read_line(const char *path, char *line, std::size_t size) noexcept {
  std::FILE *f = std::fopen(path, "r");
  if (f == nullptr) return false;
  const bool ok = std::fgets(line, static_cast<int>(size), f) != nullptr;
  std::fclose(f);
  // When the line was cut at size - 1 characters, strcspn stops at the terminator and this write
  // changes nothing.
  if (ok) line[std::strcspn(line, "\r\n")] = '\0';
  return ok;
}

// A whole decimal number of bytes.
bool read_bytes(const char *path, std::uint64_t &value) noexcept {
  char line[64];
  // strtoull would accept leading spaces and a sign, wrapping "-1" to a huge value. The digit test
  // also rejects the word "max" in memory.max, so such a level counts as unlimited.
  if (!read_line(path, line, sizeof line) || !std::isdigit(static_cast<unsigned char>(line[0])))
    return false;
  char *end = nullptr;
  value = std::strtoull(line, &end, 10);
  return *end == '\0';
}

// MemAvailable of /proc/meminfo (kB there).
bool mem_available(std::uint64_t &bytes) noexcept {
  std::FILE *f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      bytes = static_cast<std::uint64_t>(kb) * 1024;
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

// The room left under the memory limits of the process's cgroup and its ancestors (v2), or
// under the v1 memory controller's limit. False when no limit applies.
bool cgroup_room(std::uint64_t &room) noexcept {
  bool limited = false;
  char line[512];
  if (read_line("/proc/self/cgroup", line, sizeof line) && std::strncmp(line, "0::", 3) == 0) {
    char dir[600];
    std::snprintf(dir, sizeof dir, "/sys/fs/cgroup%s", line + 3);
    // Walks from the process's own group towards the mount point, keeping the smallest room. For
    // /a/b it reads a/b, then a, and stops there because the last slash is then at the end of the
    // /sys/fs/cgroup prefix.
    for (;;) {
      char path[700];
      std::uint64_t max = 0, current = 0;
      std::snprintf(path, sizeof path, "%s/memory.max", dir);
      const bool has_max = read_bytes(path, max);
      std::snprintf(path, sizeof path, "%s/memory.current", dir);
      if (has_max && read_bytes(path, current)) {
        // Usage can exceed the limit; the test keeps the unsigned difference from wrapping.
        const std::uint64_t left = current < max ? max - current : 0;
        if (!limited || left < room) room = left;
        limited = true;
      }
      char *slash = std::strrchr(dir, '/');
      if (slash == nullptr || slash - dir <= static_cast<long>(std::strlen("/sys/fs/cgroup")))
        break;
      *slash = '\0';
    }
    return limited;
  }
  // A limit of 2^60 bytes or more is treated as no limit.
  std::uint64_t max = 0, usage = 0;
  if (read_bytes("/sys/fs/cgroup/memory/memory.limit_in_bytes", max) &&
      read_bytes("/sys/fs/cgroup/memory/memory.usage_in_bytes", usage) &&
      max < (std::uint64_t{1} << 60)) {
    room = usage < max ? max - usage : 0;
    return true;
  }
  return false;
}
#endif

std::size_t at_most_cap(std::uint64_t bytes) noexcept {
  const std::size_t cap = working_storage_cap();
  return bytes < cap ? static_cast<std::size_t>(bytes) : cap;
}

} // namespace

#if defined(SERIX_TEST_SEAMS)
void set_working_storage_cap(std::size_t bytes) noexcept { test_cap.store(bytes, std::memory_order_relaxed); }
#endif

std::size_t working_storage_cap() noexcept {
#if defined(SERIX_TEST_SEAMS)
  // Read afresh on each call, outside the cached machine cap, so an override acts at once; a
  // budget already settled keeps its figure.
  if (const std::size_t t = test_cap.load(std::memory_order_relaxed); t != 0) return t;
#endif
  return machine_cap();
}

std::size_t available_memory() noexcept {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0) return working_storage_cap();
  return at_most_cap(status.ullAvailPhys);
#else
  std::uint64_t bytes = 0, room = 0;
  if (!mem_available(bytes)) bytes = working_storage_cap();
  // Runs after the fallback too, so a cgroup limit still lowers the figure when MemAvailable
  // cannot be read.
  if (cgroup_room(room) && room < bytes) bytes = room;
  return at_most_cap(bytes);
#endif
}

bool parse_memory_setting(const char *text, MemorySetting &out) noexcept {
  if (text == nullptr) return false;
  // digits [. digits] [suffix], nothing else (no sign, no exponent, no spaces)
  const char *c = text;
  double whole = 0.0;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); ++c, ++digits) whole = whole * 10 + (*c - '0');
  double fraction = 0.0, scale = 1.0;
  if (*c == '.') {
    ++c;
    // A point needs a digit after it but none before: ".5" passes, "1." fails.
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    for (; std::isdigit(static_cast<unsigned char>(*c)); ++c, ++digits) {
      scale /= 10;
      fraction += (*c - '0') * scale;
    }
  }
  if (digits == 0 || digits > 30) return false;
  const double value = whole + fraction;
  double unit = 0.0;
  switch (std::toupper(static_cast<unsigned char>(*c))) {
  case '\0': unit = 1.0; break;
  case 'K': unit = 1024.0; break;
  case 'M': unit = 1024.0 * 1024.0; break;
  case 'G': unit = 1024.0 * 1024.0 * 1024.0; break;
  case 'T': unit = 1024.0 * 1024.0 * 1024.0 * 1024.0; break;
  default: return false;
  }
  // c[1] is read only when a suffix is present, so the scan never passes the terminator; "512MB"
  // fails here.
  if (*c != '\0' && c[1] != '\0') return false;
  // Only a bare number can be a fraction: "0.5" is half the available memory, "0.5G" is 536870912
  // bytes.
  if (*c == '\0' && value > 0.0 && value < 1.0) {
    out = {MemorySetting::Kind::fraction, value};
    return true;
  }
  const double bytes = value * unit;
  if (!(bytes >= 1.0)) return false;
  out = {MemorySetting::Kind::bytes, bytes};
  return true;
}

MemoryBudget::MemoryBudget(std::size_t requested_bytes) noexcept {
  if (requested_bytes != 0) {
    setting_ = {MemorySetting::Kind::bytes, static_cast<double>(requested_bytes)};
    defaulted_ = false;
    return;
  }
  // An unset variable arrives as null and fails to parse, which selects the default.
  defaulted_ = !parse_memory_setting(std::getenv("SERIX_MEMORY"), setting_);
}

MemoryBudget::MemoryBudget(const MemorySetting &setting) noexcept
    : setting_(setting), defaulted_(false) {}

std::size_t MemoryBudget::bytes() const noexcept {
  if (bytes_ != 0) return bytes_;
  std::size_t b = 0;
  if (!defaulted_ && setting_.kind == MemorySetting::Kind::bytes) {
    const double cap = static_cast<double>(working_storage_cap());
    // Comparing as doubles comes first because converting a double too large for size_t is
    // undefined.
    b = setting_.value >= cap ? working_storage_cap() : static_cast<std::size_t>(setting_.value);
  } else {
    const double share = defaulted_ ? default_memory_fraction : setting_.value;
    b = static_cast<std::size_t>(static_cast<double>(available_memory()) * share);
  }
  // At least 1, since 0 in bytes_ means not yet settled.
  bytes_ = b < 1 ? 1 : b;
  return bytes_;
}

bool MemoryBudget::allows(std::size_t bytes) const noexcept {
  if (defaulted_ && bytes <= never_refused_bytes) return within_storage_cap(bytes);
  return bytes <= this->bytes();
}

std::size_t MemoryBudget::bytes_for(std::size_t need) const noexcept {
  // Mirrors allows(): with 20 MiB available the default budget settles at 10 MiB, yet a need of 12
  // MiB is allowed and sees 16 MiB here, given a cap at least that large.
  if (defaulted_ && need <= never_refused_bytes)
    return working_storage_cap() < never_refused_bytes ? working_storage_cap() : never_refused_bytes;
  return bytes();
}

} // namespace srx::detail
