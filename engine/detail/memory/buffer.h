// Zero-filled working arrays with checked sizes.
//
// Every array of a call is obtained here, so that a size whose arithmetic would overflow, or
// storage that cannot be had, becomes a failed allocation (and a null result of the engine)
// instead of undefined behaviour. Nothing in the engine throws.
#ifndef SERIX_DETAIL_BUFFER_H
#define SERIX_DETAIL_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace srx::detail {

#if defined(SERIX_TEST_SEAMS)
// Allocation hook, compiled into the test build only: when set, it is asked before each
// allocation and may refuse it (return false), so that tests can fail the k-th allocation.
using AllocationGate = bool (*)(std::size_t bytes) noexcept;
void set_allocation_gate(AllocationGate gate) noexcept;
#endif

// calloc of count * size bytes, refused (null) when the size overflows, exceeds the storage cap
// (storage_limit.h) or, in the test build, is refused by the gate. A zero count still gives a
// block (one byte is asked for), so null always means failure.
void *allocate_zeroed(std::size_t count, std::size_t size) noexcept;

// realloc through the same cap and gate: the block p (null or from allocate_zeroed or
// reallocate) resized to count * size bytes, the new part not zeroed. Null on failure, p then
// untouched. Large blocks grow by remapping their pages, without copying.
void *reallocate(void *p, std::size_t count, std::size_t size) noexcept;

// Asks the system to back the pages of a large block (bytes from p) with large pages where it
// can, so that writing it through the first time takes one fault per large page instead of
// one per small page. Only a hint: contents and addresses are unchanged, and it does nothing
// where large pages are not offered or the block is small.
void advise_large_pages(void *p, std::size_t bytes) noexcept;

// a * b, or false when it does not fit in size_t.
inline bool checked_mul(std::size_t a, std::size_t b, std::size_t &out) noexcept {
  if (a != 0 && b > static_cast<std::size_t>(-1) / a) return false;
  out = a * b;
  return true;
}

inline bool checked_add(std::size_t a, std::size_t b, std::size_t &out) noexcept {
  if (b > static_cast<std::size_t>(-1) - a) return false;
  out = a + b;
  return true;
}

// An owned, zero-filled array of trivially copyable T. Empty until allocate() succeeds.
template <class T> class Buffer {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  Buffer() noexcept = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  Buffer(Buffer &&other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  Buffer &operator=(Buffer &&other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  ~Buffer() { std::free(data_); }

  // Replaces the contents by `count` zero-filled elements; false (and empty) on failure. A
  // buffer that already holds `count` elements is cleared in place: work repeated for group
  // after group (a traversal re-run for each) then holds its storage once instead of asking
  // the system for it again each time.
  [[nodiscard]] bool allocate(std::size_t count) noexcept {
    if (data_ != nullptr && count == size_ && count != 0) {
      std::memset(static_cast<void *>(data_), 0, count * sizeof(T));
      return true;
    }
    std::free(data_);
    size_ = 0;
    data_ = static_cast<T *>(allocate_zeroed(count, sizeof(T)));
    if (data_ == nullptr) return false;
    size_ = count;
    return true;
  }

  // Hands the array to the caller, who frees it with std::free.
  [[nodiscard]] T *release() noexcept {
    T *p = data_;
    data_ = nullptr;
    size_ = 0;
    return p;
  }

  T *data() noexcept { return data_; }
  const T *data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  T &operator[](std::size_t i) noexcept { return data_[i]; }
  const T &operator[](std::size_t i) const noexcept { return data_[i]; }

private:
  T *data_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace srx::detail

#endif
