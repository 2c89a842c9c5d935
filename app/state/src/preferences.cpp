/*
 * Reads and writes the small preference files behind the shell's settings. A setter clamps or
 * checks its value where the type allows bad ones, writes the file, and only then tells the
 * windows, the event sink or the shared configuration. Getters do not rely on the setters having
 * written the file: missing text falls back to a default, and several also check or clamp what
 * they read.
 */
#include "tavro/app/preferences.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tavro/app/app_state.hpp"
#include "tavro/core/prefs.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::app {
namespace {

// For the writes whose error also tells when the data folder could not be made.
Status<> save_pref_naming_mkdir(std::string_view file, std::string_view text, std::string_view prefix) {
  auto r = write_pref(file, text);
  if (!r) {
    // The step that failed picks the prefix: a folder that could not be made reads "mkdir: ", any
    // other failure takes the caller's prefix.
    const bool mkdir = r.error().step == PrefWriteError::Step::CreateFolder;
    return fail(std::string(mkdir ? "mkdir: " : prefix) + r.error().message);
  }
  return {};
}

double read_clamped(std::string_view file, double fallback, double lo, double hi) {
  auto v = read_pref_number(file);
  // NaN has to be caught before the clamp, whose comparisons would all be false and let it
  // through.
  if (!v || std::isnan(*v)) return fallback;
  return std::clamp(*v, lo, hi);
}

struct LangRow {
  const char* code;
  const char* name;
  const char* native;
};
// Row order is the order list_languages returns, and set_active_lang accepts only these codes,
// "auto" included.
constexpr LangRow kLanguages[] = {
    {"auto", "Auto-detectar", "Auto"}, {"en", "Inglês", "English"},   {"pt", "Português", "Português"},
    {"es", "Espanhol", "Español"},     {"fr", "Francês", "Français"}, {"de", "Alemão", "Deutsch"},
    {"it", "Italiano", "Italiano"},    {"ja", "Japonês", "日本語"},   {"zh", "Chinês", "中文"},
    {"ru", "Russo", "Русский"},
};

}  // namespace

double get_bg_alpha() { return read_clamped(".bg-alpha", 0.55, 0.0, 1.0); }
// The floor of 0.3 keeps the text from becoming fully transparent: a stored 0.1 reads as 0.3,
// while the background may go down to 0.
double get_text_alpha() { return read_clamped(".text-alpha", 1.0, 0.3, 1.0); }

Status<> set_bg_alpha(EventSink& events, double value) {
  auto r = save_pref(".bg-alpha", shortest_decimal(std::clamp(value, 0.0, 1.0)), "salvar bg-alpha: ");
  if (!r) return r;
  // Announces what the getter reads back, not the raw argument, so listeners get the clamped
  // number: setting 1.7 stores and announces 1.
  events.emit("overlay:bg-alpha", get_bg_alpha());
  return {};
}

Status<> set_text_alpha(EventSink& events, double value) {
  auto r = save_pref(".text-alpha", shortest_decimal(std::clamp(value, 0.3, 1.0)), "salvar text-alpha: ");
  if (!r) return r;
  events.emit("overlay:text-alpha", get_text_alpha());
  return {};
}

namespace {
// Shared by both sides: the setter refuses any other text, and the getter reads it as "m".
bool valid_size(std::string_view s) { return s == "s" || s == "m" || s == "l" || s == "xl"; }
}  // namespace

std::string get_caption_size() {
  auto v = read_pref(".caption-size");
  return v && valid_size(*v) ? *v : "m";
}

Status<> set_caption_size(EventSink& events, const std::string& size) {
  if (!valid_size(size)) return fail("tamanho inválido: " + excerpt(size));
  auto r = save_pref(".caption-size", size, "salvar tamanho: ");
  if (!r) return r;
  events.emit("caption:size", size);
  return {};
}

bool get_show_original() { return pref_on_unless_zero(".show-original"); }
Status<> set_show_original(EventSink& events, bool on) {
  auto r = save_pref(".show-original", bool_text(on), "salvar pref: ");
  if (!r) return r;
  events.emit("ui:show-original", Json{{"on", on}});
  return {};
}

bool get_click_through() { return pref_off_unless_one(".click-through"); }
Status<> set_click_through(WindowOps& windows, bool on) {
  auto r = save_pref(".click-through", bool_text(on), "salvar pref: ");
  if (!r) return r;
  windows.set_click_through(on);
  return {};
}

