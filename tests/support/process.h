// Watching this process from a test or a benchmark.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace quorin::test {

// Polls until the condition holds, and tells whether it did. The limit is generous because it only
// ends a test that has already failed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Writes to a pipe whose reader may have ended: false then, and this thread gets no SIGPIPE.
bool write_to_pipe(int fd, std::string_view bytes);

int thread_count();
int descriptor_count();
size_t resident_bytes();
std::chrono::nanoseconds cpu_time();

// Puts the process into a zone given in the form of the TZ variable, such as "CST-8" for UTC+8.
// Call it before any thread runs.
void set_time_zone(const char* zone);

}  // namespace quorin::test
