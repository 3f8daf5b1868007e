// Owners for what C libraries hand out, and for what we hand to the host.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>
#include <type_traits>

namespace quorin {

template <auto kRelease>
struct Releaser {
  template <class T>
  void operator()(T* resource) const {
    kRelease(resource);
  }
};

// For example Owned<cJSON, cJSON_Delete>.
template <class T, auto kRelease>
using Owned = std::unique_ptr<T, Releaser<kRelease>>;

// Memory that can be release()d to the host, who frees it with pbxapp_free() or utils_free().
template <class T>
using HostPtr = Owned<T, ::free>;

// `count` zero-filled records; empty when memory is short.
template <class T>
HostPtr<T> allocate(size_t count = 1) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  return HostPtr<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

template <class T>
HostPtr<T> allocate_copy(const T& record) noexcept {
  HostPtr<T> copy = allocate<T>();
  if (copy) *copy = record;
  return copy;
}

// The bytes with a zero behind them; empty when memory is short.
HostPtr<char> allocate_text(std::string_view bytes) noexcept;

// A buffer of `size` bytes, for a host that may use all of them, with as much of the text as fits.
HostPtr<char> allocate_text(std::string_view text, int size) noexcept;

}  // namespace quorin
