// Putting back what a case changes in the process, so that the cases of a program need no process
// each.
#pragma once

#include <atomic>

namespace quorin::test {

template <class T>
struct Plain {
  using type = T;
};
template <class T>
struct Plain<std::atomic<T>> {
  using type = T;
};

// Keeps the value that a variable has now, and puts it back when it goes. A fixture that also has a
// Host names it as a base before the Host: the variable is then put back after the logout, when no
// task of the library is left to read it.
template <class T>
class Restored {
 public:
  explicit Restored(T& variable) : variable_(variable), saved_(variable) {}
  ~Restored() { variable_ = saved_; }
  Restored(const Restored&) = delete;
  Restored& operator=(const Restored&) = delete;

 private:
  T& variable_;
  const typename Plain<T>::type saved_;
};

}  // namespace quorin::test
