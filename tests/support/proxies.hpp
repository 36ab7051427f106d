// Small proxies for tests, each on a loopback address of the test's own:
//
//   ForwardProxy proxy("127.0.0.41", "a");   // HTTP forward proxy (absolute-form
//                                            // requests and CONNECT tunnels);
//                                            // adds "X-Proxy-Tag: a" to responses
//   Socks5Proxy socks("127.0.0.42");         // SOCKS5 without authentication
//   socks.map_name("site.test", "127.0.0.43"); // names only the proxy can resolve
//
// Both record what they were asked to reach (`targets()`).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crawl/proxy_entry.hpp"

namespace pellark::test {

// A proxy URL read as the crawl reads one (the test's own URLs always parse).
inline ProxyEntry proxy_entry(const std::string& url) {
  // A bad URL throws with the parser's error text, so a test fails at once instead of going on
  // with an empty entry.
  auto entry = parse_proxy_entry(url);
  if (!entry) throw std::runtime_error(entry.error());
  return std::move(entry).value();
}

namespace proxy_detail {

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a peer that has closed
// into an error return rather than a SIGPIPE that would kill the test process. An error or a
// zero-byte send answers false, and how much was written is then unknown.
inline bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
inline bool write_all(int fd, const std::string& s) { return write_all(fd, s.data(), s.size()); }

// recv may return fewer bytes than asked. A return of 0 (peer closed) or an error answers false,
// so a client that hangs up mid-handshake just ends serve().
inline bool read_exact(int fd, char* out, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, out, n, 0);
    if (r <= 0) return false;
    out += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Reads until the end of an HTTP head; what came after it stays in `rest`.
inline bool read_head(int fd, std::string& head, std::string& rest) {
  // The 65536 cap is checked before each 4096-byte read, so a head can reach about 69632 bytes
  // before giving up. The read that completes the head may also carry a request body or the first
  // bytes of a tunnel, which is why `rest` exists.
  std::string buf;
  char chunk[4096];
  while (buf.find("\r\n\r\n") == std::string::npos) {
    if (buf.size() > 65536) return false;
    ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
    if (r <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(r));
  }
  // The +4 keeps the blank line inside `head`, so it always ends in "\r\n\r\n".
  // ForwardProxy::serve relies on this when its header loop stops two bytes before the end.
  auto end = buf.find("\r\n\r\n") + 4;
  head = buf.substr(0, end);
  rest = buf.substr(end);
  return true;
}

// Tries each address getaddrinfo returns, in order, until one connects. Answers -1 when resolution
// fails or nothing connects; the caller owns a returned fd.
inline int connect_to(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string h = host;
  // getaddrinfo takes a bare IPv6 literal, so "[::1]" becomes "::1".
  if (h.size() > 2 && h.front() == '[') h = h.substr(1, h.size() - 2);
  if (::getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  return fd;
}

// Splits "host:port" (IPv6 hosts in brackets).
inline bool split_host_port(const std::string& text, std::string& host, int& port, int default_port) {
  // A ']' after the last colon means that colon sits inside an IPv6 literal. So "[::1]:8080"
  // splits into "[::1]" and 8080, while "[::1]" gets the default port. The brackets stay on the
  // host for connect_to to strip. A non-numeric port reads as 0 through atoi and answers false.
  auto colon = text.rfind(':');
  if (colon != std::string::npos && text.find(']', colon) == std::string::npos) {
    host = text.substr(0, colon);
    port = std::atoi(text.c_str() + colon + 1);
  } else {
    host = text;
    port = default_port;
  }
  return !host.empty() && port > 0;
}

}  // namespace proxy_detail

// Accepts connections on host:port and serves each on a thread of its own.
class TcpTestServer {
 public:
  // Binding happens here, synchronously, so port() is valid as soon as the constructor returns.
  // With port 0 the kernel picks the port and getsockname reads it back. SO_REUSEADDR lets a fixed
  // port be bound again soon after an earlier server closed it.
  explicit TcpTestServer(std::string host, int port = 0) : host_(std::move(host)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
      throw std::runtime_error("test server cannot bind " + host_);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }

