// The command bridge against clients that hold connections open, send
// slowly, or send bodies that must not be read. Raw sockets from 127.0.11.x
// to the bridge on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/bridge.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "lib/json.hpp"
#include "lib/text.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Result<std::int64_t> answer_42() { return std::int64_t{42}; }

// A bridge serving one command ("quick") on its own thread.
struct RunningBridge {
  std::vector<decltype(command<&answer_42>("quick", CommandMode::kNow))> table{
      command<&answer_42>("quick", CommandMode::kNow)};
  Dispatcher dispatcher{table, CommandState{}, 2};
  EventHub hub;
  CommandBridge bridge{dispatcher, hub, "secret-token"};
  int port = *bridge.bind(0);
  std::thread server{[this] { bridge.serve(); }};
  ~RunningBridge() {
    bridge.stop();
    server.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

// A socket to the bridge from 127.0.11.{source}, or -1.
int connect_from(int source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, ("127.0.11." + std::to_string(source)).c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What arrives until the peer closes, `until` is seen, or `limit` passes.
std::string receive(int fd, std::chrono::milliseconds limit, std::string_view until = {}) {
  std::string got;
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    if (!until.empty() && got.find(until) != std::string::npos) break;
  }
  return got;
}

// One legitimate call on a fresh connection; its answer and how long it took.
std::pair<std::string, Clock::duration> timed_call(int port) {
  auto start = Clock::now();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(5, 0);
  auto res = client.Post("/invoke/quick", {{"Authorization", "Bearer secret-token"}}, "{}", "application/json");
  return {res ? res->body : "no answer: " + httplib::to_string(res.error()), Clock::now() - start};
}

TEST(BridgeLimits, SlowIdleAndStreamingClientsDoNotDelayCalls) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  RunningBridge b;

  // A thousand connections: idle, stuck in the request line, stuck in the
  // headers, and event streams holding the token.
  std::vector<int> held;
  for (int i = 0; i < 1000; ++i) {
    int fd = connect_from(1 + i % 8, b.port);
    ASSERT_GE(fd, 0) << i;
    held.push_back(fd);
    switch (i % 4) {
      case 0:
        break;
      case 1:
        send_all(fd, "POST /invoke/quick HTTP/1.1\r\n");
        break;
      case 2:
        send_all(fd, "POST /invoke/quick HTTP/1.1\r\nHost: " + b.host() + "\r\nContent-Le");
        break;
      case 3:
        send_all(fd, "GET /events HTTP/1.1\r\nHost: " + b.host() + "\r\nAuthorization: Bearer secret-token\r\n\r\n");
        break;
    }
  }
  for (int i = 0; i < 5; ++i) {
    auto [answer, took] = timed_call(b.port);
    EXPECT_EQ(answer, R"({"ok":true,"value":42})");
    EXPECT_LT(took, 1s) << "call " << i;
  }
  // The streams are live and get what is published meanwhile.
  b.hub.publish(PushedEvent{"ping", "{}"});
  EXPECT_NE(receive(held[3], 2s, "event: ping\ndata: {}\n\n").find("event: ping\ndata: {}\n\n"), std::string::npos);

  // Beyond what the bridge keeps open, the oldest connections without the
  // token make room.
  if (files.rlim_cur >= 12000) {
    for (int i = 0; i < 4200; ++i) {
      int fd = connect_from(9 + i % 8, b.port);
      ASSERT_GE(fd, 0) << i;
      held.push_back(fd);
    }
    auto [answer, took] = timed_call(b.port);
    EXPECT_EQ(answer, R"({"ok":true,"value":42})");
    EXPECT_LT(took, 1s);
  }
  for (int fd : held) close(fd);
}

// A short listen queue drops connection attempts, which the caller then
// repeats only after a second.
TEST(BridgeLimits, TwoHundredParallelCallersAreAllAnsweredPromptly) {
  RunningBridge b;
  std::vector<Clock::duration> took(200);
  std::vector<std::string> answers(200);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < took.size(); ++i)
    callers.emplace_back([&, i] { std::tie(answers[i], took[i]) = timed_call(b.port); });
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < took.size(); ++i) {
    EXPECT_EQ(answers[i], R"({"ok":true,"value":42})") << i;
    EXPECT_LT(took[i], 1s) << i;
  }
}

