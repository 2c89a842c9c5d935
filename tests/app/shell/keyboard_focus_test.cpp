// The keyboard stays with the user's window, on a private X server under each desktop: text
// typed into a window of another program arrives whole after a click on the overlay, after a
// selection ended with Esc, after a result card came up and after a click on it, and after
// the overlay was hidden and shown again (Ctrl+Alt+L twice). The card and the overlay are
// used by pointer alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "gtk/app.hpp"
#include "gtk/desktop.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "window_driving.hpp"
#include "x_frames.hpp"

namespace tavro::shell {
namespace {

class KeyboardFocus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }

  bool viewable(const std::string& label) {
    if (!shell.has_window(label)) return false;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(ShellAccess::window(shell, label)));
    return g && gdk_window_is_viewable(g) &&
           eval(ShellAccess::view(shell, label), "document.readyState").value_or("") == "complete";
  }

  static bool click(int x, int y) {
    return std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str()) == 0;
  }

  tavro::testing::ScopedDataDir data;
  Shell shell;
};

TEST_F(KeyboardFocus, TextTypedIntoTheUsersWindowArrivesWholeWhateverTheProgramShows) {
  if (const char* d = std::getenv("TAVRO_DESKTOP"); !d || std::string(d) == "none")
    GTEST_SKIP() << "no window manager hands out the focus";
  // The user's window, below the overlay, with the keyboard.
  GtkWidget* user = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(user), "user's window");
  gtk_window_set_default_size(GTK_WINDOW(user), 500, 200);
  gtk_window_move(GTK_WINDOW(user), 40, 320);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(user), entry);
  gtk_widget_show_all(user);
  gtk_window_present(GTK_WINDOW(user));
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(GTK_WINDOW(user)); }, kPatience));

  App app(shell);
  shell.set_dispatcher([&](std::string cmd, Json, std::string, CommandReply reply) {
    if (cmd == "vision_cancel_snip") app.close_snip_windows();
    reply(Json(nullptr));
  });
  ASSERT_TRUE(shell.create_window(overlay_window_spec()));
  ASSERT_TRUE(spin_until([&] { return viewable("overlay"); }, kPatience));
  // Told apart from the keyboard's windows before it was first shown, it is still see-through.
  EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(ShellAccess::window(shell, "overlay"))),
            gdk_screen_get_rgba_visual(gdk_screen_get_default()));

  std::string typed;
  // Once the window manager has dealt with what the program asked of it, and the program with
  // what came of that, the words typed reach the user's window, every one of them.
  const auto type = [&](const std::string& step, const std::string& words) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(window_manager_caught_up());
    EXPECT_TRUE(window_manager_caught_up());
    ASSERT_EQ(std::system(("xdotool type --delay 20 '" + words + "'").c_str()), 0);
    typed += words;
    EXPECT_TRUE(spin_until([&] { return gtk_entry_get_text(GTK_ENTRY(entry)) == typed; }, kPatience))
        << "typed \"" << typed << "\", the user's window has \"" << gtk_entry_get_text(GTK_ENTRY(entry)) << "\"";
    gtk_entry_set_text(GTK_ENTRY(entry), typed.c_str());  // the next step starts from what was typed
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  };

  type("before anything", "one ");

  int x = 0, y = 0;
  gtk_window_get_position(ShellAccess::window(shell, "overlay"), &x, &y);
  ASSERT_TRUE(click(x + 360, y + 90));
  type("a click on the overlay", "two ");

  ASSERT_TRUE(app.open_snip_windows().ok());
  ASSERT_TRUE(spin_until([&] { return viewable("snip-0"); }, kPatience));
  EXPECT_TRUE(window_manager_caught_up());
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(spin_until([&] { return !shell.has_window("snip-0"); }, kPatience)) << "Esc did not end the selection";
  type("a selection ended with Esc", "three ");

  const vision::VisionResult result{"Good morning", "Bom dia", {700, 400, 200, 40}, 0, 0, false};
  ASSERT_TRUE(app.show_vision_card(result, 700, 400).ok());
  ASSERT_TRUE(spin_until([&] { return viewable("vision-card"); }, kPatience));
  type("a result card", "four ");

  const auto card = shell.window_position("vision-card");
  ASSERT_TRUE(card.has_value());
  ASSERT_TRUE(click(card->first + 40, card->second + 150));
  type("a click on the card", "five ");

  app.toggle_overlay();
  ASSERT_TRUE(spin_until([&] { return !shell.window_visible("overlay"); }, kPatience));
  EXPECT_TRUE(window_manager_caught_up());
  app.toggle_overlay();
  ASSERT_TRUE(spin_until([&] { return viewable("overlay"); }, kPatience));
  type("the overlay hidden and shown again", "six");
  gtk_widget_destroy(user);
}

}  // namespace
}  // namespace tavro::shell
