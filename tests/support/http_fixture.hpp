// A scriptable HTTP server for tests, bound to a loopback address of the
// test's own (127.0.0.x) so that tests running in parallel never meet.
//
//   FixtureServer site("127.0.0.21");
//   site.page("/", "<title>x</title>")
//       .redirect("/old", "/")
//       .hang("/slow");
//   ... request site.url("/") ...
//   EXPECT_EQ(site.requests("/").size(), 1u);
//
// Every request is recorded (method, path, headers, body) before it is
// answered, hanging ones included. Handlers that block (hang, stall) are
// released when the server is destroyed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pellark::test {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string target;  // path with query, as sent
  std::string body;
  httplib::Headers headers;
  int remote_port = 0;  // the client's end of the connection it came on

  std::size_t header_count(const std::string& name) const { return headers.count(name); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Compresses `body` with "br" or "gzip".
inline std::string compress_body(const std::string& body, std::string_view encoding) {
  std::string out;
  auto sink = [&](const char* data, std::size_t n) {
    out.append(data, n);
    return true;
  };
  bool ok = false;
  if (encoding == "br") {
    httplib::detail::brotli_compressor c;
    ok = c.compress(body.data(), body.size(), true, sink);
  } else if (encoding == "gzip") {
    httplib::detail::gzip_compressor c;
    ok = c.compress(body.data(), body.size(), true, sink);
  }
  if (!ok) throw std::runtime_error("cannot compress with " + std::string(encoding));
  return out;
}

class FixtureServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Binds `host` (a loopback address) on `port`, or on a free port when 0.
  explicit FixtureServer(std::string host, int port = 0) : host_(std::move(host)) {
    server_.set_keep_alive_timeout(1);
    // The library closes a connection after 5 requests by default: a crawl
    // would keep paying for new connections.
    server_.set_keep_alive_max_count(100000);
    server_.set_tcp_nodelay(true);
    // Enough workers for a full batch of kept-alive connections plus handlers
    // that hang.
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_socket_options([this](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listen_fd_ = sock;
    });
    // One catch-all route per method, so bodies are read before recording.
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.target, req.body, req.headers, req.remote_port});
        auto it = routes_.find(req.path);
        if (it != routes_.end()) handler = it->second;
      }
      if (handler) {
        handler(req, res);
      } else {
        res.status = 404;
        res.set_content("not found", "text/plain");
      }
    };
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Delete(".*", dispatch);
    server_.Options(".*", dispatch);
    if (port == 0) {
      port_ = server_.bind_to_any_port(host_);
    } else {
      port_ = server_.bind_to_port(host_, port) ? port : -1;
    }
    if (port_ <= 0) throw std::runtime_error("fixture server cannot bind " + host_);
    // The library listens with a backlog of 5: a batch of simultaneous
    // connections would see dropped handshakes and one-second retries.
    if (listen_fd_ >= 0) ::listen(listen_fd_, 512);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FixtureServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
  std::string url(std::string_view path) const { return base() + std::string(path); }

  // Any handler for a path (every method).
  FixtureServer& on(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(handler);
    return *this;
  }

  FixtureServer& page(std::string path, std::string body, std::string content_type = "text/html; charset=utf-8",
                      int status = 200, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return on(std::move(path), [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      for (const auto& [k, v] : headers) res.set_header(k, v);
      send_as_is(res, body, content_type);
    });
  }

  // The library compresses a text body set whole whenever the client accepts
  // compression, with brotli at its slowest setting (several milliseconds for
  // a small page); a body of announced length goes out as it is.
  static void send_as_is(httplib::Response& res, const std::string& body, const std::string& content_type) {
    if (body.empty()) {
      res.set_content(body, content_type);
      return;
    }
    auto shared = std::make_shared<const std::string>(body);
    res.set_content_provider(shared->size(), content_type,
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(shared->data() + offset, length);
                             });
  }

  FixtureServer& redirect(std::string path, std::string location, int status = 302) {
    return on(std::move(path), [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", location);
    });
  }

  // The body sent compressed with "br" or "gzip", with its Content-Encoding.
  FixtureServer& compressed(std::string path, const std::string& body, std::string encoding,
                            std::string content_type = "text/html; charset=utf-8") {
    std::string packed = compress_body(body, encoding);
    return on(std::move(path), [=](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", encoding);
      res.set_content(packed, content_type);
    });
  }

  // A 200 page that sets one cookie ("name=value; Path=/").
  FixtureServer& set_cookie(std::string path, std::string cookie) {
    return page(std::move(path), "cookie set", "text/plain", 200, {{"Set-Cookie", cookie}});
  }

  // Never answers (until the server is destroyed).
  FixtureServer& hang(std::string path) {
    return on(std::move(path), [this](const httplib::Request&, httplib::Response& res) {
      wait_for_stop(std::chrono::hours(1));
      res.status = 503;
    });
  }

  // Answers after `delay`.
  FixtureServer& slow(std::string path, std::chrono::milliseconds delay, std::string body) {
    return on(std::move(path), [this, delay, body](const httplib::Request&, httplib::Response& res) {
      wait_for_stop(delay);
      res.set_content(body, "text/html; charset=utf-8");
    });
  }

  // Sends the status and headers (announcing `length` bytes), then nothing.
  FixtureServer& stall_after_headers(std::string path, std::size_t length = 1000) {
    return on(std::move(path), [this, length](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(length, "text/html; charset=utf-8",
                               [this](std::size_t, std::size_t, httplib::DataSink&) {
                                 wait_for_stop(std::chrono::hours(1));
                                 return false;
                               });
    });
  }

  // `size` bytes of "x" sent in chunks, without a Content-Length.
  FixtureServer& chunked(std::string path, std::size_t size) {
    return on(std::move(path), [size](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [size, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                         if (sent >= size) {
                                           sink.done();
                                           return true;
                                         }
                                         std::string piece(std::min<std::size_t>(4096, size - sent), 'x');
                                         sent += piece.size();
                                         return sink.write(piece.data(), piece.size());
                                       });
    });
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<SeenRequest> requests(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<SeenRequest> out;
    for (const auto& r : seen_)
      if (r.path == path) out.push_back(r);
    return out;
  }

  // Blocks a handler for `limit` or until the server is being destroyed.
  void wait_for_stop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, limit, [this] { return stopping_; });
  }

  httplib::Server& server() { return server_; }

 private:
  std::string host_;
  int port_ = 0;
  int listen_fd_ = -1;
  httplib::Server server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, Handler, std::less<>> routes_;
  std::vector<SeenRequest> seen_;
};

// Sets (or unsets) an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::string(old);
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace pellark::test
