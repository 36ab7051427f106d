#include "crawl/http.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "crawl/outbound.hpp"
#include "crawl/stored_cookies.hpp"
#include "lib/encoding.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

// Header names are tokens. Values are a tab or any byte from 32 up except
// DEL: text beyond ASCII passes, while CR, LF, NUL and the other control
// characters (which would let one header smuggle in another) do not.
bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
  });
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c != 127);
  });
}

namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status check_header(const HttpHeader& h) {
  if (!is_valid_header_name(h.name)) return Error{"Invalid header name: " + h.name};
  if (!is_valid_header_value(h.value)) return Error{"Invalid value for header " + h.name};
  return {};
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const HttpHeader& h) { return ascii_iequals(h.name, name); });
}

bool visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b <= 126) || b == '\t';
  });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The system proxy setting for a URL, from the proxy environment variables
// read the way the transfer library reads them (lower-case http_proxy only;
// the scheme's variable, then all_proxy; no_proxy as a list of host
// suffixes); empty for none.
std::string system_proxy_text(const std::string& url_text) {
  // Most machines set no proxy at all: the URL is parsed only when one is.
  if (!env_value("http_proxy") && !env_value("https_proxy") && !env_value("HTTPS_PROXY") && !env_value("all_proxy") &&
      !env_value("ALL_PROXY")) {
    return {};
  }
  auto url = Url::try_parse(url_text);
  if (!url) return {};
  const char* proxy = nullptr;
  if (url->scheme() == "http") {
    proxy = env_value("http_proxy");
  } else if (url->scheme() == "https") {
    proxy = env_value("https_proxy");
    if (!proxy) proxy = env_value("HTTPS_PROXY");
  }
  if (!proxy) proxy = env_value("all_proxy");
  if (!proxy) proxy = env_value("ALL_PROXY");
  if (!proxy) return {};
  const char* no_proxy = env_value("no_proxy");
  if (!no_proxy) no_proxy = env_value("NO_PROXY");
  if (no_proxy) {
    std::string_view list(no_proxy);
    std::string host(url->hostname());
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    while (!list.empty()) {
      auto comma = list.find(',');
      std::string_view entry = trim_ows(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (entry == "*") return {};
      if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
      if (entry.empty()) continue;
      std::string e = ascii_lower(entry);
      if (host == e || (host.size() > e.size() && host.ends_with(e) && host[host.size() - e.size() - 1] == '.'))
        return {};
    }
  }
  return proxy;
}

// The system proxy for a URL, read as every proxy entry is (a setting
// without a scheme is an http proxy): none for a direct connection.
Result<std::optional<ProxyEntry>> system_proxy_for(const std::string& url_text) {
  const std::string text = system_proxy_text(url_text);
  if (text.empty()) return std::optional<ProxyEntry>{};
  auto entry = parse_proxy_entry(text, "http");
  if (!entry) return Error{"The system proxy setting is not a proxy URL: " + entry.error()};
  return std::optional<ProxyEntry>(std::move(entry).value());
}

}  // namespace

// ---------------------------------------------------------------- responses

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (!ascii_iequals(h.name, name)) continue;
    if (!visible_ascii(h.value)) return std::nullopt;
    return std::string_view(h.value);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- clients

struct HttpClient::Impl {
  HttpClientOptions options;
  bool cookies = false;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    if (share) curl_share_cleanup(share);
  }
};

namespace {

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Impl*>(user)->locks[data].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Impl*>(user)->locks[data].unlock();
}

}  // namespace

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  init_curl_once();
  if (!is_valid_header_value(options.user_agent)) return Error{"Invalid user agent"};
  for (const auto& h : options.default_headers) TRY(check_header(h));
  if (options.credentials && options.max_redirects > 0)
    return Error{"Headers kept to one host cannot follow redirects"};
  if (options.ca_file.empty()) {
    // The variable OpenSSL-based tools read for a bundle of authorities to
    // trust; the transfer library does not read it itself.
    const char* bundle = std::getenv("SSL_CERT_FILE");
    if (bundle && *bundle) {
      if (!std::ifstream(bundle).good())
        return Error{"Cannot read CA file: " + std::string(bundle) + " (named by SSL_CERT_FILE)"};
      options.ca_file = bundle;
    }
  } else if (!std::ifstream(options.ca_file).good()) {
    return Error{"Cannot read CA file: " + options.ca_file};
  }
  auto impl = std::make_shared<Impl>();
  impl->cookies = options.cookie_store && !has_header(options.default_headers, "Cookie");
  if (impl->cookies) {
    impl->share = curl_share_init();
    if (!impl->share) return Error{"Could not create the cookie store"};
    curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
    curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  impl->options = std::move(options);
  return HttpClient(std::move(impl));
}

