// The program's entry: one instance per user, the state, the windows and the main loop.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gtk/app.hpp"
#include "gtk/instance_listener.hpp"
#include "gtk/portal_screenshot.hpp"
#include "gtk/tray.hpp"
#include "tavro/core/thread_name.hpp"
#include "tavro/app/app_state.hpp"
#include "tavro/app/pipeline_config.hpp"
#include "tavro/app/pipeline.hpp"
#include "tavro/app/pipeline_texts.hpp"
#include "tavro/app/pipeline_worker.hpp"
#include "tavro/cloud/deep_link.hpp"
#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/update_commands.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/platform/secret_store.hpp"
#include "tavro/shell/drawing_env.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/shell/single_instance.hpp"
#include "tavro/vision/capture.hpp"

namespace {

std::string working_dir() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return {};
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Every window shows the sound-level glyph of the tray as its icon.
void set_window_icon() {
  GdkPixbuf* icon = tavro::shell::new_tray_icon_pixbuf();
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

bool test_hooks_on() {
  const char* on = std::getenv("TAVRO_TEST_HOOKS");
  return on && std::string(on) == "1";
}

// Test runs drive the tray's quit item without a tray host: with TAVRO_TEST_HOOKS=1, SIGUSR2
// runs the item's handler on the main loop (not SIGUSR1: the web engine's garbage collector
// suspends threads with it, and a handler of ours would hang the first collection), and every page call is written as
// "[bridge] {window} {command} ok|erro" once it is answered. Their outside services are
// loopback stand-ins (cloud::test_run_endpoints).
// With TAVRO_TEST_HOOKS=1, an upgrade of the history waits while the file that
// TAVRO_TEST_HOLD_UPGRADE names exists, so a test sees the windows up during it however fast
// the machine upgrades.
void hold_upgrade_for_tests() {
  if (!test_hooks_on()) return;
  const char* hold = std::getenv("TAVRO_TEST_HOLD_UPGRADE");
  if (!hold || !*hold) return;
  std::error_code ec;
  while (std::filesystem::exists(hold, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A page call that arrived before the commands could run.
struct PendingCall {
  std::string cmd;
  tavro::Json args;
  std::string label;
  tavro::shell::CommandReply reply;
};

// Opens the history store on a thread of its own while the main loop keeps the windows
// painting; when the file is upgraded, the overlay says so until it is done.
tavro::app::OpenedHistory open_history_painting(bool single_instance, tavro::EventSink& events) {
  using namespace tavro;
  struct Opening {
    std::atomic<bool> done{false};
    std::atomic<bool> upgraded{false};
    app::OpenedHistory history;
  };
  auto opening = std::make_shared<Opening>();
  auto open = [opening, single_instance, &events] {
    try {
      opening->history = app::open_history(single_instance, [&] {
        opening->upgraded = true;
        diag("store", "atualizando o histórico de uma versão anterior…");
        app::emit_overlay_status(events, app::texts::kHistoryUpgrading);
        hold_upgrade_for_tests();
      });
    } catch (...) {
      diag("store", "não abriu (erro interno) — histórico desativado nesta sessão");
      opening->history.error = "histórico desativado nesta sessão: erro interno ao abrir o histórico";
    }
    opening->done = true;
    g_main_context_wakeup(nullptr);
  };
  try {
    std::thread([open] {
      tavro::name_this_thread("store-open");
      open();
    }).detach();
  } catch (const std::system_error&) {
    open();  // no thread to spare: open it here, with nothing painted meanwhile
  }
  while (!opening->done) g_main_context_iteration(nullptr, TRUE);
  if (opening->upgraded) {
    if (opening->history.store) diag("store", "histórico atualizado");
    app::emit_overlay_status(events, app::texts::kStopped);
  }
  return opening->history;
}

void install_test_hooks(tavro::shell::App& app) {
  if (!test_hooks_on()) return;
  g_unix_signal_add(
      SIGUSR2,
      [](gpointer data) -> gboolean {
        static_cast<tavro::shell::App*>(data)->on_tray_menu_event("quit");
        return G_SOURCE_REMOVE;
      },
      &app);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  // What a restart after an update runs with is kept; a sign-in link's token stays only in the copy.
  const std::vector<std::string> args = cloud::take_launch_arguments(argc, argv);

  // Without an absolute home the history would land in whatever folder the program was
  // started from, where others may read it or have planted the folder first.
  if (auto home = data_home(); !home) {
    diag("overlay", home.error());
    std::fflush(stderr);
    ::_exit(1);
  }

  if (auto store = make_keyring_store()) install_secret_store(std::shared_ptr<SecretStore>(std::move(store)));
  if (test_hooks_on()) cloud::set_endpoints(cloud::test_run_endpoints());

  // The instance check comes before the history store opens: opening it closes the sessions
  // an earlier run left open, which would end the running instance's session.
  auto claim = shell::claim_single_instance(args, working_dir());
  if (claim && claim->handed_over) {
    std::fflush(stderr);
    ::_exit(0);
  }
  if (claim && !claim->refused.empty()) {
    diag("overlay", claim->refused);
    std::fflush(stderr);
    ::_exit(1);
  }
  if (!claim) diag("overlay", "instância única indisponível: " + claim.error());

  if (auto made = ensure_data_dir(); !made) diag("overlay", "pasta de dados: " + made.error());
  app::PipelineConfig config = app::load_pipeline_config();

  shell::EnvDefaults software_drawing(shell::kSoftwareDrawingEnv);
  // An X11 program: in a Wayland session it runs through XWayland, where the global
  // shortcuts, the keep-above overlay and the window places it asks for work.
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  // A rootless XWayland refuses the screen's pixels: the desktop's portal reads it instead.
  vision::set_refused_screen_reader([] { return shell::read_screen_through_portal(std::chrono::seconds(60)); });
  shell::mark_main_thread();
  set_window_icon();

  // The state and the pipeline reach the windows through the App's window operations; the
  // App reaches them once setup binds them.
  static shell::Shell shell_impl;
  static shell::App app(shell_impl);
  // The windows come up before the history store has opened (an upgrade of a large history
  // takes seconds); the pages' calls wait for the commands until it has.
  static commands::CommandContext* context_ready = nullptr;
  static std::vector<PendingCall> pending;

  shell::CommandDispatcher dispatcher = [](std::string cmd, Json a, std::string label, shell::CommandReply reply) {
    if (!context_ready) {
      pending.push_back({std::move(cmd), std::move(a), std::move(label), std::move(reply)});
      return;
    }
    commands::dispatch_command(*context_ready, cmd, commands::InvokeBody(std::move(a)), label, std::move(reply));
  };
  if (test_hooks_on()) {
    dispatcher = [inner = std::move(dispatcher)](std::string cmd, Json a, std::string label, shell::CommandReply reply) {
      const std::string line = label + " " + cmd;
      inner(std::move(cmd), std::move(a), std::move(label), [line, reply](Result<Json, std::string> r) {
        diag("bridge", line + (r.ok() ? " ok" : " erro"));
        reply(std::move(r));
      });
    };
  }
  shell_impl.set_dispatcher(std::move(dispatcher));
  install_test_hooks(app);

  if (claim) shell::listen_for_second_instances(claim->listen_fd, [](const std::vector<std::string>& a) {
    app.on_second_instance(a);
  });

  for (const auto& spec : {shell::overlay_window_spec(), shell::settings_window_spec()}) {
    if (auto made = shell_impl.create_window(spec); !made) {
      diag_line("erro ao iniciar o overlay: " + made.error());
      return 1;
    }
  }

  software_drawing.restore();

  // Without the socket another copy may be running with an open session of its own.
  static app::AppState state(std::move(config), open_history_painting(claim.ok(), shell_impl), shell_impl, app);
  static app::Pipeline pipeline(state, app::default_pipeline_parts());
  static commands::CommandContext context(state, pipeline);
  app.set_off_main([](std::function<void()> work) { context.serial.post(std::move(work)); });
  app.setup(state, pipeline, args);
  context_ready = &context;
  for (auto& call : pending)
    commands::dispatch_command(context, call.cmd, commands::InvokeBody(std::move(call.args)), call.label,
                               std::move(call.reply));
  pending.clear();

  gtk_main();
  std::fflush(stderr);
  ::_exit(0);
}
