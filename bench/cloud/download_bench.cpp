// A model download through the program's download path against libcurl on the same loopback
// URL in the same run: the ratio of median wall times (goal: at most 1.1), and how much the
// process's peak resident memory grows during a small and a large download (goal: the same
// few megabytes for both, since the body streams to disk and is never held whole).
//
//   download_bench [megabytes]   (default 200)
//
// The reference is a bare libcurl transfer into a file (what `curl -o` does without the cost of
// starting a process), so the comparison is the same on every machine.
#include <curl/curl.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_report.hpp"
#include "tavro/cloud/whisper_download.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/core/json.hpp"
#include "tavro/testing/model_files.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kModel = "ggml-large-v3-turbo.bin";

using tavro::bench::median;

// A memory figure of this process in kB ("VmHWM" the peak since the last reset, "VmRSS" now).
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}
void reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

std::size_t write_file(char* data, std::size_t size, std::size_t n, void* f) {
  return std::fwrite(data, size, n, static_cast<FILE*>(f)) * size;
}

// A failed transfer, with what went wrong; main prints it as its last line, which bench/run
// shows in its table.
struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double curl_library(const std::string& url, const fs::path& out) {
  auto t0 = Clock::now();
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) throw Failed("the reference could not open " + out.string());
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  std::fclose(f);
  if (rc != CURLE_OK) throw Failed(std::string("the reference download failed: ") + curl_easy_strerror(rc));
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double ours(const std::string& base) {
  tavro::RecordingSink sink;
  tavro::cloud::WhisperDownloadOptions opts;
  opts.base = base;
  auto t0 = Clock::now();
  tavro::cloud::run_whisper_download(kModel, sink, opts);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto events = sink.events();
  if (events.empty()) throw Failed("our download reported nothing");
  const tavro::Json& last = events.back().payload;
  if (last.at("phase") != "done") throw Failed("our download failed: " + tavro::dump_compact(last));
  return s;
}

// The loopback server's thread, stopped and joined however main leaves.
struct Serving {
  httplib::Server& srv;
  std::thread thread;
  explicit Serving(httplib::Server& s) : srv(s), thread([this] { srv.listen_after_bind(); }) {}
  ~Serving() {
    srv.stop();
    thread.join();
  }
};

int run(int argc, char** argv) {
  const std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  std::uint64_t size = mb << 20;

  // The server sends a whole model in the ggml layout, which the download checks before the file
  // takes its name: the header and the small tensors around a token embedding of the size asked
  // for, whose zeros are one fixed megabyte sent again and again, so its own memory stays flat.
  const std::string small = tavro::testing::whisper_model_bytes(0);
  const std::string embedding = "decoder.token_embedding.weight";
  const std::size_t data_at = small.find(embedding) + embedding.size();
  std::string head = small.substr(0, data_at);
  const std::string tail = small.substr(data_at + 4);
  const std::string zeros(1 << 20, '\0');
  std::uint64_t floats = 0;
  auto shape = [&](std::uint64_t bytes) {
    floats = std::max<std::uint64_t>(bytes, head.size() + tail.size() + 4) / 4 - (head.size() + tail.size()) / 4;
    const auto ne = static_cast<std::int32_t>(floats);
    std::memcpy(head.data() + data_at - embedding.size() - 4, &ne, sizeof ne);
    size = head.size() + floats * 4 + tail.size();
  };
  shape(size);
  httplib::Server srv;
  srv.Get("/" + std::string(kModel), [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::uint64_t data_end = head.size() + floats * 4;
                               if (offset < head.size())
                                 return sink.write(head.data() + offset, std::min(length, head.size() - offset));
                               if (offset < data_end)
                                 return sink.write(zeros.data(), std::min<std::uint64_t>({length, zeros.size(), data_end - offset}));
                               return sink.write(tail.data() + (offset - data_end), std::min<std::size_t>(length, size - offset));
                             });
  });
  const int port = srv.bind_to_any_port("127.0.0.1");
  if (port < 0) throw Failed("no loopback port to serve on");
  Serving serving(srv);
  srv.wait_until_ready();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string url = base + "/" + kModel;

  char tmpl[] = "/tmp/tavro-download-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) throw Failed(std::string("no temporary folder: ") + std::strerror(errno));
  const fs::path tmp = tmpl;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{tmp};
  ::setenv("XDG_DATA_HOME", tmp.c_str(), 1);
  const fs::path ref_file = tmp / "reference.bin";
  std::printf("reference: a bare libcurl transfer into a file\n");

  // Memory: peak growth during a tenth of the size and during the whole size.
  auto growth_mb = [&](std::uint64_t bytes) {
    shape(bytes);
    const long before = status_kb("VmRSS");
    reset_peak_rss();
    ours(base);
    return (status_kb("VmHWM") - before) / 1024.0;
  };
  const double small_growth = growth_mb(std::max<std::uint64_t>(size / 10, 1 << 20));
  fs::remove(tmp / "Tavro" / "models" / kModel);
  const double large_growth = growth_mb(mb << 20);
  fs::remove(tmp / "Tavro" / "models" / kModel);

  std::vector<double> mine, theirs;
  for (int i = 0; i < 5; ++i) {
    theirs.push_back(curl_library(url, ref_file));
    mine.push_back(ours(base));
    // Both files go before the next round, so neither side pays for freeing the last one.
    fs::remove(ref_file);
    fs::remove(tmp / "Tavro" / "models" / kModel);
  }
  const double ratio = median(mine) / median(theirs);
  std::printf("%llu MB: ours %.3f s, reference %.3f s (medians of 5) -> ratio %.3f (goal <= 1.1)\n",
              static_cast<unsigned long long>(mb), median(mine), median(theirs), ratio);
  std::printf("peak resident growth: %.1f MB for %llu MB, %.1f MB for %llu MB (goal: flat, not the file's size)\n",
              small_growth, static_cast<unsigned long long>(std::max<std::uint64_t>(mb / 10, 1)), large_growth,
              static_cast<unsigned long long>(mb));

  const bool flat = large_growth < 32 && large_growth < small_growth + 16;
  using tavro::bench::amount;
  tavro::bench::report("download.model", amount(median(mine), "s"),
                       amount(median(theirs), "s bare libcurl"), ratio, "<= 1.1",
                       ratio <= 1.1);
  tavro::bench::report("download.peak_memory_growth", amount(large_growth, "MB"), amount(small_growth, "MB at a tenth"),
                       large_growth / std::max(small_growth, 1e-9), "< 32 MB, flat", flat);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "download_bench: %s\n", e.what());
    return 1;
  }
}
