#pragma once
// A user's home for the headless runner run as another process: the data folder under
// ~/.local/share with the usage-events preference set, stand-ins for the programs that open
// things, and a history holding one session (id 1) with text, for the history's cloud commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tavro/store/history_store.hpp"
#include "tavro/store/writes.hpp"

namespace tavro::testing {

struct RunnerHome {
  RunnerHome(const std::filesystem::path& root, bool usage_events)
      : home(root / "home"), data_home(home / ".local" / "share"), data(data_home / "Tavro" / "models"),
        stubs(root / "bin") {
    for (const auto& d : {data, stubs}) std::filesystem::create_directories(d);
    std::ofstream(data / "medicao-uso") << (usage_events ? "1" : "0");
    for (const char* opener : {"xdg-open", "gnome-control-center", "systemsettings", "pavucontrol"}) {
      std::ofstream(stubs / opener) << "#!/bin/sh\nexit 0\n";
      std::filesystem::permissions(stubs / opener, std::filesystem::perms::owner_all);
    }
    auto opened = store::open_store(data / "tavro.db");
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened) return;
    history = *opened;
    EXPECT_EQ(store::open_session(*history, 1000, "en", "pt").value_or(0), 1);
    EXPECT_TRUE(store::save_caption(*history, {1, "audio", "hello", "olá", "en", "pt", "tavro-cloud", 1500}).ok());
  }
  // HOME and a PATH that finds the stand-ins first.
  std::map<std::string, std::string> env() const {
    return {{"HOME", home.string()}, {"PATH", stubs.string() + ":/usr/bin:/bin"}};
  }

  std::filesystem::path home, data_home, data, stubs;
  std::shared_ptr<store::HistoryStore> history;  // closed by the test before the runner starts
};

}  // namespace tavro::testing
