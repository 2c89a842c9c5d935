#include "tavro/vision/window_layout.hpp"

#include <algorithm>

#include "tavro/core/diag.hpp"
#include "tavro/core/prefs.hpp"

namespace tavro::vision {
namespace {

std::string num(double v) { return shortest_decimal(v); }

std::string position_text(std::int64_t x, std::int64_t y) {
  return "PhysicalPosition { x: " + std::to_string(x) + ", y: " + std::to_string(y) + " }";
}

}  // namespace

SnipWindowSpec snip_window_spec(std::size_t index, const ShellMonitor& m) {
  const double s = m.scale > 0 ? m.scale : 1.0;
  SnipWindowSpec spec;
  spec.label = "snip-" + std::to_string(index);
  spec.page = "snip.html?mx=" + std::to_string(m.x) + "&my=" + std::to_string(m.y) + "&label=" + spec.label;
  spec.x = m.x / s;
  spec.y = m.y / s;
  spec.width = m.w / s;
  spec.height = m.h / s;
  return spec;
}

double primary_scale(const std::vector<ShellMonitor>& monitors) {
  for (const auto& m : monitors) {
    if (m.x <= 0 && m.y <= 0 && std::int64_t{m.x} + m.w > 0 && std::int64_t{m.y} + m.h > 0 && m.scale > 0)
      return m.scale;
  }
  return 2.0;
}

LogicalPoint card_position(double scale, std::uint32_t region_w, std::int64_t abs_left, std::int64_t abs_top) {
  const double s = scale > 0 ? scale : 2.0;
  const double left = region_w / s + static_cast<double>(abs_left) / s + 16;
  const double top = static_cast<double>(abs_top) / s;
  return {std::max(left, 20.0), std::max(top, 20.0)};
}

Status<> open_snip_windows(SnipWindowHost& host) {
  auto monitors = host.monitors();
  if (!monitors) return fail("available_monitors: " + monitors.error());
  if (monitors->empty()) return fail("nenhum monitor disponível");
  diag("vision", "abrindo snip em " + std::to_string(monitors->size()) + " monitor(es)");
  host.close_snip_windows();
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const ShellMonitor& m = (*monitors)[i];
    const SnipWindowSpec spec = snip_window_spec(i, m);
    diag("vision", "snip #" + std::to_string(i) + ": monitor pos " + position_text(m.x, m.y) +
                       " size PhysicalSize { width: " + std::to_string(m.w) + ", height: " + std::to_string(m.h) +
                       " } scale " + num(m.scale) + " → logical (" + num(spec.x) + ", " + num(spec.y) + ") " +
                       num(spec.width) + "x" + num(spec.height));
    auto created = host.create_snip_window(spec);
    if (!created) {
      diag("vision", "snip #" + std::to_string(i) + " falhou: " + created.error());
      continue;
    }
    if (*created)
      diag("vision", "snip #" + std::to_string(i) + " criada em " + position_text((*created)->first, (*created)->second));
  }
  return {};
}

}  // namespace tavro::vision
