/*
 * Turns the lesson TOML into records by means of field tables, where each row gives a key, whether
 * it is required, and the function that stores its value. The two public readers parse the text
 * and pass the document to read_record with the table of the outermost type. Rows for nested lists
 * and language maps call handlers that use further tables, so inner tables are defined before the
 * outer ones that depend on them. Parse errors are passed on unchanged.
 */
#include "tavro/tutor/content_reader.hpp"

#include <array>

#include "toml_record.hpp"

namespace tavro::tutor {
namespace {

using namespace toml_read;

// The member is a template argument, not a runtime one, so each instantiation is a plain function
// whose address fits in a table row. The path p travels along to say where a faulty value stands.
template <class Rec, std::string Rec::*Member>
Status<> text_field(const toml::node& n, const std::string& p, Rec& r) {
  return assign(text(n, p), r.*Member);
}

template <class Rec, std::vector<std::string> Rec::*Member>
Status<> list_field(const toml::node& n, const std::string& p, Rec& r) {
  return assign(text_list(n, p), r.*Member);
}

// All three are optional, so a language may override a single text. The ones left out stay empty,
// which style_for and its siblings take as "use the persona's own".
const std::array<FieldSpec<MoodLang>, 3> kMoodLangFields{{
    {"style", false, &text_field<MoodLang, &MoodLang::style>},
    {"under_stress", false, &text_field<MoodLang, &MoodLang::under_stress>},
    {"few_shot", false, &text_field<MoodLang, &MoodLang::few_shot>},
}};

Status<> mood_lang(const toml::node& n, const std::string& p, Mood& m) {
  return read_lang_map<MoodLang>(n, p, "struct MoodLang", std::span(kMoodLangFields), m.lang);
}

// The eight required rows come before the optional `lang`, matching the minimum of 8 that
// moods_list passes for a persona written by position. A new row must keep the two in step.
const std::array<FieldSpec<Mood>, 9> kMoodFields{{
    {"id", true, &text_field<Mood, &Mood::id>},
    {"name", true, &text_field<Mood, &Mood::name>},
    {"photo", true, &text_field<Mood, &Mood::photo>},
    {"voice", true, &text_field<Mood, &Mood::voice>},
    {"traits", true, &list_field<Mood, &Mood::traits>},
    {"style", true, &text_field<Mood, &Mood::style>},
    {"under_stress", true, &text_field<Mood, &Mood::under_stress>},
    {"few_shot", true, &text_field<Mood, &Mood::few_shot>},
    {"lang", false, &mood_lang},
}};

Status<> moods_list(const toml::node& n, const std::string& p, MoodsFile& f) {
  // A persona by position needs its eight required values; `lang` may be left out.
  return assign(read_record_list<Mood>(n, p, "struct Mood", std::span(kMoodFields), 8), f.mood);
}

// The list itself is required, so a document without `mood` fails instead of yielding no personas.
const std::array<FieldSpec<MoodsFile>, 1> kMoodsFileFields{{
    {"mood", true, &moods_list},
}};

// Without `options` the list stays empty, which makes the entry an open question and not a choice.
const std::array<FieldSpec<SetupField>, 4> kSetupFields{{
    {"key", true, &text_field<SetupField, &SetupField::key>},
    {"label", true, &text_field<SetupField, &SetupField::label>},
    {"placeholder", false, &text_field<SetupField, &SetupField::placeholder>},
    {"options", false, &list_field<SetupField, &SetupField::options>},
}};

const std::array<FieldSpec<ThemeLang>, 3> kThemeLangFields{{
    {"target_vocab", false, &list_field<ThemeLang, &ThemeLang::target_vocab>},
    {"key_phrases", false, &list_field<ThemeLang, &ThemeLang::key_phrases>},
    {"grammar_focus", false, &text_field<ThemeLang, &ThemeLang::grammar_focus>},
}};

// The minimum of 2 covers the required key and label, which stand first in the table; placeholder
// and options may be left off the end.
Status<> theme_setup(const toml::node& n, const std::string& p, Theme& t) {
  return assign(read_record_list<SetupField>(n, p, "struct SetupField", std::span(kSetupFields), 2), t.setup);
}

Status<> theme_lang(const toml::node& n, const std::string& p, Theme& t) {
  return read_lang_map<ThemeLang>(n, p, "struct ThemeLang", std::span(kThemeLangFields), t.lang);
}

// The array size has to follow the rows: too small does not compile, but too large quietly adds
// empty rows at the end. `cefr_level` is stored as plain text, with no check here that it names a
// real level.
const std::array<FieldSpec<Theme>, 16> kThemeFields{{
    {"id", true, &text_field<Theme, &Theme::id>},
    {"title", true, &text_field<Theme, &Theme::title>},
    {"category", true, &text_field<Theme, &Theme::category>},
    {"cefr_level", true, &text_field<Theme, &Theme::cefr_level>},
    {"objective", true, &text_field<Theme, &Theme::objective>},
    {"target_vocab", true, &list_field<Theme, &Theme::target_vocab>},
    {"key_phrases", true, &list_field<Theme, &Theme::key_phrases>},
    {"grammar_focus", false, &text_field<Theme, &Theme::grammar_focus>},
    {"ai_role", true, &text_field<Theme, &Theme::ai_role>},
    {"learner_role", true, &text_field<Theme, &Theme::learner_role>},
    {"setting", true, &text_field<Theme, &Theme::setting>},
    {"goal", true, &text_field<Theme, &Theme::goal>},
    {"ramp_hard", false, &text_field<Theme, &Theme::ramp_hard>},
    {"success_criteria", true, &list_field<Theme, &Theme::success_criteria>},
    {"setup", false, &theme_setup},
    {"lang", false, &theme_lang},
}};

}  // namespace

// The empty path makes top-level keys appear in errors without a prefix. A TOML document is always
// a table at its root, so the positional form is switched off for it.
Result<MoodsFile> read_moods_toml(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return fail(std::move(doc).error());
  return read_record<MoodsFile>(*doc, "", "struct MoodsFile", std::span(kMoodsFileFields), kNoPositional);
}

Result<Theme> read_theme_toml(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return fail(std::move(doc).error());
  return read_record<Theme>(*doc, "", "struct Theme", std::span(kThemeFields), kNoPositional);
}

}  // namespace tavro::tutor
