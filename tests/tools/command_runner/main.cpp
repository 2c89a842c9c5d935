// command-runner [--api-base URL] [--hub-base URL] [--session-token TOKEN]
//                [--update-feed URL --update-key KEY] [--outside-base URL] [tavro:LINK] [DATA_HOME]
//
// Builds the application state on the data folder under DATA_HOME (else $XDG_DATA_HOME),
// with no windows and an in-memory secret store (holding TOKEN as the session token when
// given), the cloud (the tutor's included) and the tutor model's hub at the given loopback
// addresses, the updater on the given feed and public key, every outside service at
// --outside-base when given (the feed at URL/feed, the voice files at URL/config.json,
// URL/voices.bin, URL/model_q.onnx and URL/model.onnx, Gemini at URL/v1beta/models), and runs page
// commands read as JSON lines on stdin:
//   {"cmd": "set_bg_alpha", "args": {"value": 0.4}, "window": "settings", "id": 7}
// ("args", "window" and "id" may be left out). It prints one JSON line per reply,
//   {"ok": true, "value": ...} or {"ok": false, "error": "..."}  (with "id" when one was given)
// and one per emitted event, {"event": name, "payload": ...}. At the end of the input it
// waits for every command still running (the downloads a command started included: each is
// a command task, and every transfer ends at the least speed) and for the voice worker, then
// exits 0.
#include <stdlib.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/cloud/deep_link.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/cloud/update_commands.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/tutor_voice/voice_worker.hpp"

namespace {

std::mutex out_mutex;

void print_line(const tavro::Json& j) {
  // Replies and events come from several threads; each line is written whole.
  const std::string text = j.dump(-1, ' ', false, tavro::Json::error_handler_t::replace);
  std::lock_guard lock(out_mutex);
  std::cout << text << '\n' << std::flush;
}

class PrintingSink final : public tavro::EventSink {
 public:
  void emit(std::string_view name, const tavro::Json& payload) override {
    tavro::Json line;
    line["event"] = std::string(name);
    line["payload"] = payload;
    print_line(line);
  }
};

tavro::Json reply_line(const tavro::Result<tavro::Json, std::string>& r, const tavro::Json& id) {
  tavro::Json line;
  line["ok"] = r.ok();
  if (r.ok()) {
    line["value"] = r.value();
  } else {
    line["error"] = r.error();
  }
  if (!id.is_null()) line["id"] = id;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own start: the arguments are copied, kept for a restart after an update, and
  // a sign-in link's own memory is overwritten.
  const std::vector<std::string> args = tavro::cloud::take_launch_arguments(argc, argv);

  tavro::cloud::CloudEndpoints endpoints = tavro::cloud::build_endpoints();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (has_value && arg == "--api-base") {
      endpoints.api_base = args[++i];
    } else if (has_value && arg == "--hub-base") {
      endpoints.hub_base = args[++i];
    } else if (has_value && arg == "--session-token") {
      (void)tavro::cloud::save_session_token(args[++i]);
    } else if (has_value && arg == "--update-feed") {
      endpoints.update_feed = args[++i];
    } else if (has_value && arg == "--update-key") {
      endpoints.update_public_key = args[++i];
    } else if (has_value && arg == "--outside-base") {
      const std::string key = endpoints.update_public_key;
      endpoints = tavro::cloud::endpoints_all_at(args[++i]);
      endpoints.update_public_key = key;
    } else if (!tavro::cloud::deep_links_in({args[i]}).empty()) {
      continue;  // a sign-in link the program would handle at start; the runner has no windows for it
    } else {
      ::setenv("XDG_DATA_HOME", args[i].c_str(), 1);
    }
  }

  tavro::cloud::set_endpoints(endpoints);

  PrintingSink sink;
  tavro::app::WindowOps no_windows;

  tavro::app::AppState state(tavro::app::load_pipeline_config(), tavro::app::open_history(), sink, no_windows);
  tavro::app::Pipeline pipeline(state, tavro::app::default_pipeline_parts());
  auto ctx = std::make_unique<tavro::commands::CommandContext>(state, pipeline);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = tavro::parse_json(line);
    const bool valid = request && request->is_object() && request->contains("cmd") &&
                       (*request)["cmd"].is_string() &&
                       (!request->contains("window") || (*request)["window"].is_string());
    if (!request && request.error() == tavro::kJsonTooDeep) {
      print_line(tavro::Json{{"ok", false}, {"error", "linha inválida: " + request.error()}});
      continue;
    }
    if (!valid) {
      print_line(tavro::Json{{"ok", false}, {"error", "linha inválida: " + tavro::excerpt(line)}});
      continue;
    }
    const tavro::Json id = request->contains("id") ? (*request)["id"] : tavro::Json(nullptr);
    const std::string cmd = (*request)["cmd"].get<std::string>();
    tavro::Json args = request->contains("args") ? std::move((*request)["args"]) : tavro::Json::object();
    const std::string window =
        request->contains("window") ? (*request)["window"].get<std::string>() : std::string("settings");
    tavro::commands::dispatch_command(*ctx, cmd, std::move(args), window,
                                      [id](tavro::Result<tavro::Json, std::string> r) { print_line(reply_line(r, id)); });
  }

  // Every command still running answers before the state goes away.
  ctx->wait_lanes_idle();
  ctx->tasks.wait_idle();
  pipeline.stop();
  ctx.reset();
  // Static destructors run once main returns; a voice worker still loading or speaking
  // would use what they tear down.
  tavro::tutor_voice::shut_down_voice();
  return 0;
}
