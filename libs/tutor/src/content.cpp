/*
 * Writes one setup question as a JSON object, keeping empty values instead of omitting them.
 */
#include "tavro/tutor/content.hpp"

namespace tavro::tutor {

Json setup_field_json(const SetupField& field) {
  Json j = Json::object();
  j["key"] = field.key;
  j["label"] = field.label;
  j["placeholder"] = field.placeholder;
  j["options"] = field.options;
  return j;
}

}  // namespace tavro::tutor
