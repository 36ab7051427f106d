#include "app/bridge.hpp"

#include <malloc.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/answer_envelope.hpp"
#include "lib/json_source.hpp"
#include "lib/random_text.hpp"
#include "lib/text.hpp"
#include "lib/url.hpp"

namespace pellark {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

using namespace std::chrono_literals;

// From the moment a connection waits for a request until its headers are in.
constexpr auto HEADER_DEADLINE = 5s;
// For the body of a request that was let in, and for writing an answer.
constexpr auto BODY_DEADLINE = 60s;
constexpr auto WRITE_DEADLINE = 30s;
constexpr auto KEEP_ALIVE_EVERY = 15s;
// Calls still unanswered when the server stops get this long for their 503.
constexpr auto STOP_GRACE = 1s;
constexpr std::size_t HEADER_LIMIT = 16 * 1024;
constexpr int LISTEN_BACKLOG = 1024;
constexpr std::size_t MAX_CONNECTIONS = 4096;
constexpr unsigned IO_THREADS = 4;
// A body is read in pieces of up to 64 KiB (the most the HTTP reader asks
// for at once); the read buffer gets that room before a body and gives it
// back afterwards. Left at its size after the headers, it made the reader
// take 512 bytes per call, each with its own deadline set.
constexpr std::size_t BODY_READ_BUFFER = 64 * 1024;
// A bytes payload's pieces, read and dropped.
constexpr std::size_t DISCARD_BUFFER = 1024 * 1024;
// A body's reader wakes when this much of it (or its rest) has come.
constexpr std::size_t BODY_LOW_WATER = 1024 * 1024;
// At most this much of a body is read before the other work of the thread.
constexpr std::size_t BODY_READ_TURN = 16 * 1024 * 1024;
// A large body's whole room, taken before it is read, in huge pages where
// the system grants them on request: on a virtual machine each first touch
// of a 4 KiB page costs microseconds, and a 500 MB body touches 128,000 of
// them (the read was bound by that, not by the copying).
void reserve_body(std::string& body, std::uint64_t length) {
  body.reserve(static_cast<std::size_t>(length));
  constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(body.data());
  const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t last = (start + body.capacity()) & ~(HUGE_PAGE - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

struct Answer {
  http::status status = http::status::ok;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

Answer refusal(http::status status, std::string_view text) {
  return Answer{status, "application/json", answer_envelope(CommandResult(Error{std::string(text)})), {}};
}

}  // namespace

// The listener and what every connection shares. Posting to a connection
// after the server is gone is prevented by `outlet_`, which late command
// answers go through.
class CommandBridge::Server {
 public:
  explicit Server(CommandBridge& bridge) : bridge_(bridge), acceptor_(io_) {}

  struct Outlet {
    std::mutex mutex;
    bool open = true;
  };

  CommandBridge& bridge_;
  // Connections alive; serve() returns once it is zero after a stop.
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  std::atomic<std::size_t> live_{0};
  std::atomic<bool> stopped_{false};
  net::io_context io_;
  tcp::acceptor acceptor_;
  std::shared_ptr<Outlet> outlet_ = std::make_shared<Outlet>();
  std::mutex sessions_mutex_;
  std::list<std::weak_ptr<Session>> sessions_;  // in order of arrival
  std::size_t max_connections_ = MAX_CONNECTIONS;
  // Connections whose forwarded call is under way on a thread of its own:
  // held here, not by that thread, so that a connection always ends on an
  // I/O thread while the server is there. Counted under the outlet's lock.
  std::mutex forwarding_mutex_;
  std::set<std::shared_ptr<Session>> forwarding_;
  std::size_t forwards_ = 0;

  void accept();
  void stop_all();
  // From a forwarding thread, under the outlet's lock while it is open.
  void forward_done(const std::weak_ptr<Session>& session, FileAnswer answer);
  ~Server() {
    std::lock_guard lock(outlet_->mutex);
    outlet_->open = false;
  }
};

class CommandBridge::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) { ++server_.live_; }
  ~Session() {
    if (--server_.live_ == 0) {
      std::lock_guard lock(server_.state_mutex_);
      server_.state_changed_.notify_all();
    }
  }

  void start() { read_header(); }
  friend class Server;

  // Any thread.
  void close() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->shut(); });
  }
  void stop() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->waiting_)
        self->answer_stopping();
      else
        self->shut();
    });
  }
  std::atomic<bool> admitted{false};

 private:
  CommandBridge& bridge() { return server_.bridge_; }

  void read_header() {
    admitted = false;
    large_ = false;
    parser_.emplace();
    parser_->header_limit(HEADER_LIMIT);
    // Sizes are judged after the token: the parser would refuse a large
    // Content-Length before anyone looked at who sent it.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(HEADER_DEADLINE);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return send(refusal(http::status::request_header_fields_too_large, "Request headers too large"), false);
    if (ec) {
      bool malformed = ec.category() == http::make_error_code(http::error::bad_target).category() &&
                       ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (malformed) return send(refusal(http::status::bad_request, "Bad request"), false);
      return shut();
    }
    auto& req = parser_->get();
    std::string_view target = view(req.target());
    std::string path = percent_decode(target.substr(0, target.find('?')));
    constexpr std::string_view INVOKE = "/invoke/";

    if (req.method() == http::verb::post && path.starts_with(INVOKE) && path.size() > INVOKE.size() &&
        path.find('/', INVOKE.size()) == std::string::npos) {
      if (auto refused = admit(req, Token::kBearer)) return send(std::move(*refused), false);
      std::string_view coding = view(req[http::field::content_encoding]);
      if (!coding.empty() && !ascii_iequals(trim(coding), "identity"))
        return send(refusal(http::status::unsupported_media_type, "Compressed request bodies are not accepted"), false);
      if (auto length = parser_->content_length(); length && *length > MAX_REQUEST_BODY)
        return send(too_large(MAX_REQUEST_BODY), false);
      admitted = true;
      name_ = path.substr(INVOKE.size());
      return continue_then_read(MAX_REQUEST_BODY, false);
    }
    if (bridge().forwarder_ && target.starts_with(bridge().forward_prefix_ + "/")) return begin_forward(target);
    if (req.method() == http::verb::get && path == "/events") {
      if (auto refused = admit(req, Token::kBearer)) return send(std::move(*refused), false);
      admitted = true;
      return start_events();
    }
    bool keep = req.keep_alive() && parser_->is_done();
    if (req.method() == http::verb::get) {
      if (auto refused = admit(req, Token::kNone)) return send(std::move(*refused), keep);
      FileAnswer file = bridge().files_ ? bridge().files_(path) : FileAnswer{};
      Answer answer{static_cast<http::status>(file.status), file.content_type, std::string(file.body),
                    std::move(file.headers)};
      if (file.content_type.empty()) answer = {answer.status, "text/plain; charset=utf-8", "Not found", answer.headers};
      return send(std::move(answer), keep);
    }
    send(Answer{http::status::not_found, "text/plain; charset=utf-8", "Not found", {}}, keep);
  }

  static Answer too_large(std::size_t limit) {
    return refusal(http::status::payload_too_large,
                   "The request body is larger than " + std::to_string(limit >> 20) + " MB");
  }

  // Where a route wants the bridge token: nowhere (the page's files; a
  // forwarded route's open pages, which must still come from no other
  // origin), as the bearer of Authorization (the bridge's own routes) or in
  // FORWARD_TOKEN_HEADER (forwarded routes).
  enum class Token { kNone, kOpenPage, kBearer, kForward };

  // Host, Origin and the token; the refusal, or nothing when the request may
  // go on.
  std::optional<Answer> admit(const http::request<http::string_body>& req, Token token) {
    std::string port = std::to_string(bridge().port_);
    std::string_view host = view(req[http::field::host]);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
      return refusal(http::status::forbidden, "Forbidden host");
    if (token == Token::kNone) return std::nullopt;
    if (req.find(http::field::origin) != req.end()) {
      std::string_view origin = view(req[http::field::origin]);
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
        return refusal(http::status::forbidden, "Forbidden origin");
    }
    if (token == Token::kOpenPage) return std::nullopt;
    if (token == Token::kForward) {
      // Not 401: that status is the service's own answer to a gone session.
      if (!same_secret(view(req[beast::string_view(FORWARD_TOKEN_HEADER.data(), FORWARD_TOKEN_HEADER.size())]),
                       bridge().token_))
        return refusal(http::status::forbidden, "Forbidden");
      return std::nullopt;
    }
    std::string_view auth = view(req[http::field::authorization]);
    constexpr std::string_view BEARER = "Bearer ";
    if (!auth.starts_with(BEARER) || !same_secret(auth.substr(BEARER.size()), bridge().token_)) {
      Answer refused = refusal(http::status::unauthorized, "Unauthorized");
      refused.headers.emplace_back("WWW-Authenticate", "Bearer");
      return refused;
    }
    return std::nullopt;
  }

  // Answers "100 Continue" when the client waits for it, then reads the body.
  void continue_then_read(std::size_t limit, bool forward) {
    if (ascii_iequals(view(parser_->get()[http::field::expect]), "100-continue")) {
      auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      stream_.expires_after(WRITE_DEADLINE);
      return net::async_write(stream_, net::buffer(*cont),
                              [self = shared_from_this(), cont, limit, forward](beast::error_code ec, std::size_t) {
                                if (ec) return self->shut();
                                self->read_body(limit, forward);
                              });
    }
    read_body(limit, forward);
  }

  void read_body(std::size_t limit, bool forward) {
    parser_->body_limit(limit);
    if (auto length = parser_->content_length(); length && *length <= limit) {
      large_ = *length > TRIM_AFTER_BYTES;
      if (!forward) return read_sized_body(static_cast<std::size_t>(*length));
      if (large_) reserve_body(parser_->get().body(), *length);
    }
    if (buffer_.capacity() < BODY_READ_BUFFER) buffer_.reserve(BODY_READ_BUFFER);
    stream_.expires_after(BODY_DEADLINE);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this(), limit, forward](beast::error_code ec, std::size_t) {
                       self->buffer_.shrink_to_fit();
                       if (ec == http::error::body_limit) return self->send(too_large(limit), false);
                       if (ec) return self->shut();
                       if (forward) return self->run_forward();
                       self->call();
                     });
  }

  // A call's body of a known length, read past the HTTP reader as much at a
  // time as the connection holds. JSON is checked as it arrives, through a
  // window that its checked bytes make room in, and only the members the
  // command reads are kept: a body the command does not read is never held
  // whole (its fresh memory, touched for the first time, cost more than
  // reading it). A bytes payload is read to its end and not kept: no command
  // reads the bytes themselves, only that they were not JSON arguments.
  void read_sized_body(std::size_t length) {
    const std::size_t early = std::min(buffer_.size(), length);
    if (bytes_payload()) {
      if (early < length) discard_.resize(std::min(length - early, DISCARD_BUFFER));
    } else {
      const std::vector<std::string_view>* keys = bridge().dispatcher_.argument_keys(name_);
      json_.emplace(length, [keys](std::string_view name) {
        return keys && std::find(keys->begin(), keys->end(), name) != keys->end();
      });
      // What came with the headers.
      for (std::size_t at = 0; at < early;) {
        const std::span<char> room = json_->room();
        const std::size_t count = std::min(room.size(), early - at);
        std::memcpy(room.data(), static_cast<const char*>(buffer_.data().data()) + at, count);
        json_->take(count);
        at += count;
      }
    }
    buffer_.consume(early);
    stream_.expires_never();
    body_deadline_.expires_after(BODY_DEADLINE);
    body_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->shut();
    });
    read_body_rest(early, length);
  }

  // Reads what the connection holds until it runs dry, then waits until a
  // good part of the rest has come (the socket's low-water mark): one wake-up
  // per megabyte or so instead of one per piece the sender wrote.
  void read_body_rest(std::size_t done, std::size_t length) {
    auto& socket = stream_.socket();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    const std::size_t turn_end = done + BODY_READ_TURN;
    while (!ec && done < length) {
      if (done >= turn_end) {
        // A sender that never lets the connection run dry still leaves this
        // thread to the other connections now and then.
        return net::post(stream_.get_executor(),
                         [self = shared_from_this(), done, length] { self->read_body_rest(done, length); });
      }
      if (json_) {
        const std::span<char> room = json_->room();
        const std::size_t count = socket.read_some(net::buffer(room.data(), room.size()), ec);
        json_->take(count);
        done += count;
      } else {
        done += socket.read_some(net::buffer(discard_.data(), std::min(length - done, discard_.size())), ec);
      }
    }
    if (ec == net::error::would_block) {
      set_low_water(std::min(length - done, BODY_LOW_WATER));
      return socket.async_wait(tcp::socket::wait_read, [self = shared_from_this(), done, length](beast::error_code ec) {
        if (ec) return self->shut();
        self->read_body_rest(done, length);
      });
    }
    body_deadline_.cancel();
    set_low_water(1);
    discard_ = {};
    if (ec) return shut();
    call();
  }

  void set_low_water(std::size_t bytes) {
    beast::error_code ignored;
    stream_.socket().set_option(net::socket_base::receive_low_watermark(static_cast<int>(bytes)), ignored);
  }

  bool bytes_payload() {
    return ascii_lower(view(parser_->get()[http::field::content_type])).starts_with("application/octet-stream");
  }

  // A forwarded route: the checks on the headers, then the body.
  void begin_forward(std::string_view target) {
    auto& req = parser_->get();
    std::string_view below = target.substr(bridge().forward_prefix_.size());
    below = below.substr(0, below.find('?'));
    const auto& pages = bridge().forward_open_pages_;
    const bool open_page =
        req.method() == http::verb::get && std::find(pages.begin(), pages.end(), below) != pages.end();
    if (auto refused = admit(req, open_page ? Token::kOpenPage : Token::kForward))
      return send(std::move(*refused), false);
    const auto method = req.method();
    if (method != http::verb::get && method != http::verb::post && method != http::verb::put &&
        method != http::verb::patch && method != http::verb::delete_) {
      Answer refused = refusal(http::status::method_not_allowed, "Method not allowed");
      refused.headers.emplace_back("Allow", "GET, POST, PUT, PATCH, DELETE");
      return send(std::move(refused), false);
    }
    std::string_view coding = view(req[http::field::content_encoding]);
    if (!coding.empty() && !ascii_iequals(trim(coding), "identity"))
      return send(refusal(http::status::unsupported_media_type, "Compressed request bodies are not accepted"), false);
    const std::size_t limit = bridge().forward_max_body_;
    if (auto length = parser_->content_length(); length && *length > limit) return send(too_large(limit), false);
    admitted = true;
    forward_ = ForwardCall{std::string(view(req.method_string())),
                           std::string(target.substr(bridge().forward_prefix_.size())),
                           std::string(view(req[http::field::authorization])),
                           std::string(view(req[http::field::content_type])),
                           {}};
    continue_then_read(limit, true);
  }

  // The call runs on a thread of its own: a slow service never holds an I/O
  // thread. The thread holds no connection; the server does (forwarding_).
  void run_forward() {
    auto& req = parser_->get();
    keep_alive_ = req.keep_alive();
    forward_.body = std::move(req.body());
    {
      std::lock_guard lock(server_.outlet_->mutex);
      if (server_.forwards_ >= MAX_FORWARDS)
        return send(refusal(http::status::service_unavailable, "Too many forwarded calls at once"), keep_alive_);
      ++server_.forwards_;
    }
    {
      std::lock_guard lock(server_.forwarding_mutex_);
      server_.forwarding_.insert(shared_from_this());
    }
    waiting_ = true;
    stream_.expires_never();
    auto work = [forwarder = bridge().forwarder_, call = std::move(forward_), weak = weak_from_this(),
                 server = &server_, outlet = server_.outlet_]() mutable {
      FileAnswer answer;
      try {
        answer = (*forwarder)(call);
      } catch (...) {
        answer = FileAnswer{502, "application/json", "{\"error\":\"The forwarded call failed\"}", {}, nullptr};
      }
      call = {};
      std::lock_guard lock(outlet->mutex);
      if (!outlet->open) return;
      --server->forwards_;
      server->forward_done(weak, std::move(answer));
    };
    forward_ = {};
    try {
      std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
      {
        std::lock_guard lock(server_.outlet_->mutex);
        --server_.forwards_;
      }
      end_forward(
          FileAnswer{503, "application/json", "{\"error\":\"The forwarded call could not be started\"}", {}, nullptr});
    }
  }

  void end_forward(FileAnswer file) {
    {
      std::lock_guard lock(server_.forwarding_mutex_);
      server_.forwarding_.erase(shared_from_this());
    }
    if (!waiting_) return;
    waiting_ = false;
    Answer answer{static_cast<http::status>(file.status), std::move(file.content_type), std::string(file.body),
                  std::move(file.headers)};
    send(std::move(answer), keep_alive_);
  }

  void call() {
    auto& req = parser_->get();
    keep_alive_ = req.keep_alive();
    CommandPayload payload;
    if (bytes_payload()) {
      payload = BytesPayload{std::move(req.body())};
    } else if (json_) {
      // Checked as it came; the members the command reads are kept.
      Result<JsonKeptMembers> kept = json_->blank() ? Result<JsonKeptMembers>(JsonKeptMembers{}) : json_->finish();
      json_.reset();
      if (!kept.ok()) return send(refusal(http::status::bad_request, kept.error()), keep_alive_);
      payload = JsonArgsText{std::move(kept->text), std::move(kept->members)};
    } else if (is_blank(req.body())) {
      payload = JsonValue::object();
    } else {
      // Checked whole here (a body that is not JSON is refused as before);
      // each argument is read from its own part of the text when decoded.
      auto args = JsonArgsText::read(std::move(req.body()));
      if (!args.ok()) return send(refusal(http::status::bad_request, args.error()), keep_alive_);
      payload = std::move(args).value();
    }
    req.body().clear();
    req.body().shrink_to_fit();
    waiting_ = true;
    stream_.expires_never();
    // The command may answer long after this connection or the whole server
    // is gone; the outlet tells.
    bridge().dispatcher_.dispatch_streamed(
        name_, std::move(payload), [self = shared_from_this(), outlet = server_.outlet_](StreamedResult result) {
          std::lock_guard lock(outlet->mutex);
          if (!outlet->open) return;
          net::post(self->stream_.get_executor(), [self, result = std::move(result)]() mutable {
            if (!self->waiting_) {
              // Nobody is left to answer: a large answer's memory goes back
              // as it would have once sent.
              const bool large = result.ok() && (result->pieces || result->text.size() > TRIM_AFTER_BYTES);
              result = Error{""};
              if (large) ::malloc_trim(0);
              return;
            }
            self->waiting_ = false;
            if (result.ok() && result->pieces) return self->send_pieces(std::move(result->pieces));
            self->send(Answer{http::status::ok, "application/json", answer_envelope(std::move(result)), {}},
                       self->keep_alive_);
          });
        });
  }

  // A large answer, chunked: the envelope around the value's pieces, each
  // written to the connection as soon as it is made. Only a piece or two is
  // held at a time.
  void send_pieces(AnswerPieces pieces) {
    auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    res->set(http::field::content_type, "application/json");
    res->keep_alive(keep_alive_);
    res->chunked(true);
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    stream_.expires_after(WRITE_DEADLINE);
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), res, serializer, pieces = std::move(pieces)](
                                 beast::error_code ec, std::size_t) mutable {
                               if (ec) return self->abandon_pieces(pieces);
                               auto piece = std::make_shared<std::string>(ENVELOPE_OK);
                               self->write_piece(std::move(pieces), std::move(piece));
                             });
  }

  // Writes the next piece (into `piece`, which may already hold the start of
  // the envelope); after the last one the closing brace and the last chunk.
  void write_piece(AnswerPieces pieces, std::shared_ptr<std::string> piece) {
    bool more = false;
    std::optional<std::string> failed;
    try {
      // An empty chunk would end the answer: a piece always holds something.
      do {
        Result<bool> next = pieces(*piece);
        if (!next.ok()) failed = next.error();
        more = next.ok() && *next;
      } while (more && piece->empty());
    } catch (...) {
      // The status line is gone already: a cut-off answer is all that can
      // tell the caller.
      return abandon_pieces(pieces);
    }
    if (failed) {
      // The status line and part of the value are gone already: the
      // envelope ends telling the failure.
      pieces = nullptr;
      end_envelope_failed(*piece, *failed);
    } else if (!more) {
      // What the answer was written from (a crawl's rows) is let go here; it
      // is freed on a thread of its own, and its memory given back.
      pieces = nullptr;
      *piece += '}';
    }
    stream_.expires_after(WRITE_DEADLINE);
    auto done = [self = shared_from_this(), piece, more, pieces = std::move(pieces)](beast::error_code ec,
                                                                                     std::size_t) mutable {
      if (ec) return self->abandon_pieces(pieces);
      if (more) {
        piece->clear();
        return self->write_piece(std::move(pieces), std::move(piece));
      }
      self->end_pieces();
    };
    net::async_write(stream_, http::make_chunk(net::buffer(*piece)), std::move(done));
  }

  void end_pieces() {
    auto last = std::make_shared<http::chunk_last<>>();
    stream_.expires_after(WRITE_DEADLINE);
    net::async_write(stream_, *last, [self = shared_from_this(), last](beast::error_code ec, std::size_t) {
      // After a streamed answer's last byte the memory the command freed (a
      // crawl's pages, clients, rows) goes back to the system without
      // holding up the answer, now and again once what the answer was
      // written from has been freed on its own thread.
      self->trim_heap();
      if (ec || !self->keep_alive_ || self->server_.stopped_) return self->shut();
      self->read_header();
    });
  }

  // A streamed answer that will not be finished (the client went away, the
  // write failed): what it was written from is let go now, and its memory
  // goes back to the system as after the last piece.
  void abandon_pieces(AnswerPieces& pieces) {
    pieces = nullptr;
    trim_heap();
    shut();
  }

  // Gives freed memory back to the system now and again a little later.
  void trim_heap() {
    trim_heap_now_and_later(
        [executor = stream_.get_executor()](std::chrono::seconds delay, std::function<void()> trim) {
          auto timer = std::make_shared<net::steady_timer>(executor, delay);
          timer->async_wait([timer, trim = std::move(trim)](beast::error_code ec) {
            if (!ec) trim();
          });
        });
  }

  void answer_stopping() {
    waiting_ = false;
    send(refusal(http::status::service_unavailable, "The application is shutting down"), false);
    stream_.expires_after(STOP_GRACE);
  }

  void send(Answer answer, bool keep) {
    auto res = std::make_shared<http::response<http::string_body>>(answer.status, 11);
    for (auto& [name, value] : answer.headers) res->set(name, value);
    res->set(http::field::content_type, answer.content_type);
    const bool large = std::exchange(large_, false) || answer.body.size() > TRIM_AFTER_BYTES;
    res->body() = std::move(answer.body);
    res->keep_alive(keep);
    res->prepare_payload();
    stream_.expires_after(WRITE_DEADLINE);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res, keep, large](beast::error_code ec, std::size_t) mutable {
                        if (large) {
                          res.reset();
                          self->trim_heap();
                        }
                        if (ec || !keep || self->server_.stopped_) return self->shut();
                        self->read_header();
                      });
  }

  // Event streams: chunked server-sent events, written as they come, with a
  // comment now and then so that proxies and the page see a live stream.
  void start_events() {
    subscription_ = bridge().events_.subscribe();
    stream_.expires_never();
    auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, 11);
    res->set(http::field::content_type, "text/event-stream");
    res->set(http::field::cache_control, "no-cache");
    res->chunked(true);
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    arm_write_deadline();
    writing_ = true;
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), res, serializer](beast::error_code ec, std::size_t) {
                               self->writing_ = false;
                               if (ec) return self->shut();
                               self->outgoing_ = ": connected\n\n";
                               self->flush();
                               self->watch_peer();
                               std::weak_ptr<Session> weak = self;
                               self->subscription_->on_ready([weak] {
                                 if (auto s = weak.lock()) net::post(s->stream_.get_executor(), [s] { s->flush(); });
                               });
                               self->arm_keep_alive();
                             });
  }

  // Writes what is queued and what the subscription holds, one chunk at a
  // time; ends the stream once the hub has closed.
  void flush() {
    if (writing_ || !subscription_ || !stream_.socket().is_open()) return;
    while (outgoing_.size() < 64 * 1024) {
      auto event = subscription_->take();
      if (!event) break;
      outgoing_ += "event: " + event->name + "\ndata: " + event->payload_json + "\n\n";
    }
    if (outgoing_.empty()) {
      if (subscription_->closed()) {
        auto last = std::make_shared<http::chunk_last<>>();
        writing_ = true;
        arm_write_deadline();
        net::async_write(stream_, *last,
                         [self = shared_from_this(), last](beast::error_code, std::size_t) { self->shut(); });
      }
      return;
    }
    auto chunk = std::make_shared<std::string>(std::move(outgoing_));
    outgoing_.clear();
    writing_ = true;
    arm_write_deadline();
    net::async_write(stream_, http::make_chunk(net::buffer(*chunk)),
                     [self = shared_from_this(), chunk](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       self->write_deadline_.cancel();
                       if (ec) return self->shut();
                       self->last_write_ = std::chrono::steady_clock::now();
                       self->flush();
                     });
  }

  // A listener that stops reading gets its stream closed rather than held.
  void arm_write_deadline() {
    write_deadline_.expires_after(WRITE_DEADLINE);
    write_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->writing_) self->shut();
    });
  }

  void arm_keep_alive() {
    keep_alive_timer_.expires_after(KEEP_ALIVE_EVERY);
    keep_alive_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->stream_.socket().is_open()) return;
      if (!self->writing_ && std::chrono::steady_clock::now() - self->last_write_ >= KEEP_ALIVE_EVERY) {
        self->outgoing_ += ": keep-alive\n\n";
        self->flush();
      }
      self->arm_keep_alive();
    });
  }

  // The listener sends nothing more; a read ends when it goes away.
  void watch_peer() {
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->shut();
      self->watch_peer();
    });
  }

  void shut() {
    waiting_ = false;
    json_.reset();
    keep_alive_timer_.cancel();
    write_deadline_.cancel();
    body_deadline_.cancel();
    subscription_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string name_;
  ForwardCall forward_;
  bool keep_alive_ = false;
  bool large_ = false;    // the request's body was large: trim after the answer
  bool waiting_ = false;  // a command is running for this connection
  std::shared_ptr<EventSubscription> subscription_;
  std::string outgoing_;
  bool writing_ = false;
  std::chrono::steady_clock::time_point last_write_ = std::chrono::steady_clock::now();
  net::steady_timer write_deadline_{stream_.get_executor()};
  net::steady_timer keep_alive_timer_{stream_.get_executor()};
  char scratch_[256];
  std::vector<char> discard_;             // what a bytes payload is read into, piece by piece
  std::optional<JsonObjectStream> json_;  // a JSON body of known length, as it is read
  net::steady_timer body_deadline_{stream_.get_executor()};
};

