#include "tavro/cloud/deep_link.hpp"

#include <curl/curl.h>

#include <memory>

#include "tavro/cloud/session_token.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::cloud {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::string part(CURLU* u, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding of one name or value.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return to_valid_utf8(out);
}

bool acceptable_token(std::string_view token) {
  if (token.empty() || !is_valid_utf8(token)) return false;
  for (unsigned char c : token)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::optional<ParsedLink> parse_link(std::string_view text) {
  Url u(curl_url());
  if (!u) return std::nullopt;
  const std::string s(text);
  if (s.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_NO_AUTHORITY) != CURLUE_OK)
    return std::nullopt;
  ParsedLink link;
  link.scheme = ascii_lower(part(u.get(), CURLUPART_SCHEME));
  link.host = part(u.get(), CURLUPART_HOST);
  link.query = part(u.get(), CURLUPART_QUERY);
  curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  link.shown = part(u.get(), CURLUPART_URL);
  return link;
}

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (form_decode(key) != name) continue;
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

Status<> handle_auth_link(const ParsedLink& link, const ShowAccount& show_account) {
  if (link.scheme != kDeepLinkScheme) return fail("scheme inesperado: " + link.scheme);
  if (link.host != "auth") return fail("host inesperado: " + link.host);
  auto token = form_value(link.query, "token");
  if (!token || token->empty()) return fail("token ausente");
  if (!acceptable_token(*token)) return fail("token inválido");
  if (auto saved = save_session_token(*token); !saved) return saved;
  diag("deep-link", "token salvo via tavro://auth");
  if (show_account) show_account();
  return {};
}

std::vector<std::string> deep_links_in(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    const std::string lower = ascii_lower(std::string_view(a).substr(0, kDeepLinkScheme.size() + 1));
    if (lower == std::string(kDeepLinkScheme) + ":") out.push_back(a);
  }
  return out;
}

void handle_launch_links(const std::vector<std::string>& args, const ShowAccount& show_account) {
  for (const auto& text : deep_links_in(args)) {
    auto link = parse_link(text);
    if (!link) {
      // Not even a URL: nothing of it is shown, since it may still carry a token.
      diag("deep-link", "erro na url de lancamento: url inválida");
      continue;
    }
    diag("deep-link", "url de lancamento: " + link->shown);
    if (auto r = handle_auth_link(*link, show_account); !r)
      diag("deep-link", "erro na url de lancamento: " + r.error());
  }
}

void on_deep_link_urls(const Json& payload, const ShowAccount& show_account) {
  if (!payload.is_array()) return;
  std::vector<ParsedLink> links;
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    auto link = parse_link(item.get<std::string>());
    if (!link) return;
    links.push_back(std::move(*link));
  }
  for (const auto& link : links) {
    if (auto r = handle_auth_link(link, show_account); !r)
      diag("deep-link", "erro: " + r.error() + " (url=" + link.shown + ")");
  }
}

}  // namespace tavro::cloud
