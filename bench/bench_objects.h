// The object that a benchmark works on, made as the class object makes one for a host (the
// module started by the caller): null, with the benchmark marked as not run, when it cannot be.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/win_types.h"

template <typename Interface, typename Class>
Interface* NewBenchObject(benchmark::State& state, REFIID iid) {
  void* p = nullptr;
  if (Class::Create(nullptr, iid, &p) != S_OK) {
    state.SkipWithError("no object");
    return nullptr;
  }
  return static_cast<Interface*>(p);
}
