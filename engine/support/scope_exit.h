#pragma once
// Runs an action when the scope ends, on every way out (an exception included), unless dismissed.

#include <utility>

namespace cairn {

template <typename TAction>
class TScopeExit {
 public:
  explicit TScopeExit(TAction Action) : FAction(std::move(Action)) {}
  ~TScopeExit() {
    if (FActive) FAction();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  void Dismiss() { FActive = false; }

 private:
  TAction FAction;
  bool FActive = true;
};

}  // namespace cairn
