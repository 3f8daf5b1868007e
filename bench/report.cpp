/*
 * Turns measurements into table rows and supplies the main() that calls a benchmark's own
 * run_benchmarks(). The timing helpers yield microseconds, percentile() reduces samples to one
 * number, and report() prints a figure with its ratio to the baseline and a verdict. A missed mark
 * is only printed, whereas a failed require() ends the process with a failure status.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/process.h"

namespace quorin::bench {
namespace {

// Thus 123.4 becomes 123, 15.27 becomes 15.3 and 0.04214 becomes 0.0421.
std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.3g", value);
  return text;
}

// A figure equal to its mark meets it. A row with both marks is judged by at_most alone.
std::string verdict(const Row& row, double judged) {
  if (row.at_most)
    return "at most " + figure(*row.at_most) + (judged > *row.at_most ? ": MISSED" : "");
  if (row.at_least)
    return "at least " + figure(*row.at_least) + (judged < *row.at_least ? ": MISSED" : "");
  return "";
}

}  // namespace

void report(const Row& row) {
  const bool compared = !row.baseline_name.empty();
  const double judged = compared ? row.value / row.baseline : row.value;
  const std::string value = figure(row.value) + " " + row.unit;
  const std::string baseline = row.baseline_name + ", " + figure(row.baseline) + " " + row.unit;
  std::printf("| %-56s | %12s | %-44s | %6s | %-14s |\n", row.name.c_str(), value.c_str(),
              compared ? baseline.c_str() : "", compared ? figure(judged).c_str() : "",
              verdict(row, judged).c_str());
  // require() leaves through _Exit, which need not flush stdout, so rows still buffered could be
  // lost.
  std::fflush(stdout);
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "benchmark failed: %s\n", what);
  std::_Exit(EXIT_FAILURE);
}

double time_us(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

std::vector<double> sample_us(int count, const std::function<void()>& work) {
  std::vector<double> samples(count);
  for (double& sample : samples) sample = time_us(work);
  return samples;
}

double percentile(std::vector<double> samples, double share) {
  std::sort(samples.begin(), samples.end());
  // The index is cut down, not rounded: 150 samples at 0.5 give 74.5, hence the 75th smallest.
  return samples.at(static_cast<size_t>(share * static_cast<double>(samples.size() - 1)));
}

double idle_cpu_percent(std::chrono::seconds duration) {
  const auto before = test::cpu_time();
  std::this_thread::sleep_for(duration);
  return 100 * (std::chrono::duration<double>(test::cpu_time() - before) / duration);
}

}  // namespace quorin::bench

int main() {
  quorin::bench::run_benchmarks();
}
