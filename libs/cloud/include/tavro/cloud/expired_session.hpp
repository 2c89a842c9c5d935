#pragma once
// What a command answers for a failed cloud call, and what an expired session (HTTP 401)
// does: the stored token is forgotten and the user is sent to the account tab to sign in.
#include <functional>
#include <string>

#include "tavro/cloud/cloud_error.hpp"

namespace tavro::cloud {

inline constexpr const char* kSessionExpiredText =
    "sessao_expirou: sua sessão expirou. Entre de novo com seu email na aba Conta.";

// Shows and focuses the settings window and, when it exists, emits "ui:abrir-aba" with
// "account". Supplied by the shell; best effort. May be empty (no windows).
using ShowAccountTab = std::function<void()>;

// Forgets the stored token (a failure to delete is ignored), brings the account tab forward
// and answers kSessionExpiredText.
std::string expire_session(const ShowAccountTab& show_account_tab);

// HTTP 401: expire_session. Anything else: the error's display text.
std::string describe_api_error(const CloudError& error, const ShowAccountTab& show_account_tab);

}  // namespace tavro::cloud
