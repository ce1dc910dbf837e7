// The figures of a benchmark that times our code beside an anchor (or the former code) in the
// same run: each one's milliseconds per call, and ours over theirs as "ratio".
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace dova::test {

inline void setRatioCounters(benchmark::State& state, double calls, const char* oursName,
                             std::chrono::steady_clock::duration ours, const char* theirsName,
                             std::chrono::steady_clock::duration theirs) {
    using Ms = std::chrono::duration<double, std::milli>;
    state.counters[oursName] = Ms(ours).count() / calls;
    state.counters[theirsName] = Ms(theirs).count() / calls;
    state.counters["ratio"] = Ms(ours).count() / Ms(theirs).count();
}

}  // namespace dova::test
