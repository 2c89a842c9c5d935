/*
 * Pins the exact JSON text of the payloads: key names, their order, and null where an optional has
 * no value. A field renamed, moved or left out changes the text and fails its row.
 */
#include "tavro/app/payloads.hpp"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// Coordinates may be negative: a monitor can start at x -1920, and a region at y -5. An absent
// optional keeps its key, as the two action fields show.
TEST(Payloads, KeysInOrderAndNullsForAbsentOptionals) {
  struct Case {
    Json json;
    std::string expected;
  } cases[] = {
      {to_json(CaptionPayload{"hi", "oi", 1, 2, 3}),
       R"({"original":"hi","translated":"oi","asr_ms":1,"mt_ms":2,"e2e_ms":3})"},
      {to_json(LangsPayload{"en", "pt"}), R"({"from":"en","to":"pt"})"},
      {to_json(ModelDownloadPayload{"ggml-base.bin", "start", "baixando 148 MB…"}),
       R"({"id":"ggml-base.bin","phase":"start","message":"baixando 148 MB…"})"},
      {to_json(GgufDownloadPayload{"m", "progress", 42, "x"}), R"({"id":"m","phase":"progress","percent":42,"message":"x"})"},
      {to_json(ChecklistItem{"mic", "Microfone", "sub", "ok", std::nullopt, std::nullopt}),
       R"({"id":"mic","label":"Microfone","sub":"sub","status":"ok","action_label":null,"action":null})"},
      {to_json(LockedRegion{-1920, 0, 10, -5, 300, 200}),
       R"({"monitor_x":-1920,"monitor_y":0,"x":10,"y":-5,"w":300,"h":200})"},
      {to_json(PipelineStatus{true, true, "ggml-tiny.bin", "s"}), R"({"running":true,"paused":true,"active_model":"ggml-tiny.bin","config_summary":"s"})"},
      {to_json(PipelineStatus{false, false, std::nullopt, ""}), R"({"running":false,"paused":false,"active_model":null,"config_summary":""})"},
      {running_payload(false, true), R"({"running":false,"paused":true})"},
      {on_payload(true), R"({"on":true})"},
      {overlay_status_payload("ao vivo"), R"({"status":"ao vivo"})"},
  };
  // Text is compared, so order counts: "original" comes before "asr_ms", though sorting by name
  // would swap them.
  for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.expected);
}

}  // namespace
}  // namespace tavro::app