const HttpClientOptions& HttpClient::options() const { return impl_->options; }
bool HttpClient::cookies_enabled() const { return impl_->cookies; }

std::vector<StoredCookie> HttpClient::cookies_for(std::string_view url) const {
  if (!impl_->cookies) return {};
  std::vector<std::string> lines;
  CURL* easy = curl_easy_init();
  if (!easy) return {};
  curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
  curl_slist* list = nullptr;
  curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
  for (curl_slist* line = list; line; line = line->next) lines.emplace_back(line->data);
  curl_slist_free_all(list);
  curl_easy_cleanup(easy);
  return cookies_sent_to(url, lines, std::time(nullptr));
}

std::optional<ProxyEntry> HttpClient::proxy_for(std::string_view url) const {
  if (impl_->options.proxy) return impl_->options.proxy;
  auto system = system_proxy_for(std::string(url));
  return system ? std::move(system).value() : std::nullopt;
}

// ---------------------------------------------------------------- transfers

namespace {

constexpr long RECEIVE_BUFFER_BYTES = 64 * 1024;

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request in flight: its easy handle, what it owns and what it collects.
struct Transfer {
  std::uint64_t tag = 0;        // the stream's tag
  std::size_t client_slot = 0;  // the stream's index of its client
  std::shared_ptr<HttpClient::Impl> client;
  HttpRequest request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  bool guarded = false;
  bool refused = false;
  bool connection_lost = false;  // a kept connection was gone (HttpConnection)
  bool headers_done = false;
  bool too_large = false;
  bool stopped_after_headers = false;
  HttpResponse response;
  Clock::time_point started;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) {
      forget_cookie_file();
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
  }

  // Frees the cookie file list the handle was given (a shared cookie store
  // keeps its cookies); due before the handle is reset or cleaned up.
  void forget_cookie_file() const {
    if (client && client->cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim or redirect response came before.
    t->response.headers.clear();
    t->headers_done = false;
    t->response.status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto code = line.substr(sp + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t->response.status);
    }
    return n;
  }
  if (t->headers_done) return n;  // trailers
  std::string_view content = trim_ows(line);
  if (content.empty()) {
    int status = t->response.status;
    if (status < 200) return n;  // end of an interim block
    bool will_follow = t->client->options.max_redirects > 0 && is_followed_redirect(status) &&
                       has_header(t->response.headers, "Location");
    if (will_follow) return n;
    t->headers_done = true;
    t->response.headers_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t->started);
    if (!t->request.read_body) {
      t->stopped_after_headers = true;
      return 0;
    }
    if (auto length = t->response.header("Content-Length")) {
      unsigned long long declared = 0;
      auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), declared);
      if (ec == std::errc() && declared > t->client->options.max_body_bytes) {
        t->too_large = true;
        return 0;
      }
      // The body grows once instead of doubling its way up (a compressed
      // body's declared length is only a first guess).
      if (ec == std::errc()) t->response.body.reserve(static_cast<std::size_t>(declared));
    }
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->response.headers.empty()) {
    auto& last = t->response.headers.back().value;
    last += ' ';
    last += content;
    return n;
  }
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  t->response.headers.push_back(
      {std::string(trim_ows(content.substr(0, colon))), std::string(trim_ows(content.substr(colon + 1)))});
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->too_large) return 0;
  if (t->response.body.size() + n > t->client->options.max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  t->response.body.append(data, n);
  return n;
}

curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && !outbound_address_allowed(&address->addr)) {
    t->refused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

void add_header(curl_slist*& list, const HttpHeader& h) {
  // An empty value is written "Name;" (the bare "Name:" would remove it).
  std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
  list = curl_slist_append(list, line.c_str());
}

// Whether a default header goes with a request to `target` (nullopt: a URL
// that does not parse).
bool sends_default_header(const HttpClientOptions& options, const HttpHeader& header,
                          const std::optional<Url>& target) {
  if (!options.credentials) return true;
  if (!target) return false;
  const CrawlCredential what =
      ascii_iequals(header.name, "Cookie") ? CrawlCredential::kCookie : CrawlCredential::kHeader;
  return options.credentials->sends(what, *target);
}

// A request that failed before it was sent. Kept out of line: inlined into
// the stream's loop, the compiler takes the failure's empty response for one
// read before it is set.
[[gnu::noinline]] HttpResult request_failure(std::string text) { return Error{std::move(text)}; }

// `reused`, when given, is an easy handle of the same client, reset since its
// last transfer: it keeps its receive buffer and the library's per-handle
// state instead of a new handle being set up (and an old one torn down) for
// every request. It is owned by the transfer from here on, also on failure.
Result<std::unique_ptr<Transfer>> start_transfer(const HttpClient& client, HttpRequest request,
                                                 CURL* reused = nullptr) {
  auto t = std::make_unique<Transfer>();
  t->easy = reused;
  for (const auto& h : request.headers) TRY(check_header(h));
  t->client = client.impl();
  t->request = std::move(request);
  const auto& opt = t->client->options;
  const auto& req = t->request;
  if (!t->easy) t->easy = curl_easy_init();
  CURL* e = t->easy;
  if (!e) return Error{"Could not start an HTTP request"};

  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  // A page of up to this size is taken from the socket in one read, not in
  // pieces of the library's default 16 KiB (a reused handle keeps its buffer).
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
  auto timeout = req.timeout.value_or(opt.timeout);
  if (timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (opt.connect_timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
  if (!opt.ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, opt.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, opt.ca_file.c_str());
  }
  if (opt.max_redirects > 0) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(opt.max_redirects));
  }
  if (!opt.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, opt.user_agent.c_str());
  if (t->client->cookies) {
    curl_easy_setopt(e, CURLOPT_SHARE, t->client->share);
    // Turns the cookie engine on. The library keeps the file name in a list
    // that a reset or a cleanup loses without freeing: it is dropped again
    // before either (forget_cookie_file).
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  }

  // Proxy: the client's own, else the system's; a connection that goes to
  // neither is direct and passes the address check. A local service is
  // always reached directly: no proxy ever sees what goes to it. The
  // proxy's credentials go apart from its address, which the library
  // connects to as written.
  std::optional<ProxyEntry> proxy;
  if (!req.local_service) {
    if (opt.proxy) {
      proxy = opt.proxy;
    } else {
      TRY_ASSIGN(proxy, system_proxy_for(req.url));
    }
  }
  const std::string proxy_address = proxy ? proxy->address() : std::string();
  curl_easy_setopt(e, CURLOPT_PROXY, proxy_address.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy && proxy->username ? proxy->username->c_str() : nullptr);
  curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy && proxy->password ? proxy->password->c_str() : nullptr);
  t->guarded = !proxy && !req.local_service;
  if (t->guarded) {
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
  }

  // Request headers replace client defaults of the same name. Defaults kept
  // to one host go to that host alone.
  if (!opt.default_headers.empty()) {
    const std::optional<Url> target = opt.credentials ? Url::try_parse(req.url) : std::nullopt;
    for (const auto& h : opt.default_headers)
      if (!has_header(req.headers, h.name) && sends_default_header(opt, h, target)) add_header(t->headers, h);
  }
  for (const auto& h : req.headers) add_header(t->headers, h);

  if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    t->headers = curl_slist_append(t->headers, "Expect:");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  t->started = Clock::now();
  return t;
}

HttpResult finish_transfer(Transfer& t, CURLcode rc) {
  if (!t.headers_done) {
    if (t.refused) return Error{REFUSED_DESTINATION_TEXT};
    if (t.connection_lost) return Error{CONNECTION_LOST_TEXT};
    if (t.error[0]) return Error{t.error};
    return Error{curl_easy_strerror(rc)};
  }
  HttpResponse response = std::move(t.response);
  // Without a followed redirect the response answered for the URL as asked
  // (the library's own spelling of it may differ in details).
  long redirects = 0;
  char* url = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
  if (redirects > 0 && curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
    response.url = url;
  else
    response.url = t.request.url;
  curl_off_t total = 0;
  if (curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK)
    response.total_time = std::chrono::microseconds(total);
  curl_off_t received = 0;
  if (curl_easy_getinfo(t.easy, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK && received > 0)
    response.wire_body_bytes = static_cast<std::uint64_t>(received);
  if (t.stopped_after_headers) {
    response.body.clear();
  } else if (t.too_large) {
    response.body.clear();
    response.body_too_large = true;
    response.body_error = "Response body exceeds " + count_text(t.client->options.max_body_bytes, "byte");
  } else if (rc != CURLE_OK) {
    response.body.clear();
    response.body_error = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(rc));
  }
  return response;
}

}  // namespace

