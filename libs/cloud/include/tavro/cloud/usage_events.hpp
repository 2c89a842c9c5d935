#pragma once
// Usage events: a name and text props, posted to the cloud without any credential, only
// while the `medicao-uso` preference reads on. Sending never delays or fails the caller.
#include <string>

#include "tavro/core/json.hpp"

namespace tavro::cloud {

// The value of the "so" prop on this platform.
inline constexpr const char* kEventOs = "linux";

// Reads the preference now; when it is on, posts the event from a detached thread and
// returns at once. Answers whether a send was started (callers may ignore it). Without a base,
// to the cloud address in use (endpoints()).
bool report_event(const std::string& name, const Json& props);
bool report_event(const std::string& name, const Json& props, const std::string& api_base);

// Sends one event {name, props} to base + "/v1/event" and waits for the reply; every
// outcome is ignored.
void post_event(const std::string& name, const Json& props, const std::string& api_base);

}  // namespace tavro::cloud
