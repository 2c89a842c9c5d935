/*
 * Translates one job's text in a single call and folds both kinds of failure, building the
 * translator and running it, into one displayable text.
 */
#include "tavro/app/vision_translate.hpp"

#include "tavro/vision/texts.hpp"

namespace tavro::app {

Result<std::string> vision_translate(const vision::VisionTranslateJob& job, const TranslatorEndpoints& endpoints) {
  namespace texts = vision::texts;
  auto translator = make_translator(job.provider, job.model, endpoints);
  if (!translator) {
    // Without a default label, compilers that warn about unhandled enum values point here when a
    // Kind is added.
    switch (translator.error().kind) {
      case TranslatorBuildError::Kind::NoSessionToken: return fail(texts::kCloudNeedsAccount);
      case TranslatorBuildError::Kind::NoGeminiKey: return fail(texts::kNoGeminiKey);
      case TranslatorBuildError::Kind::NoLocalEngine: break;
    }
    return fail(texts::kNoLocalEngine);
  }
  auto r = (*translator)->translate(mt::TranslateRequest{job.text, {}, job.from, job.to, std::string("vision")});
  if (!r) return fail(r.error().display());
  return std::move(r).value();
}

}  // namespace tavro::app
