// The command dispatcher: one transport-neutral entry for every call. Calls
// of mode "now" run one at a time, in arrival order, on one executor
// thread; calls of mode "task" run any number at a time, each on a thread of
// its own, so a task that waits never delays another call. A task command
// with a turn key (CommandEntry::turn_key) runs its calls of one key one at
// a time, in the order they arrived at dispatch(), still beside every other
// call. Each call is answered exactly once.
//
// Thread-safety: dispatch(), dispatch_streamed() and stop() may be called
// from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/command.hpp"

namespace pellark {

using CommandReply = std::function<void(CommandResult)>;
using StreamedReply = std::function<void(StreamedResult)>;

class Dispatcher {
 public:
  Dispatcher(const std::vector<CommandEntry>& table, CommandState state);
  // Task calls are not bounded any more: a thread count is accepted and
  // ignored, for callers written when they were.
  Dispatcher(const std::vector<CommandEntry>& table, CommandState state, std::size_t /*task_threads*/)
      : Dispatcher(table, state) {}
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Matches the name exactly; unknown names are answered at once with
  // "Command {} not found". Decoding and the command itself run on the
  // executor of the command's mode.
  void dispatch(const std::string& name, CommandPayload payload, CommandReply reply);
  // The same, for a transport that can send an answer as it is written: a
  // command made with streamed() answers its pieces, any other its whole
  // text.
  void dispatch_streamed(const std::string& name, CommandPayload payload, StreamedReply reply);

  // The JSON argument keys of a command (none for a name not in the table):
  // all a transport needs to keep of a call's arguments.
  const std::vector<std::string_view>* argument_keys(std::string_view name) const;

  // Lets queued calls finish, then stops the executors. Later calls are
  // answered with an error.
  void stop();

 private:
  struct Executors;
  template <typename Reply>
  void post(const std::string& name, CommandPayload payload, Reply reply);

  std::unordered_map<std::string_view, const CommandEntry*> by_name_;
  CommandState state_;
  std::unique_ptr<Executors> executors_;
};

// Stops the dispatcher as the application closes, giving the calls still
// running `limit` to end. When one is still running after that (a crawl, an
// audit) the process leaves without it, as closing the window would; `leave`
// leaves after the wait in any case (jobs that did not stop in time).
void stop_or_leave(Dispatcher& dispatcher, std::chrono::milliseconds limit, bool leave = false);

}  // namespace pellark
