#pragma once
// A screen-region flow wired to recording windows, a fresh data folder, a history database
// and a loopback Ollama stand-in, shared by the unit and the X server tests.
#include <mutex>
#include <string>
#include <vector>

#include "tavro/mt/ollama_client.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/flow.hpp"

namespace tavro::vision::testing {

class RecordingWindows final : public VisionWindows {
 public:
  struct Card {
    VisionResult result;
    std::int64_t left, top;
  };
  Status<> open_snip_windows() override {
    note("open");
    return open_error.empty() ? Status<>() : Status<>(fail(open_error));
  }
  void close_snip_windows() override { note("close"); }
  Status<> show_vision_card(const VisionResult& result, std::int64_t left, std::int64_t top) override {
    note("card");
    if (!card_error.empty()) return fail(card_error);
    std::lock_guard lock(mutex_);
    cards_.push_back({result, left, top});
    return {};
  }
  void hide_for_capture(bool hidden) override { note(hidden ? "hide" : "unhide"); }

  // Window operations and captures in the order they happened.
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(what));
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<Card> cards() const {
    std::lock_guard lock(mutex_);
    return cards_;
  }

  std::string open_error, card_error;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<Card> cards_;
};

// Answers every generate request with `reply` (or `status` when it is not 200) and keeps
// the prompts.
class OllamaStandIn {
 public:
  explicit OllamaStandIn(std::string reply = "OLÁ MUNDO") : reply_(std::move(reply)) {
    server_.server().Post("/api/generate", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      prompts_.push_back(req.body);
      res.status = status_;
      res.set_content(status_ == 200 ? dump_compact(Json{{"response", reply_}, {"done", true}}) : "{}",
                      "application/json");
    });
    server_.start();
  }
  std::string base() const { return server_.base(); }
  void answer_status(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return prompts_.size();
  }
  std::string last_prompt() const {
    std::lock_guard lock(mutex_);
    return prompts_.empty() ? "" : prompts_.back();
  }

 private:
  tavro::testing::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::string reply_;
  int status_ = 200;
  std::vector<std::string> prompts_;
};

// Everything a flow run reads, with test-sized waits. Capture and recognition stay the real
// ones unless a test replaces them.
struct FlowRig {
  tavro::testing::ScopedDataDir data;
  RecordingSink events;
  RecordingWindows windows;
  OllamaStandIn ollama;
  std::shared_ptr<store::HistoryStore> history;
  std::optional<std::int64_t> session;
  bool ready = true, history_on = true, protected_on = false;
  std::string provider = "ollama";
  FlowEnv env;

  FlowRig() {
    auto opened = store::open_store(data.root() / "tavro.db");
    if (opened) history = *opened;
    env.events = &events;
    env.windows = &windows;
    env.history = history;
    env.current_session = [this] { return session; };
    env.translator_ready = [this] { return ready; };
    env.target_lang = [] { return std::string("pt"); };
    env.history_enabled = [this] { return history_on; };
    env.content_protected = [this] { return protected_on; };
    env.active_provider = [this] { return provider; };
    env.model_for = [](const std::string&) { return std::string("test-model"); };
    // The provider is the Ollama client against the stand-in, built per text as the program does.
    env.translate = [base = ollama.base()](const VisionTranslateJob& job) -> Result<std::string> {
      mt::OllamaClient client(job.model, base);
      auto r = client.translate(mt::TranslateRequest{job.text, {}, job.from, job.to, std::string("vision")});
      if (!r) return fail(r.error().display());
      return std::move(r).value();
    };
    env.snip_close_wait = std::chrono::milliseconds(1);
    env.reason_delay = std::chrono::milliseconds(1);
  }

  std::vector<store::CaptureRow> vision_rows() {
    auto rows = store::list_kind(*history, "vision", 100);
    return rows ? *rows : std::vector<store::CaptureRow>{};
  }
};

}  // namespace tavro::vision::testing
