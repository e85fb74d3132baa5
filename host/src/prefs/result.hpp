// A value or a human-readable error text, as the preference stores and
// readers hand them to the command bridge.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmor::prefs {

template <class T>
class [[nodiscard]] Result {
 public:
  static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // The error text; only valid when !has_value().
  const std::string& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> tag, V&& v) : state_(tag, std::forward<V>(v)) {}
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  static Result ok() { return Result(std::string(), true); }
  static Result fail(std::string error) { return Result(std::move(error), false); }

  bool has_value() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  // The error text; empty on success.
  const std::string& error() const { return error_; }

 private:
  Result(std::string error, bool ok) : error_(std::move(error)), ok_(ok) {}
  std::string error_;
  bool ok_;
};

using Status = Result<void>;

}  // namespace velmor::prefs