void CommandBridge::Server::accept() {
  acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (stopped_ || ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely: let closing connections free some.
      auto timer = std::make_shared<net::steady_timer>(io_, 50ms);
      timer->async_wait([this, timer](beast::error_code) {
        if (!stopped_) accept();
      });
      return;
    }
    auto session = std::make_shared<Session>(*this, std::move(socket));
    {
      std::lock_guard lock(sessions_mutex_);
      sessions_.remove_if([](const auto& weak) { return weak.expired(); });
      if (sessions_.size() >= max_connections_) {
        // The oldest connection that has not shown the token makes room.
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
          auto old = it->lock();
          if (old && !old->admitted) {
            old->close();
            sessions_.erase(it);
            break;
          }
        }
      }
      if (sessions_.size() < max_connections_)
        sessions_.push_back(session);
      else
        session.reset();
    }
    if (session) session->start();
    accept();
  });
}

void CommandBridge::Server::forward_done(const std::weak_ptr<Session>& weak, FileAnswer answer) {
  auto session = weak.lock();
  if (!session) return;
  auto executor = session->stream_.get_executor();
  net::post(executor, [session = std::move(session), answer = std::move(answer)]() mutable {
    session->end_forward(std::move(answer));
  });
}

void CommandBridge::Server::stop_all() {
  if (stopped_) return;
  beast::error_code ignored;
  acceptor_.close(ignored);
  {
    std::lock_guard lock(sessions_mutex_);
    for (const auto& weak : sessions_)
      if (auto session = weak.lock()) session->stop();
    sessions_.clear();
  }
  std::lock_guard lock(state_mutex_);
  stopped_ = true;
  state_changed_.notify_all();
}

