/*
 * Takes exceptions that have no caller left to catch them to one process-wide handler, or prints
 * them to standard error when the slot is empty. The slot is swapped and read under one mutex. The
 * handler runs on a copy after the mutex is released, so it may itself install another.
 */
#include "engine/support/platform_exceptions.h"

#include <cstdio>
#include <mutex>

namespace cairn {

namespace {

std::mutex& HandlerSection() {
  static std::mutex Section;
  return Section;
}

TApplicationExceptionHandler& HandlerSlot() {
  static TApplicationExceptionHandler Handler;
  return Handler;
}

void WriteToStandardError(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s\n", Error.what());
  } catch (...) {
    std::fprintf(stderr, "Unknown exception\n");
  }
}

}  // namespace

void Abort() {
  throw EAbort();
}

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
  std::lock_guard Lock(HandlerSection());
  TApplicationExceptionHandler Previous = std::move(HandlerSlot());
  HandlerSlot() = std::move(Handler);
  return Previous;
}

void ApplicationHandleException(std::exception_ptr E) noexcept {
  if (!E) return;
  try {
    // An exception_ptr shows its type only when rethrown: EAbort ends here, anything else goes on
    // below.
    std::rethrow_exception(E);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  TApplicationExceptionHandler Handler;
  {
    std::lock_guard Lock(HandlerSection());
    Handler = HandlerSlot();
  }
  if (!Handler) {
    WriteToStandardError(E);
    return;
  }
  try {
    Handler(E);
  } catch (...) {
    WriteToStandardError(std::current_exception());
  }
}

}  // namespace cairn
