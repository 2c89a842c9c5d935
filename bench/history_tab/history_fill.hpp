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

// As fill_history, but when `keep` names a folder the filled file is kept there (one per size)
// and later calls copy it instead of filling again. The kept file is the program's store as it
// was when it was filled: its captions' times do not move with the clock.
std::string fill_or_copy_history(const std::filesystem::path& db, std::int64_t captions, std::int64_t per_session,
                                 std::int64_t now_ms, const char* keep);

}  // namespace tavro::bench
