#pragma once
// A command context over a private data folder, recording events and window requests, with
// a call helper that waits for the one reply wherever the command runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/testing/pipeline_with_worker.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/commands/context.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/testing/scoped_endpoints.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::testing {

struct RecordingWindows : app::WindowOps {
  bool has_settings = true;
  int settings_shown = 0;
  int tray_rebuilt = 0;
  int tutor_opened = 0;
  int click_through_calls = 0;
  void set_click_through(bool) override { ++click_through_calls; }
  bool show_settings_window() override {
    ++settings_shown;
    return has_settings;
  }
  void rebuild_tray_menu() override { ++tray_rebuilt; }
  Status<> open_tutor_window() override {
    ++tutor_opened;
    return {};
  }
};

// A worker that only waits to be stopped, over parts that report no usage event: no sound,
// Whisper or network.
inline app::WorkerEnd idle_worker(app::PipelineJob& job) {
  while (!job.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return app::WorkerEnd::Stopped;
}

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture()
      : endpoints_(closed_endpoints()),
        state(app::load_pipeline_config(), nullptr, sink, windows),
        pipeline(state, app::PipelineParts{}, idle_worker),
        ctx(std::make_unique<commands::CommandContext>(state, pipeline)) {}

  struct Answer {
    bool handled = false;
    Result<Json, std::string> result = fail(std::string("no reply"));
    int replies = 0;
    std::thread::id thread;
  };

  // Invokes and waits (up to 20 s) for the reply.
  Answer call(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "settings") {
    return call_body(cmd, commands::InvokeBody(args), window);
  }

  Answer call_body(const std::string& cmd, commands::InvokeBody body, const std::string& window = "settings") {
    auto promise = std::make_shared<std::promise<std::pair<Result<Json, std::string>, std::thread::id>>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    Answer a;
    a.handled = commands::invoke_handler(*ctx, cmd, std::move(body), window, [promise, count](Result<Json, std::string> r) {
      if (count->fetch_add(1) == 0) promise->set_value({std::move(r), std::this_thread::get_id()});
    });
    if (!a.handled) return a;
    auto fut = promise->get_future();
    if (fut.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
      ADD_FAILURE() << cmd << " never replied";
      return a;
    }
    auto [r, tid] = fut.get();
    a.result = std::move(r);
    a.thread = tid;
    ctx->wait_lanes_idle();
    ctx->tasks.wait_idle();
    a.replies = count->load();
    return a;
  }

  // The error text of a call that must fail.
  std::string error_of(const std::string& cmd, const Json& args = Json::object()) {
    auto a = call(cmd, args);
    EXPECT_TRUE(a.handled) << cmd;
    if (a.result.ok()) {
      ADD_FAILURE() << cmd << " answered " << a.result.value().dump();
      return {};
    }
    return a.result.error();
  }

  // The value of a call that must succeed.
  Json value_of(const std::string& cmd, const Json& args = Json::object()) {
    auto a = call(cmd, args);
    EXPECT_TRUE(a.handled) << cmd;
    if (!a.result.ok()) {
      ADD_FAILURE() << cmd << " failed: " << a.result.error();
      return Json();
    }
    return a.result.value();
  }

  // Commands that reach outside services meet a closed loopback port unless a test points
  // them at its own stand-in.
  static cloud::CloudEndpoints closed_endpoints() { return endpoints_at(); }
  ScopedEndpoints endpoints_;

  ScopedDataDir data;
  RecordingSink sink;
  RecordingWindows windows;
  app::AppState state;
  PipelineWithWorker pipeline;
  std::unique_ptr<commands::CommandContext> ctx;
};

}  // namespace tavro::testing