  // Usually the derived destructor has already called stop(), and the exchange in stop() makes
  // this second call return at once.
  virtual ~TcpTestServer() { stop(); }
  TcpTestServer(const TcpTestServer&) = delete;
  TcpTestServer& operator=(const TcpTestServer&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // Returns a copy taken under the lock, because worker threads append to it concurrently.
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 protected:
  // Derived constructors call start() once they are fully built.
  void start() {
    // The accept thread ends up calling the virtual serve(), which is why it may only start once
    // the derived object exists.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  // Derived destructors call stop() before their members go.
  void stop() {
    // The exchange makes stop() run only once. The accept thread is joined first so that no worker
    // is added while workers_ is walked. Shutting down every tracked fd then wakes workers blocked
    // in recv or poll, so the joins finish. The listening socket is closed last.
    if (stopping_.exchange(true)) return;
    if (accept_thread_.joinable()) accept_thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    ::close(listen_fd_);
  }

  // Runs on a worker thread of its own, one per accepted connection. The caller closes client_fd
  // after serve() returns, so serve() must not close it.
  virtual void serve(int client_fd) = 0;

  void record(std::string target) {
    std::lock_guard lock(mutex_);
    targets_.push_back(std::move(target));
  }
  // The stopping_ check under the same mutex covers an fd tracked after stop() has shut down the
  // set: it is shut down here instead, so a worker that connects upstream late still cannot block
  // forever.
  void track(int fd) {
    std::lock_guard lock(mutex_);
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
    open_fds_.insert(fd);
  }
  // The fd is erased before it is closed, so stop() never shuts down a number the kernel may
  // already have reused.
  void untrack_and_close(int fd) {
    {
      std::lock_guard lock(mutex_);
      open_fds_.erase(fd);
    }
    ::close(fd);
  }

  // Copies bytes both ways until both sides have finished.
  void relay(int a, int b) {
    // When one direction ends, SHUT_WR passes that end to the other socket and that fd is no
    // longer polled (poll ignores a negative fd), while the other direction keeps flowing. The 100
    // ms poll timeout lets stopping_ be noticed.
    bool a_open = true, b_open = true;
    char buf[16384];
    while ((a_open || b_open) && !stopping_) {
      pollfd fds[2] = {{a_open ? a : -1, POLLIN, 0}, {b_open ? b : -1, POLLIN, 0}};
      if (::poll(fds, 2, 100) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int from = i == 0 ? a : b, to = i == 0 ? b : a;
        ssize_t r = ::recv(from, buf, sizeof buf, 0);
        // A zero-byte read or a failed write only finishes that direction; a recv error ends the
        // whole relay.
        if (r <= 0 || !proxy_detail::write_all(to, buf, static_cast<std::size_t>(r))) {
          ::shutdown(to, SHUT_WR);
          (i == 0 ? a_open : b_open) = false;
          if (r < 0) return;
        }
      }
    }
  }

 private:
  // The 50 ms poll timeout lets the loop see stopping_ instead of blocking in accept. Until stop()
  // joins this thread, it is the only one that touches workers_, so no lock is taken for it.
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      track(fd);
      workers_.emplace_back([this, fd] {
        serve(fd);
        untrack_and_close(fd);
      });
    }
  }

  std::string host_;
  int port_ = 0;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::set<int> open_fds_;
  std::vector<std::string> targets_;
};

// HTTP forward proxy: absolute-form requests for http URLs and CONNECT tunnels.
// Each forwarded response gets the header "X-Proxy-Tag: {tag}".
class ForwardProxy : public TcpTestServer {
 public:
  // start() is called only after tag_ is set, because serve() reads it.
  ForwardProxy(std::string host, std::string tag) : TcpTestServer(std::move(host)), tag_(std::move(tag)) { start(); }
  // On a port of the test's choosing, passing on only requests that carry
  // "Proxy-Authorization: Basic {basic}" (others get a 407).
  ForwardProxy(std::string host, std::string tag, int port, std::string basic)
      : TcpTestServer(std::move(host), port), tag_(std::move(tag)), basic_(std::move(basic)) {
    start();
  }
  ~ForwardProxy() override { stop(); }

  std::string url() const { return "http://" + host() + ":" + std::to_string(port()); }
  const std::string& tag() const { return tag_; }

