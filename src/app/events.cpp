/*
 * Fans each published event out to every live subscription, and lets each listener pull its own
 * copy by a blocking wait, a non-blocking take or a ready callback. The hub keeps only weak
 * pointers, so a subscription lives as long as its listener holds it. Dead entries are skipped on
 * publish and pruned on the next subscribe. The hub's mutex is held while it pushes to or closes
 * subscriptions, so every listener sees events in publish order.
 */
#include "app/events.hpp"

#include <algorithm>

namespace pellark {

std::shared_ptr<EventSubscription> EventHub::subscribe() {
  auto subscription = std::make_shared<EventSubscription>();
  std::lock_guard lock(mutex_);
  // A subscription made after close() starts closed, so its wait() returns none at once instead of
  // blocking on a hub that will never publish again.
  if (closed_) {
    subscription->close();
  } else {
    std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
    subscribers_.push_back(subscription);
  }
  return subscription;
}

void EventHub::publish(PushedEvent event) {
  std::lock_guard lock(mutex_);
  for (const auto& weak : subscribers_)
    if (auto subscriber = weak.lock()) subscriber->push(event);
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& weak : subscribers_)
    if (auto subscriber = weak.lock()) subscriber->close();
  subscribers_.clear();
}

std::optional<PushedEvent> EventSubscription::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // After close, events already queued are still handed out one per call; only an empty queue
  // answers none.
  ready_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  PushedEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

std::optional<PushedEvent> EventSubscription::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  PushedEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

void EventSubscription::on_ready(std::function<void()> notify) {
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    notify_ = notify;
    pending = closed_ || !queue_.empty();
  }
  if (pending && notify) notify();
}

bool EventSubscription::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventSubscription::push(PushedEvent event) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // When the queue is full, the oldest event is discarded so that the newest always fits.
    if (queue_.size() >= MAX_QUEUED) queue_.pop_front();
    queue_.push_back(std::move(event));
    notify = notify_;
  }
  ready_.notify_one();
  // The callback runs after the lock is released, so it may call take() or wait() without
  // deadlocking on mutex_.
  if (notify) notify();
}

void EventSubscription::close() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    notify = notify_;
  }
  ready_.notify_all();
  if (notify) notify();
}

EventHub& app_events() {
  static EventHub hub;
  return hub;
}

void emit_event(std::string_view name, const JsonValue& payload) { emit_event_json(name, to_json_text(payload)); }

void emit_event_json(std::string_view name, std::string payload_json) {
  app_events().publish(PushedEvent{std::string(name), std::move(payload_json)});
}

}  // namespace pellark
