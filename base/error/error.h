// Error values for the whole program.
//
// An Error carries a full message text, a kind that callers can test without
// parsing text, an optional cause (the error it wraps) and an optional typed
// detail (for example a failed HTTP request's status). Kinds and details are
// searched through the whole cause chain, the way a wrapped error is inspected.
// Fallible operations return Result<T> (std::expected<T, Error> that must be
// checked) or Status (Result<void>).
#ifndef BASE_ERROR_ERROR_H_
#define BASE_ERROR_ERROR_H_

#include <fmt/core.h>

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace base {

enum class ErrorKind {
  kUnknown,
  kCanceled,          // the operation's context was cancelled
  kDeadlineExceeded,  // the operation's context ran out of time
  kInvalidArgument,
  kNotFound,
  kAlreadyExists,
  kIo,
  kTimeout,        // a transport or process time-out (not a context deadline)
  kNetwork,        // a transport failure: refused, reset, unreachable, name lookup
  kUnexpectedEof,  // input or a response body ended early
  kTooLarge,       // a byte or size cap was exceeded
  kParse,          // malformed input
};

class Error {
 public:
  Error() : Error(std::string("unknown error")) {}
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kUnknown)
      : message_(std::move(message)), kind_(kind) {}

  // "context: cause", keeping the cause in the chain.
  static Error Wrap(std::string_view context, Error cause);
  // An error whose text is `message` and whose chain continues with `cause`
  // (for types whose text is not "context: cause").
  static Error WithCause(std::string message, Error cause, ErrorKind kind = ErrorKind::kUnknown);

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error in its cause chain has `kind`.
  bool Is(ErrorKind kind) const;
  bool IsCanceled() const { return Is(ErrorKind::kCanceled) || Is(ErrorKind::kDeadlineExceeded); }

  // Attaches a typed detail; Find<T> returns the first one of type T in the chain.
  template <typename T>
  Error&& WithDetail(T detail) && {
    detail_ = std::make_shared<const std::any>(std::move(detail));
    return std::move(*this);
  }
  template <typename T>
  Error WithDetail(T detail) const& {
    Error copy = *this;
    copy.detail_ = std::make_shared<const std::any>(std::move(detail));
    return copy;
  }
  template <typename T>
  const T* Find() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->detail_) {
        if (const T* found = std::any_cast<T>(e->detail_.get())) return found;
      }
    }
    return nullptr;
  }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::kUnknown;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const std::any> detail_;
};

// The outcome of a fallible operation: a T or the Error that prevented it.
// A thin layer over std::expected<T, Error> whose only additions are rules the
// compiler enforces: a Result cannot be dropped silently ([[nodiscard]]; say
// so with IgnoreError() where dropping is intended), and a Result<bool> does
// not convert to bool, so "failed" and "false" cannot be confused: test it
// with has_value() and read it with value() or *.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  // From a plain std::expected<T, Error>.
  Result(const Base& other) : Base(other) {}  // NOLINT(google-explicit-constructor)
  Result(Base&& other) noexcept(std::is_nothrow_move_constructible_v<Base>)
      : Base(std::move(other)) {}  // NOLINT(google-explicit-constructor)

  constexpr explicit operator bool() const noexcept requires(!std::is_same_v<T, bool>) {
    return this->has_value();
  }
  explicit operator bool() const requires std::is_same_v<T, bool>
  = delete;

  // Drops the outcome on purpose; the call site says why in a comment.
  void IgnoreError() const noexcept {}
};

// A Result without a value: success or the Error.
using Status = Result<void>;

inline Status Ok() { return {}; }

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::kUnknown) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// fmt-formatted error text: Errorf("provider not found: {}", name).
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace base

#define BASE_CONCAT_INNER_(a, b) a##b
#define BASE_CONCAT_(a, b) BASE_CONCAT_INNER_(a, b)

namespace base::internal {
// The error to return from the enclosing function, wrapped in `context` when
// one is given: ReturnError(std::move(e)) or ReturnError(std::move(e), "read config").
inline std::unexpected<Error> ReturnError(Error error) {
  return std::unexpected<Error>(std::move(error));
}
inline std::unexpected<Error> ReturnError(Error error, std::string_view context) {
  return std::unexpected<Error>(Error::Wrap(context, std::move(error)));
}
}  // namespace base::internal

#define BASE_SELECT_3RD_(a, b, c, ...) c

// Returns the error of a Status or Result expression from the enclosing
// function: RETURN_IF_ERROR(expr) or RETURN_IF_ERROR(expr, "context"), the
// latter returning "context: cause" with the cause kept in the chain. The
// context is anything a std::string_view can be made of and is only
// evaluated on failure.
#define RETURN_IF_ERROR(...) \
  BASE_SELECT_3RD_(__VA_ARGS__, RETURN_IF_ERROR_CONTEXT_, RETURN_IF_ERROR_PLAIN_, )(__VA_ARGS__)
#define RETURN_IF_ERROR_PLAIN_(expr)                                         \
  do {                                                                       \
    auto&& base_status_ = (expr);                                            \
    if (!base_status_.has_value()) {                                         \
      return ::base::internal::ReturnError(std::move(base_status_).error()); \
    }                                                                        \
  } while (0)
#define RETURN_IF_ERROR_CONTEXT_(expr, context)                                         \
  do {                                                                                  \
    auto&& base_status_ = (expr);                                                       \
    if (!base_status_.has_value()) {                                                    \
      return ::base::internal::ReturnError(std::move(base_status_).error(), (context)); \
    }                                                                                   \
  } while (0)

// Declares or assigns `lhs` from a Result expression, or returns its error:
// ASSIGN_OR_RETURN(lhs, expr) or ASSIGN_OR_RETURN(lhs, expr, "context").
#define ASSIGN_OR_RETURN(lhs, ...)                                                    \
  BASE_SELECT_3RD_(__VA_ARGS__, ASSIGN_OR_RETURN_CONTEXT_, ASSIGN_OR_RETURN_PLAIN_, ) \
  (BASE_CONCAT_(base_result_, __LINE__), lhs, __VA_ARGS__)
#define ASSIGN_OR_RETURN_PLAIN_(tmp, lhs, expr)                   \
  auto tmp = (expr);                                              \
  if (!tmp.has_value()) {                                         \
    return ::base::internal::ReturnError(std::move(tmp).error()); \
  }                                                               \
  lhs = std::move(tmp).value()
#define ASSIGN_OR_RETURN_CONTEXT_(tmp, lhs, expr, context)                   \
  auto tmp = (expr);                                                         \
  if (!tmp.has_value()) {                                                    \
    return ::base::internal::ReturnError(std::move(tmp).error(), (context)); \
  }                                                                          \
  lhs = std::move(tmp).value()

#endif  // BASE_ERROR_ERROR_H_
