/*
 * Exercises the command dispatcher, the command table and the HTTP command bridge through a
 * private table of small test commands that record order, overlap and waiting in file-level
 * globals. Each test builds a Dispatcher over that table and an in-memory database, sends calls
 * through `dispatch` with a reply callback, and checks both the answers and what the commands left
 * in the globals. The `call` helper turns the callback into a blocking wait and checks that no
 * second reply arrives. The globals are never reset, so values such as `most_running`, `order`,
 * `held_open` and `turn_open` carry over from one test to the next in one process.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/bridge.hpp"
#include "app/command.hpp"
#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "app/settings.hpp"
#include "store/schema.hpp"

namespace pellark {
namespace {

using namespace std::chrono_literals;

// Calls the dispatcher and waits for the one answer.
CommandResult call(Dispatcher& d, const std::string& name, JsonValue args = JsonValue::object()) {
  // The promise and reply counter are held by shared pointers because the callback keeps its own
  // copies, which stay alive however long the dispatcher holds it; the counter lets an extra reply
  // be seen without calling set_value twice, which would throw.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto replies = std::make_shared<std::atomic<int>>(0);
  auto answered = answer->get_future();
  d.dispatch(name, std::move(args), [answer, replies](CommandResult r) {
    // Only the first reply fulfils the promise; any later one just raises the count checked below.
    if (++*replies == 1) answer->set_value(std::move(r));
  });
  // Bounds the wait so a reply that never comes shows up as a failed expectation.
  EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
  CommandResult result = answered.get();
  // The pause gives a duplicate reply time to arrive before the count is read; one later than 5 ms
  // goes unnoticed.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(replies->load(), 1);
  return result;
}

// Commands used only here.
std::mutex order_mutex;
// Values of `n` in the order `record` calls appended them; guarded by `order_mutex`.
std::vector<std::int64_t> order;
// `running` counts `record` calls in progress and `most_running` keeps the highest count seen, so
// anything above 1 means two calls overlapped.
std::atomic<int> running{0};
std::atomic<int> most_running{0};

// Raises `running`, then lifts `most_running` to it with a compare-exchange loop: a failed
// exchange reloads `seen`, and the loop ends once the stored value is at least `now`. The 1 ms
// sleep widens the window in which an overlapping call would be caught.
Status record(std::int64_t n) {
  int now = ++running;
  int seen = most_running.load();
  while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
  }
  std::this_thread::sleep_for(1ms);
  {
    std::lock_guard lock(order_mutex);
    order.push_back(n);
  }
  --running;
  return ok_status();
}

// Opens after two count-downs; each `meet` call gives one and then looks for the other's.
std::latch meeting(2);
// Answers true only when another call of it runs at the same time.
Result<bool> meet() {
  meeting.count_down();
  // Polls up to 500 times at 10 ms, about five seconds, so a lone call answers false instead of
  // blocking forever.
  for (int i = 0; i < 500 && !meeting.try_wait(); ++i) std::this_thread::sleep_for(10ms);
  return meeting.try_wait();
}

// Task calls that wait until `held_open` is released.
std::mutex held_mutex;
// `held_waiting` counts `hold` calls parked on `held_changed`; the test waits on the same
// condition variable for it to reach its target.
std::condition_variable held_changed;
bool held_open = false;
int held_waiting = 0;
// Each call bumps the count and notifies before blocking, so the test can tell when all are
// parked; the wait releases `held_mutex`, letting every other `hold` call enter.
Status hold() {
  std::unique_lock lock(held_mutex);
  ++held_waiting;
  held_changed.notify_all();
  held_changed.wait(lock, [] { return held_open; });
  --held_waiting;
  return ok_status();
}

// The database guard is still alive when the exception leaves, so it is released during unwinding;
// the exception test expects later database calls to report a poisoned lock.
Result<std::int64_t> throw_holding_db(LocalDb& db) {
  auto held = db.lock();
  throw std::runtime_error("broke while holding the database");
}

// Returns the optional string unchanged and `b` rendered as JSON text, so the answer shows how
// both argument kinds were decoded; an absent `a` comes back as null.
Result<std::vector<std::optional<std::string>>> echo(const std::optional<std::string>& a, const JsonValue& b) {
  return std::vector<std::optional<std::string>>{a, to_json_text(b)};
}

// Task calls that take turns by project: a call of `n` 0 waits until
// `turn_open` is released; each call notes when it starts and ends.
std::mutex turn_mutex;
std::condition_variable turn_changed;
bool turn_open = false;
std::vector<std::string> turn_events;
// The project id is read only by the turn key. Call 0 blocks until `turn_open` is set, while the
// others record start and end straight away, so the event list shows whether same-key calls waited
// behind call 0.
Status turn_call(const std::string& /*project_id*/, std::int64_t n) {
  std::unique_lock lock(turn_mutex);
  turn_events.push_back("start " + std::to_string(n));
  turn_changed.notify_all();
  if (n == 0) turn_changed.wait(lock, [] { return turn_open; });
  turn_events.push_back("end " + std::to_string(n));
  return ok_status();
}
// Turn key for `turn_call`: the `projectId` argument as a string, or no key when decoding it
// fails.
std::optional<std::string> turn_of(const CommandPayload& payload) {
  auto project = command_detail::decode_one<std::string>(payload, "", "projectId");
  return project.ok() ? std::optional(*project) : std::nullopt;
}

