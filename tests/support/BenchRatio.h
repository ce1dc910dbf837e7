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

// Times ours and theirs in turns on every iteration, so both meet the same machine load, and sets
// the counters above.
template <class Ours, class Theirs>
void timeInTurns(benchmark::State& state, const char* oursName, Ours&& ours, const char* theirsName,
                 Theirs&& theirs) {
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, theirsTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    setRatioCounters(state, static_cast<double>(state.iterations()), oursName, oursTime, theirsName,
                     theirsTime);
}

}  // namespace dova::test
