#include "tavro/cloud/deep_link.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>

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
// is not UTF-8, or holds a control, an invisible format mark or a line separator, is refused,
// and so is one with white space at either end, which the cloud never writes there.
bool acceptable_token(std::string_view token) {
  if (token.empty() || !is_valid_utf8(token) || trim(token).size() != token.size()) return false;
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

Result<std::string> auth_link_token(const ParsedLink& link) {
  if (link.scheme != kDeepLinkScheme) return fail("scheme inesperado: " + excerpt(link.scheme));
  if (ascii_lower(link.host) != "auth") return fail("host inesperado: " + excerpt(link.host));
  auto token = form_value(link.query, "token");
  if (!token || token->empty()) return fail("token ausente");
  if (!acceptable_token(*token)) return fail("token inválido");
  return std::move(*token);
}

Status<> handle_auth_link(const ParsedLink& link, SignInLinks& links, const SignInHooks& hooks) {
  auto token = auth_link_token(link);
  if (!token) return fail(token.error());
  return links.take(std::move(*token), hooks);
}

namespace {

bool is_deep_link(std::string_view arg) {
  return ascii_lower(arg.substr(0, kDeepLinkScheme.size() + 1)) == std::string(kDeepLinkScheme) + ":";
}

// The lines of one link that failed; a link that is not even a URL shows nothing of itself,
// since it may still carry a token.
void failure_lines(std::vector<std::string>& out, LinkSource source, const std::optional<ParsedLink>& link,
                   const std::string& error) {
  if (source == LinkSource::Launch) {
    if (link) out.push_back("url de lancamento: " + link->shown);
    out.push_back("erro na url de lancamento: " + error);
  } else {
    out.push_back("erro: " + error + (link ? " (url=" + link->shown + ")" : std::string()));
  }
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

std::optional<std::string> last_auth_token(const std::vector<std::string>& links, LinkSource source) {
  // From the end: a hand-over of thousands of links costs the reading of the last good one
  // and of those after it, never a look at each.
  std::vector<std::vector<std::string>> failed;  // per link, newest first
  std::optional<std::string> token;
  std::string chosen_shown;
  std::size_t before = 0;
  for (std::size_t i = links.size(); i-- > 0;) {
    auto link = parse_link(links[i]);
    auto t = link ? auth_link_token(*link) : Result<std::string>(fail(std::string("url inválida")));
    if (t) {
      token = std::move(*t);
      chosen_shown = link->shown;
      before = i;
      break;
    }
    failed.emplace_back();
    failure_lines(failed.back(), source, link, t.error());
  }
  if (before > 0) diag("deep-link", std::to_string(before) + " links anteriores ignorados: vale o último");
  if (token && source == LinkSource::Launch) diag("deep-link", "url de lancamento: " + chosen_shown);
  for (auto it = failed.rbegin(); it != failed.rend(); ++it)
    for (const auto& line : *it) diag("deep-link", line);
  return token;
}

void take_link_token(std::string token, LinkSource source, SignInLinks& sign_in, const SignInHooks& hooks) {
  if (auto r = sign_in.take(std::move(token), hooks); !r)
    diag("deep-link", (source == LinkSource::Launch ? "erro na url de lancamento: " : "erro: ") + r.error());
}

}  // namespace tavro::cloud
