#include "web_window.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

#include "context_menu.hpp"
#include "desktop.hpp"
#include "keyboard_focus.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/asset_server.hpp"
#include "tavro/shell/bridge_script.hpp"
#include "tavro/shell/content_policy.hpp"
#include "tavro/shell/resize_edges.hpp"
#include "tavro/shell/web_context.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::shell {
namespace {

constexpr const char* kHandlerName = "tavro";

// One page call waiting for its answer. The answer and the release of the WebKit objects
// both happen on the main thread, whichever thread the command finished on.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};
};

void answer_on_main(PendingReply& p, const std::string& text) {
  JSCValue* v = jsc_value_new_string(p.context, text.c_str());
  webkit_script_message_reply_return_value(p.reply, v);
  g_object_unref(v);
}

std::string reply_text(const Result<Json, std::string>& r) {
  Json out;
  out["ok"] = r.ok();
  if (r.ok()) {
    out["value"] = r.value();
  } else {
    out["error"] = r.error();
  }
  return dump_compact(out);
}

CommandReply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* raw = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  std::shared_ptr<PendingReply> pending(raw, [](PendingReply* p) {
    post_to_main([p] {
      // A command that never answered still settles the page's promise.
      if (!p->answered.exchange(true)) answer_on_main(*p, reply_text(fail(std::string("sem resposta"))));
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      delete p;
    });
  });
  return [pending](Result<Json, std::string> result) {
    if (pending->answered.exchange(true)) return;
    post_to_main([pending, text = reply_text(result)] { answer_on_main(*pending, text); });
  };
}

bool from_app_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && app_path_of(uri).has_value();
}

// Whether the display server still has the pressed button down.
bool button_held(Shell::Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk || !pointer || w.press_button < 1 || w.press_button > 5) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK << (w.press_button - 1))) != 0;
}

void run_window_op(Shell::Window& w, WindowOp op) {
  GtkWindow* win = GTK_WINDOW(w.window);
  switch (op) {
    case WindowOp::Close:
      // A window that only hides goes at once: the toolkit drops a close while another window
      // holds its grab (the tray's menu open), and the page has already started afresh.
      if (w.close_hides) hide_window(w);
      else gtk_window_close(win);
      break;
    case WindowOp::Hide: hide_window(w); break;
    case WindowOp::Show: gtk_widget_show(w.window); break;
    case WindowOp::SetFocus: present(win); break;
    case WindowOp::StartDragging:
      // The page asks after its press, in its own time: a button let go by then leaves nothing
      // to drag, and a window manager told to move the window would keep it on the pointer
      // until the next click.
      if (w.press_button != 0 && button_held(w)) {
        gtk_window_begin_move_drag(win, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x),
                                   static_cast<gint>(w.press_y), w.press_time);
      }
      break;
    case WindowOp::ToggleMaximize:
      if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
      else gtk_window_maximize(win);
      break;
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  CommandReply respond = make_reply(reply, jsc_value_get_context(value));
  Result<Json> message = fail(std::string(kJsonInvalid));
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = parse_json(text ? text : "");
    g_free(text);
  }
  if (!message && message.error() == kJsonTooDeep) {
    respond(fail("mensagem inválida: " + message.error()));
    return TRUE;
  }
  if (!message || !message->is_object()) {
    respond(fail(std::string("mensagem inválida")));
    return TRUE;
  }
  const bool app_origin = from_app_origin(w.view);
  const std::string kind = json_string(*message, "kind").value_or("");
  if (kind == "window") {
    const std::string name = json_string(*message, "op").value_or("");
    auto op = check_window_op(name, w.label, app_origin);
    if (!op) {
      respond(fail(op.error()));
      return TRUE;
    }
    run_window_op(w, *op);
    respond(Json(nullptr));
    return TRUE;
  }
  const std::string cmd = json_string(*message, "cmd").value_or("");
  if (kind != "invoke" || cmd.empty()) {
    respond(fail(std::string("mensagem inválida")));
    return TRUE;
  }
  // Only the program's own pages may run commands.
  if (!app_origin) {
    respond(fail("Command " + excerpt(cmd) + " not allowed by ACL"));
    return TRUE;
  }
  Json args = message->contains("args") ? std::move((*message)["args"]) : Json::object();
  if (args.is_null()) args = Json::object();
  w.callbacks.dispatch(cmd, std::move(args), w.label, std::move(respond));
  return TRUE;
}

