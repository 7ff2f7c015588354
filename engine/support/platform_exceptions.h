#pragma once
// The exception family the engine and the program share: a general exception with a message,
// the database error raised for component misuse, the conversion error of text conversions and
// the silent abort that handlers let pass without a message.

#include <stdexcept>
#include <string>
#include <string_view>

namespace cairn {

// The platform's general exception: a message and nothing else.
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::string_view message) : std::runtime_error(std::string(message)) {}
  std::string Message() const { return what(); }
};

// Misuse of a component (a setting changed while active, a missing name): message only, no code.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A text that does not convert to the value asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An operation the user declined: handlers let it pass without showing anything.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

[[noreturn]] void Abort();

}  // namespace cairn