Result<std::string> bridge_token() {
  if (const char* given = std::getenv("PELLARK_BRIDGE_TOKEN"); given && *given) return std::string(given);
  auto token = random_hex(32);
  if (!token.ok()) return Error{"Unable to generate the bridge token"};
  return token;
}

bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

CommandBridge::CommandBridge(Dispatcher& dispatcher, EventHub& events, std::string token)
    : dispatcher_(dispatcher), events_(events), token_(std::move(token)), server_(std::make_unique<Server>(*this)) {}

CommandBridge::~CommandBridge() = default;

void CommandBridge::forward(std::string prefix, Forwarder forwarder, std::size_t max_body,
                            std::vector<std::string> open_pages) {
  forward_prefix_ = std::move(prefix);
  forward_open_pages_ = std::move(open_pages);
  forwarder_ = std::make_shared<const Forwarder>(std::move(forwarder));
  forward_max_body_ = max_body;
}

Result<int> CommandBridge::bind(int port) {
  auto failed = [&] {
    return Error{port == 0 ? std::string("Unable to listen on 127.0.0.1")
                           : "Unable to listen on 127.0.0.1:" + std::to_string(port)};
  };
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  auto& acceptor = server_->acceptor_;
  acceptor.open(endpoint.protocol(), ec);
  // Only SO_REUSEADDR, never SO_REUSEPORT: a second program on the same port
  // must fail to start rather than take half of the calls.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(LISTEN_BACKLOG, ec);
  if (ec) {
    acceptor.close(ec);
    return failed();
  }
  port_ = acceptor.local_endpoint().port();
  // Each connection is a descriptor: take what the system allows, and keep
  // the number of connections below it with room for the rest of the program.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max == RLIM_INFINITY ? MAX_CONNECTIONS * 2 : files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur != RLIM_INFINITY)
      server_->max_connections_ = std::clamp<std::size_t>(files.rlim_cur / 2, 16, MAX_CONNECTIONS);
  }
  return port_;
}

void CommandBridge::serve() {
  if (stopping_ || !server_->acceptor_.is_open()) return;
  Server& server = *server_;
  server.accept();
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < IO_THREADS; ++i) threads.emplace_back([&server] { server.io_.run(); });
  {
    // Connections end on their own after a stop; whatever has not ended
    // shortly after (a command still running) is cut off.
    std::unique_lock lock(server.state_mutex_);
    server.state_changed_.wait(lock, [&] { return server.stopped_.load(); });
    server.state_changed_.wait_for(lock, STOP_GRACE + 1s, [&] { return server.live_ == 0; });
  }
  server.io_.stop();
  for (auto& thread : threads) thread.join();
}

void CommandBridge::stop() {
  stopping_ = true;
  events_.close();
  net::post(server_->io_, [server = server_.get()] { server->stop_all(); });
}

}  // namespace pellark
