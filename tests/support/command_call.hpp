// Calls one command through a dispatcher and waits for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "app/dispatcher.hpp"
#include "lib/json.hpp"

namespace pellark::test {

// The answer's JSON text, or "error: {text}".
inline std::string call_command(Dispatcher& d, const std::string& name, const std::string& args) {
  auto parsed = parse_json(args);
  EXPECT_TRUE(parsed.ok()) << args;
  std::promise<CommandResult> answer;
  auto answered = answer.get_future();
  d.dispatch(name, std::move(parsed).value(), [&](CommandResult r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  CommandResult r = answered.get();
  return r.ok() ? *r : "error: " + r.error();
}

}  // namespace pellark::test
