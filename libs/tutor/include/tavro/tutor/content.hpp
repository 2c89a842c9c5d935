#pragma once
// The records of the built-in lesson content: teacher personas (moods), lesson themes and
// their pre-lesson setup questions. They are plain values; every lookup hands out fresh copies.
#include <map>
#include <string>
#include <vector>

#include "tavro/core/json.hpp"

namespace tavro::tutor {

// Per-language replacements of a persona's texts; an empty text replaces nothing.
struct MoodLang {
  std::string style;
  std::string under_stress;
  std::string few_shot;

  bool operator==(const MoodLang&) const = default;
};

struct Mood {
  std::string id;
  std::string name;
  std::string photo;
  std::string voice;
  std::vector<std::string> traits;
  std::string style;
  std::string under_stress;
  std::string few_shot;
  std::map<std::string, MoodLang, std::less<>> lang;

  bool operator==(const Mood&) const = default;
};

struct MoodsFile {
  std::vector<Mood> mood;
};

// One question asked before a lesson; non-empty options make it a choice question.
struct SetupField {
  std::string key;
  std::string label;
  std::string placeholder;
  std::vector<std::string> options;

  bool operator==(const SetupField&) const = default;
};

// Per-language overrides of a theme's lists and grammar point; empty values replace nothing.
struct ThemeLang {
  std::vector<std::string> target_vocab;
  std::vector<std::string> key_phrases;
  std::string grammar_focus;

  bool operator==(const ThemeLang&) const = default;
};

struct Theme {
  std::string id;
  std::string title;
  std::string category;
  std::string cefr_level;
  std::string objective;
  std::vector<std::string> target_vocab;
  std::vector<std::string> key_phrases;
  std::string grammar_focus;
  std::string ai_role;
  std::string learner_role;
  std::string setting;
  std::string goal;
  std::string ramp_hard;
  std::vector<std::string> success_criteria;
  std::vector<SetupField> setup;
  std::map<std::string, ThemeLang, std::less<>> lang;

  bool operator==(const Theme&) const = default;
};

// {"key","label","placeholder","options"}, always all four.
Json setup_field_json(const SetupField& field);

}  // namespace tavro::tutor
