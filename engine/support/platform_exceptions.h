#pragma once
// The exception family the engine and the program share: a general exception with a message,
// the database error raised for component misuse, the conversion error of text conversions and
// the silent abort that handlers let pass without a message; and the application's handler for
// exceptions that have nowhere to go.

#include <exception>
#include <functional>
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

// The application's handler for exceptions raised where nobody can catch them: inside callbacks
// the engine calls on its own (a filter judge) and in destructors. The program installs one that
// shows and logs the error; the default writes the message to standard error. A silent abort
// never reaches the handler. Set it at start-up (or in a test); the slot itself is guarded.
using TApplicationExceptionHandler = std::function<void(const std::exception_ptr& E)>;
// Installs a handler (an empty one restores the default) and answers the previous one.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);
// Hands the exception to the handler; inside a catch block the default is the one being handled.
// Never throws: a handler that fails is reported on standard error.
void ApplicationHandleException(std::exception_ptr E = std::current_exception()) noexcept;

}  // namespace cairn