// Only `turn_call` gets a turn key. `load_selected_project` is the application's own command, used
// here as a quick call that needs the database.
std::vector<CommandEntry> test_table() {
  return {
      in_turns(command<&turn_call>("turn_call", CommandMode::kTask, {"projectId", "n"}), &turn_of),
      command<&record>("record", CommandMode::kNow, {"n"}),
      command<&meet>("meet", CommandMode::kTask),
      command<&hold>("hold", CommandMode::kTask),
      command<&throw_holding_db>("throw_holding_db", CommandMode::kNow),
      command<&echo>("echo", CommandMode::kTask, {"a", "b"}),
      command<&load_selected_project>("load_selected_project", CommandMode::kNow),
  };
}

// Each test gets a fresh in-memory database with the base schema applied.
std::unique_ptr<LocalDb> make_db() {
  auto conn = sql::Connection::open(":memory:");
  EXPECT_TRUE(conn.ok() && run_base_schema(*conn).ok());
  return std::make_unique<LocalDb>(std::move(conn).value());
}

JsonValue parse(std::string_view text) { return parse_json(text).value(); }

// Forty `record` calls are queued before the two `meet` calls; `record` calls must never overlap
// and must finish in send order, while the two `meet` calls must overlap to both answer true.
TEST(Dispatcher, NowCallsRunOneAtATimeInArrivalOrderAndTasksOverlap) {
  auto db = make_db();
  auto table = test_table();
  Dispatcher d(table, CommandState{db.get(), nullptr});
  std::vector<std::future<void>> sent;
  std::atomic<int> answered{0};
  for (int i = 0; i < 40; ++i) {
    JsonValue args = JsonValue::object();
    args.set("n", i);
    d.dispatch("record", std::move(args), [&](CommandResult r) {
      EXPECT_TRUE(r.ok());
      ++answered;
    });
  }
  // Two task calls that each wait for the other: they only both answer
  // true when they run side by side.
  auto first = std::async(std::launch::async, [&] { return call(d, "meet"); });
  // The main thread is the second meeting party; its call returns once both calls have counted
  // down or timed out.
  auto second = call(d, "meet");
  EXPECT_EQ(*second, "true");
  EXPECT_EQ(*first.get(), "true");
  // stop() runs before the counts are read, so all forty replies are expected by then.
  d.stop();
  EXPECT_EQ(answered.load(), 40);
  EXPECT_EQ(most_running.load(), 1);
  std::vector<std::int64_t> expected(40);
  for (int i = 0; i < 40; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

// Waiting task calls hold no thread another call needs: with far more of
// them waiting than the machine has cores, a "now" call and another task
// call still answer, while every waiting one is still waiting.
TEST(Dispatcher, WaitingTaskCallsDelayNoOtherCall) {
  auto db = make_db();
  auto table = test_table();
  Dispatcher d(table, CommandState{db.get(), nullptr});
  // Three times the core count with a floor of four: 8 cores gives 24 waiting calls, and a
  // hardware_concurrency of 0 still gives 12.
  const int waiting = static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) * 3;
  std::atomic<int> released{0};
  for (int i = 0; i < waiting; ++i) {
    d.dispatch("hold", JsonValue::object(), [&](CommandResult r) {
      EXPECT_TRUE(r.ok());
      ++released;
    });
  }
  {
    std::unique_lock lock(held_mutex);
    // Goes on only once every `hold` call is parked, so the calls below run while all of them
    // wait.
    ASSERT_TRUE(held_changed.wait_for(lock, 30s, [&] { return held_waiting == waiting; }));
  }
  // A "now" call and a task call must both answer while the holds still block.
  EXPECT_TRUE(call(d, "load_selected_project").ok());
  EXPECT_EQ(*call(d, "echo", parse(R"({"a":"x","b":1})")), R"(["x","1"])");
  EXPECT_EQ(released.load(), 0);
  {
    std::lock_guard lock(held_mutex);
    EXPECT_EQ(held_waiting, waiting);
    // Set under the mutex that `hold`'s predicate reads, then every parked call is woken.
    held_open = true;
  }
  held_changed.notify_all();
  d.stop();
  EXPECT_EQ(released.load(), waiting);
}

// Calls with one turn key run one at a time in arrival order, whichever
// thread reaches its command first; meanwhile another key's call, a "now"
// call and a call whose key cannot be read are answered.
TEST(Dispatcher, TaskCallsOfOneKeyTakeTurnsInArrivalOrder) {
  auto db = make_db();
  auto table = test_table();
  Dispatcher d(table, CommandState{db.get(), nullptr});
  std::atomic<int> answered{0};
  const auto send = [&](const char* project, int n) {
    JsonValue args = JsonValue::object();
    args.set("projectId", std::string(project));
    args.set("n", n);
    d.dispatch("turn_call", std::move(args), [&](CommandResult r) {
      EXPECT_TRUE(r.ok()) << r.error();
      ++answered;
    });
  };
  // Call 0 of p1 goes first, and the test waits until it has started and is blocked.
  send("p1", 0);
  {
    std::unique_lock lock(turn_mutex);
    ASSERT_TRUE(turn_changed.wait_for(lock, 30s, [] { return turn_events.size() == 1; }));
  }
  // Calls 1 to 3 share p1's key and must queue behind call 0; p2 has its own key.
  for (int n = 1; n <= 3; ++n) send("p1", n);
  send("p2", 9);
  {
    std::unique_lock lock(turn_mutex);
    // The three events are start 0, start 9 and end 9: p2 ran through while p1's queue waits.
    ASSERT_TRUE(turn_changed.wait_for(lock, 30s, [] { return turn_events.size() == 3; }));
  }
  EXPECT_TRUE(call(d, "load_selected_project").ok());
  // `turn_of` yields no key for this call, and it is answered with the argument error instead of
  // joining p1's queue.
  EXPECT_EQ(call(d, "turn_call", parse(R"({"n":5})")).error(),
            "invalid args `projectId` for command `turn_call`: command turn_call missing required key projectId");
  {
    std::lock_guard lock(turn_mutex);
    EXPECT_EQ(turn_events, (std::vector<std::string>{"start 0", "start 9", "end 9"}));
    turn_open = true;
  }
  turn_changed.notify_all();
  d.stop();
  // Four p1 calls and one p2 call; the call without `projectId` went through `call` and is not
  // counted here.
  EXPECT_EQ(answered.load(), 5);
  EXPECT_EQ(turn_events, (std::vector<std::string>{"start 0", "start 9", "end 9", "end 0", "start 1", "end 1",
                                                   "start 2", "end 2", "start 3", "end 3"}));
}

TEST(Dispatcher, AnExceptionBecomesTheErrorTextAndPoisonsTheDatabase) {
  auto db = make_db();
  auto table = test_table();
  Dispatcher d(table, CommandState{db.get(), nullptr});
  // The exception's message becomes the answer's error text.
  auto thrown = call(d, "throw_holding_db");
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "broke while holding the database");
  // A later call needing the database fails because the lock was held when the exception escaped.
  auto after = call(d, "load_selected_project");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

TEST(Dispatcher, WritesOptionalAndAnyJsonAnswers) {
  auto table = test_table();
  // An empty CommandState has no database, which the last check relies on.
  Dispatcher d(table, CommandState{});
  // Object keys come back sorted, so z then a becomes a then z, and the missing optional `a` is
  // null.
  EXPECT_EQ(*call(d, "echo", parse(R"({"b":{"z":[1,2.5],"a":"\n"}})")), R"([null,"{\"a\":\"\\n\",\"z\":[1,2.5]}"])");
  EXPECT_EQ(*call(d, "echo", parse(R"({"a":"x","b":null})")), R"(["x","null"])");
  // A missing "any JSON" value is a missing key, not null.
  EXPECT_EQ(call(d, "echo", parse(R"({"a":"x"})")).error(),
            "invalid args `b` for command `echo`: command echo missing required key b");
  // State arguments need the application's state.
  auto no_db = call(d, "load_selected_project");
  EXPECT_EQ(no_db.error(), "The database is not open");
}

// Pins the table at 83 entries, 25 of them task mode; a repeated name fails its set insert.
TEST(CommandTable, ListsEveryCommandOnceWithItsMode) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 83u);
  std::set<std::string_view> names;
  int tasks = 0;
  for (const auto& entry : table) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // The comparison adds 0 or 1.
    tasks += entry.mode == CommandMode::kTask;
  }
  EXPECT_EQ(tasks, 25);
}

