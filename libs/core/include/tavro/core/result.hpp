/*
 * Return type for operations that can fail. fail() wraps an error in a Failure, which converts
 * implicitly into the Result a function returns, so `return fail(...)` works whatever the value
 * type. Callers test the Result with ok() or as a bool before reading either side. The general
 * template keeps value or error in one variant; the void specialisation, also named Status, stores
 * just an optional error.
 */
#pragma once
// Errors travel as values: a Result holds either the value or the error, never throws
// across a library boundary.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavro {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}
// Without this overload a literal would decay to Failure<const char*>; here its text is copied at
// once.
inline Failure<std::string> fail(const char* e) { return {std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  template <class F>
    requires std::is_constructible_v<E, F &&>
  Result(Failure<F> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when an error is held, so test ok() first.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  // Constructed and read by index, not type, so T and E may be the same, as in
  // Result<std::string>.
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // No stored error means success, so `return {};` reports one.
  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F &&>
  Result(Failure<F> f) : err_(E(std::move(f.error))) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Call only when ok() is false: dereferencing an empty optional is undefined.
  E& error() & { return *err_; }
  const E& error() const& { return *err_; }
  E&& error() && { return std::move(*err_); }

 private:
  std::optional<E> err_;
};

// A success without a value.
template <class E = std::string>
using Status = Result<void, E>;

}  // namespace tavro