TEST(BridgeLimits, HeadersMustArriveWithinOneDeadlineNotPerRead) {
  RunningBridge b;
  int fd = connect_from(20, b.port);
  ASSERT_GE(fd, 0);
  // One byte every half second never lets a single read time out.
  std::string request = "GET / HTTP/1.1\r\nHost: " + b.host() + "\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  auto start = Clock::now();
  bool closed = false;
  for (char c : request) {
    if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 500) > 0) {
      char buf[64];
      if (recv(fd, buf, sizeof buf, 0) <= 0) {
        closed = true;
        break;
      }
    }
    if (Clock::now() - start > 10s) break;
  }
  auto took = Clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GT(took, 4s);
  EXPECT_LT(took, 8s);
  close(fd);
}

// Everything is decided on the headers: the body is never sent here, yet each
// request is answered at once.
TEST(BridgeLimits, BodiesAreRefusedOnTheirHeaders) {
  RunningBridge b;
  const std::string token = "Authorization: Bearer secret-token\r\n";
  const std::string host = "Host: " + b.host() + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string status_line;
    std::string body;  // expected answer body, when given
  };
  const std::vector<Case> cases = {
      {"gzip without the token",
       "POST /invoke/quick HTTP/1.1\r\n" + host + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n",
       "HTTP/1.1 401", R"({"ok":false,"error":"Unauthorized"})"},
      {"huge body without the token", "POST /invoke/quick HTTP/1.1\r\n" + host + "Content-Length: 1099511627776\r\n",
       "HTTP/1.1 401", ""},
      {"huge body to another host",
       "POST /invoke/quick HTTP/1.1\r\nHost: evil.test\r\n" + token + "Content-Length: 1099511627776\r\n",
       "HTTP/1.1 403", ""},
      {"gzip with the token",
       "POST /invoke/quick HTTP/1.1\r\n" + host + token + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n",
       "HTTP/1.1 415", R"({"ok":false,"error":"Compressed request bodies are not accepted"})"},
      {"over the limit with the token",
       "POST /invoke/quick HTTP/1.1\r\n" + host + token + "Content-Length: " + std::to_string(MAX_REQUEST_BODY + 1) +
           "\r\n",
       "HTTP/1.1 413", R"({"ok":false,"error":"The request body is larger than 2048 MB"})"},
  };
  for (const Case& c : cases) {
    int fd = connect_from(21, b.port);
    ASSERT_GE(fd, 0);
    auto start = Clock::now();
    send_all(fd, c.head + "\r\n");
    std::string answer = receive(fd, 3s);
    EXPECT_LT(Clock::now() - start, 1s) << c.what;
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
    if (!c.body.empty()) {
      EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << c.what << ": " << answer;
    }
    close(fd);
  }
}

TEST(BridgeLimits, AcceptedBodiesAndAnswersThatAreValidUtf8) {
  RunningBridge b;
  const std::string head = "Host: " + b.host() + "\r\nAuthorization: Bearer secret-token\r\n";
  // A client that waits for "100 Continue" before it sends the body.
  int fd = connect_from(22, b.port);
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /invoke/quick HTTP/1.1\r\n" + head +
                   "Content-Encoding: identity\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_TRUE(receive(fd, 3s, "\r\n\r\n").starts_with("HTTP/1.1 100 Continue\r\n\r\n"));
  send_all(fd, "{}");
  EXPECT_TRUE(receive(fd, 3s, "42}").ends_with(R"({"ok":true,"value":42})"));
  // A command name that is not UTF-8 is echoed with U+FFFD in its place.
  send_all(fd, "POST /invoke/%ff%fe HTTP/1.1\r\n" + head + "Content-Length: 0\r\n\r\n");
  EXPECT_TRUE(
      receive(fd, 3s, "found\"}").ends_with("{\"ok\":false,\"error\":\"Command \xEF\xBF\xBD\xEF\xBF\xBD not found\"}"));
  close(fd);
}

