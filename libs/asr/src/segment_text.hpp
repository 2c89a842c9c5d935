#pragma once
// whisper cuts its text into segments at token boundaries, and a token may end inside a
// multi-byte character; a segment on its own is therefore not always valid UTF-8.
#include <span>
#include <string>
#include <string_view>

namespace tavro::asr {

// The segments joined as whisper produced them, repaired only once whole (so a character
// split across two segments survives), then trimmed.
std::string join_segment_texts(std::span<const std::string_view> segments);

}  // namespace tavro::asr
