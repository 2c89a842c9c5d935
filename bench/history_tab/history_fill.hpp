#pragma once
// Writes a history the size of years of use into a store file: captions from the store
// benchmark's corpus, in sessions of a fixed length, one session every four hours, ending
// an hour ago, so the newest captions have the highest ids as the program's own writes do.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavro::bench {

// Answers an empty text, or what went wrong.
std::string fill_history(const std::filesystem::path& db, std::int64_t captions, std::int64_t per_session,
                         std::int64_t now_ms);

}  // namespace tavro::bench
