#pragma once
// The reference side of the bridge benches: jsoncpp parsing a command's parameter text alone,
// the part of `command` from its first '{' on, once per iteration and with a fresh reader as
// the dispatcher uses. `command` must contain a '{' and outlive the call.

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <cstring>

namespace mox::bench {

inline void parseParametersAlone(benchmark::State& state, const char* command) {
    const char* json = std::strchr(command, '{');
    const char* end = json + std::strlen(json);
    for (auto _ : state) {
        Json::Value value;
        Json::Reader reader;
        benchmark::DoNotOptimize(reader.parse(json, end, value, false));
        benchmark::DoNotOptimize(value);
    }
}

}  // namespace mox::bench
