/*
 * Turns the tutor catalog's personas and lesson themes into JSON arrays of cards. Each call walks
 * the catalog afresh and builds one object per entry in catalog order; nothing is kept between
 * calls. A persona's sample line is cut out of its few-shot text.
 */
#include "tavro/app/tutor_cards.hpp"

#include "tavro/tutor/catalog.hpp"

namespace tavro::app {

// Returns the quoted text of the first line that starts with the name, a colon, a space and a
// quote: for the name Ana, the line `Ana: "Oi!" (smiles)` gives `Oi!`. A matching line without a
// closing quote is passed over, and no match gives an empty string.
std::string persona_sample(std::string_view few_shot, std::string_view name) {
  const std::string prefix = std::string(name) + ": \"";
  std::size_t start = 0;
  while (start <= few_shot.size()) {
    std::size_t end = few_shot.find('\n', start);
    if (end == std::string_view::npos) end = few_shot.size();
    std::string_view line = few_shot.substr(start, end - start);
    // Only a line that a newline ended loses its carriage return.
    if (end < few_shot.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(prefix)) {
      const std::string_view rest = line.substr(prefix.size());
      if (auto close = rest.find('"'); close != std::string_view::npos) return std::string(rest.substr(0, close));
    }
    if (end == few_shot.size()) break;
    start = end + 1;
  }
  return {};
}

Json tutor_list_moods() {
  Json out = Json::array();
  for (const auto& mood : tutor::moods()) {
    std::string traits;
    for (const auto& t : mood.traits) {
      if (!traits.empty()) traits += " \xc2\xb7 ";
      traits += t;
    }
    Json card = Json::object();
    card["id"] = mood.id;
    card["name"] = mood.name;
    card["photo"] = mood.photo;
    card["mood"] = std::move(traits);
    card["sample"] = persona_sample(mood.few_shot, mood.name);
    out.push_back(std::move(card));
  }
  return out;
}

Json tutor_list_themes() {
  Json out = Json::array();
  for (const auto& theme : tutor::themes()) {
    Json setup = Json::array();
    for (const auto& field : theme.setup) setup.push_back(tutor::setup_field_json(field));
    Json card = Json::object();
    card["id"] = theme.id;
    card["title"] = theme.title;
    card["category"] = theme.category;
    card["cefr_level"] = theme.cefr_level;
    card["objective"] = theme.objective;
    card["setup"] = std::move(setup);
    out.push_back(std::move(card));
  }
  return out;
}

}  // namespace tavro::app
