#pragma once
// The usage events of a caption run, sent by both the control and the worker.
#include <string>
#include <string_view>

#include "tavro/cloud/usage_events.hpp"
#include "tavro/core/json.hpp"

namespace tavro::app {

// Every event carries one prop of its own and the platform.
inline Json usage_props(std::string_view key, std::string_view value) {
  Json p;
  p[std::string(key)] = value;
  p["so"] = cloud::kEventOs;
  return p;
}

// The program's reporter; it drops the event itself when metering is off.
void report_usage(std::string_view name, Json props);

}  // namespace tavro::app
