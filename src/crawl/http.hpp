// The HTTP engine: clients built from a description, a pool of clients that
// shares one transfer engine for the whole crawl (connection reuse, HTTP/2),
// batches of requests with client rotation, and a blocking single request for
// the calls to local services (renderer, grammar checker, PAC, login).
//
// A transfer ends in one of two ways: no response (the request failed before a
// complete header block arrived: connection, TLS, proxy, time-out) or a
// response. A response whose body could not be read (time-out or broken
// connection after the headers, or a body above the client's cap) keeps its
// status and headers and has an empty body with `body_error` set.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/credential_scope.hpp"
#include "crawl/outbound.hpp"
#include "crawl/proxy_entry.hpp"
#include "crawl/stored_cookies.hpp"
#include "lib/result.hpp"

namespace pellark {

struct HttpHeader {
  std::string name;
  std::string value;
};

// No body larger than this is ever read into memory.
inline constexpr std::size_t MAX_RESPONSE_BODY_BYTES = std::size_t{64} << 20;

struct HttpClientOptions {
  std::string user_agent;                   // sent as User-Agent unless empty
  std::vector<HttpHeader> default_headers;  // sent with every request, or as `credentials` allows
  // When set, the default headers are a crawl's credentials and go only
  // where its rule lets them (crawl/credential_scope.hpp): a Cookie header
  // as the crawl's cookies (the crawled host, any port), every other header
  // as its custom headers (the crawled origin), neither over plain http for
  // an https crawl. A request elsewhere (a redirect, a sitemap, robots.txt
  // on another host or port) carries none of them. Such a client follows no
  // redirect itself.
  std::optional<CredentialScope> credentials;
  // Cookies set by responses are kept per client and sent back. Stays off when
  // the default headers carry a Cookie of their own: that header goes out alone.
  bool cookie_store = true;
  // The proxy for requests of every scheme. None: direct, with the system
  // proxy settings (proxy environment variables), read into the same form.
  std::optional<ProxyEntry> proxy;
  std::chrono::milliseconds timeout{0};          // whole request; 0 means none
  std::chrono::milliseconds connect_timeout{0};  // connection set-up; 0: the library's default
  // A PEM file of certificate authorities to trust besides the system's
  // (for the sites and for an https proxy alike). Empty: the file the
  // environment variable SSL_CERT_FILE names when it is set (as OpenSSL-based
  // tools read it), else the system's only. Certificates are always verified.
  std::string ca_file;
  int max_redirects = 0;  // 0: a 3xx response is returned as it is
  std::size_t max_body_bytes = MAX_RESPONSE_BODY_BYTES;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;  // in addition to the client's defaults
  std::optional<std::string> body;
  // A service the user runs on purpose (renderer, grammar checker, PAC): the
  // connect-time address check does not apply, and no proxy (the client's or
  // the system's) ever carries the request.
  bool local_service = false;
  // When false the transfer ends once the headers are complete; the response
  // then has an empty body and no body error.
  bool read_body = true;
  // Replaces the client's whole-request time-out for this request (a caller
  // with a deadline of its own passes what is left of it).
  std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
  int status = 0;
  std::string url;                  // the URL the response answered for
  std::vector<HttpHeader> headers;  // final header block, in order, values trimmed
  std::string body;                 // decompressed bytes; empty when unread
  // The body's bytes as sent, before any content decoding (a gzipped
  // response counts its compressed bytes).
  std::uint64_t wire_body_bytes = 0;
  std::optional<std::string> body_error;  // why the body could not be read
  bool body_too_large = false;
  std::chrono::microseconds headers_time{0};  // request start to complete headers
  std::chrono::microseconds total_time{0};

  // First value of the header (name compared ASCII case-insensitively), only
  // when every byte is visible ASCII (32..126) or a tab; otherwise absent.
  std::optional<std::string_view> header(std::string_view name) const;
};

// A response, or the client's error text when no response arrived.
using HttpResult = Result<HttpResponse>;

// One configured client. Copies share the same client (and cookie store); a
// client may serve several requests at once.
class HttpClient {
 public:
  // Fails with "Invalid proxy: {}" for a proxy URL the client refuses, with
  // the reason a user agent or header cannot be sent, or with "Cannot read CA
  // file: {}" for a CA file (given, or named by SSL_CERT_FILE) that is not a
  // readable file. Headers kept to one
  // host with redirects followed by the library are refused: a followed
  // redirect would carry them elsewhere.
  static Result<HttpClient> create(HttpClientOptions options);

  const HttpClientOptions& options() const;
  bool cookies_enabled() const;

