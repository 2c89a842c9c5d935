#pragma once
// The caption pipeline's worker: capture, speech detection, Whisper and translation on one
// thread, with its events to the pages and its captions to the history.
#include <cstdint>
#include <string>
#include <string_view>

#include "tavro/app/pipeline_parts.hpp"
#include "tavro/core/event_sink.hpp"

namespace tavro::app {

WorkerEnd run_pipeline(PipelineJob& job, const PipelineParts& parts);

// True when a transcript says nothing worth showing: empty, no letter or digit once leading
// dashes and blanks are set aside, or wholly inside round or square brackets.
bool transcript_is_silence(std::string_view transcript);

// "[caption 14:03:07.250] ASR 1ms · MT 2ms · processamento 3ms · PONTA A PONTA 4ms"
std::string timing_line(std::string_view clock, std::uint64_t asr_ms, std::uint64_t mt_ms, std::uint64_t e2e_ms);

void emit_overlay_status(EventSink& events, std::string_view status);

}  // namespace tavro::app