// Pages never leave the application origin; outside links go through open_external.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  const std::string_view u = uri ? uri : "";
  if (app_path_of(u) || u == "about:blank" || u == "about:srcdoc") return FALSE;
  // A page's own object address (a file it offers for download) carries the app's origin.
  constexpr std::string_view kBlob = "blob:";
  if (u.substr(0, kBlob.size()) == kBlob && app_path_of(u.substr(kBlob.size()))) return FALSE;
  diag("overlay", "navegação para fora do app recusada");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    w.loaded = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w.loaded = true;
    apply_compositing(w);
    auto pending = std::exchange(w.pending_events, {});
    for (const auto& [name, script] : pending) run_script(w, script);
    for (const auto& script : std::exchange(w.pending_scripts, {})) run_script(w, script);
  }
}

std::optional<WindowEdge> edge_under(Shell::Window& w, GtkWidget* view, double x, double y) {
  if (!w.resize_edges) return std::nullopt;
  return resize_edge(x, y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
}

GdkWindowEdge gdk_edge(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::West: return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::East: return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WindowEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Over the border band of a window without a frame, the pointer shows where it resizes; the
// page never sees those motions. Elsewhere the page sets its own cursor again.
gboolean on_motion(GtkWidget* view, GdkEventMotion* ev, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  const auto edge = edge_under(w, view, ev->x, ev->y);
  GdkWindow* gdk = gtk_widget_get_window(view);
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), resize_cursor_name(*edge));
    if (gdk) gdk_window_set_cursor(gdk, cursor);
    if (cursor) g_object_unref(cursor);
    w.edge_cursor = true;
    return TRUE;
  }
  if (w.edge_cursor) {
    if (gdk) gdk_window_set_cursor(gdk, nullptr);
    w.edge_cursor = false;
  }
  return FALSE;
}

gboolean on_press(GtkWidget* view, GdkEventButton* ev, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  if (ev->type == GDK_BUTTON_PRESS && ev->button == GDK_BUTTON_PRIMARY) {
    if (const auto edge = edge_under(w, view, ev->x, ev->y)) {
      gtk_window_begin_resize_drag(GTK_WINDOW(w.window), gdk_edge(*edge), static_cast<gint>(ev->button),
                                   static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time);
      return TRUE;
    }
  }
  w.press_button = ev->button;
  w.press_x = ev->x_root;
  w.press_y = ev->y_root;
  w.press_time = ev->time;
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* ev, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  if (ev->button == w.press_button) w.press_button = 0;
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  if (!w.close_hides) return FALSE;
  hide_window(w);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& w = *static_cast<Shell::Window*>(data);
  stop_following_compositing(w);
  stop_keyboard_retry(w);
  w.window = nullptr;
  w.view = nullptr;
  if (w.callbacks.destroyed) w.callbacks.destroyed(w.label);
}

}  // namespace

ScreenRect outer_rect(const ScreenRect& at, const FrameExtents& frame) {
  return {at.x, at.y, at.width + frame.left + frame.right, at.height + frame.top + frame.bottom};
}

