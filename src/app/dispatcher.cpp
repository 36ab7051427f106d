#include "app/dispatcher.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <unistd.h>

#include "lib/keyed_turns.hpp"

namespace pellark {

namespace command_detail {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

}  // namespace command_detail

Result<JsonArgsText> JsonArgsText::read(std::string text) {
  TRY_ASSIGN(std::vector<JsonMemberSlice> members, json_object_members(text));
  return JsonArgsText{std::move(text), std::move(members)};
}

std::optional<std::string_view> JsonArgsText::find(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return std::string_view(text).substr(it->offset, it->size);
  return std::nullopt;
}

namespace {

// "task" calls, any number at a time: each runs on a thread of its own, so a
// call that waits (on the network, a child process, the audit lock) holds
// nothing another call needs. Threads whose call has ended are joined when
// the next call starts and at join().
class TaskThreads {
 public:
  ~TaskThreads() { join(); }

  // False when no thread could be started.
  bool run(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    // Their threads have left their call: removing them joins without waiting.
    threads_.remove_if([](const Slot& slot) { return slot.done; });
    Slot& slot = threads_.emplace_back();
    try {
      slot.thread = std::jthread([this, &slot, call = std::move(call)] {
        call();
        std::lock_guard done(mutex_);
        slot.done = true;
      });
    } catch (...) {
      threads_.pop_back();
      return false;
    }
    return true;
  }

  // Waits for every call to end.
  void join() {
    std::list<Slot> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (Slot& slot : all) {
      if (slot.thread.joinable()) slot.thread.join();
    }
  }

 private:
  struct Slot {
    std::jthread thread;  // joined when the slot goes
    bool done = false;
  };
  std::mutex mutex_;
  std::list<Slot> threads_;
};

}  // namespace

struct Dispatcher::Executors {
  Executors() : now(1) {}
  asio::thread_pool now;  // one thread: "now" calls in arrival order
  TaskThreads tasks;
  KeyedTurns turns;        // "task" calls of one turn key, in arrival order
  std::shared_mutex gate;  // no call is posted once stop() has begun
  bool stopped = false;
  std::once_flag joined;
};

namespace {

// The call as the reply takes it: whole, or in pieces when the command
// writes them.
CommandResult invoke(const CommandEntry& entry, const CommandState& state, CommandPayload&& payload,
                     const CommandReply&) {
  return entry.invoke(state, std::move(payload));
}
StreamedResult invoke(const CommandEntry& entry, const CommandState& state, CommandPayload&& payload,
                      const StreamedReply&) {
  if (entry.invoke_streamed) return entry.invoke_streamed(state, std::move(payload));
  TRY_ASSIGN(std::string text, entry.invoke(state, std::move(payload)));
  return CommandAnswer{std::move(text), {}};
}

// Runs the command and answers once, whatever escapes it. The payload is
// the command's to free once its arguments are decoded.
template <typename Reply>
void run_call(const CommandEntry& entry, const CommandState& state, CommandPayload&& payload, const Reply& reply) {
  decltype(invoke(entry, state, std::move(payload), reply)) result = Error{""};
  try {
    result = invoke(entry, state, std::move(payload), reply);
  } catch (const std::exception& e) {
    result = Error{e.what()};
  } catch (...) {
    result = Error{"Command " + std::string(entry.name) + " failed"};
  }
  try {
    reply(std::move(result));
  } catch (...) {
    // The transport could not take the answer; the call is over either way.
  }
}

}  // namespace

Dispatcher::Dispatcher(const std::vector<CommandEntry>& table, CommandState state)
    : state_(state), executors_(std::make_unique<Executors>()) {
  for (const CommandEntry& entry : table) by_name_.emplace(entry.name, &entry);
}

Dispatcher::~Dispatcher() { stop(); }

const std::vector<std::string_view>* Dispatcher::argument_keys(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &found->second->keys;
}

void Dispatcher::dispatch(const std::string& name, CommandPayload payload, CommandReply reply) {
  post(name, std::move(payload), std::move(reply));
}

void Dispatcher::dispatch_streamed(const std::string& name, CommandPayload payload, StreamedReply reply) {
  post(name, std::move(payload), std::move(reply));
}

template <typename Reply>
void Dispatcher::post(const std::string& name, CommandPayload payload, Reply reply) {
  auto found = by_name_.find(name);
  if (found == by_name_.end()) {
    reply(Error{"Command " + name + " not found"});
    return;
  }
  std::shared_lock gate(executors_->gate);
  if (executors_->stopped) {
    gate.unlock();
    reply(Error{"The application is shutting down"});
    return;
  }
  const CommandEntry* entry = found->second;
  if (entry->mode == CommandMode::kNow) {
    asio::post(executors_->now,
               [entry, state = state_, payload = std::move(payload), reply = std::move(reply)]() mutable {
                 run_call(*entry, state, std::move(payload), reply);
               });
    return;
  }
  // The turn is taken now, as the call arrives: the order of arrival is the
  // order its key's calls run in. A call that never starts gives its turn
  // back as its task goes.
  std::shared_ptr<KeyedTurns::Turn> turn;
  if (entry->turn_key) {
    if (std::optional<std::string> key = entry->turn_key(payload))
      turn = std::make_shared<KeyedTurns::Turn>(executors_->turns.take(std::move(*key)));
  }
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  const bool started =
      executors_->tasks.run([entry, state = state_, payload = std::move(payload), shared_reply, turn]() mutable {
        if (turn) turn->wait();
        run_call(*entry, state, std::move(payload), *shared_reply);
        if (turn) turn->give_back();
      });
  if (!started) {
    gate.unlock();
    (*shared_reply)(Error{"Command " + name + " could not start: the system has no thread left for it"});
  }
}

void Dispatcher::stop() {
  {
    std::unique_lock gate(executors_->gate);
    executors_->stopped = true;
  }
  std::call_once(executors_->joined, [this] {
    executors_->now.join();
    executors_->tasks.join();
  });
}

void stop_or_leave(Dispatcher& dispatcher, std::chrono::milliseconds limit, bool leave) {
  auto drained = std::async(std::launch::async, [&dispatcher] { dispatcher.stop(); });
  if (drained.wait_for(limit) != std::future_status::ready || leave) {
    std::fflush(nullptr);
    _exit(0);
  }
}

}  // namespace pellark
