#pragma once
// The one HTTP client of the program, on libcurl. Every client of an outside service takes
// its base address from its caller, so tests point it at a loopback server.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The most of a reply's body kept in memory, counted after decoding (so a small compressed
// body cannot grow without end): every reply the program reads whole is a short JSON text.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{4} << 20;
// The largest body a download writes unless its caller knows a smaller bound: above the largest
// model offered, and a bound on a body that comes without a length and never ends.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{6} << 30;
// The most of a download's error body kept for its error text; the rest is never read.
inline constexpr std::size_t kMaxErrorBodyBytes = 1024;

// The slowest a transfer may run: below this many bytes a second on average over the window it
// ends, so a body that trickles a byte now and then cannot hold a request (and whatever waits on
// it) for ever. Every transfer has it, whatever its other limits.
inline constexpr std::uint32_t kMinSpeedBytesPerSecond = 300;
inline constexpr std::chrono::seconds kMinSpeedWindow{60};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute; see HttpClient::url for joining to a base
  Headers headers;
  std::optional<std::string> body;
  // Covers the whole exchange, from connecting until the body has been read; zero for none.
  std::chrono::milliseconds timeout{15000};
  // When set, the transfer fails after this long without a single byte arriving, however
  // long the whole exchange takes (for large downloads on slow lines).
  std::chrono::milliseconds stall_timeout{0};
  // The minimum speed above; the failure is a Timeout "slower than {n} bytes/s for {s} s".
  std::uint32_t min_speed_bytes = kMinSpeedBytesPerSecond;
  std::chrono::seconds min_speed_window = kMinSpeedWindow;
  std::optional<std::string> user_agent;
  std::optional<std::string> bearer;
  bool follow_redirects = true;
  // Set when a header holds a key or a token (a bearer counts by itself): redirects are then
  // followed only within the request's own origin, so the secret never reaches another host.
  bool carries_secret = false;
  // Called during the transfer; answering false cancels it.
  std::function<bool()> keep_going;
};

struct HttpResponse {
  int status = 0;
  Headers headers;  // names lower-cased
  std::string body;

  bool success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  // Incomplete: the body ended before the length the server announced. TooLarge: the reply
  // outgrew kMaxReplyBytes, or a download's body its bound.
  enum class Kind { Connect, Timeout, Cancelled, Io, Incomplete, TooLarge, Other };
  Kind kind = Kind::Other;
  std::string message;
  std::uint64_t received = 0;  // Incomplete: body bytes that arrived
  std::uint64_t expected = 0;  // Incomplete: the announced length
  // The status of the last answer whose head had arrived when the exchange failed; 0 when
  // none had. A 2xx here means the body was cut.
  int status = 0;
};

// Progress of a download: bytes so far and the total when the server stated it.
using ProgressFn = std::function<bool(std::uint64_t done, std::optional<std::uint64_t> total)>;

struct DownloadResult {
  int status = 0;
  // The file's length: what it held before, when the answer continued it, and the body.
  std::uint64_t bytes = 0;
  // What the file held before that this answer continued (206); 0 when it started the file.
  std::uint64_t continued_from = 0;
  // The start of a non-2xx answer's body (at most kMaxErrorBodyBytes; never written to the file).
  std::string error_body;
};

class HttpClient {
 public:
  HttpClient() = default;
  explicit HttpClient(std::string base_url) : base_(std::move(base_url)) {}

  const std::string& base() const { return base_; }
  // The base address followed by path.
  std::string url(std::string_view path) const;

  // Every request and every redirect speaks http or https only.
  // A 2xx reply whose body outgrows kMaxReplyBytes fails with TooLarge; any other answer's
  // body is cut there and the answer stands.
  Result<HttpResponse, HttpError> send(const HttpRequest& req) const;

  // Streams the body of a GET to file (created new: whatever stood at the name, a link
  // included, is removed first) as it arrives, as sent: nothing
  // is asked for compressed or decoded. The progress callback may cancel. A non-2xx answer
  // leaves the file as it was and reports its status; its body is read no further than
  // kMaxErrorBodyBytes. A body announced or grown past max_bytes fails with TooLarge before
  // more than max_bytes of it are written.
  //
  // With `continue_file`, a file already at the name (a regular file of its own, see
  // open_file_to_continue) is continued: the rest is asked for with a Range header, and an
  // answer of 206 starting at the file's length is appended to it. Any other 2xx (a server that
  // ignores ranges) starts the file again from its first byte; a 206 of another range empties
  // the file and fails. Progress, the bound and the bytes count the whole file.
  Result<DownloadResult, HttpError> download(const HttpRequest& req, const std::filesystem::path& file,
                                             const ProgressFn& progress,
                                             std::uint64_t max_bytes = kMaxDownloadBytes,
                                             bool continue_file = false) const;

 private:
  std::string base_;
};

// Whether v may stand as a header value: no control character but the tab, since a line
// break would end the header and start another. Requests with any other value are refused.
bool valid_header_value(std::string_view v);

// A POST carrying a JSON body with the matching content type.
HttpRequest json_post(std::string url, const Json& body, std::chrono::milliseconds timeout);

// The standard reason phrase of an HTTP status, empty when there is none.
std::string_view reason_phrase(int status);
// "404 Not Found"; a code without a standard phrase reads "599 <unknown status code>".
std::string status_with_reason(int status);

}  // namespace tavro
