#pragma once
// The shell's preference files and the overlay's appearance settings. Readers never fail;
// setters answer null or their error text, and emit nothing when the write failed.
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::app {

struct AppState;
class WindowOps;

double get_bg_alpha();
Status<> set_bg_alpha(EventSink& events, double value);
double get_text_alpha();
Status<> set_text_alpha(EventSink& events, double value);
std::string get_caption_size();
Status<> set_caption_size(EventSink& events, const std::string& size);
bool get_show_original();
Status<> set_show_original(EventSink& events, bool on);
bool get_click_through();
Status<> set_click_through(WindowOps& windows, bool on);
bool get_content_protected();
Status<> set_content_protected(WindowOps& windows, EventSink& events, bool on);
bool history_get_enabled();
Status<> history_set_enabled(bool on);
bool get_medicao_uso();
Status<> set_medicao_uso(bool on);

// The interface languages: "pt-BR", "en" and "es".
bool is_ui_lang(std::string_view lang);
// The stored interface language; anything but one of the three reads "pt-BR".
std::string ui_lang();
// Writes `ui-lang` ("mkdir: {}", "salvar idioma: {}"); the tray rebuild is the caller's.
Status<> write_ui_lang(std::string_view lang);

// The tutor is offered only while TAVRO_TUTOR is exactly "1".
bool tutor_enabled();

std::string active_lang();
Status<> set_active_lang(AppState& state, const std::string& code);
// A language code as the target language holds it: 1 to 8 ASCII letters, digits and '-'.
bool is_language_code(std::string_view code);
// The stored target language; "pt" when none is stored or the stored text is no language code.
std::string get_target_lang();
// Stores a trimmed, lower-cased target language ('código inválido' when it is no language
// code) and announces it as `target:lang`; the answer is the code stored.
Result<std::string, std::string> write_target_lang(EventSink& events, const std::string& raw);

struct LanguageInfo {
  std::string code, name, native;
  bool auto_detect = false;
  bool active = false;
};
Json to_json(const LanguageInfo& l);
std::vector<LanguageInfo> list_languages();

}  // namespace tavro::app
