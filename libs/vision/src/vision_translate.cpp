/*
 * Translates one job's text with a translator built for its provider and model, and returns each
 * failure, from the build or from the translation, as a message.
 */
#include "tavro/vision/vision_translate.hpp"

#include "vision_texts.hpp"

namespace tavro::vision {

Result<std::string> vision_translate(const VisionTranslateJob& job, const mt::TranslatorEndpoints& endpoints) {
  auto translator = mt::make_translator(job.provider, job.model, endpoints);
  if (!translator) {
    switch (translator.error().kind) {
      case mt::TranslatorBuildError::Kind::NoSessionToken: return fail(texts::kCloudNeedsAccount);
      case mt::TranslatorBuildError::Kind::NoGeminiKey: return fail(texts::kNoGeminiKey);
      // Leaves the switch for the return after it, which also answers a kind without a case here.
      case mt::TranslatorBuildError::Kind::NoLocalEngine: break;
    }
    return fail(texts::kNoLocalEngine);
  }
  mt::TranslateRequest req{job.text, {}, job.from, job.to, std::string("vision")};
  auto r = (*translator)->translate(req);
  if (!r) return fail(r.error().display());
  return std::move(r).value();
}

}  // namespace tavro::vision
