#pragma once
// JSON forms of the shell's event payloads and records: keys in the order the pages read
// them, absent optionals as null. Rows built by other libraries (Whisper models, providers)
// carry their own writers beside their types.
#include <cstdint>
#include <optional>
#include <string>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {

struct CaptionPayload {
  std::string original;
  std::string translated;
  std::uint64_t asr_ms = 0, mt_ms = 0, e2e_ms = 0;
};
struct LangsPayload {
  std::string from, to;
};
struct ModelDownloadPayload {
  std::string id, phase, message;
};
struct GgufDownloadPayload {
  std::string id, phase;
  std::uint32_t percent = 0;
  std::string message;
};
struct ChecklistItem {
  std::string id, label, sub, status;
  std::optional<std::string> action_label, action;
};
struct LockedRegion {
  std::int32_t monitor_x = 0, monitor_y = 0, x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
};
struct PipelineStatus {
  bool running = false;
  bool paused = false;
  std::optional<std::string> active_model;
  std::string config_summary;
};

Json to_json(const CaptionPayload& p);
Json to_json(const LangsPayload& p);
Json to_json(const ModelDownloadPayload& p);
Json to_json(const GgufDownloadPayload& p);
Json to_json(const ChecklistItem& p);
Json to_json(const LockedRegion& p);
Json to_json(const PipelineStatus& p);

inline Json on_payload(bool on) { return Json{{"on", on}}; }
// `paused` rides with every state, since a pause outlives runs and the pages show it apart.
inline Json running_payload(bool running, bool paused) { return Json{{"running", running}, {"paused", paused}}; }
inline Json overlay_status_payload(const std::string& status) { return Json{{"status", status}}; }

}  // namespace tavro::app
