#include "runtime/memory.h"

#include <quorin/utils.h>

#include "runtime/text.h"

namespace quorin {

HostPtr<char> allocate_text(std::string_view bytes) noexcept {
  HostPtr<char> text = allocate<char>(bytes.size() + 1);
  if (text) bytes.copy(text.get(), bytes.size());
  return text;
}

HostPtr<char> allocate_text(std::string_view text, int size) noexcept {
  HostPtr<char> buffer = size > 0 ? allocate<char>(size) : nullptr;
  copy_text(buffer.get(), size, text);
  return buffer;
}

}  // namespace quorin

void* utils_malloc(int size) {
  return size > 0 ? quorin::allocate<char>(size).release() : nullptr;
}

int utils_free(void** pointer) {
  if (pointer == nullptr || *pointer == nullptr) return -1;
  std::free(*pointer);
  *pointer = nullptr;
  return 0;
}
