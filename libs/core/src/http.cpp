#include "tavro/core/http.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "tavro/core/fresh_file.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  HttpResponse response;
  std::FILE* file = nullptr;
  bool write_failed = false;
  int write_errno = 0;
  std::uint64_t bytes = 0;
  const ProgressFn* progress = nullptr;
  const std::function<bool()>* keep_going = nullptr;
  bool cancelled = false;
  bool stalled = false;
  // What of a body that is not written to the file may be kept: past it, a successful reply
  // fails and an error body is cut.
  std::size_t body_limit = kMaxReplyBytes;
  // The most of a successful body written to the file.
  std::uint64_t file_limit = kMaxDownloadBytes;
  // What the file held before this body, which a 206 continues; 0 once an answer restarts it.
  std::uint64_t base = 0;
  int head_status = 0;       // the status line of the answer whose head is arriving
  bool range_refused = false;  // a 206 of a range other than the one asked for
  bool too_large = false;
  bool error_body_cut = false;
  CURL* curl = nullptr;
  // Stall detection: curl's own low-speed check averages over several seconds, which
  // would let a few early bytes hide a dead line.
  std::chrono::milliseconds stall_timeout{0};
  curl_off_t last_now = 0;
  std::chrono::steady_clock::time_point last_change;
};

bool status_is_success(CURL* c) {
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return code >= 200 && code <= 299;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  // Redirect bodies and error bodies stay in memory; only a successful body goes to the file.
  if (t->file && status_is_success(t->curl)) {
    if (len > t->file_limit - std::min(t->file_limit, t->base + t->bytes)) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (std::fwrite(data, 1, len, t->file) != len) {
      t->write_failed = true;
      t->write_errno = errno;
      return 0;
    }
  } else {
    const std::size_t room = t->body_limit - std::min(t->body_limit, t->response.body.size());
    if (len > room) {
      t->response.body.append(data, room);
      // A reply read whole is of no use cut; an error's start is enough for its text.
      (status_is_success(t->curl) ? t->too_large : t->error_body_cut) = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->response.body.append(data, len);
  }
  t->bytes += len;
  return len;
}

// Whether a Content-Range value ("bytes 100-199/200") starts at `at`.
bool range_starts_at(const std::optional<std::string>& value, std::uint64_t at) {
  return value && value->starts_with("bytes " + std::to_string(at) + "-");
}

// A 2xx head is whole: decides whether its body continues the file or starts it again. False
// when the file cannot be emptied, or when the server sent another range than asked for (the
// file is emptied then too, so a later try starts from nothing).
bool on_download_head(Transfer* t) {
  if (!t->file || t->base == 0 || t->head_status < 200 || t->head_status > 299) return true;
  if (t->head_status == 206 && range_starts_at(t->response.header("content-range"), t->base)) return true;
  t->base = 0;
  if (std::fflush(t->file) != 0 || ::ftruncate(::fileno(t->file), 0) != 0) {
    t->write_failed = true;
    t->write_errno = errno;
    return false;
  }
  if (t->head_status == 206) {
    t->range_refused = true;
    return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new response (after a redirect or a 100)
    const auto space = line.find(' ');
    t->head_status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return size * n;
  }
  if (trim(line).empty()) return on_download_head(t) ? size * n : 0;
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(ascii_lower(line.substr(0, colon)),
                                     std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stall_timeout.count() > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != t->last_now) {
      t->last_now = dlnow;
      t->last_change = now;
    } else if (now - t->last_change >= t->stall_timeout) {
      t->stalled = true;
      return 1;
    }
  }
  if (t->file && dltotal > 0 && t->base + static_cast<std::uint64_t>(dltotal) > t->file_limit &&
      status_is_success(t->curl)) {
    t->too_large = true;  // announced too long: refused before it is written
    return 1;
  }
  if (t->keep_going && *t->keep_going && !(*t->keep_going)()) {
    t->cancelled = true;
    return 1;
  }
  if (t->progress && *t->progress && t->file && status_is_success(t->curl)) {
    std::optional<std::uint64_t> total;
    if (dltotal > 0) total = t->base + static_cast<std::uint64_t>(dltotal);
    if (!(*t->progress)(t->base + static_cast<std::uint64_t>(dlnow), total)) {
      t->cancelled = true;
      return 1;
    }
  }
  return 0;
}

// The first header whose value could not stand in a request, if any.
std::optional<std::string> invalid_header(const HttpRequest& req) {
  for (const auto& [k, v] : req.headers)
    if (!valid_header_value(k) || !valid_header_value(v)) return k;
  if (req.bearer && !valid_header_value(*req.bearer)) return std::string("Authorization");
  if (req.user_agent && !valid_header_value(*req.user_agent)) return std::string("User-Agent");
  return std::nullopt;
}

