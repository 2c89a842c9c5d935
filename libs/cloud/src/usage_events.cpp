#include "tavro/core/thread_name.hpp"
#include "tavro/cloud/usage_events.hpp"

#include <thread>

#include "tavro/cloud/api_client.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/core/prefs.hpp"

namespace tavro::cloud {

void post_event(const std::string& name, const Json& props, const std::string& api_base) {
  ApiClient client(api_base);
  Json body{{"name", name}, {"props", props}};
  (void)client.post_json("/v1/event", body, std::nullopt);
}

bool report_event(const std::string& name, const Json& props) { return report_event(name, props, endpoints().api_base); }

bool report_event(const std::string& name, const Json& props, const std::string& api_base) {
  if (!pref_on_unless_zero("medicao-uso")) return false;
  try {
    std::thread([name, props, api_base] {
      name_this_thread("usage");
      try {
        post_event(name, props, api_base);
      } catch (...) {
        // Reporting is best effort; nothing may escape a detached thread.
      }
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to spare: the event is lost, as any undelivered one is
  }
  return true;
}

}  // namespace tavro::cloud
