// The tutor's replies come from a server and a language model: the strict recap reader, the
// lenient one that digs a recap out of a model's answer, the tutor endpoint's reply and the
// examiner's level must answer a value or an error for any bytes. A recap that reads back
// must write and read again as the same recap, and feed the learner's memory.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavro/tutor/assessment.hpp"
#include "tavro/tutor/cloud_tutor.hpp"
#include "tavro/tutor/learner_memory.hpp"
#include "tavro/tutor/placement.hpp"
#include "tavro/tutor/recap.hpp"

using namespace tavro::tutor;

namespace {

void round_trip(const Recap& recap) {
  auto again = read_recap(write_recap(recap));
  if (!again || !(*again == recap)) std::abort();
  (void)build_learner_memory(std::span<const Recap>(&recap, 1), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto strict = read_recap(text)) {
    round_trip(*strict);
  } else if (strict.error().empty()) {
    std::abort();
  }
  if (auto lenient = parse_recap(text)) round_trip(*lenient);
  if (auto reply = read_tutor_reply(text); !reply && reply.error().empty()) std::abort();
  (void)parse_examiner_level(text);
  return 0;
}