// A large body is read whole (a bytes payload too), and a request sent right
// behind it on the same connection (already in the read buffer) is answered
// too; a large body that is not JSON gets the reader's error; a body cut off
// before its length gets no answer.
TEST(BridgeLimits, LargeBodyAndTheRequestBehindIt) {
  RunningBridge b;
  const std::string head = "Host: " + b.host() + "\r\nAuthorization: Bearer secret-token\r\n";
  const std::string body = "{\"pad\":\"" + std::string(12 << 20, 'x') + "\"}";
  const auto answered = [](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(R"({"ok":true,"value":42})"); at != std::string::npos;
         at = text.find(R"({"ok":true,"value":42})", at + 1))
      ++count;
    return count;
  };
  for (const char* type : {"application/json", "application/octet-stream"}) {
    int fd = connect_from(23, b.port);
    ASSERT_GE(fd, 0);
    send_all(fd, "POST /invoke/quick HTTP/1.1\r\n" + head + "Content-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                     "POST /invoke/quick HTTP/1.1\r\n" + head + "Content-Length: 2\r\n\r\n{}");
    std::string all;
    for (int attempt = 0; attempt < 2 && answered(all) < 2; ++attempt) all += receive(fd, 30s, "42}");
    close(fd);
    EXPECT_EQ(answered(all), 2u) << type << ": " << all.substr(0, 400);
  }

  const std::string cut = body.substr(0, body.size() - 2);
  int fd = connect_from(23, b.port);
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /invoke/quick HTTP/1.1\r\n" + head + "Content-Length: " + std::to_string(cut.size()) + "\r\n\r\n" +
                   cut);
  EXPECT_TRUE(receive(fd, 30s, "}")
                  .ends_with("{\"ok\":false,\"error\":\"EOF while parsing a string at line 1 column " +
                             std::to_string(cut.size()) + "\"}"));
  close(fd);

  fd = connect_from(23, b.port);
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /invoke/quick HTTP/1.1\r\n" + head + "Content-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + cut);
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(receive(fd, 30s), "");
  close(fd);
}

// Arguments read from a body of known length as it arrives: each argument
// is what the whole text gives (the later of two equal names, escapes in
// names read), members no command reads are dropped however large, and a
// body that is not JSON gets the reader's error for the whole text, its line
// and column counted past many windows; a chunked body is read whole, with
// the same answers.
Result<std::string> echo_args(std::string a, std::optional<std::int64_t> b) {
  return a + "|" + (b ? std::to_string(*b) : "none");
}

