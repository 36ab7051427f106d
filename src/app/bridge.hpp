// The command bridge for a page that runs outside the process: HTTP on the
// loopback interface only.
//
//   POST /invoke/{command}   Authorization: Bearer {token}, body: the JSON
//                            argument object (application/octet-stream: a
//                            bytes payload). Answer 200 {"ok":true,"value":…}
//                            or 200 {"ok":false,"error":"…"}; a command made
//                            with streamed() (a crawl's rows) answers
//                            chunked, written as it is serialised.
//   GET  /events             server-sent events: "event: {name}" and
//                            "data: {payload}".
//
//   {prefix}/…               a route given to forward(): the call is handed,
//                            off the I/O threads, to the forwarder (the
//                            headless host passes the page's gateway calls
//                            on). The token travels in X-Pellark-Token, as
//                            the Authorization header belongs to the service
//                            behind; GET, POST, PUT, PATCH and DELETE only,
//                            bodies bounded, at most MAX_FORWARDS at once.
//                            The route's open pages (forward()) are passed
//                            on to a GET without the token: a browser tab
//                            opens them, which sends no header of the page.
//
//   GET  /…                  anything else: the page's own files, through the
//                            handler given to serve_files (no token needed).
//
// A request without the token, whose Host is not this loopback address and
// port, or that carries any other Origin than the bridge's own, is refused;
// file requests are held to the same Host check. The checks run on the
// headers, before any body is read.
//
// Any local program can connect, so nothing a client does may hold the
// server: connections are served asynchronously by a few threads, the headers
// of a request must arrive within a few seconds of its start, bodies are
// limited (413) and never compressed (415), event streams wait without a
// thread, and the oldest connections not yet let in make room when too many
// are open.
//
// Thread-safety: bind, serve_files and serve from one thread; stop from any.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "lib/result.hpp"

namespace pellark {

// PELLARK_BRIDGE_TOKEN when set and not empty, else 32 random bytes in hex.
Result<std::string> bridge_token();

// The largest request body accepted: twice the largest real call (a
// 100,000-row save_crawl with 128 links a row is about 1 GB).
inline constexpr std::size_t MAX_REQUEST_BODY = std::size_t{2} << 30;

// Compares in time that depends only on the lengths.
bool same_secret(std::string_view given, std::string_view expected);

// The answer to a file request: status 404 with nothing else is "not found".
struct FileAnswer {
  int status = 404;
  std::string content_type;
  std::string_view body;  // embedded data, or a view into `owned`
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> owned;  // a body read at request time
};
using FileServer = std::function<FileAnswer(std::string_view path)>;

// A call on a forwarded route, as the bridge let it in.
struct ForwardCall {
  std::string method;
  std::string target;         // path and query below the route's prefix, from its "/"
  std::string authorization;  // the call's own Authorization header, as sent
  std::string content_type;
  std::string body;
};
// Blocking; the answer goes back as it is (status, type, headers, body).
using Forwarder = std::function<FileAnswer(const ForwardCall&)>;

// The header that carries the bridge token on a forwarded route.
inline constexpr std::string_view FORWARD_TOKEN_HEADER = "X-Pellark-Token";
// Forwarded calls in flight at once; more are answered 503.
inline constexpr std::size_t MAX_FORWARDS = 32;

class CommandBridge {
 public:
  CommandBridge(Dispatcher& dispatcher, EventHub& events, std::string token);
  ~CommandBridge();

  // Binds 127.0.0.1:port (0: any free port); answers the port bound.
  Result<int> bind(int port);
  // Answers GET requests outside the bridge's routes; call before serve().
  void serve_files(FileServer files) { files_ = std::move(files); }
  // Hands calls under `prefix` ("/gateway": "/gateway/…") with bodies up to
  // `max_body` bytes to `forwarder`, each on a thread of its own; a GET of
  // one of `open_pages` (paths below the prefix, matched without the query)
  // goes in on the Host and Origin checks alone. Call before serve().
  void forward(std::string prefix, Forwarder forwarder, std::size_t max_body, std::vector<std::string> open_pages = {});
  // Serves until stop(); returns once every connection has ended.
  void serve();
  // Safe from any thread: ends event streams, releases waiting calls and
  // stops the server.
  void stop();

  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  class Server;
  class Session;

  Dispatcher& dispatcher_;
  EventHub& events_;
  std::string token_;
  int port_ = 0;
  FileServer files_;
  std::string forward_prefix_;
  std::shared_ptr<const Forwarder> forwarder_;
  std::size_t forward_max_body_ = 0;
  std::vector<std::string> forward_open_pages_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Server> server_;
};

}  // namespace pellark
