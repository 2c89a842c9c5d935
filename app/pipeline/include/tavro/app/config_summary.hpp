#pragma once
// The one-line description of a configuration, as the pipeline status answers it.
#include <string>

#include "tavro/app/pipeline_config.hpp"

namespace tavro::app {

std::string config_summary(const PipelineConfig& cfg);
std::string whisper_model_display_name(const std::string& id);
std::string translator_description(const std::string& provider, const std::string& model);

}  // namespace tavro::app
