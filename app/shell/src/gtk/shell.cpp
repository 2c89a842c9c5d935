#include "tavro/shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "desktop.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/asset_server.hpp"
#include "tavro/shell/web_context.hpp"
#include "web_window.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::shell {
namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (const std::exception& e) {
    diag("overlay", std::string("falha no laço principal: ") + e.what());
  } catch (...) {
    diag("overlay", "falha no laço principal");
  }
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }
bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    auto* box = new std::function<void()>(std::move(fn));
    run_posted(box);
    free_posted(box);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

WindowSpec overlay_window_spec() {
  WindowSpec s;
  s.label = "overlay";
  s.page = "index.html";
  s.title = "Tavro";
  s.x = 80;
  s.y = 80;
  s.width = 720;
  s.height = 180;
  s.transparent = true;
  s.decorated = false;
  s.min_width = 360;
  s.min_height = 110;
  s.resize_edges = true;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.floating = true;
  s.focus_on_create = false;
  s.takes_keyboard = false;
  return s;
}

WindowSpec settings_window_spec() {
  WindowSpec s;
  s.label = "settings";
  s.page = "settings.html";
  s.title = "Tavro — Settings";
  s.x = 820;
  s.y = 80;
  s.width = 720;
  s.height = 640;
  // On a small screen it gives up height to open clear of the overlay: its tabs stay in view.
  s.min_width = 420;
  s.min_height = 240;
  s.clear_of = "overlay";
  s.close_hides = true;
  return s;
}

WindowSpec tutor_window_spec() {
  WindowSpec s;
  s.label = "tutor";
  s.page = "tutor.html";
  s.title = "Tavro — Professor";
  s.width = 760;
  s.height = 860;
  // Like the settings window it opens clear of the overlay, kept above everything, giving up
  // size on a small screen for that: its pages scroll.
  s.min_width = 420;
  s.min_height = 240;
  s.clear_of = "overlay";
  return s;
}

std::string event_script(std::string_view name, const Json& payload) {
  // ASCII-only JSON is a valid JavaScript expression whatever the text holds.
  const std::string n = Json(std::string(name)).dump(-1, ' ', true, Json::error_handler_t::replace);
  const std::string p = payload.dump(-1, ' ', true, Json::error_handler_t::replace);
  return "window.__TAVRO__&&window.__TAVRO__.__emit(" + n + "," + p + ");";
}

Shell::Shell() = default;

// The program's shell lives as long as the process; a shorter-lived one (tests) takes its
// windows with it and makes sure no signal reaches a freed record.
Shell::~Shell() {
  if (downloads_watched_) save_downloads(shared_web_context(), nullptr);
  for (auto& [label, w] : windows_) {
    stop_following_compositing(*w);
    stop_keyboard_retry(*w);
    if (w->content) g_signal_handlers_disconnect_by_data(w->content, w.get());
    if (w->view) g_signal_handlers_disconnect_by_data(w->view, w.get());
    if (w->window) {
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      gtk_widget_destroy(w->window);
    }
  }
}

void Shell::set_dispatcher(CommandDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }

Status<> Shell::create_window(const WindowSpec& spec) {
  if (windows_.count(spec.label)) return fail("janela já existe: " + spec.label);
  WindowCallbacks cb;
  cb.dispatch = [this](std::string cmd, Json args, std::string label, CommandReply reply) {
    if (!dispatcher_) {
      reply(fail("Command " + excerpt(cmd) + " not found"));
      return;
    }
    dispatcher_(std::move(cmd), std::move(args), std::move(label), std::move(reply));
  };
  cb.destroyed = [this](const std::string& label) { forget_window(label); };
  WebKitWebView* related = nullptr;
  for (auto& [label, w] : windows_) {
    if (w->view) {
      related = w->view;
      break;
    }
  }
  if (!downloads_watched_) {
    downloads_watched_ = true;
    save_downloads(shared_web_context(), [this](std::string_view name, const Json& payload) { emit(name, payload); });
  }
  std::optional<ScreenRect> clear_of;
  if (auto other = windows_.find(spec.clear_of); !spec.clear_of.empty() && other != windows_.end() &&
                                                  other->second->window && other->second->placement &&
                                                  gtk_widget_get_visible(other->second->window))
    clear_of = other->second->placed;
  auto win = make_web_window(spec, shared_web_context(), related, std::move(cb), clear_of);
  if (!win) return fail("não foi possível criar a janela " + spec.label);
  if (spec.label == "overlay") apply_input_shape(*win, click_through_);
  Window& made = *win;
  windows_[spec.label] = std::move(win);
  if (spec.visible) came_up(made);
  std::lock_guard lock(labels_mutex_);
  labels_.insert(spec.label);
  return {};
}