std::string no_response_reason(std::string_view failure) {
  const auto has = [&](std::string_view part) { return failure.find(part) != std::string_view::npos; };
  if (failure == REFUSED_DESTINATION_TEXT) return std::string(failure);
  if (has("resolve host") || has("resolve proxy")) return "its host name could not be found";
  if (has("Couldn't connect to server") || has("Connection refused"))
    return "the connection was refused (is the site running?)";
  if (has("timed out") || has("Timeout was reached")) return "it did not answer in time";
  if (has("No route to host") || has("Network is unreachable")) return "there is no network route to it";
  if (has("Empty reply from server")) return "the server closed the connection without answering";
  if (has("Connection reset") || has("Recv failure") || has("Send failure"))
    return "the connection broke before an answer arrived";
  if (has("SSL") || has("TLS") || has("certificate"))
    return "a secure connection could not be set up (" + std::string(failure) + ")";
  return std::string(failure);
}

HttpResult http_send(const HttpClient& client, const HttpRequest& request) {
  TRY_ASSIGN(auto t, start_transfer(client, request));
  CURLcode rc = curl_easy_perform(t->easy);
  return finish_transfer(*t, rc);
}

namespace {

// A kept connection's later requests open no socket of their own.
curl_socket_t refuse_new_socket(void* user, curlsocktype, curl_sockaddr*) {
  static_cast<Transfer*>(user)->connection_lost = true;
  return CURL_SOCKET_BAD;
}

}  // namespace

HttpConnection::HttpConnection(HttpConnection&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)), opened_(std::exchange(other.opened_, false)) {}

HttpConnection::~HttpConnection() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

HttpResult HttpConnection::send(const HttpClient& client, const HttpRequest& request) {
  // The handle (and the connection it holds) passes to the transfer and
  // comes back reset afterwards; a reset keeps live connections.
  TRY_ASSIGN(auto t, start_transfer(client, request, static_cast<CURL*>(std::exchange(easy_, nullptr))));
  if (opened_) {
    curl_easy_setopt(t->easy, CURLOPT_OPENSOCKETFUNCTION, refuse_new_socket);
    curl_easy_setopt(t->easy, CURLOPT_OPENSOCKETDATA, t.get());
  }
  const CURLcode rc = curl_easy_perform(t->easy);
  opened_ = true;
  HttpResult result = finish_transfer(*t, rc);
  t->forget_cookie_file();
  easy_ = std::exchange(t->easy, nullptr);
  curl_easy_reset(static_cast<CURL*>(easy_));
  return result;
}

// ---------------------------------------------------------------- pool

struct HttpPool::Impl {
  std::vector<HttpClient> clients;
  CURLM* multi = nullptr;
  std::mutex mutex;

  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
  }
};

HttpPool::HttpPool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpPool::HttpPool(HttpPool&&) noexcept = default;
HttpPool& HttpPool::operator=(HttpPool&&) noexcept = default;
HttpPool::~HttpPool() = default;

namespace {

// A transfer engine (multi handle) as the crawl uses them: HTTP/2 requests
// to one host share a connection. Null when none could be made.
CURLM* new_transfer_engine() {
  CURLM* multi = curl_multi_init();
  if (multi) curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  return multi;
}

}  // namespace

Result<HttpPool> HttpPool::create(std::vector<HttpClient> clients) {
  init_curl_once();
  if (clients.empty()) return Error{"No HTTP client could be created"};
  auto impl = std::make_unique<Impl>();
  impl->multi = new_transfer_engine();
  if (!impl->multi) return Error{"No HTTP client could be created"};
  impl->clients = std::move(clients);
  return HttpPool(std::move(impl));
}

std::size_t HttpPool::size() const { return impl_->clients.size(); }
const HttpClient& HttpPool::client(std::size_t index) const { return impl_->clients.at(index); }

