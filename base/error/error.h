// Error values for the whole program.
//
// An Error carries a full message text, a kind that callers can test without
// parsing text, an optional cause (the error it wraps) and an optional typed
// detail (for example a failed HTTP request's status). Kinds and details are
// searched through the whole cause chain, the way a wrapped error is inspected.
// Fallible operations return Result<T> (std::expected<T, Error>).
#ifndef BASE_ERROR_ERROR_H_
#define BASE_ERROR_ERROR_H_

#include <fmt/core.h>

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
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

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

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

// Returns the error of a Status or Result expression from the enclosing function.
#define RETURN_IF_ERROR(expr)                                                   \
  do {                                                                          \
    auto&& base_status_ = (expr);                                               \
    if (!base_status_) return std::unexpected(std::move(base_status_).error()); \
  } while (0)

// Declares or assigns `lhs` from a Result expression, or returns its error.
#define ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL_(BASE_CONCAT_(base_result_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)              \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()

#endif  // BASE_ERROR_ERROR_H_
