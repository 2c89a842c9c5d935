// A stand-in for a local Ollama server: POST /api/generate answers every prompt with one fixed
// translation, in the non-streaming reply shape, and appends each request body as one line
// to a log file so a test can see what the program asked.
//
//     ollama-stub --log FILE [--port 11434] [--reply TEXT] [--ready FILE]
//
// It listens on 127.0.0.1 only. When the port is taken it says so and ends with 2, so a test
// never talks to some other server by mistake. --ready names a file written once it listens.
#include <httplib.h>

#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "tavro/core/json.hpp"

namespace {

void on_term(int) {
  // Ending the listen loop from a handler is not async-signal-safe; ending the process is.
  std::_Exit(0);
}

int usage() {
  std::fprintf(stderr, "usage: ollama-stub --log FILE [--port N] [--reply TEXT] [--ready FILE]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::string log_path, ready_path, reply = "BOM DIA A TODOS";
  int port = 11434;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--log") {
      log_path = v;
    } else if (a == "--port") {
      port = std::atoi(v.c_str());
    } else if (a == "--reply") {
      reply = v;
    } else if (a == "--ready") {
      ready_path = v;
    } else {
      return usage();
    }
  }
  if (log_path.empty() || port <= 0 || port > 65535) return usage();

  std::ofstream log(log_path, std::ios::app);
  if (!log) {
    std::fprintf(stderr, "ollama-stub: cannot open %s\n", log_path.c_str());
    return 1;
  }
  std::mutex log_mutex;

  httplib::Server server;
  server.Post("/api/generate", [&](const httplib::Request& req, httplib::Response& res) {
    std::string model = "unknown";
    {
      std::lock_guard lock(log_mutex);
      log << req.body << '\n' << std::flush;
    }
    if (auto body = tavro::parse_json(req.body); body && body->is_object()) {
      auto it = body->find("model");
      if (it != body->end() && it->is_string()) model = it->get<std::string>();
    }
    tavro::Json out = tavro::Json::object();
    out["model"] = model;
    out["created_at"] = "2026-01-01T00:00:00Z";
    out["response"] = reply;
    out["done"] = true;
    res.set_content(out.dump(), "application/json");
  });

  // The library's default options add SO_REUSEPORT, with which a second stub binds the same
  // port and the kernel splits the connections between the two: keep only SO_REUSEADDR.
  server.set_socket_options([](socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "ollama-stub: 127.0.0.1:%d is already in use (is a real Ollama running?)\n", port);
    return 2;
  }
  std::signal(SIGTERM, on_term);
  std::signal(SIGINT, on_term);
  if (!ready_path.empty()) std::ofstream(ready_path) << port << '\n';
  std::fprintf(stderr, "ollama-stub: listening on 127.0.0.1:%d\n", port);
  server.listen_after_bind();
  return 0;
}
