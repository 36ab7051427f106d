// Failures are values: every operation that can fail returns Result<T>, which
// holds either the value or the user-facing error text. No exception crosses a
// command boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pellark {

// Tag for building an error result: `return Error{"Enter a valid absolute URL"};`
struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(data_).message; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace pellark

#define PELLARK_CONCAT_INNER(a, b) a##b
#define PELLARK_CONCAT(a, b) PELLARK_CONCAT_INNER(a, b)

// TRY(expr): evaluates a Result; on failure returns its error from the
// enclosing function.
#define TRY(expr)                                                              \
  do {                                                                         \
    auto&& pellark_try_r_ = (expr);                                            \
    if (!pellark_try_r_.ok()) return ::pellark::Error{pellark_try_r_.error()}; \
  } while (0)

// TRY_ASSIGN(decl, expr): `TRY_ASSIGN(auto row, read_row(s));` declares `row`
// from the value or returns the error.
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(PELLARK_CONCAT(pellark_try_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)               \
  auto tmp = (expr);                                   \
  if (!tmp.ok()) return ::pellark::Error{tmp.error()}; \
  decl = std::move(tmp).value()