  // The cookies of the client's store that a request to `url` carries: the
  // URL's host for a host-only cookie, the domain or a subdomain of it for a
  // domain cookie, a matching path, https for a secure one, not expired. In
  // the store's order; none without a store or for a URL that does not parse.
  std::vector<StoredCookie> cookies_for(std::string_view url) const;
  // The proxy a request to `url` goes through: the client's own, else the
  // system's for that URL (a setting without a scheme read as http); none
  // for a direct connection or a system setting that is no proxy URL.
  std::optional<ProxyEntry> proxy_for(std::string_view url) const;

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

class HttpStream;

// The crawl's clients and the one transfer engine they share for the whole
// crawl. Calls from several threads are served one after the other.
class HttpPool {
 public:
  // Fails with "No HTTP client could be created" for an empty list.
  static Result<HttpPool> create(std::vector<HttpClient> clients);
  HttpPool(HttpPool&&) noexcept;
  HttpPool& operator=(HttpPool&&) noexcept;
  ~HttpPool();

  std::size_t size() const;
  const HttpClient& client(std::size_t index) const;

  // One plain GET per URL, all in flight together; the URL at position i goes
  // through client (row_count + i) modulo the pool size. Results in URL order.
  std::vector<HttpResult> fetch_batch(const std::vector<std::string>& urls, std::size_t row_count);
  // Any requests, each through the client of the given index, all in flight
  // together; results in request order.
  std::vector<HttpResult> perform(const std::vector<std::pair<std::size_t, HttpRequest>>& requests);
  HttpResult perform(std::size_t client_index, const HttpRequest& request);

 private:
  friend class HttpStream;
  struct Impl;
  explicit HttpPool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Plain GETs kept in flight continuously through a pool's transfer engine:
// `lanes` threads of the stream's own each drive an engine (the first the
// pool's, the others their own), together keeping at most `max_in_flight`
// requests running, split evenly over the lanes. Requests start in the order
// they were given, each on a lane with room. Each result goes to
// `on_done` on the thread of the lane that made it, as its transfer
// completes; after each round of a lane's engine that completed transfers,
// `on_round` (when given) is called on that lane's thread too, so a receiver
// can hand on the results of one round together. Lanes run at the same time:
// the calls of different lanes may overlap, those of one lane never do.
// While a stream is open it has the pool to itself: the pool's other calls
// wait until it is closed. Closing abandons what is still waiting or in
// flight without calling `on_done` for it.
// Thread-safety: get() from any thread; construct and destroy on one thread.
class HttpStream {
 public:
  struct Get {
    std::uint64_t tag = 0;         // handed back with the result
    std::size_t client_index = 0;  // modulo the pool's size
    std::string url;
  };
  using Done = std::function<void(std::size_t lane, std::uint64_t tag, HttpResult result)>;
  using Round = std::function<void(std::size_t lane)>;

  // At most `max_in_flight` lanes (one request each at least), at least one.
  HttpStream(HttpPool& pool, std::size_t max_in_flight, Done on_done, Round on_round = nullptr, std::size_t lanes = 1);
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;
  ~HttpStream();

  std::size_t lanes() const;
  void get(std::vector<Get> requests);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A blocking request on a transfer of its own.
HttpResult http_send(const HttpClient& client, const HttpRequest& request);

// Text of a request on an HttpConnection that was not sent because the
// connection it had to go over is gone.
inline constexpr const char* CONNECTION_LOST_TEXT = "the connection closed before the request could be sent on it";

// One connection kept across requests, for a peer that proves who it is on
// the connection itself (the renderer's challenge): the first request opens
// it, and every later request goes over that same socket or is not sent at
// all (CONNECTION_LOST_TEXT); it never opens another. Each request takes its
// options (headers, time-outs, user agent) from the client it is given.
// Thread-safety: one request at a time; movable, not copyable.
class HttpConnection {
 public:
  HttpConnection() = default;
  HttpConnection(HttpConnection&& other) noexcept;
  HttpConnection& operator=(HttpConnection&&) = delete;
  HttpConnection(const HttpConnection&) = delete;
  ~HttpConnection();

  HttpResult send(const HttpClient& client, const HttpRequest& request);

 private:
  void* easy_ = nullptr;  // the library's handle, which holds the connection
  bool opened_ = false;
};

HttpRequest form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
HttpRequest json_post(std::string url, std::string json_text);

// The header rules of every client and of the crawl's own header map.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

// The body as text: a byte-order mark, else the charset of the Content-Type,
// else UTF-8; undecodable bytes become U+FFFD.
std::string response_text(const HttpResponse& response);
// The same, taking the body out of the response (left empty): a body that is
// already valid UTF-8 becomes the text without being copied.
std::string take_response_text(HttpResponse& response);

// The standard reason phrase of a status code ("Not Found"), "" when unknown.
std::string_view status_reason(int status);

// A request's failure text when no response arrived, put the way a user
// reads it: "the connection was refused (is the site running?)" for the
// transfer library's "Failed to connect to ...: Couldn't connect to server",
// and so on; a text it does not know is answered as it is.
std::string no_response_reason(std::string_view failure);

}  // namespace pellark
