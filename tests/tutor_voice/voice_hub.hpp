#pragma once
// A loopback stand-in for the model hub and the release site with the voice files (config,
// voices and both model variants); a file may be told to fail, to come short, to come
// without a length, to come as a page of HTML, or (config) to wait for a gate. The files it
// serves pass the checks a download makes: the stand-in config and voice archive, and models
// that open as ONNX does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tavro/core/event_sink.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::testing {

inline std::string kokoro_fixture(const char* name) {
  return read_file(std::filesystem::path(TAVRO_BINARY_DIR) / "fixtures" / "kokoro" / name);
}
// A whole ONNX message of that size, told apart by its filling.
inline std::string onnx_stand_in(std::size_t size, char fill) { return onnx_model_bytes(size, fill); }
inline const std::string kHtmlPage = "<!DOCTYPE html><html><body>Sign in to continue</body></html>";

// Every voice file in place, both model variants included.
inline void put_voice_files(const ScopedDataDir& data) {
  std::filesystem::create_directories(data.data() / "kokoro");
  data.put("kokoro/config.json", kokoro_fixture("config.json"));
  data.put("kokoro/voices-v1.0.bin", kokoro_fixture("voices.bin"));
  data.put("kokoro/kokoro-v1.0-q8.onnx", onnx_stand_in(100, 'q'));
  data.put("kokoro/kokoro-v1.0.onnx", onnx_stand_in(100, 'f'));
}

class VoiceHub {
 public:
  VoiceHub() {
    auto serve = [this](const std::string& name) {
      return [this, name](const httplib::Request&, httplib::Response& res) {
        ++hits[name];
        if (name == "config" && gate.valid()) gate.wait();
        if (name == fail_name) {
          res.status = 404;
          return;
        }
        if (name == html_name) {
          res.set_content(kHtmlPage, "text/html");
          return;
        }
        const std::string body = bodies.at(name);
        if (name == short_name) {
          // Announces the whole length, sends a third, then hangs up.
          res.set_content_provider(body.size(), "application/octet-stream",
                                   [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= body.size() / 3) return false;
                                     sink.write(body.data(), body.size() / 3);
                                     return true;
                                   });
        } else if (name == chunked_name) {
          res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset < body.size()) {
              sink.write(body.data() + offset, std::min<std::size_t>(body.size() - offset, 50000));
            } else {
              sink.done();
            }
            return true;
          });
        } else {
          res.set_content(body, "application/octet-stream");
        }
      };
    };
    for (const char* name : {"config", "voices", "q8", "full"}) {
      hits[name] = 0;
      server.server().Get(std::string("/") + name, serve(name));
    }
    server.start();
  }
  tutor_voice::VoiceSources sources() const {
    return {server.base() + "/config", server.base() + "/voices", server.base() + "/q8", server.base() + "/full"};
  }

  std::map<std::string, std::string> bodies{{"config", "{\"vocab\":{}}"},
                                            {"voices", kokoro_fixture("voices.bin")},
                                            {"q8", onnx_stand_in(2000000, 'q')},
                                            {"full", onnx_stand_in(3000000, 'f')}};
  std::map<std::string, std::atomic<int>> hits;
  std::string fail_name, short_name, chunked_name, html_name;
  std::shared_future<void> gate;  // when set, config.json waits for it
  LoopbackServer server;
};

// The phase of every event on `sink`, each checked to be a voice download event.
inline std::vector<std::string> voice_phases(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, "tutor:voice-download");
    out.push_back(e.payload["phase"].get<std::string>());
  }
  return out;
}

}  // namespace tavro::testing
