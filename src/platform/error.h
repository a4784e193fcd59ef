// Errors as values. Every layer that passes an error up puts its own context
// in front ("query job list: <cause>"); only main prints the final chain.
#ifndef VARLO_PLATFORM_ERROR_H_
#define VARLO_PLATFORM_ERROR_H_

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace varlo::platform {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The whole chain as one text: context, ": ", cause, and so on.
  const std::string& message() const { return message_; }

  // The wrapped error, or nullptr for a leaf.
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has exactly `leaf`'s message
  // (compare with a sentinel such as "job not found").
  bool Is(std::string_view leaf) const;

 private:
  friend Error Wrap(std::string_view context, Error cause);
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// "context: cause", keeping `cause` retrievable through cause().
Error Wrap(std::string_view context, Error cause);

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthands for returning failures from functions that return Result/Status.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> FailWrap(std::string_view context, Error cause) {
  return std::unexpected<Error>(Wrap(context, std::move(cause)));
}

// The message of the error inside `r` ("" when there is none).
template <typename T>
std::string ErrorText(const std::expected<T, Error>& r) {
  return r ? std::string() : r.error().message();
}

}  // namespace varlo::platform

#endif  // VARLO_PLATFORM_ERROR_H_
