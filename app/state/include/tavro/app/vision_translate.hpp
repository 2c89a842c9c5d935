#pragma once
// The screen-region translator's translation step: one translator built for one recognised
// text, answering the translation or the reason the card shows above the text.
#include <string>

#include "tavro/app/translators.hpp"
#include "tavro/core/result.hpp"
#include "tavro/vision/flow.hpp"

namespace tavro::app {

Result<std::string> vision_translate(const vision::VisionTranslateJob& job, const TranslatorEndpoints& endpoints = {});

}  // namespace tavro::app