std::unique_ptr<Shell::Window> make_web_window(const WindowSpec& spec, WebKitWebContext* context,
                                               WebKitWebView* related, WindowCallbacks callbacks,
                                               std::optional<ScreenRect> clear_of) {
  auto w = std::make_unique<Shell::Window>();
  w->label = spec.label;
  w->callbacks = std::move(callbacks);
  w->close_hides = spec.close_hides;
  w->resize_edges = spec.resize_edges;
  w->keep_on_monitor = spec.keep_on_monitor;
  w->always_on_top = spec.always_on_top;
  w->transparent = spec.transparent;
  w->decorated = spec.decorated;

  w->content = webkit_user_content_manager_new();
  const std::string source(bridge_script());
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kHandlerName, nullptr);
  g_signal_connect(w->content, "script-message-with-reply-received::tavro", G_CALLBACK(on_message), w.get());

  // Each view keeps its own user-content manager (its label), whichever process it shares.
  w->view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                   w->content, "settings", shared_web_settings(), nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                   w->content, "settings", shared_web_settings(), nullptr));
  g_object_unref(w->content);  // the view holds it
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), w.get());
  g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_release), w.get());
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_motion), w.get());
  limit_context_menu(w->view);

  // A window over a whole monitor is the display server's alone: no window manager frames,
  // tiles, stacks or focuses it, so nothing it keeps above (a panel, the overlay) lies over it.
  w->window = gtk_window_new(spec.cover_monitor ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, spec.title.c_str());
  // Placed here rather than left to a window manager, which may be absent (and then nothing
  // keeps a window from opening partly off the screen).
  // The least size gives way where the screen is smaller.
  int min_width = spec.min_width, min_height = spec.min_height;
  if (spec.keep_on_monitor) {
    w->placement = WindowRequest{spec.x,         spec.y,         spec.width, spec.height, spec.min_width,
                                 spec.min_height, spec.decorated ? known_frame() : FrameExtents{}, clear_of};
    const ScreenRect at = place_window(*w->placement, desktop_monitors());
    w->placed = outer_rect(at, w->placement->frame);
    gtk_window_set_default_size(win, at.width, at.height);
    gtk_window_move(win, at.x, at.y);
    min_width = std::min(min_width, at.width);
    min_height = std::min(min_height, at.height);
    refit_when_mapped(*w);
  } else {
    gtk_window_set_default_size(win, spec.width, spec.height);
    if (spec.x && spec.y) gtk_window_move(win, *spec.x, *spec.y);
  }
  gtk_window_set_resizable(win, spec.resizable);
  if (spec.all_workspaces) gtk_window_stick(win);
  gtk_window_set_decorated(win, spec.decorated);
  gtk_window_set_keep_above(win, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, spec.skip_taskbar);
  gtk_window_set_focus_on_map(win, spec.focus_on_create);
  gtk_window_set_role(win, spec.label.c_str());
  // Tiling window managers (i3, sway's X11 windows and the like) float a utility window at the
  // size it asks for; the stacking ones treat it as any other.
  if (spec.floating) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (min_width > 0 || min_height > 0) {
    GdkGeometry g{};
    g.min_width = min_width;
    g.min_height = min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (spec.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window));
    if (visual) gtk_widget_set_visual(w->window, visual);
    gtk_widget_set_app_paintable(w->window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  // Realizes the window: once its visual is chosen.
  if (!spec.takes_keyboard) never_take_the_keyboard(win);
  if (spec.transparent) follow_compositing(*w);
  if (spec.cover_monitor) cover_monitor(*w, spec);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  webkit_web_view_load_uri(w->view, app_url(spec.page).c_str());
  if (spec.visible) {
    gtk_widget_show_all(w->window);
    if (spec.focus_on_create) present(win);
  } else {
    gtk_widget_show(GTK_WIDGET(w->view));
  }
  return w;
}

GtkWindow* window_widget(Shell::Window& w) { return GTK_WINDOW(w.window); }

// GDK's monitors carry the work areas, but leave out the monitors without an output of their
// own; the display server's listing, which the screen capture and the selection windows use
// too, has them all.
std::vector<MonitorArea> desktop_monitors() {
  std::vector<MonitorArea> gdk;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return gdk;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  int scale = 1;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle geometry{}, workarea{};
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &workarea);
    gdk.push_back({{geometry.x, geometry.y, geometry.width, geometry.height},
                   {workarea.x, workarea.y, workarea.width, workarea.height},
                   m == primary});
    if (i == 0) scale = std::max(1, gdk_monitor_get_scale_factor(m));  // one factor per screen on X11
  }
  std::vector<ScreenRect> listed;
  if (auto monitors = vision::list_monitors()) {
    for (const auto& m : *monitors)
      listed.push_back({m.x / scale, m.y / scale, static_cast<int>(m.w) / scale, static_cast<int>(m.h) / scale});
  }
  return with_toolkit_areas(listed, gdk);
}

void deliver_event(Shell::Window& w, const std::string& name, const std::string& script) {
  if (w.loaded) {
    run_script(w, script);
    return;
  }
  std::erase_if(w.pending_events, [&](const auto& e) { return e.first == name; });
  w.pending_events.emplace_back(name, script);
}

void run_page_script(Shell::Window& w, const std::string& script) {
  if (w.loaded) {
    run_script(w, script);
    return;
  }
  // A page that never loads must not gather scripts without end.
  constexpr std::size_t kMaxPendingScripts = 16;
  if (w.pending_scripts.size() == kMaxPendingScripts) w.pending_scripts.erase(w.pending_scripts.begin());
  w.pending_scripts.push_back(script);
}

void run_script(Shell::Window& w, const std::string& script) {
  // Events carry captions, tokens' outcomes and settings: only the program's own pages hear them.
  if (!w.view || !w.loaded || !from_app_origin(w.view)) return;
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void apply_input_shape(Shell::Window& w, bool click_through) {
  if (!w.window) return;
  if (click_through) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w.window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(w.window, nullptr);
  }
}

}  // namespace tavro::shell
