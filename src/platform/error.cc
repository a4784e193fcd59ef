/*
 * Errors chain by cause: Wrap prefixes the cause's message with the context and keeps the cause,
 * and Is looks for an exact message match anywhere along that chain.
 */
#include "platform/error.h"

namespace varlo::platform {

bool Error::Is(std::string_view leaf) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->message_ == leaf) return true;
  }
  return false;
}

Error Wrap(std::string_view context, Error cause) {
  Error e(std::string(context) + ": " + cause.message());
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

}  // namespace varlo::platform