bool get_content_protected() { return pref_on_unless_zero(".content-protected"); }
Status<> set_content_protected(WindowOps& windows, EventSink& events, bool on) {
  auto r = save_pref(".content-protected", bool_text(on), "salvar pref: ");
  if (!r) return r;
  // The window operation is requested before the event goes out, and neither happens if the write
  // failed.
  windows.apply_content_protection(on);
  events.emit("overlay:content-protected", on);
  return {};
}

bool history_get_enabled() { return pref_on_unless_zero(".history-enabled"); }
Status<> history_set_enabled(bool on) { return save_pref(".history-enabled", bool_text(on), "salvar histórico: "); }

bool get_medicao_uso() { return pref_on_unless_zero("medicao-uso"); }
Status<> set_medicao_uso(bool on) { return save_pref_naming_mkdir("medicao-uso", bool_text(on), "salvar: "); }

bool is_ui_lang(std::string_view lang) { return lang == "pt-BR" || lang == "en" || lang == "es"; }

std::string ui_lang() {
  auto v = read_pref("ui-lang");
  if (v && is_ui_lang(*v)) return *v;
  return "pt-BR";
}

Status<> write_ui_lang(std::string_view lang) { return save_pref_naming_mkdir("ui-lang", lang, "salvar idioma: "); }

bool tutor_enabled() {
  const char* v = std::getenv("TAVRO_TUTOR");
  // The null test comes first because a string_view cannot be built from the null that getenv
  // returns for an unset variable.
  return v && std::string_view(v) == "1";
}

// The stored code is not compared with kLanguages, so for one outside the table list_languages
// marks no row as active.
std::string active_lang() { return read_pref_nonempty(".active-lang").value_or("en"); }

Status<> set_active_lang(AppState& state, const std::string& code) {
  bool known = std::any_of(std::begin(kLanguages), std::end(kLanguages),
                           [&](const LangRow& r) { return code == r.code; });
  if (!known) return fail("idioma `" + excerpt(code) + "` não está no catálogo");
  auto r = save_pref(".active-lang", code, "salvar idioma: ");
  if (!r) return r;
  // Taken only after the file is written, so the disk work is not done under the lock. A pipeline
  // run holds its own copy of the configuration, so the change counts from the next copy taken.
  std::lock_guard lock(state.config_mutex);
  // An absent language is how the configuration says "detect", so "auto" is stored in the file but
  // not copied into the field.
  if (code == "auto") {
    state.config.whisper_lang.reset();
  } else {
    state.config.whisper_lang = code;
  }
  return {};
}

// The code reaches the overlay's language pair and the translator's prompt: no control, format
// or direction marks, nothing but what a language tag is made of.
bool is_language_code(std::string_view code) {
  if (code.empty() || code.size() > 8) return false;
  // Explicit ASCII ranges keep the result independent of the locale, and the bytes of a multi-byte
  // UTF-8 character match none of them. "pt-BR" passes; "pt_BR" fails on the underscore.
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string get_target_lang() {
  auto stored = read_pref_nonempty(".target-lang");
  // Checked again on reading, because the file may hold text that write_target_lang did not put
  // there.
  return stored && is_language_code(*stored) ? *stored : "pt";
}

Result<std::string, std::string> write_target_lang(EventSink& events, const std::string& raw) {
  // Normalised before the check, so " PT-br " is accepted and stored, announced and returned as
  // "pt-br".
  std::string code = ascii_lower(trim(raw));
  if (!is_language_code(code)) return fail(std::string("código inválido"));
  auto r = save_pref(".target-lang", code, "salvar lang: ");
  if (!r) return fail(std::move(r).error());
  events.emit("target:lang", code);
  return code;
}

Json to_json(const LanguageInfo& l) {
  Json j;
  j["code"] = l.code;
  j["name"] = l.name;
  j["native"] = l.native;
  // `auto` is a C++ keyword, so the field cannot carry the key's name.
  j["auto"] = l.auto_detect;
  j["active"] = l.active;
  return j;
}

std::vector<LanguageInfo> list_languages() {
  // Read once before the loop, so all rows are compared with the same value even if the file
  // changes meanwhile.
  const std::string active = active_lang();
  std::vector<LanguageInfo> out;
  for (const auto& r : kLanguages)
    out.push_back({r.code, r.name, r.native, std::string_view(r.code) == "auto", active == r.code});
  return out;
}

}  // namespace tavro::app