std::vector<HttpResult> HttpPool::perform(const std::vector<std::pair<std::size_t, HttpRequest>>& requests) {
  std::lock_guard lock(impl_->mutex);
  CURLM* multi = impl_->multi;
  std::vector<std::unique_ptr<Transfer>> transfers(requests.size());
  std::vector<std::optional<HttpResult>> results(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto t = start_transfer(client(requests[i].first % size()), requests[i].second);
    if (!t.ok()) {
      results[i] = HttpResult(Error{t.error()});
      continue;
    }
    transfers[i] = std::move(t).value();
    if (curl_multi_add_handle(multi, transfers[i]->easy) != CURLM_OK) {
      results[i] = HttpResult(Error{"Could not start an HTTP request"});
      transfers[i].reset();
    }
  }
  auto drain = [&] {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      CURLcode rc = msg->data.result;
      for (std::size_t i = 0; i < transfers.size(); ++i) {
        if (transfers[i].get() != t) continue;
        curl_multi_remove_handle(multi, t->easy);
        results[i] = finish_transfer(*t, rc);
        transfers[i].reset();
        break;
      }
    }
  };
  int running = 0;
  do {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    drain();
    if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  } while (running);
  drain();
  std::vector<HttpResult> out;
  out.reserve(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (transfers[i]) {  // the engine gave up on it
      curl_multi_remove_handle(multi, transfers[i]->easy);
      results[i] = HttpResult(Error{"The HTTP request could not be completed"});
    }
    out.push_back(std::move(*results[i]));
  }
  return out;
}

HttpResult HttpPool::perform(std::size_t client_index, const HttpRequest& request) {
  auto results = perform({{client_index, request}});
  return std::move(results.front());
}

std::vector<HttpResult> HttpPool::fetch_batch(const std::vector<std::string>& urls, std::size_t row_count) {
  std::vector<std::pair<std::size_t, HttpRequest>> requests;
  requests.reserve(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    HttpRequest r;
    r.url = urls[i];
    requests.emplace_back((row_count + i) % size(), std::move(r));
  }
  return perform(requests);
}

// ---------------------------------------------------------------- stream

struct HttpStream::Impl {
  // One transfer thread and the engine it drives. The first lane drives the
  // pool's own engine (its connections stay for the pool's later calls); the
  // others have engines of their own for the stream's life.
  struct Lane {
    CURLM* multi = nullptr;
    bool owned = false;
    std::size_t max_in_flight = 0;
    std::thread thread;
  };

  HttpPool::Impl& pool;
  Done on_done;
  Round on_round;
  std::unique_lock<std::mutex> pool_lock;
  std::mutex mutex;
  std::deque<Get> waiting;  // guarded by mutex
  bool closing = false;     // guarded by mutex
  std::vector<Lane> lanes;

