// One result line per figure, read by scripts/bench.sh into its table:
//   RESULT|figure|ours|reference|ratio|target|PASS or FAIL
// Figures are printed, never asserted: a benchmark is not a test.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace varnok::bench {

inline void PrintResult(const std::string& figure, const std::string& ours,
                        const std::string& reference, double ratio, const std::string& target,
                        bool met) {
  char ratioText[32] = "-";
  if (ratio >= 0) std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
  std::printf("RESULT|%s|%s|%s|%s|%s|%s\n", figure.c_str(), ours.c_str(), reference.c_str(),
              ratioText, target.c_str(), met ? "PASS" : "FAIL");
  std::fflush(stdout);
}

// The value below which `share` of the samples lie (0.5: the median),
// interpolated between the two nearest samples.
inline double Quantile(std::vector<double> samples, double share) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double at = std::clamp(share, 0.0, 1.0) * static_cast<double>(samples.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, samples.size() - 1);
  const double part = at - static_cast<double>(below);
  return samples[below] * (1 - part) + samples[above] * part;
}

}  // namespace varnok::bench
