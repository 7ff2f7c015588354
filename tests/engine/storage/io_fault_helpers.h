#pragma once
// A failing disk for tests: the operating-system layer's file operations fail at the Nth call of
// the kinds chosen, while every call is counted, so that a test can first count the calls a write
// path makes and then fail each of them in turn.

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "engine/support/os_layer.h"

namespace cairn::testing {

class TIOFaultPlan {
 public:
  // Calls of the operations in Kinds are counted from 1; the FailAt-th fails with Fault (FailAt 0:
  // none fails, the calls are only counted). With Persistent, every later call of those kinds
  // fails too, as a disk that stays full.
  TIOFaultPlan(std::initializer_list<TOSFileOperation> Kinds, int64_t FailAt, TOSFileFault Fault,
               bool Persistent = false) {
    uint32_t mask = 0;
    for (TOSFileOperation kind : Kinds) mask |= 1u << kind;
    State().Mask = mask;
    State().FailAt = FailAt;
    State().Fault = Fault;
    State().Persistent = Persistent;
    State().Calls = 0;
    State().Failures = 0;
    SetFileFaultSource(&Decide);
  }
  ~TIOFaultPlan() { SetFileFaultSource(nullptr); }
  TIOFaultPlan(const TIOFaultPlan&) = delete;
  TIOFaultPlan& operator=(const TIOFaultPlan&) = delete;

  // The calls of the chosen kinds so far.
  int64_t Calls() const { return State().Calls.load(); }
  // How many of them were made to fail.
  int64_t Failures() const { return State().Failures.load(); }
  // No more faults from here on; the calls are still counted.
  void Stop() {
    State().FailAt = 0;
    State().Persistent = false;
  }

 private:
  struct TState {
    std::atomic<uint32_t> Mask{0};
    std::atomic<int64_t> FailAt{0};
    TOSFileFault Fault;
    std::atomic<bool> Persistent{false};
    std::atomic<int64_t> Calls{0};
    std::atomic<int64_t> Failures{0};
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static TOSFileFault Decide(TOSFileOperation Operation) {
    TState& state = State();
    if ((state.Mask.load() & (1u << Operation)) == 0) return {};
    const int64_t call = ++state.Calls;
    const int64_t failAt = state.FailAt.load();
    if (failAt <= 0 || call < failAt || (call > failAt && !state.Persistent.load())) return {};
    ++state.Failures;
    return state.Fault;
  }
};

}  // namespace cairn::testing
