/*
 * Answers requests for the app's own pages and files from a table of brotli-compressed entries. A
 * request path is decoded, tried against the table under several keys, then the entry found is
 * decompressed and given a content type; pages also get a content policy built with their own
 * script hashes. The URL helpers build addresses under the app origin and take them apart again.
 */
#include "tavro/shell/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "tavro/core/unicode.hpp"
#include "tavro/shell/content_policy.hpp"

namespace tavro::shell {
namespace {

// Binary search, so the table must be sorted by key in ascending order. An entry without data
// counts as missing, which lets the caller try its next key.
const AssetEntry* find_entry(std::span<const AssetEntry> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == table.end() || it->key != key || !it->data) return nullptr;
  return &*it;
}

std::string content_type_of(std::string_view key, const std::string& body) {
  if (key.ends_with(".html")) return "text/html";
  // The bytes are asked before the extension: WebP data stored under a .png key is still announced
  // as image/webp. The two marks end at byte 11, hence the 12-byte minimum.
  if (body.size() >= 12 && body.compare(0, 4, "RIFF") == 0 && body.compare(8, 4, "WEBP") == 0) return "image/webp";
  struct Ext {
    std::string_view ext, type;
  };
  static constexpr Ext kTypes[] = {{".png", "image/png"},   {".svg", "image/svg+xml"}, {".jpg", "image/jpeg"},
                                   {".jpeg", "image/jpeg"}, {".webp", "image/webp"},   {".ico", "image/x-icon"},
                                   {".css", "text/css"},    {".js", "text/javascript"}, {".json", "application/json"},
                                   {".txt", "text/plain"}};
  for (const auto& t : kTypes) {
    if (key.ends_with(t.ext)) return std::string(t.type);
  }
  return "application/octet-stream";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// "%41" becomes "A" (4 * 16 + 1 = 65); a percent sign without two hex digits after it stays as
// written. UTF-8 is repaired once the whole string is decoded, as one character may span several
// escapes.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return to_valid_utf8(out);
}

std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  const uint8_t* next_in = data;
  size_t avail_in = size;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buf[16384];
  // Each round drains up to 16 KiB. Truncated data ends the loop with a request for more input,
  // which is not success and so yields nullopt.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<AssetResponse> serve_asset_from(std::span<const AssetEntry> table, std::string_view raw) {
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  std::string file = path.empty() ? "index.html" : (path.front() == '/' ? path.substr(1) : path);
  const std::string key = "/" + file;

  const AssetEntry* entry = nullptr;
  // "/settings/" tries /settings, /settings.html, /settings/index.html and then /index.html, so an
  // unknown path gets the start page rather than nothing.
  for (const std::string& k : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    entry = find_entry(table, k);
    if (entry) break;
  }
  if (!entry) return std::nullopt;

  auto bytes = brotli_decode(entry->data, entry->size);
  if (!bytes) return std::nullopt;

  AssetResponse resp;
  resp.content_type = content_type_of(entry->key, *bytes);
  if (entry->key.ends_with(".html")) {
    // A page's text is always read as UTF-8, so bad bytes become U+FFFD here.
    resp.body = to_valid_utf8(*bytes);
    resp.content_security_policy = policy_for_page(content_security_policy(), entry->script_hashes);
  } else {
    resp.body = std::move(*bytes);
  }
  return resp;
}

std::optional<AssetResponse> serve_asset(std::string_view path) { return serve_asset_from(asset_table(), path); }

std::string app_url(std::string_view page) { return std::string(kAppOrigin) + "/" + std::string(page); }

std::optional<std::string> app_path_of(std::string_view url) {
  const std::string prefix = std::string(kAppOrigin);
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  // The prefix must end at a boundary, or a longer name that merely starts with the origin would
  // pass as the app's own.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

}  // namespace tavro::shell