// "scheme://host:port" of an absolute address, with the scheme's port when none is given;
// empty when the address cannot be read.
std::string origin_of(const char* url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), &curl_url_cleanup);
  if (!u || !url || curl_url_set(u.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return {};
  std::string out;
  for (auto [part, flags] : {std::pair{CURLUPART_SCHEME, 0u}, std::pair{CURLUPART_HOST, 0u},
                             std::pair{CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, flags) != CURLUE_OK || !text) return {};
    out += ascii_lower(text);
    out += part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "";
    curl_free(text);
  }
  return out;
}

bool is_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// How long a transfer with a cancel callback waits for its socket before asking the callback
// again. libcurl asks it about once a second on a silent line; a stop must not wait that long.
constexpr int kCancelPollMs = 50;

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// curl_easy_perform, driven here so a transfer whose caller can cancel it is asked every
// kCancelPollMs even while no byte moves.
CURLcode perform_easy(CURL* c, Transfer& t) {
  if (!t.keep_going || !*t.keep_going) return curl_easy_perform(c);
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return curl_easy_perform(c);
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    if (!(*t.keep_going)()) {
      t.cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi.get(), c);
  return result;
}

Result<HttpResponse, HttpError> perform(const HttpRequest& req, Transfer& t) {
  global_init();
  // Checked before anything is sent: a line break in a value would add headers of its own.
  // The value itself is never echoed, as it may be a secret.
  if (auto bad = invalid_header(req))
    return fail(HttpError{HttpError::Kind::Other, "header `" + *bad + "` holds a control character"});
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(HttpError{HttpError::Kind::Other, "curl_easy_init failed"});
  CURL* c = curl.get();
  t.curl = c;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  t.stall_timeout = req.stall_timeout;
  // libcurl's own measure: the average over the window, so a byte now and then does not count
  // as a live line as it does for the stall limit.
  if (req.min_speed_bytes > 0 && req.min_speed_window.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(req.min_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.min_speed_window.count()));
  }
  t.last_change = std::chrono::steady_clock::now();
  // A request with a secret follows its redirects here, one hop at a time, so each target's
  // origin is checked before the secret goes out again.
  const bool guarded = req.follow_redirects && (req.carries_secret || req.bearer);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.follow_redirects && !guarded ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // An address from outside (a feed's package url) must not read local files or speak
  // another protocol, neither directly nor through a redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A proxy's answer to CONNECT is not the server's: its head never reaches on_header.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Replies read whole may come compressed (body_limit counts them decoded); a downloaded
  // file is taken as sent, so a small compressed body cannot fill the disk.
  if (t.file) {
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  } else {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (req.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, req.user_agent->c_str());

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  } else if (req.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  curl_slist* raw = nullptr;
  for (const auto& [k, v] : req.headers) raw = curl_slist_append(raw, (k + ": " + v).c_str());
  if (req.bearer) raw = curl_slist_append(raw, ("Authorization: Bearer " + *req.bearer).c_str());
  // curl adds "Expect: 100-continue" to larger bodies; servers here never need it.
  raw = curl_slist_append(raw, "Expect:");
  std::unique_ptr<curl_slist, SlistDeleter> list(raw);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  // A cut error body is all of it that is wanted: the answer stands with its status.
  const auto run = [&] {
    t.error_body_cut = false;
    const CURLcode r = perform_easy(c, t);
    return r == CURLE_WRITE_ERROR && t.error_body_cut ? CURLE_OK : r;
  };
  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = run();
  const std::string origin = guarded ? origin_of(req.url.c_str()) : std::string();
  for (int hops = 0; rc == CURLE_OK && guarded && hops < 10; ++hops) {
    long code = 0;
    char* target = nullptr;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (!is_redirect(code) || curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) break;
    // Another origin gets nothing: the redirect itself is the answer.
    if (origin.empty() || origin_of(target) != origin) break;
    const std::string next = target;  // owned by the handle until the next transfer
    curl_easy_setopt(c, CURLOPT_URL, next.c_str());
    // As a followed redirect would: 303, and 301 or 302 after a POST, continue as a GET.
    if (code == 303 || ((code == 301 || code == 302) && req.method == "POST")) {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    t.response = HttpResponse{};
    t.bytes = 0;
    rc = run();
  }
  if (rc != CURLE_OK) {
    HttpError err;
    err.message = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    long got = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &got);
    err.status = static_cast<int>(got);
    if (t.stalled) {
      err.kind = HttpError::Kind::Timeout;
      err.message = "no data received for " + std::to_string(t.stall_timeout.count() / 1000) + " s";
    } else if (t.cancelled) {
      err.kind = HttpError::Kind::Cancelled;
      err.message = "cancelled";
    } else if (t.range_refused) {
      err.message = "answered another range than the one asked for";
    } else if (t.too_large) {
      err.kind = HttpError::Kind::TooLarge;
      err.message = t.file ? "body larger than " + std::to_string(t.file_limit >> 20) + " MiB"
                           : "reply larger than " + std::to_string(t.body_limit >> 20) + " MiB";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      err.kind = HttpError::Kind::Timeout;
      // Short of the whole exchange's limit, it was the minimum speed that ended it.
      if (req.min_speed_bytes > 0 && (req.timeout.count() == 0 || std::chrono::steady_clock::now() - started < req.timeout)) {
        err.message = "slower than " + std::to_string(req.min_speed_bytes) + " bytes/s for " +
                      std::to_string(req.min_speed_window.count()) + " s";
      }
    } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
               rc == CURLE_COULDNT_RESOLVE_PROXY) {
      err.kind = HttpError::Kind::Connect;
    } else if (t.write_failed || rc == CURLE_WRITE_ERROR) {
      err.kind = HttpError::Kind::Io;
      err.message = t.write_errno ? std::strerror(t.write_errno) : "write to file failed";
    } else if (rc == CURLE_PARTIAL_FILE) {
      curl_off_t length = -1;
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      err.kind = HttpError::Kind::Incomplete;
      err.received = t.base + t.bytes;
      err.expected = length > 0 ? t.base + static_cast<std::uint64_t>(length) : 0;
    }
    return fail(std::move(err));
  }
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  t.response.status = static_cast<int>(code);
  return std::move(t.response);
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string lower = ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return std::nullopt;
}

