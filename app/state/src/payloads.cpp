/*
 * Turns the event and record structs into JSON objects, one assignment per key. The key strings
 * are what the pages depend on, so changing one here changes the payload even when the struct
 * field stays the same.
 */
#include "tavro/app/payloads.hpp"

namespace tavro::app {

Json to_json(const CaptionPayload& p) {
  Json j;
  j["original"] = p.original;
  j["translated"] = p.translated;
  j["asr_ms"] = p.asr_ms;
  j["mt_ms"] = p.mt_ms;
  j["e2e_ms"] = p.e2e_ms;
  return j;
}

Json to_json(const LangsPayload& p) {
  Json j;
  j["from"] = p.from;
  j["to"] = p.to;
  return j;
}

Json to_json(const ModelDownloadPayload& p) {
  Json j;
  j["id"] = p.id;
  j["phase"] = p.phase;
  j["message"] = p.message;
  return j;
}

Json to_json(const GgufDownloadPayload& p) {
  Json j;
  j["id"] = p.id;
  j["phase"] = p.phase;
  j["percent"] = p.percent;
  j["message"] = p.message;
  return j;
}

Json to_json(const ChecklistItem& p) {
  Json j;
  j["id"] = p.id;
  j["label"] = p.label;
  j["sub"] = p.sub;
  j["status"] = p.status;
  // Both action keys are written even for an item without an action, so the object has the same
  // six keys either way.
  j["action_label"] = opt(p.action_label);
  j["action"] = opt(p.action);
  return j;
}

Json to_json(const LockedRegion& p) {
  Json j;
  // Positions are signed, since a monitor left of the origin has a negative x such as -1920; sizes
  // are unsigned.
  j["monitor_x"] = p.monitor_x;
  j["monitor_y"] = p.monitor_y;
  j["x"] = p.x;
  j["y"] = p.y;
  j["w"] = p.w;
  j["h"] = p.h;
  return j;
}

Json to_json(const PipelineStatus& p) {
  Json j;
  j["running"] = p.running;
  j["paused"] = p.paused;
  j["active_model"] = opt(p.active_model);
  j["config_summary"] = p.config_summary;
  return j;
}

}  // namespace tavro::app
