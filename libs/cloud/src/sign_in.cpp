/*
 * Turns what a user types into a sign-in request, and builds the address of the cases page. An
 * e-mail is normalized before anything is sent; once the API accepts it, the SignInLinks passed in
 * is told, so that a link arriving later can be matched to a request made here. Signing out is
 * just the removal of the stored token.
 */
#include "tavro/cloud/sign_in.hpp"

#include <glib.h>

#include <memory>

#include "tavro/cloud/api_client.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::cloud {
namespace {

// Full Unicode lower-casing (special casings included), which plain ASCII folding misses.
std::string unicode_lower(std::string_view s) {
  // g_utf8_strdown expects valid UTF-8, so the bytes are repaired first; the repaired text is also
  // the fallback if it returns null.
  const std::string valid = to_valid_utf8(s);
  std::unique_ptr<gchar, decltype(&g_free)> low(
      g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), &g_free);
  return low ? std::string(low.get()) : valid;
}

}  // namespace

std::optional<std::string> normalize_email(std::string_view email) {
  std::string addr = unicode_lower(trim(email));
  const auto at = addr.find('@');
  if (at == std::string::npos) return std::nullopt;
  const auto next = addr.find('@', at + 1);
  const std::string_view domain = std::string_view(addr).substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
  if (domain.find('.') == std::string_view::npos) return std::nullopt;
  return addr;
}

Status<> request_login_link(std::string_view email, const std::string& api_base, SignInLinks& asked) {
  auto addr = normalize_email(email);
  if (!addr) return fail(kInvalidEmailText);
  ApiClient client(api_base);
  auto cause = [](const CloudError& e) { return "Não consegui enviar o link: " + e.display(); };
  auto reply = client.post_json("/v1/auth/request", Json{{"email", *addr}}, std::nullopt);
  if (!reply) return fail(cause(reply.error()));
  // A reply that arrived can still hold an error, so the request is marked only after this; a
  // failed one leaves no mark.
  auto body = read_auth_response(*reply);
  if (!body) return fail(cause(body.error()));
  // The link the cloud now mails was asked for here: it may sign in without a question.
  asked.requested();
  return {};
}

Status<> sign_out() { return delete_session_token(); }

std::string casos_page_url(std::string_view site_base, const std::optional<std::string>& lang) {
  std::string url(site_base);
  // An empty lang equals neither text, so *lang is read only when set: "en" gives "/en/cases",
  // "pt" or none gives "/cases".
  if (lang == "en" || lang == "es") url += "/" + *lang;
  return url + "/cases";
}

Status<> open_casos_page(const std::optional<std::string>& lang, const UrlOpener& open,
                         std::string_view site_base) {
  auto r = open(casos_page_url(site_base, lang));
  if (!r) return fail("Falha ao abrir browser: " + r.error());
  return {};
}

}  // namespace tavro::cloud