std::string HttpClient::url(std::string_view path) const {
  std::string u = base_;
  u += path;
  return u;
}

Result<HttpResponse, HttpError> HttpClient::send(const HttpRequest& req) const {
  Transfer t;
  t.keep_going = &req.keep_going;
  return perform(req, t);
}

Result<DownloadResult, HttpError> HttpClient::download(const HttpRequest& req,
                                                       const std::filesystem::path& file,
                                                       const ProgressFn& progress, std::uint64_t max_bytes,
                                                       bool continue_file) const {
  // A new file, whatever stood at the name (never a write through a link planted there), or
  // this user's own file there to continue.
  Result<ContinuedFile> opened = continue_file ? open_file_to_continue(file) : [&]() -> Result<ContinuedFile> {
    auto fd = create_fresh_file(file);
    if (!fd) return fail(std::move(fd).error());
    return ContinuedFile{*fd, 0};
  }();
  if (!opened) return fail(HttpError{HttpError::Kind::Io, opened.error()});
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(opened->fd, "ab"), &std::fclose);
  if (!f) {
    const int err = errno;
    ::close(opened->fd);
    return fail(HttpError{HttpError::Kind::Io, file.string() + ": " + std::strerror(err)});
  }
  Transfer t;
  t.file = f.get();
  t.body_limit = kMaxErrorBodyBytes;
  t.file_limit = max_bytes;
  t.progress = &progress;
  t.keep_going = &req.keep_going;
  HttpRequest asked = req;
  if (opened->length > 0 && opened->length < max_bytes) {
    t.base = opened->length;
    asked.headers.emplace_back("Range", "bytes=" + std::to_string(t.base) + "-");
  } else if (opened->length > 0 && ::ftruncate(opened->fd, 0) != 0) {
    return fail(HttpError{HttpError::Kind::Io, file.string() + ": " + std::strerror(errno)});
  }
  auto r = perform(asked, t);
  if (!r) return fail(std::move(r).error());
  if (std::fflush(f.get()) != 0) {
    HttpError err{HttpError::Kind::Io, std::strerror(errno)};
    err.status = r->status;
    return fail(std::move(err));
  }
  DownloadResult out;
  out.status = r->status;
  if (!r->success()) {
    out.error_body = std::move(r->body);
  } else {
    out.bytes = t.base + t.bytes;
    out.continued_from = t.base;
  }
  return out;
}

bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

HttpRequest json_post(std::string url, const Json& body, std::chrono::milliseconds timeout) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = dump_compact(body);
  r.timeout = timeout;
  return r;
}

std::string_view reason_phrase(int s) {
  switch (s) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string status_with_reason(int status) {
  std::string out = std::to_string(status);
  out += ' ';
  auto phrase = reason_phrase(status);
  out += phrase.empty() ? std::string_view("<unknown status code>") : phrase;
  return out;
}

}  // namespace tavro
