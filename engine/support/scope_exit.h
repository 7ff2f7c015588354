#pragma once
// Runs an action when the scope ends, on every way out (an exception included), unless dismissed.
// An action that throws on a normal way out passes its exception on; one that throws while an
// exception is already on its way out is dropped, so that the first one reaches its handler
// instead of ending the process.

#include <exception>
#include <utility>

namespace cairn {

template <typename TAction>
class TScopeExit {
 public:
  explicit TScopeExit(TAction Action)
      : FAction(std::move(Action)), FUncaught(std::uncaught_exceptions()) {}
  ~TScopeExit() noexcept(false) {
    if (!FActive) return;
    if (std::uncaught_exceptions() > FUncaught) {
      try {
        FAction();
      } catch (...) {
      }
    } else {
      FAction();
    }
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  void Dismiss() { FActive = false; }

 private:
  TAction FAction;
  int FUncaught;
  bool FActive = true;
};

}  // namespace cairn
