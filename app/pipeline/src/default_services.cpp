/*
 * Builds the PipelineServices that pipeline control runs on, adapting library calls to its
 * function slots. Slots for the store and the worker stay empty in builds without them, and
 * pipeline control tests those before calling.
 */
#include "tavro/app/pipeline_control.hpp"
#include "tavro/app/provider_choice.hpp"
#include "usage.hpp"

#if TAVRO_HAVE_STORE
#include "tavro/store/writes.hpp"
#endif
#if TAVRO_HAVE_WORKER
#include "tavro/app/pipeline_worker.hpp"
#endif

namespace tavro::app {

void report_usage(std::string_view name, Json props) { (void)cloud::report_event(std::string(name), props); }

PipelineServices default_pipeline_services() {
  PipelineServices svc;
  svc.report_event = report_usage;
  svc.has_gemini_key = has_gemini_key;
#if TAVRO_HAVE_STORE
  // The store takes the time before the languages, so the arguments change order here.
  svc.open_session = [](store::HistoryStore& s, const std::string& from, const std::string& to, std::int64_t now) {
    return store::open_session(s, now, from, to);
  };
  svc.close_session = [](store::HistoryStore& s, std::int64_t id, std::int64_t now) {
    return store::close_session(s, id, now);
  };
#endif
#if TAVRO_HAVE_WORKER
  svc.worker = [](PipelineJob& job) { return run_pipeline(job); };
#endif
  return svc;
}

}  // namespace tavro::app
