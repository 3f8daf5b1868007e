/*
 * Reads the process's own counts and memory use from /proc and its CPU time from the clock, polls
 * for conditions, and writes to pipes that may have lost their reader. The thread and descriptor
 * counts share one helper that counts directory entries. The time zone is the one setting changed
 * for the whole process.
 */
#include "tests/support/process.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quorin::test {
namespace {

int entry_count(const char* directory) {
  using std::filesystem::directory_iterator;
  return static_cast<int>(std::distance(directory_iterator(directory), directory_iterator()));
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int thread_count() {
  return entry_count("/proc/self/task");
}

bool write_to_pipe(int fd, std::string_view bytes) {
  // A write to a pipe without a reader raises SIGPIPE in the thread that wrote.
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const timespec at_once{};
  // Takes a SIGPIPE that the write left pending. Without this the signal would be delivered as
  // soon as the old mask is back. The zero timeout makes it return at once when none is pending.
  sigtimedwait(&pipe_signal, nullptr, &at_once);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

int descriptor_count() {
  // The listing holds a descriptor open itself and counts it too, so compare two counts.
  return entry_count("/proc/self/fd");
}

size_t resident_bytes() {
  size_t total_pages = 0;
  size_t resident_pages = 0;
  std::ifstream("/proc/self/statm") >> total_pages >> resident_pages;
  return resident_pages * sysconf(_SC_PAGESIZE);
}

std::chrono::nanoseconds cpu_time() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void set_time_zone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

}  // namespace quorin::test
