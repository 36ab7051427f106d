#include "app/bridge.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "lib/text.hpp"

namespace pellark {

namespace {

constexpr auto EVENT_POLL = std::chrono::milliseconds(250);
constexpr auto KEEP_ALIVE_EVERY = std::chrono::seconds(15);
constexpr auto SHUTDOWN_POLL = std::chrono::milliseconds(100);

std::string envelope(const CommandResult& result) {
  std::string out;
  if (result.ok()) {
    out.reserve(result.value().size() + 20);
    out += "{\"ok\":true,\"value\":";
    out += result.value();
  } else {
    out += "{\"ok\":false,\"error\":";
    write_json_string(out, result.error());
  }
  out += '}';
  return out;
}

void refuse(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(envelope(Error{std::string(text)}), "application/json");
}

}  // namespace

Result<std::string> bridge_token() {
  if (const char* given = std::getenv("PELLARK_BRIDGE_TOKEN"); given && *given) return std::string(given);
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Error{"Unable to generate the bridge token"};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += HEX[b >> 4];
    token += HEX[b & 15];
  }
  return token;
}

bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

CommandBridge::CommandBridge(Dispatcher& dispatcher, EventHub& events, std::string token)
    : dispatcher_(dispatcher), events_(events), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Not the library's SO_REUSEPORT: a second program on the same port must
  // fail to start rather than take half of the calls.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  install_routes();
}

CommandBridge::~CommandBridge() = default;

Result<int> CommandBridge::bind(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) return Error{"Unable to listen on 127.0.0.1"};
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) return Error{"Unable to listen on 127.0.0.1:" + std::to_string(port)};
    port_ = port;
  }
  return port_;
}

void CommandBridge::serve() {
  if (!stopping_) server_->listen_after_bind();
}

void CommandBridge::stop() {
  stopping_ = true;
  events_.close();
  server_->stop();
}

bool CommandBridge::admit_host(const void* request, void* response) const {
  const auto& req = *static_cast<const httplib::Request*>(request);
  std::string port = std::to_string(port_);
  std::string host = req.get_header_value("Host");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
    refuse(*static_cast<httplib::Response*>(response), 403, "Forbidden host");
    return false;
  }
  return true;
}

bool CommandBridge::admit(const void* request, void* response) const {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  if (!admit_host(request, response)) return false;
  std::string port = std::to_string(port_);
  if (req.has_header("Origin")) {
    std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
      refuse(res, 403, "Forbidden origin");
      return false;
    }
  }
  std::string auth = req.get_header_value("Authorization");
  constexpr std::string_view BEARER = "Bearer ";
  if (!auth.starts_with(BEARER) || !same_secret(std::string_view(auth).substr(BEARER.size()), token_)) {
    res.set_header("WWW-Authenticate", "Bearer");
    refuse(res, 401, "Unauthorized");
    return false;
  }
  return true;
}

void CommandBridge::install_routes() {
  server_->Post(R"(/invoke/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!admit(&req, &res)) return;
    std::string name = req.matches[1];
    CommandPayload payload;
    if (ascii_lower(req.get_header_value("Content-Type")).starts_with("application/octet-stream")) {
      payload = BytesPayload{req.body};
    } else if (is_blank(req.body)) {
      payload = JsonValue::object();
    } else {
      auto parsed = parse_json(req.body);
      if (!parsed.ok()) return refuse(res, 400, parsed.error());
      payload = std::move(parsed).value();
    }

    auto answer = std::make_shared<std::promise<CommandResult>>();
    std::future<CommandResult> answered = answer->get_future();
    dispatcher_.dispatch(name, std::move(payload),
                         [answer](CommandResult result) { answer->set_value(std::move(result)); });
    // A call still running at shutdown is released so that the server can
    // stop; the command finishes on its own thread.
    while (answered.wait_for(SHUTDOWN_POLL) != std::future_status::ready) {
      if (stopping_) return refuse(res, 503, "The application is shutting down");
    }
    res.set_content(envelope(answered.get()), "application/json");
  });

  server_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (!admit(&req, &res)) return;
    auto subscription = events_.subscribe();
    res.set_header("Cache-Control", "no-cache");
    auto last_write = std::make_shared<std::chrono::steady_clock::time_point>();
    res.set_chunked_content_provider(
        "text/event-stream", [subscription, last_write](std::size_t offset, httplib::DataSink& sink) {
          auto write = [&](const std::string& chunk) {
            *last_write = std::chrono::steady_clock::now();
            return sink.write(chunk.data(), chunk.size());
          };
          if (offset == 0 && *last_write == std::chrono::steady_clock::time_point{})
            return write(": connected\n\n");
          if (auto event = subscription->wait(EVENT_POLL))
            return write("event: " + event->name + "\ndata: " + event->payload_json + "\n\n");
          if (subscription->closed()) {
            sink.done();
            return true;
          }
          if (std::chrono::steady_clock::now() - *last_write > KEEP_ALIVE_EVERY) return write(": keep-alive\n\n");
          return sink.is_writable();
        });
  });

  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!admit_host(&req, &res)) return;
    FileAnswer answer = files_ ? files_(req.path) : FileAnswer{};
    res.status = answer.status;
    for (auto& [name, value] : answer.headers) res.set_header(name, value);
    if (answer.content_type.empty())
      res.set_content("Not found", "text/plain; charset=utf-8");
    else
      res.set_content(answer.body.data(), answer.body.size(), answer.content_type);
  });
}

}  // namespace pellark
