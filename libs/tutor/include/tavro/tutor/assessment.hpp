#pragma once
// After a lesson: the transcript, the assessor and question prompts, and the lenient reading
// of the assessor's reply into a recap.
#include <span>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"
#include "tavro/tutor/catalog.hpp"
#include "tavro/tutor/lesson_session.hpp"
#include "tavro/tutor/recap.hpp"

namespace tavro::tutor {

// "Learner: …\n" / "Tutor: …\n" per turn, each text trimmed.
std::string format_transcript(std::span<const Turn> turns);

std::string assessor_prompt(std::string_view theme, CefrLevel level, std::string_view l1, std::string_view target,
                            std::span<const Turn> turns);
std::string qa_prompt(std::string_view theme, CefrLevel level, std::string_view l1, std::string_view target,
                      std::span<const Turn> turns, std::string_view question);

// A copy of text with every occurrence of a or b replaced by `with`.
std::string straighten_quotes(std::string_view text, char32_t a, char32_t b, char32_t with);
// Removes corrections whose original or improved side is blank once trimmed.
void drop_blank_corrections(Recap& recap);

// Trims, cuts to the outermost braces, straightens curly quotes, reads strictly and drops
// blank corrections; failure reads "parse recap JSON: …".
Result<Recap> parse_recap(std::string_view reply);

}  // namespace tavro::tutor