// A project's login-profile calls and its deletion share one turn key, the
// trimmed project id, however the id reaches them; other commands take none.
TEST(CommandTable, ProfileCallsAndProjectDeletionTakeTheProjectsTurn) {
  std::map<std::string_view, const CommandEntry*> by_name;
  // A repeated name would overwrite the earlier entry; the previous test checks there is none.
  for (const auto& entry : command_table()) by_name[entry.name] = &entry;
  // Each call places the id differently, padded with spaces or a tab, and nested inside `profile`
  // for the save.
  const std::vector<std::pair<std::string_view, std::string>> calls = {
      {"save_auth_profile", R"({"profile":{"projectId":" p1 ","name":"Shop","loginUrl":"","loginFields":{},)"
                            R"("cookies":"a=b"}})"},
      {"load_auth_profile", R"({"projectId":"p1","name":"Shop"})"},
      {"delete_auth_profile", R"({"projectId":"p1 ","name":"Shop"})"},
      {"delete_project_data", R"({"projectId":"\tp1"})"},
  };
  for (const auto& [name, args] : calls) {
    const CommandEntry& entry = *by_name.at(name);
    ASSERT_NE(entry.turn_key, nullptr) << name;
    // The key is read from parsed JSON, from raw JSON text and from a byte payload; only the byte
    // payload yields no key.
    EXPECT_EQ(entry.turn_key(parse(args)), std::optional<std::string>("p1")) << name;
    auto text = JsonArgsText::read(args);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(entry.turn_key(std::move(text).value()), std::optional<std::string>("p1")) << name;
    EXPECT_EQ(entry.turn_key(BytesPayload{}), std::nullopt) << name;
  }
  int keyed = 0;
  for (const auto& entry : command_table()) keyed += entry.turn_key != nullptr;
  // Across the whole table, only these four commands carry a turn key.
  EXPECT_EQ(keyed, 4);
}