 protected:
  // Handles one request per connection. A CONNECT becomes a tunnel. An absolute-form http URL is
  // resent upstream in origin form with "Connection: close", so upstream closes after its response
  // and the relay ends.
  void serve(int client) override {
    using namespace proxy_detail;
    std::string head, rest;
    if (!read_head(client, head, rest)) return;
    auto line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) return;
    std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                version = line.substr(sp2 + 1);
    // Only these two exact spellings of the header line are accepted. A refusal is recorded with a
    // "407 " prefix so tests can tell refused requests from forwarded ones.
    if (!basic_.empty() && head.find("\r\nProxy-Authorization: Basic " + basic_ + "\r\n") == std::string::npos &&
        head.find("\r\nproxy-authorization: Basic " + basic_ + "\r\n") == std::string::npos) {
      record("407 " + method + " " + target);
      write_all(client,
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    record(method + " " + target);
    std::string host;
    int port = 0;
    if (method == "CONNECT") {
      if (!split_host_port(target, host, port, 443)) return;
      int up = connect_to(host, port);
      if (up < 0) {
        write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      track(up);
      write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      // Bytes the client sent right after the CONNECT head go upstream before relaying starts; if
      // that write fails, nothing is relayed.
      if (rest.empty() || write_all(up, rest)) relay(client, up);
      untrack_and_close(up);
      return;
    }
    if (target.rfind("http://", 0) != 0) {
      write_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    auto slash = target.find('/', 7);
    std::string authority = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    if (!split_host_port(authority, host, port, 80)) return;
    std::string out = method + " " + path + " " + version + "\r\n";
    // Walks the header lines after the request line and stops before the final blank line. Proxy-*
    // headers and the client's Connection header are dropped, and the closing "Connection: close"
    // takes their place.
    std::size_t pos = line_end + 2;
    while (pos < head.size() - 2) {
      auto end = head.find("\r\n", pos);
      std::string h = head.substr(pos, end - pos);
      pos = end + 2;
      std::string lower = h;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.rfind("proxy-", 0) == 0 || lower.rfind("connection:", 0) == 0) continue;
      out += h + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    int up = connect_to(host, port);
    if (up < 0) {
      write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    track(up);
    if (write_all(up, out) && (rest.empty() || write_all(up, rest))) {
      // Tag the status line's block, then pass everything through.
      std::string first;
      char buf[4096];
      // Reads until at least the status line has arrived. If upstream closes before a full line,
      // the client gets nothing.
      while (first.find("\r\n") == std::string::npos) {
        ssize_t r = ::recv(up, buf, sizeof buf, 0);
        if (r <= 0) break;
        first.append(buf, static_cast<std::size_t>(r));
      }
      auto eol = first.find("\r\n");
      if (eol != std::string::npos) {
        // Inserted right after the status line, so the tag lands among the response headers
        // whatever else the read brought.
        first.insert(eol + 2, "X-Proxy-Tag: " + tag_ + "\r\n");
        if (write_all(client, first)) relay(client, up);
      }
    }
    untrack_and_close(up);
  }

 private:
  std::string tag_;
  std::string basic_;
};

// SOCKS5 proxy without authentication (CONNECT only). Domain names are looked
// up in its own name map first, so a test can use names that only the proxy
// knows; `targets()` holds "name:port" for domain requests and "ip:port" for
// address requests.
class Socks5Proxy : public TcpTestServer {
 public:
  explicit Socks5Proxy(std::string host) : TcpTestServer(std::move(host)) { start(); }
  ~Socks5Proxy() override { stop(); }

  // The scheme only changes the URL text; the proxy serves every scheme the same way.
  std::string url(const std::string& scheme = "socks5h") const {
    return scheme + "://" + host() + ":" + std::to_string(port());
  }
  void map_name(std::string name, std::string address) {
    std::lock_guard lock(names_mutex_);
    names_[std::move(name)] = std::move(address);
  }

 protected:
  // Reads the greeting (version 5 and a method count), reads the listed methods and ignores them,
  // then answers "no authentication". The request must be version 5 with command 1 (CONNECT).
  // Address type 1 is IPv4, 3 is a length-prefixed name, 4 is IPv6.
  void serve(int client) override {
    using namespace proxy_detail;
    unsigned char hello[2];
    if (!read_exact(client, reinterpret_cast<char*>(hello), 2) || hello[0] != 5) return;
    std::string methods(hello[1], '\0');
    if (!read_exact(client, methods.data(), methods.size())) return;
    if (!write_all(client, std::string("\x05\x00", 2))) return;
    unsigned char req[4];
    if (!read_exact(client, reinterpret_cast<char*>(req), 4) || req[0] != 5 || req[1] != 1) return;
    std::string host;
    bool by_name = false;
    if (req[3] == 1) {
      unsigned char a[4];
      if (!read_exact(client, reinterpret_cast<char*>(a), 4)) return;
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, a, text, sizeof text);
      host = text;
    } else if (req[3] == 3) {
      unsigned char len;
      if (!read_exact(client, reinterpret_cast<char*>(&len), 1)) return;
      host.resize(len);
      if (!read_exact(client, host.data(), len)) return;
      by_name = true;
    } else if (req[3] == 4) {
      unsigned char a[16];
      if (!read_exact(client, reinterpret_cast<char*>(a), 16)) return;
      char text[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, a, text, sizeof text);
      host = text;
    } else {
      return;
    }
    unsigned char p[2];
    if (!read_exact(client, reinterpret_cast<char*>(p), 2)) return;
    // The port is big-endian: bytes 0x1F 0x90 give 8080.
    int port = (p[0] << 8) | p[1];
    // Recorded before any mapping, so targets() shows the name as the client asked for it.
    record(host + ":" + std::to_string(port));
    std::string address = host;
    // Only name requests consult the map. An unmapped name is resolved by connect_to as usual.
    if (by_name) {
      std::lock_guard lock(names_mutex_);
      auto it = names_.find(host);
      if (it != names_.end()) address = it->second;
    }
    int up = connect_to(address, port);
    if (up < 0) {
      // Reply code 4 (host unreachable) with an all-zero IPv4 bound address and port.
      write_all(client, std::string("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10));
      return;
    }
    track(up);
    // Reply code 0 (succeeded) with the same zero bound address, then relaying until both sides
    // finish.
    if (write_all(client, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10))) relay(client, up);
    untrack_and_close(up);
  }

 private:
  // A separate mutex is needed because the base class's mutex is private.
  std::mutex names_mutex_;
  std::map<std::string, std::string> names_;
};

}  // namespace pellark::test
