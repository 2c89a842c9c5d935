#pragma once
// One translator built for one recognised text, through the same provider interface as the
// captions; the answer is the translation or the reason shown on the card.
#include <string>

#include "tavro/core/result.hpp"
#include "tavro/mt/translator_factory.hpp"

namespace tavro::vision {

struct VisionTranslateJob {
  std::string provider;
  std::string model;
  std::string text;
  std::string from = "auto";
  std::string to;
};

Result<std::string> vision_translate(const VisionTranslateJob& job, const mt::TranslatorEndpoints& endpoints = {});

}  // namespace tavro::vision