TEST(CommandBridge, StreamsPushedEvents) {
  auto table = test_table();
  Dispatcher d(table, CommandState{});
  EventHub hub;
  CommandBridge bridge(d, hub, "secret-token");
  // Port 0 lets the system choose a free port, which is returned.
  auto port = bridge.bind(0);
  ASSERT_TRUE(port.ok());
  std::thread server([&] { bridge.serve(); });

  std::promise<void> connected;
  std::string received;
  std::thread listener([&] {
    httplib::Client client("127.0.0.1", *port);
    client.set_read_timeout(5, 0);
    bool first = true;
    // The first chunk received is taken as the sign that the stream is open and is not kept.
    client.Get("/events", {{"Authorization", "Bearer secret-token"}}, [&](const char* data, std::size_t size) {
      if (first) {
        first = false;
        connected.set_value();
        return true;
      }
      received.append(data, size);
      // Returning false stops reading at the first blank line, which ends one event.
      return received.find("\n\n") == std::string::npos;
    });
  });
  // The event is published only after the listener's stream has delivered its first chunk.
  ASSERT_EQ(connected.get_future().wait_for(5s), std::future_status::ready);
  hub.publish(PushedEvent{"crawl-job-finished", R"({"projectId":"p","jobId":"j"})"});
  listener.join();
  // One event in server-sent-events form: an event line, a data line and a blank line.
  EXPECT_EQ(received, "event: crawl-job-finished\ndata: {\"projectId\":\"p\",\"jobId\":\"j\"}\n\n");

  // Stopping ends open streams too.
  std::thread late([&] {
    httplib::Client client("127.0.0.1", *port);
    client.Get("/events", {{"Authorization", "Bearer secret-token"}}, [](const char*, std::size_t) { return true; });
  });
  std::this_thread::sleep_for(100ms);
  bridge.stop();
  late.join();
  server.join();
}

TEST(CommandBridge, APortInUseIsRefused) {
  auto table = test_table();
  Dispatcher d(table, CommandState{});
  EventHub hub;
  CommandBridge first(d, hub, "t");
  auto port = first.bind(0);
  ASSERT_TRUE(port.ok());
  CommandBridge second(d, hub, "t");
  // The first bridge still holds this port, so binding it again must fail with the address in the
  // message.
  auto again = second.bind(*port);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Unable to listen on 127.0.0.1:" + std::to_string(*port));
}

TEST(CommandBridge, SecretsCompareWhole) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abd", "abc"));
  EXPECT_FALSE(same_secret("ab", "abc"));
  // Two empty secrets do not match.
  EXPECT_FALSE(same_secret("", ""));
  // An empty environment value gives a fresh random 64-character token on each call; a non-empty
  // value is used as is.
  setenv("PELLARK_BRIDGE_TOKEN", "", 1);
  auto random1 = bridge_token();
  auto random2 = bridge_token();
  EXPECT_EQ(random1->size(), 64u);
  EXPECT_NE(*random1, *random2);
  setenv("PELLARK_BRIDGE_TOKEN", "fixed", 1);
  EXPECT_EQ(*bridge_token(), "fixed");
}

}  // namespace
}  // namespace pellark