bool Shell::has_window(const std::string& label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) > 0;
}

void Shell::forget_window(const std::string& label) {
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
  }
  // The GTK objects are gone already; the record itself goes after this handler returns.
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window* raw = it->second.release();
  windows_.erase(it);
  g_idle_add(
      [](gpointer p) -> gboolean {
        delete static_cast<Window*>(p);
        return G_SOURCE_REMOVE;
      },
      raw);
}

void Shell::show_window(const std::string& label, bool focus, bool unminimize) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  GtkWindow* w = window_widget(*it->second);
  gtk_widget_show(GTK_WIDGET(w));
  if (unminimize) gtk_window_deiconify(w);
  if (focus) present(w);
  came_up(*it->second);
}

// A window that opens or is shown goes on top of the others. With no window manager nothing
// keeps the always-on-top windows above it, so they are raised again, in the order they last
// came up. A window manager keeps that layer itself, and may hand the focus to a window raised
// by hand, away from the one the user just opened: nothing is raised then.
void Shell::came_up(Window& shown) {
  shown.came_up = ++comings_up_;
  if (shown.always_on_top || window_manager_running()) return;
  std::vector<Window*> above;
  for (auto& [label, w] : windows_)
    if (w->always_on_top && w->window && gtk_widget_get_visible(w->window)) above.push_back(w.get());
  std::sort(above.begin(), above.end(), [](const Window* a, const Window* b) { return a->came_up < b->came_up; });
  for (Window* w : above)
    if (GdkWindow* g = gtk_widget_get_window(w->window)) gdk_window_raise(g);
}

void Shell::hide_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  shell::hide_window(*it->second);
}

bool Shell::window_visible(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  return gtk_widget_get_visible(GTK_WIDGET(window_widget(*it->second)));
}

void Shell::set_keep_above(const std::string& label, bool on) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second->always_on_top = on;
  gtk_window_set_keep_above(window_widget(*it->second), on);
}

void Shell::close_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end() && it->second->window) gtk_window_close(window_widget(*it->second));
}

void Shell::destroy_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end() && it->second->window) gtk_widget_destroy(it->second->window);
}

void Shell::move_window(const std::string& label, int x, int y) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return;
  GtkWindow* w = window_widget(*it->second);
  if (it->second->keep_on_monitor) {
    // Moved, never resized: the window keeps the size it has.
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    const ScreenRect at = place_window({x, y, width, height, width, height, it->second->frame}, desktop_monitors());
    // A window not yet on the screen is fitted again, or put back, once it is there: to this
    // place now, not to where it first opened.
    if (it->second->placement) {
      it->second->placement->x = x;
      it->second->placement->y = y;
    }
    it->second->placed = outer_rect(at, it->second->frame);
    x = at.x;
    y = at.y;
  }
  gtk_window_move(w, x, y);
}

std::optional<std::pair<int, int>> Shell::window_position(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return std::nullopt;
  GtkWindow* w = window_widget(*it->second);
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  return std::pair{x * scale, y * scale};
}

std::vector<std::string> Shell::window_labels() const {
  std::lock_guard lock(labels_mutex_);
  return {labels_.begin(), labels_.end()};
}

void Shell::emit(std::string_view name, const Json& payload) {
  post_to_main([this, name = std::string(name), script = event_script(name, payload)] { deliver(name, script); });
}

void Shell::emit_to(const std::string& label, std::string_view name, const Json& payload) {
  post_to_main([this, label, name = std::string(name), script = event_script(name, payload)] {
    auto it = windows_.find(label);
    if (it != windows_.end()) deliver_event(*it->second, name, script);
  });
}

void Shell::run_page_script(const std::string& label, std::string script) {
  post_to_main([this, label, script = std::move(script)] {
    auto it = windows_.find(label);
    if (it != windows_.end()) shell::run_page_script(*it->second, script);
  });
}

void Shell::deliver(const std::string& name, const std::string& script) {
  for (auto& [label, win] : windows_) deliver_event(*win, name, script);
}

void Shell::set_click_through(bool on) {
  post_to_main([this, on] {
    click_through_ = on;
    auto it = windows_.find("overlay");
    if (it != windows_.end()) apply_input_shape(*it->second, on);
  });
}

// X11 has no way to keep a window out of screen captures: the preference is only stored.
void Shell::apply_content_protection(bool) {}

}  // namespace tavro::shell