TEST(BridgeLimits, ArgumentsAreKeptFromTheBodyAsItArrives) {
  const std::vector<CommandEntry> table = {command<&echo_args>("echo", CommandMode::kNow, {"a", "b"})};
  Dispatcher dispatcher{table, CommandState{}, 1};
  EventHub hub;
  CommandBridge bridge{dispatcher, hub, "secret-token"};
  const int port = *bridge.bind(0);
  std::thread server{[&] { bridge.serve(); }};
  const std::string pad =
      "[\"" + std::string(700 * 1024, 'x') + "\",{\"a\":\"inner\"},\n\"" + std::string(600 * 1024, 'y') + "\"]";
  const std::vector<std::string> bodies = {
      R"({"b":1,"a":"one","a":"two"})",
      "{\"pad\":" + pad + ",\n\"\\u0061\":\"escaped\",\"pad2\":" + pad + ",\"b\":null}",
      "{\"a\":" + pad + "}",
      "{\"pad\":" + pad + ",\n\n \"a\":\"x\" \"b\":2}",
      "{\"pad\":" + pad + ",\"a\":\"" + std::string(300 * 1024, 'z') + "\\q\"}",
      "{\"a\":\"ok\"}  \n" + pad,
      "{\"a\":\"" + std::string(2000, 'c') + "\"",
      "  \n",
      "\xE3\x80\x80",
      "[1,2]",
  };
  // The answer of the whole text, as the window and chunked bodies give it.
  const auto whole = [&](const std::string& body) {
    std::string out;
    if (is_blank(body)) {
      std::promise<CommandResult> answer;
      dispatcher.dispatch("echo", JsonValue::object(), [&](CommandResult r) { answer.set_value(std::move(r)); });
      CommandResult r = answer.get_future().get();
      out = r.ok() ? R"({"ok":true,"value":)" + *r : R"({"ok":false,"error":)";
      if (!r.ok()) write_json_string(out, r.error());
      return out + "}";
    }
    auto args = JsonArgsText::read(body);
    if (!args.ok()) {
      out = R"({"ok":false,"error":)";
      write_json_string(out, args.error());
      return out + "}";
    }
    std::promise<CommandResult> answer;
    dispatcher.dispatch("echo", std::move(args).value(), [&](CommandResult r) { answer.set_value(std::move(r)); });
    CommandResult r = answer.get_future().get();
    if (r.ok()) return R"({"ok":true,"value":)" + *r + "}";
    out = R"({"ok":false,"error":)";
    write_json_string(out, r.error());
    return out + "}";
  };
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  const httplib::Headers token = {{"Authorization", "Bearer secret-token"}};
  for (const std::string& body : bodies) {
    const std::string want = whole(body);
    const std::string what = body.substr(0, 60);
    auto sized = client.Post("/invoke/echo", token, body, "application/json");
    ASSERT_TRUE(sized) << what;
    EXPECT_EQ(sized->body, want) << what;
    std::size_t sent = 0;
    auto chunked = client.Post(
        "/invoke/echo", token,
        [&](std::size_t, httplib::DataSink& sink) {
          const std::size_t n = std::min<std::size_t>(body.size() - sent, 100 * 1024);
          if (n) sink.write(body.data() + sent, n);
          sent += n;
          if (sent == body.size()) sink.done();
          return true;
        },
        "application/json");
    ASSERT_TRUE(chunked) << what;
    EXPECT_EQ(chunked->body, want) << what;
  }
  EXPECT_EQ(whole(bodies[0]), R"({"ok":true,"value":"two|1"})");
  EXPECT_EQ(whole(bodies[1]), R"({"ok":true,"value":"escaped|none"})");
  bridge.stop();
  server.join();
}

// A client that leaves in the middle of a large streamed answer: what the
// answer was written from is freed and the heap given back, as after a
// whole answer. The rows' memory lies below a block that stays, so only a
// trim can give it back.
std::vector<std::unique_ptr<std::string>> kept_blocks;

Result<std::vector<std::string>> many_rows(std::optional<std::int64_t> count) {
  std::vector<std::string> rows(static_cast<std::size_t>(count.value_or(600000)));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::string(400, static_cast<char>('a' + i % 26));
  kept_blocks.push_back(std::make_unique<std::string>(200, 'k'));
  return rows;
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(BridgeLimits, AClientLeavingAStreamedAnswerLeavesNoHeapBehind) {
  const std::vector<CommandEntry> table = {streamed<&many_rows>("rows", CommandMode::kNow, {"count"})};
  Dispatcher dispatcher{table, CommandState{}, 1};
  EventHub hub;
  CommandBridge bridge{dispatcher, hub, "secret-token"};
  const int port = *bridge.bind(0);
  std::thread server{[&] { bridge.serve(); }};
  ::malloc_trim(0);
  const std::size_t before = resident_bytes();
  int fd = connect_from(24, port);
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /invoke/rows HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nAuthorization: Bearer secret-token\r\nContent-Length: 2\r\n\r\n{}");
  // Some of the answer, then the client is gone.
  EXPECT_NE(receive(fd, 30s, std::string(400, 'c')).find("200 OK"), std::string::npos);
  close(fd);
  const auto deadline = Clock::now() + 20s;
  std::size_t now = resident_bytes();
  while (now > before + (64 << 20) && Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    now = resident_bytes();
  }
  EXPECT_LT(now, before + (64 << 20)) << "before " << (before >> 20) << " MiB";
  bridge.stop();
  server.join();
}

}  // namespace
}  // namespace pellark
