#pragma once
// A pipeline whose worker thread runs the test's stand-in instead of capture, Whisper and
// translation.
#include <functional>
#include <utility>

#include "tavro/app/pipeline.hpp"

namespace tavro::testing {

class PipelineWithWorker final : public app::Pipeline {
 public:
  using Worker = std::function<app::WorkerEnd(app::PipelineJob&)>;
  PipelineWithWorker(app::AppState& state, app::PipelineParts parts, Worker worker)
      : Pipeline(state, std::move(parts)), worker_(std::move(worker)) {}
  ~PipelineWithWorker() override { stop(); }

 protected:
  app::WorkerEnd run_worker(app::PipelineJob& job) override { return worker_(job); }

 private:
  Worker worker_;
};

}  // namespace tavro::testing
