// Events pushed from the core to the page ("crawl-job-finished"). Any thread
// may emit; every connected listener receives each event once, in order.
// Thread-safety: the hub and each subscription may be used from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"

namespace pellark {

struct PushedEvent {
  std::string name;
  std::string payload_json;  // compact JSON text
};

class EventSubscription;

class EventHub {
 public:
  std::shared_ptr<EventSubscription> subscribe();
  void publish(PushedEvent event);
  // Ends every subscription; later subscriptions start closed.
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<EventSubscription>> subscribers_;
  bool closed_ = false;
};

class EventSubscription {
 public:
  // The next event, or none when the wait timed out or the hub closed.
  std::optional<PushedEvent> wait(std::chrono::milliseconds timeout);
  // The next event if one is queued; never blocks.
  std::optional<PushedEvent> take();
  bool closed();
  // Called, without any lock held, after each event queued and on closing;
  // for listeners that must not hold a thread while waiting. Set it once,
  // before the first wait; it is called at once if anything is pending.
  void on_ready(std::function<void()> notify);

 private:
  friend class EventHub;
  void push(PushedEvent event);
  void close();

  // Events not yet taken by a slow listener are dropped beyond this many.
  static constexpr std::size_t MAX_QUEUED = 1024;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PushedEvent> queue_;
  bool closed_ = false;
  std::function<void()> notify_;
};

// The application's hub, which the command bridge serves.
EventHub& app_events();

// Pushes an event to the page.
void emit_event(std::string_view name, const JsonValue& payload);
void emit_event_json(std::string_view name, std::string payload_json);

}  // namespace pellark
