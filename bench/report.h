// A benchmark program measures each figure beside its baseline, in one run, and prints one table
// row for it. It defines run_benchmarks(); main() is in report.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorin::bench {

struct Row {
  std::string name;
  double value = 0;
  std::string unit;

  // What the figure is compared with, in the same unit. Empty where it stands alone.
  std::string baseline_name;
  double baseline = 0;

  // The mark, for value / baseline; for the value itself where there is no baseline.
  std::optional<double> at_most;
  std::optional<double> at_least;
};

void report(const Row& row);

// Ends the program with a message unless `ok`: a figure of work that failed is worth nothing.
void require(bool ok, const char* what);

// How long one call takes, in microseconds.
double time_us(const std::function<void()>& work);

// The time of each of `count` calls, in microseconds.
std::vector<double> sample_us(int count, const std::function<void()>& work);

// `share` is 0.5 for the median, 0.99 for the 99th percentile.
double percentile(std::vector<double> samples, double share);

// The percentage of one core that this process uses while the caller sleeps that long.
double idle_cpu_percent(std::chrono::seconds duration);

void run_benchmarks();

}  // namespace quorin::bench
