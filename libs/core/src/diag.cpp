/*
 * Delivers diagnostic lines, tagged with their area, to an installed sink or else to standard
 * error.
 */
#include "tavro/core/diag.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace tavro {
namespace {
std::mutex g_sink_mutex;
std::function<void(std::string_view)> g_sink;
}  // namespace

void set_diag_sink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

void diag_line(std::string_view line) {
  {
    std::lock_guard lock(g_sink_mutex);
    if (g_sink) {
      // Runs with the mutex held, so sink calls do not overlap; a sink must not call diag() or
      // set_diag_sink(), as the mutex is not recursive.
      g_sink(line);
      return;
    }
  }
  std::string buf(line);
  buf += '\n';
  const char* p = buf.data();
  std::size_t left = buf.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write may take only part of the line; the loop continues with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void diag(std::string_view area, std::string_view message) {
  std::string line;
  line.reserve(area.size() + message.size() + 3);
  line += '[';
  line += area;
  line += "] ";
  line += message;
  diag_line(line);
}

}  // namespace tavro
