#pragma once
// A loopback server that answers every request (any path, GET or POST) the same hostile way:
// a body that never ends, a small gzip body that decodes to gigabytes, an HTML page with 200,
// or a redirect to a local file or another protocol. Stands in for a hostile outside service.
#include <zlib.h>

#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/testing/knocked_port.hpp"
#include "tavro/testing/loopback_server.hpp"

namespace tavro::testing {

enum class Hostile { Endless, EndlessError, GzipBomb, Html, RedirectToFile, RedirectToFtp };

inline const char* hostile_name(Hostile h) {
  switch (h) {
    case Hostile::Endless: return "endless body";
    case Hostile::EndlessError: return "endless 404 body";
    case Hostile::GzipBomb: return "gzip bomb";
    case Hostile::Html: return "HTML page with 200";
    case Hostile::RedirectToFile: return "redirect to file://";
    case Hostile::RedirectToFtp: return "redirect to ftp://";
  }
  return "?";
}

inline const std::vector<Hostile>& all_hostile() {
  static const std::vector<Hostile> all = {Hostile::Endless,  Hostile::EndlessError,   Hostile::GzipBomb,
                                           Hostile::Html,     Hostile::RedirectToFile, Hostile::RedirectToFtp};
  return all;
}

// A whole gzip member of about `wire` bytes holding only zeros, about a thousand times its
// size decoded. Made by repeating one fully flushed deflate block (a full flush leaves no
// state behind, so the block's bytes stand again anywhere after it) and closing the member
// with the trailer a gzip reader checks.
inline std::string gzip_bomb(std::size_t wire, std::uint64_t* decoded = nullptr) {
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  auto pass = [&](int flush, const std::string& in) {
    std::string out(in.size() / 100 + 4096, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  std::string out = pass(Z_FULL_FLUSH, zeros);  // the gzip header and the first block
  const std::string block = pass(Z_FULL_FLUSH, zeros);
  deflateEnd(&z);
  const uLong crc_block = crc32(0L, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  uLong crc = crc_block;
  std::uint64_t size = zeros.size();
  while (out.size() + block.size() + 16 < wire) {
    out += block;
    crc = crc32_combine(crc, crc_block, static_cast<z_off_t>(zeros.size()));
    size += zeros.size();
  }
  out += std::string("\x03\x00", 2);  // an empty final fixed block
  for (std::uint64_t v : {static_cast<std::uint64_t>(crc), size})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  if (decoded) *decoded = size;
  return out;
}

class HostileServer {
 public:
  explicit HostileServer(Hostile mode) : mode_(mode) {
    if (mode == Hostile::GzipBomb) bomb_ = gzip_bomb(1500 * 1000);
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path);
      }
      this->answer(res);
    };
    srv_.server().Get(".*", answer);
    srv_.server().Post(".*", answer);
    srv_.start();
  }

  std::string base() const { return srv_.base(); }
  Hostile mode() const { return mode_; }
  // "METHOD path" of every request, in arrival order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Connections that reached the target of the redirect to ftp://, which libcurl follows
  // unless told not to.
  int ftp_knocks() const { return ftp_.knocks(); }

 private:
  void answer(httplib::Response& res) const {
    switch (mode_) {
      case Hostile::Endless:
      case Hostile::EndlessError:
        if (mode_ == Hostile::EndlessError) res.status = 404;
        res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
          static const std::string chunk(64 << 10, 'x');
          return sink.write(chunk.data(), chunk.size());
        });
        return;
      case Hostile::GzipBomb:
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb_, "application/octet-stream");
        return;
      case Hostile::Html:
        res.set_content("<!doctype html><html><head><title>Captive portal</title></head><body>Sign in</body></html>",
                        "text/html");
        return;
      case Hostile::RedirectToFile:
        res.status = 302;
        res.set_header("Location", "file:///dev/zero");
        return;
      case Hostile::RedirectToFtp:
        res.status = 302;
        res.set_header("Location", "ftp://127.0.0.1:" + std::to_string(ftp_.port()) + "/x");
        return;
    }
  }

  Hostile mode_;
  std::string bomb_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  KnockedPort ftp_;
  LoopbackServer srv_;
};

}  // namespace tavro::testing
