#pragma once
// The one machine-readable line every benchmark prints per figure, which bench/run gathers
// into its table:
//   BENCH <tab> name <tab> figure <tab> reference <tab> ratio <tab> goal <tab> met
// figure and reference carry their units; a figure without a reference prints "-" there and
// as its ratio. met is "yes" or "no". A benchmark's exit status says whether it could measure,
// not whether its goals were met: that is in its lines.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tavro::bench {

// The middle of a run's samples (the upper one of an even count); there is at least one.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline std::string amount(double value, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g %s", value, unit);
  return buf;
}

inline void report(const char* name, const std::string& figure, const std::string& reference, double ratio,
                   const char* goal, bool met) {
  char r[32] = "-";
  if (ratio == ratio && !reference.empty() && reference != "-") std::snprintf(r, sizeof r, "%.3f", ratio);
  std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%s\n", name, figure.c_str(), reference.empty() ? "-" : reference.c_str(), r,
              goal, met ? "yes" : "no");
}

}  // namespace tavro::bench
