#include "tavro/core/thread_name.hpp"
#include "tavro/vision/flow.hpp"

#include <exception>
#include <future>
#include <system_error>
#include <thread>

#include "tavro/core/diag.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/unicode.hpp"
#include "tavro/mt/provider_prefs.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/vision/held_frames.hpp"
#include "tavro/vision/ocr.hpp"
#include "tavro/vision/ocr_ahead.hpp"
#include "tavro/vision/region_prefs.hpp"
#include "tavro/vision/texts.hpp"
#include "flow_turn.hpp"

namespace tavro::vision {
namespace {

void log(const std::string& message) { diag("vision", message); }

// A blocking step; an exception out of it counts as the step's task failing, worded
// "{prefix}{what}" like any other error of that step.
template <class T>
Result<T> guarded(const std::string& prefix, const std::function<Result<T>()>& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    return fail(prefix + e.what());
  } catch (...) {
    return fail(prefix + "tarefa interrompida");
  }
}

std::string provider_of(const FlowEnv& env) {
  return env.active_provider ? env.active_provider() : mt::active_mt_provider();
}

std::string capture_failed_text(const std::string& e) {
  std::string text = texts::kCaptureFailed;
  text.replace(text.find("{e}"), 3, e);
  return text;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void store_history_row(const FlowEnv& env, const VisionResult& result) {
  if (!env.history || !env.history_enabled || !env.history_enabled()) return;
  const std::optional<std::int64_t> session = env.current_session ? env.current_session() : std::nullopt;
  const std::string to = env.target_lang ? env.target_lang() : std::string();
  const std::string provider = provider_of(env);
  store::NewCapture row{session, "vision", result.original, result.translated, "auto", to, provider, now_ms()};
  (void)store::save_caption(*env.history, row);
}

// The answer of a flow that a later region replaced; its card is not shown.
Result<VisionResult> replaced() {
  log("região substituída por uma mais nova");
  return fail(texts::kRegionFlowReplaced);
}

}  // namespace

std::string recognised_text(const Result<std::string>& ocr) {
  if (!ocr) return "[Falha OCR: " + ocr.error() + "]";
  if (trim(*ocr).empty()) return texts::kNoTextNote;
  return *ocr;
}

bool is_bracketed_note(std::string_view text) {
  return !text.empty() && text.front() == '[' && text.find(']') != std::string_view::npos;
}

namespace {

// The flow itself. A later flow replaces it: it then stops at its next step and shows no card;
// a translation that had finished is stored all the same.
Result<VisionResult> run_capture_flow(const FlowEnv& env, const Region& region, const Region& monitor) {
  detail::FlowTurn turn;
  log("capture invocado: region " + describe(region) + " monitor " + describe(monitor));
  const std::int32_t mx = monitor.x, my = monitor.y;
  // Taken before the selection closes, which lets go of them.
  std::vector<HeldFrame> held = take_held_frames();
  OcrEngineAhead ahead = take_ocr_engine_ahead();

  // Starting the recognition engine costs about as much as recognising a crop. The selection
  // started one as it opened; otherwise (a repeated region) it starts while the selection
  // windows go away, so the image does not wait for it.
  std::future<Result<OcrEnginePtr>> engine;
  if (!env.ocr && !ahead) {
    try {
      engine = std::async(std::launch::async, [] {
        name_this_thread("ocr-start");
        return start_ocr_engine();
      });
    } catch (const std::exception&) {
      // No thread to spare: the engine starts when the image is there.
    }
  }

  if (!turn.current()) return replaced();
  env.windows->close_snip_windows();
  log("todas snips fechadas");

  const CaptureRequest request{mx, my, region.x, region.y, region.w, region.h};
  // A held picture is what the selection showed, taken before it opened: the screen is not
  // read then, so nothing has to leave it first.
  const HeldFrame* seen = held_frame_for(held, request);
  // The protected windows go first, so the wait lets the screen lose them with the selection.
  const bool hide = !seen && env.content_protected && env.content_protected();
  if (hide) env.windows->hide_for_capture(true);
  if ((!seen && !turn.pause(env.snip_close_wait)) || !turn.enter_reading()) {
    if (hide) env.windows->hide_for_capture(false);
    return replaced();
  }
  auto png = guarded<std::vector<std::uint8_t>>("join: ", [&] {
    if (seen) return crop_held(*seen, request);
    return env.capture ? env.capture(request) : capture_region(request);
  });
  if (hide) env.windows->hide_for_capture(false);
  held.clear();
  // The protected windows are back: a later region may capture while this one recognises.
  turn.captured();
  if (!turn.current()) return replaced();
  if (!png) {
    log("capture falhou: " + png.error());
    env.events->emit("vision:error", Json(capture_failed_text(png.error())));
    // The selection that asked has closed: where the session keeps the screen from programs,
    // the card says so where the result would have been, not only the overlay for a moment.
    if (png.error().rfind(texts::kScreenUnreadable, 0) == 0) {
      VisionResult said;
      said.original = png.error();
      said.translated = texts::kScreenUnreadable;
      said.region = region;
      said.monitor_x = mx;
      said.monitor_y = my;
      turn.show_if_current([&] {
        (void)env.windows->show_vision_card(said, std::int64_t{mx} + region.x, std::int64_t{my} + region.y);
      });
    }
    return fail(std::move(png).error());
  }
  log("capture OK: " + std::to_string(png->size()) + " bytes");
  // Still reading, so no later flow has saved its own region yet.
  if (auto saved = save_locked_region(mx, my, region); !saved)
    log("aviso: não salvou região p/ repeat: " + saved.error());

  // A later region cuts this recognition short: it waits for the screen-reading steps.
  const OcrStop replaced_meanwhile = [&turn] { return !turn.current(); };
  auto ocr = guarded<std::string>("OCR join: ", [&]() -> Result<std::string> {
    if (env.ocr) return env.ocr(*png, replaced_meanwhile);
    auto started = ahead ? ahead.get() : engine.valid() ? engine.get() : start_ocr_engine();
    if (!started) return fail(std::move(started).error());
    return recognise(*png, std::move(started).value(), replaced_meanwhile);
  });
  std::vector<std::uint8_t>().swap(*png);
  turn.leave_reading();
  if (!turn.current()) return replaced();
  VisionResult result;
  result.original = recognised_text(ocr);
  result.region = region;
  result.monitor_x = mx;
  result.monitor_y = my;
  log("OCR retornou " + std::to_string(result.original.size()) + " chars: " +
      dump_compact(Json(std::string(take_code_points(result.original, 80)))));

  bool translated_ok = false;
  if (is_bracketed_note(result.original)) {
    result.translated = result.original;
    translated_ok = true;
  } else {
    std::string reason;
    if (env.translator_ready && env.translator_ready()) {
      const std::string provider = provider_of(env);
      VisionTranslateJob job{provider, env.model_for ? env.model_for(provider) : mt::mt_model_for(provider),
                             result.original, "auto", env.target_lang ? env.target_lang() : std::string()};
      if (!turn.enter_translating()) return replaced();
      auto t = guarded<std::string>("translation join: ", [&]() -> Result<std::string> {
        return env.translate ? env.translate(job) : Result<std::string>(fail(texts::kNoTranslator));
      });
      turn.leave_translating();
      if (t) {
        result.translated = std::move(t).value();
        translated_ok = true;
      } else {
        reason = std::move(t).error();
      }
    } else {
      reason = texts::kNoTranslator;
    }
    if (!translated_ok) {
      log("tradução falhou (" + reason + ")");
      result.translated = reason + "\n\n" + result.original;
    }
  }
  // A bracketed note counts as translated, so it is logged like one.
  if (translated_ok) log("tradução OK: " + std::to_string(result.translated.size()) + " chars");

  // Every run whose translation finished is history, whether or not a later region keeps its
  // card from showing.
  if (translated_ok) store_history_row(env, result);
  if (!turn.current()) return replaced();

  log("abrindo card com resultado");

  const std::int64_t left = std::int64_t{mx} + region.x, top = std::int64_t{my} + region.y;
  Status<> shown;
  if (!turn.show_if_current([&] { shown = env.windows->show_vision_card(result, left, top); })) return replaced();
  if (!shown) {
    // The selection that asked has closed: the overlay tells the user.
    env.events->emit("vision:error", Json(std::string(texts::kVisionFailedPrefix) + shown.error()));
    return fail(std::move(shown).error());
  }
  return result;
}

Result<VisionResult> run_repeat_flow(const FlowEnv& env) {
  auto locked = read_locked_region();
  if (!locked) return fail(texts::kRepeatNeedsRegion);
  const Region monitor{locked->monitor_x, locked->monitor_y, 0, 0};
  log("repeat-last region " + describe(locked->region) + " monitor " + describe(monitor));
  return run_capture_flow(env, locked->region, monitor);
}

}  // namespace

Result<VisionResult> vision_capture_flow(const FlowEnv& env, const Region& region, const Region& monitor) {
  return run_capture_flow(env, region, monitor);
}

Result<VisionResult> vision_repeat_flow(const FlowEnv& env) { return run_repeat_flow(env); }

void repeat_shortcut_task(const FlowEnv& env, RegionFlowClaim) {
  if (read_locked_region()) {
    if (auto r = run_repeat_flow(env); !r) log("repeat_last falhou: " + r.error());
    return;
  }
  if (auto opened = env.windows->open_snip_windows(); !opened) {
    log("start_snip falhou: " + opened.error());
    return;
  }
  std::this_thread::sleep_for(env.reason_delay);
  env.events->emit("snip:motivo", Json("sem-regiao"));
}

bool start_repeat_shortcut(const FlowEnv& env) {
  auto claim = RegionFlowClaim::take();
  if (!claim) return false;
  try {
    // The claim travels with the thread and is let go when the task ends (or when the thread
    // cannot be made).
    std::thread([env, held = std::move(*claim)]() mutable {
      name_this_thread("region");
      try {
        repeat_shortcut_task(env, std::move(held));
      } catch (...) {
        log("repeat_last falhou: erro interno");
      }
    }).detach();
  } catch (const std::system_error& e) {
    log(std::string("repeat_last falhou: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace tavro::vision
