// Translation and cloud replies come from servers: the Gemini reply, Ollama's answer, and the
// cloud's text and sign-in replies for every status must decode to a value or an error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavro/cloud/api_client.hpp"
#include "tavro/mt/gemini_client.hpp"
#include "tavro/mt/ollama_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the status and the charset the reply claims.
  const std::uint8_t pick = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)tavro::mt::decode_gemini_reply(body);
  (void)tavro::mt::shape_ollama_response(body);

  static const int kStatuses[] = {200, 204, 400, 401, 403, 404, 429, 500, 502, 503};
  static const char* kTypes[] = {"application/json", "application/json; charset=iso-8859-1",
                                 "text/plain; charset=windows-1252", "application/json; charset=\"utf-16\""};
  tavro::HttpResponse reply;
  reply.status = kStatuses[pick % std::size(kStatuses)];
  reply.headers.emplace_back("content-type", kTypes[(pick >> 4) % std::size(kTypes)]);
  reply.body = body;
  auto text = tavro::cloud::read_text_response(reply);
  if (!text && text.error().text.empty() && reply.success()) std::abort();
  (void)tavro::cloud::read_auth_response(reply);
  (void)tavro::cloud::reply_text(reply);
  return 0;
}
