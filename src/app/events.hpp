// Events pushed from the core to the page ("crawl-job-finished"). Any thread
// may emit; every connected listener receives each event once, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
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
  bool closed();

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
};

// The application's hub, which the command bridge serves.
EventHub& app_events();

// Pushes an event to the page.
void emit_event(std::string_view name, const JsonValue& payload);
void emit_event_json(std::string_view name, std::string payload_json);

}  // namespace pellark
