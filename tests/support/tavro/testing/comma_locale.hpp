#pragma once
// A Brazilian Portuguese locale for the whole process while in scope: its decimal separator is
// the comma, as on the desktops where strtod-style parsing reads "150.5" as 150. The system's
// pt_BR.UTF-8 is used when installed; otherwise a locale with the same number rules is compiled
// with localedef into a temporary folder (LOCPATH), so the test never depends on the machine.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tavro/testing/temp_dir.hpp"

namespace tavro::testing {

class ScopedCommaLocale {
 public:
  ScopedCommaLocale() {
    if (const char* now = std::setlocale(LC_ALL, nullptr)) old_ = now;
    if (std::setlocale(LC_ALL, "pt_BR.UTF-8") || (compile() && std::setlocale(LC_ALL, "pt_BR"))) {
      active_ = std::string(std::localeconv()->decimal_point) == ",";
    }
  }
  ~ScopedCommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  // False when neither the system's locale nor a compiled one could be set.
  bool active() const { return active_; }

 private:
  bool compile() {
    const auto src = dir_.path() / "src";
    const auto out = dir_.path() / "out";
    std::filesystem::create_directories(src);
    std::filesystem::create_directories(out);
    {
      std::ofstream map(src / "ascii");
      map << "<code_set_name> ANSI_X3.4-1968\n<comment_char> %\n<escape_char> /\n<mb_cur_max> 1\n<mb_cur_min> 1\nCHARMAP\n";
      for (int c = 0; c < 128; ++c) {
        char line[32];
        std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
        map << line;
      }
      map << "END CHARMAP\n";
      std::ofstream def(src / "pt_BR");
      def << "comment_char %\nescape_char /\nLC_CTYPE\nEND LC_CTYPE\n"
             "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    }
    const std::string cmd = "localedef -c -i '" + (src / "pt_BR").string() + "' -f '" + (src / "ascii").string() +
                            "' --no-archive '" + (out / "pt_BR").string() + "' >/dev/null 2>&1";
    // localedef fails its exit status over the categories it was not given; the files tell.
    [[maybe_unused]] const int status = std::system(cmd.c_str());
    if (!std::filesystem::exists(out / "pt_BR" / "LC_NUMERIC")) return false;
    locpath_.emplace("LOCPATH", out.string());
    return true;
  }

  TempDir dir_;
  std::optional<ScopedEnv> locpath_;
  std::string old_ = "C";
  bool active_ = false;
};

}  // namespace tavro::testing
