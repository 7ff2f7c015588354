// The allocation operators of a program that measures the engine's heap (bench_heap.h).

#include <cstdlib>
#include <new>

#include "bench/bench_heap.h"

using bench::CountAllocation;
using bench::CountRelease;

// Every allocation of this program goes through these, so the engine's heap is counted. They
// pair malloc and free themselves, which the compiler cannot see once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t Size) {
  void* p = std::malloc(Size == 0 ? 1 : Size);
  if (p == nullptr) throw std::bad_alloc();
  CountAllocation(p);
  return p;
}
void* operator new[](std::size_t Size) {
  return operator new(Size);
}
void operator delete(void* P) noexcept {
  CountRelease(P);
  std::free(P);
}
void operator delete[](void* P) noexcept {
  operator delete(P);
}
void operator delete(void* P, std::size_t) noexcept {
  operator delete(P);
}
void operator delete[](void* P, std::size_t) noexcept {
  operator delete(P);
}
