#pragma once
// The GTK side of the program: the web-view windows, the page bridge and the event delivery.
// Window operations run on the main thread; emit and the posting helpers may be called from
// any thread and never wait for the main loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <set>
#include <string>
#include <string_view>

#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::shell {

// The page's command, its arguments, the calling window's label, and where the answer goes
// (called once, on any thread).
using CommandReply = std::function<void(Result<Json, std::string>)>;
using CommandDispatcher =
    std::function<void(std::string cmd, Json args, std::string window, CommandReply reply)>;

struct WindowSpec {
  std::string label;
  std::string page;  // below the application origin, may carry a query
  std::string title;
  std::optional<int> x, y;  // unset: the window manager places it; negative is left of or above the primary
  int width = 720, height = 480;
  int min_width = 0, min_height = 0;
  bool transparent = false;
  bool decorated = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus_on_create = true;
  // Used by pointer alone: never handed the keyboard focus, which stays with the user's window
  // (the overlay and the result card).
  bool takes_keyboard = true;
  bool visible = true;
  bool close_hides = false;
  bool resizable = true;
  bool all_workspaces = false;
  // Undecorated but resizable: the border band of the page resizes the window.
  bool resize_edges = false;
  // Opens (and moves) whole on the work area of its monitor, shrunk if it must be; without a
  // place it is centred on the primary monitor. The selection windows, laid exactly over
  // their monitors, panels included, keep the geometry they are given.
  bool keep_on_monitor = true;
  // Lies exactly over the monitor of its geometry, above every other window (panels and
  // keep-above windows included) on any desktop, outside a window manager's reach: no frame,
  // no tiling, no focus handed to it or taken from the user's window. It takes the keyboard
  // while it shows, so keys reach its page, and its page hears where the window really is
  // (the selection windows).
  bool cover_monitor = false;
  // The label of a window already open that this one, placed on its monitor, opens clear of
  // when there is room beside it (the settings window beside the overlay, which stays above it).
  std::string clear_of;
  // A small tool window floating over the others: a tiling window manager floats it at its
  // own size instead of giving it a tile (the overlay and the result card).
  bool floating = false;
};

// The two windows that exist from the start, and the tutor's, made when first asked for.
WindowSpec overlay_window_spec();
WindowSpec settings_window_spec();
WindowSpec tutor_window_spec();

// Runs fn on the main thread: at once when called there, else queued (never waited for).
void post_to_main(std::function<void()> fn);
bool on_main_thread();
// Marks the calling thread as the main thread; called once before the first window.
void mark_main_thread();

class Shell final : public EventSink {
 public:
  Shell();
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_dispatcher(CommandDispatcher dispatcher);

  // Main thread. Fails when the label is taken or the window cannot be made.
  Status<> create_window(const WindowSpec& spec);
  // Any thread: answered from a label set, without touching GTK.
  bool has_window(const std::string& label) const;

  // Main thread; a missing window makes each of these do nothing.
  void show_window(const std::string& label, bool focus, bool unminimize);
  void hide_window(const std::string& label);
  bool window_visible(const std::string& label) const;
  void set_keep_above(const std::string& label, bool on);
  // Asks the window to close, as its own close button would (it goes on a later turn of the
  // main loop, so a page may ask this of its own window).
  void close_window(const std::string& label);
  // Destroys the window now, so its label is free at once. Never for the calling page's own
  // window.
  void destroy_window(const std::string& label);
  // Logical pixels; a window kept on its monitor stops where it lies whole on its work area.
  void move_window(const std::string& label, int x, int y);
  // The outer position in the desktop's physical pixels.
  std::optional<std::pair<int, int>> window_position(const std::string& label) const;

  // Any thread: the labels of the windows that exist, from the label set.
  std::vector<std::string> window_labels() const;

  // EventSink: delivered to every page; one still loading gets the latest of each name once it
  // has loaded.
  void emit(std::string_view name, const Json& payload) override;
  // Any thread: the same for one window's page alone.
  void emit_to(const std::string& label, std::string_view name, const Json& payload);
  // Any thread: runs one of the program's own scripts in one window's page, once it has loaded.
  void run_page_script(const std::string& label, std::string script);

  // Any thread: posted to the main loop.
  void set_click_through(bool on);
  void apply_content_protection(bool on);

  struct Window;  // internal

 private:
  void deliver(const std::string& name, const std::string& script);
  void forget_window(const std::string& label);
  void came_up(Window& w);

  CommandDispatcher dispatcher_;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // main thread only
  mutable std::mutex labels_mutex_;
  std::set<std::string> labels_;
  bool click_through_ = false;
  bool downloads_watched_ = false;
  std::uint64_t comings_up_ = 0;

  friend struct ShellAccess;
};

// The JavaScript that hands one event to a page's listeners.
std::string event_script(std::string_view name, const Json& payload);

}  // namespace tavro::shell
