/*
 * Ends a session the server refused: an HTTP 401 deletes the session token, calls the account tab
 * callback if one was given, and yields the expired-session text.
 */
#include "tavro/cloud/expired_session.hpp"

#include "tavro/cloud/session_token.hpp"

namespace tavro::cloud {

std::string expire_session(const ShowAccountTab& show_account_tab) {
  (void)delete_session_token();
  if (show_account_tab) show_account_tab();
  return kSessionExpiredText;
}

std::string describe_api_error(const CloudError& error, const ShowAccountTab& show_account_tab) {
  if (error.kind == CloudError::Kind::Http && error.status == 401)
    return expire_session(show_account_tab);
  return error.display();
}

}  // namespace tavro::cloud