  Impl(HttpPool::Impl& p, std::size_t max, Done done, Round round, std::size_t lane_count)
      : pool(p), on_done(std::move(done)), on_round(std::move(round)), pool_lock(p.mutex) {
    max = std::max<std::size_t>(max, 1);
    lane_count = std::clamp<std::size_t>(lane_count, 1, max);
    lanes.resize(lane_count);
    for (std::size_t k = 0; k < lane_count; ++k) {
      Lane& lane = lanes[k];
      // The limit is split over the lanes; together they keep `max` in flight.
      lane.max_in_flight = max / lane_count + (k < max % lane_count ? 1 : 0);
      if (k == 0) {
        lane.multi = pool.multi;
        continue;
      }
      lane.multi = new_transfer_engine();
      lane.owned = lane.multi != nullptr;
    }
    // A lane whose engine could not be made is left out; its share goes to
    // the first lane.
    for (std::size_t k = lanes.size(); k-- > 1;) {
      if (lanes[k].multi) continue;
      lanes[0].max_in_flight += lanes[k].max_in_flight;
      lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }

  ~Impl() {
    for (Lane& lane : lanes)
      if (lane.owned) curl_multi_cleanup(lane.multi);
  }

  void wake_all() {
    for (Lane& lane : lanes) curl_multi_wakeup(lane.multi);
  }

  void run(std::size_t lane_index) {
    CURLM* multi = lanes[lane_index].multi;
    const std::size_t max_in_flight = lanes[lane_index].max_in_flight;
    std::vector<std::unique_ptr<Transfer>> running;
    std::vector<Get> starting;
    // Easy handles of finished transfers, reset, per client: a client's next
    // request takes one of its own (cookie store and options stay the
    // client's).
    std::vector<std::vector<CURL*>> idle(pool.clients.size());
    bool done_in_round = false;  // on_done called since the last on_round
    auto done = [&](std::uint64_t tag, HttpResult result) {
      done_in_round = true;
      on_done(lane_index, tag, std::move(result));
    };
    auto end_round = [&] {
      if (done_in_round && on_round) on_round(lane_index);
      done_in_round = false;
    };
    auto complete = [&](Transfer* t, HttpResult result) {
      curl_multi_remove_handle(multi, t->easy);
      t->forget_cookie_file();
      curl_easy_reset(t->easy);
      idle[t->client_slot].push_back(std::exchange(t->easy, nullptr));
      const std::uint64_t tag = t->tag;
      running.erase(std::find_if(running.begin(), running.end(), [t](const auto& r) { return r.get() == t; }));
      done(tag, std::move(result));
    };
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (closing) break;
        while (!waiting.empty() && running.size() + starting.size() < max_in_flight) {
          starting.push_back(std::move(waiting.front()));
          waiting.pop_front();
        }
      }
      for (Get& get : starting) {
        HttpRequest request;
        request.url = std::move(get.url);
        const std::size_t slot = get.client_index % pool.clients.size();
        CURL* reused = nullptr;
        if (!idle[slot].empty()) {
          reused = idle[slot].back();
          idle[slot].pop_back();
        }
        auto t = start_transfer(pool.clients[slot], std::move(request), reused);
        if (!t.ok()) {
          done(get.tag, request_failure(t.error()));
          continue;
        }
        (*t)->tag = get.tag;
        (*t)->client_slot = slot;
        if (curl_multi_add_handle(multi, (*t)->easy) != CURLM_OK) {
          done(get.tag, request_failure("Could not start an HTTP request"));
          continue;
        }
        running.push_back(std::move(t).value());
      }
      starting.clear();
      int still_running = 0;
      if (curl_multi_perform(multi, &still_running) != CURLM_OK) {
        // The engine gave up: every running transfer fails.
        while (!running.empty())
          complete(running.back().get(), HttpResult(Error{"The HTTP request could not be completed"}));
      }
      bool freed = false;
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        HttpResult result = finish_transfer(*t, msg->data.result);
        complete(t, std::move(result));
        freed = true;
      }
      end_round();
      if (freed) {
        std::lock_guard lock(mutex);
        if (!waiting.empty()) continue;  // start the next ones before waiting
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& t : running) curl_multi_remove_handle(multi, t->easy);
    for (auto& handles : idle)
      for (CURL* e : handles) curl_easy_cleanup(e);
  }
};

HttpStream::HttpStream(HttpPool& pool, std::size_t max_in_flight, Done on_done, Round on_round, std::size_t lanes)
    : impl_(std::make_unique<Impl>(*pool.impl_, max_in_flight, std::move(on_done), std::move(on_round), lanes)) {
  for (std::size_t k = 0; k < impl_->lanes.size(); ++k)
    impl_->lanes[k].thread = std::thread([impl = impl_.get(), k] { impl->run(k); });
}

HttpStream::~HttpStream() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  impl_->wake_all();
  for (Impl::Lane& lane : impl_->lanes) lane.thread.join();
}

std::size_t HttpStream::lanes() const { return impl_->lanes.size(); }

void HttpStream::get(std::vector<Get> requests) {
  if (requests.empty()) return;
  {
    std::lock_guard lock(impl_->mutex);
    for (Get& get : requests) impl_->waiting.push_back(std::move(get));
  }
  impl_->wake_all();
}

// ---------------------------------------------------------------- helpers

HttpRequest form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  r.body = serialize_form_urlencoded(fields);
  return r;
}

HttpRequest json_post(std::string url, std::string json_text) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = std::move(json_text);
  return r;
}

std::string response_text(const HttpResponse& response) {
  auto content_type = response.header("Content-Type");
  return decode_body(response.body, content_type.value_or(std::string_view{}));
}

std::string take_response_text(HttpResponse& response) {
  auto content_type = response.header("Content-Type");
  std::string text = decode_body(std::move(response.body), content_type.value_or(std::string_view{}));
  std::string().swap(response.body);
  return text;
}

std::string_view status_reason(int status) {
  // The HTTP status code registry, every assigned code with its registered
  // phrase (codes marked unused there have none).
  struct Phrase {
    int status;
    std::string_view text;
  };
  static constexpr Phrase PHRASES[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& phrase : PHRASES) {
    if (phrase.status == status) return phrase.text;
  }
  return "";
}

}  // namespace pellark
