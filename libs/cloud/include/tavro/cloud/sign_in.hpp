#pragma once
// Password-less sign-in: the cloud mails a link to the user's address; the link comes back
// through the tavro:// deep link (deep_link.hpp). Also the account's other two actions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/build_config.hpp"
#include "tavro/cloud/sign_in_links.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

inline constexpr const char* kInvalidEmailText = "Email inválido.";

// The address trimmed and lower-cased, or nullopt when it has no at sign or no full stop
// between the first at sign and the next one (or the end). Nothing else is judged.
std::optional<std::string> normalize_email(std::string_view email);

// Asks the cloud to mail a sign-in link: "Email inválido." or "Não consegui enviar o link: {}".
// Once the cloud has taken the request, `asked` (the process's record) knows a link was asked for.
Status<> request_login_link(std::string_view email, const std::string& api_base,
                            SignInLinks& asked = sign_in_links());

// Forgets the stored session token; the secret store's texts on failure.
Status<> sign_out();

// The cases page of the web site, under "/en" or "/es" for exactly those codes.
std::string casos_page_url(std::string_view site_base, const std::optional<std::string>& lang);

using UrlOpener = std::function<Status<>(const std::string& url)>;
// Opens the cases page with the desktop's handler: "Falha ao abrir browser: {}" on failure.
Status<> open_casos_page(const std::optional<std::string>& lang, const UrlOpener& open,
                         std::string_view site_base = build::kSiteBase);

}  // namespace tavro::cloud
