#include "tavro/cloud/deep_link.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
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
  return out;
}

// Checked on the decoded bytes as they came, before anything could repair them: a token that
// is not UTF-8, or holds a control, an invisible format mark or a line separator, is refused.
bool acceptable_token(std::string_view token) {
  if (token.empty() || !is_valid_utf8(token)) return false;
  for (std::size_t i = 0; i < token.size();)
    if (is_control_or_format(next_code_point(token, i))) return false;
  return true;
}

// A link without an authority ("tavro:auth?token=…") is a URL with no host; libcurl's parser
// wants the slashes, so it reads such a link with an empty authority in front of its path.
std::string with_authority(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::string(text);
  for (char c : text.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string(text);
  const std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) == "//") return std::string(text);
  return std::string(text.substr(0, colon + 1)) + (rest.substr(0, 1) == "/" ? "//" : "///") + std::string(rest);
}

// The link as it was given, without its query, fragment and user part.
std::string shown_link(std::string_view text) {
  std::string shown(text.substr(0, text.find_first_of("?#")));
  const auto slashes = shown.find("//");
  if (slashes != std::string::npos) {
    const auto start = slashes + 2;
    const auto end = shown.find('/', start);
    const auto at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) shown.erase(start, at + 1 - start);
  }
  return shown;
}

}  // namespace

std::optional<ParsedLink> parse_link(std::string_view text) {
  Url u(curl_url());
  if (!u) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s = with_authority(text);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_NO_AUTHORITY) != CURLUE_OK)
    return std::nullopt;
  ParsedLink link;
  link.scheme = ascii_lower(part(u.get(), CURLUPART_SCHEME));
  link.host = part(u.get(), CURLUPART_HOST);
  link.query = part(u.get(), CURLUPART_QUERY);
  link.shown = shown_link(text);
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
  if (link.scheme != kDeepLinkScheme) return fail("scheme inesperado: " + excerpt(link.scheme));
  if (ascii_lower(link.host) != "auth") return fail("host inesperado: " + excerpt(link.host));
  auto token = form_value(link.query, "token");
  if (!token || token->empty()) return fail("token ausente");
  if (!acceptable_token(*token)) return fail("token inválido");
  if (auto saved = save_session_token(*token); !saved) return saved;
  diag("deep-link", "token salvo via tavro://auth");
  if (show_account) show_account();
  return {};
}

namespace {

bool is_deep_link(std::string_view arg) {
  return ascii_lower(arg.substr(0, kDeepLinkScheme.size() + 1)) == std::string(kDeepLinkScheme) + ":";
}

}  // namespace

std::vector<std::string> deep_links_in(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args)
    if (is_deep_link(a)) out.push_back(a);
  return out;
}

void wipe_deep_link_args(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && is_deep_link(argv[i])) std::memset(argv[i], 0, std::strlen(argv[i]));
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
  // Each link on its own: one that cannot be read does not cost the others.
  for (const auto& item : payload) {
    auto link = item.is_string() ? parse_link(item.get<std::string>()) : std::nullopt;
    if (!link) {
      // Nothing of it is shown, since it may still carry a token.
      diag("deep-link", "erro: url inválida");
      continue;
    }
    if (auto r = handle_auth_link(*link, show_account); !r)
      diag("deep-link", "erro: " + r.error() + " (url=" + link->shown + ")");
  }
}

}  // namespace tavro::cloud
