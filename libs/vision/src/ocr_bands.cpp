#include <algorithm>
#include <cmath>

#include "tavro/vision/ocr.hpp"

namespace tavro::vision {
namespace {

double area(std::uint32_t width, std::uint32_t rows, double factor) {
  return static_cast<double>(width) * rows * factor * factor;
}

// The largest enlargement, at most `factor` and never below 1, that keeps the rows within `budget`.
double fitted(std::uint32_t width, std::uint32_t rows, double factor, std::uint64_t budget) {
  if (area(width, rows, factor) <= static_cast<double>(budget)) return factor;
  return std::max(1.0, std::sqrt(static_cast<double>(budget) / (static_cast<double>(width) * rows)));
}

}  // namespace

std::vector<OcrBand> plan_ocr_bands(const std::vector<InkRun>& runs, std::uint32_t width, std::uint32_t height,
                                    double factor, std::uint64_t total_budget, std::uint64_t band_budget) {
  if (width == 0 || height == 0) return {};
  const double f = fitted(width, height, factor, total_budget);
  if (area(width, height, f) <= static_cast<double>(band_budget)) return {{0, height, f}};

  // Bands are cut halfway through the blank rows between lines of ink, so no line is split.
  std::vector<std::uint32_t> cuts;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const std::uint32_t cut = runs[i].bottom + (runs[i + 1].top - runs[i].bottom) / 2;
    if (cut > 0 && cut < height) cuts.push_back(cut);
  }
  cuts.push_back(height);

  const auto most_rows = static_cast<std::uint32_t>(
      std::max(1.0, std::floor(static_cast<double>(band_budget) / (static_cast<double>(width) * f * f))));
  std::vector<OcrBand> bands;
  std::uint32_t top = 0;
  auto next = cuts.begin();
  while (top < height) {
    // The farthest cut the band may reach; a line taller than a band alone is taken whole,
    // less enlarged.
    auto end = next;
    while (end + 1 != cuts.end() && *(end + 1) - top <= most_rows) ++end;
    const std::uint32_t bottom = *end;
    bands.push_back({top, bottom, fitted(width, bottom - top, f, band_budget)});
    top = bottom;
    next = end + 1;
  }
  return bands;
}

}  // namespace tavro::vision
