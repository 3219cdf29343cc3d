// Cost of evaluating keyframe tracks: one 60-key track per curve kind, and the 34 tracks of one
// fully animated node read at the same frame, as the player does each frame.
#include <benchmark/benchmark.h>

#include <json/value.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "animation/key_data.h"

namespace {

constexpr int kKeys = 60;
constexpr int kNodeTracks = 34;
constexpr float kFrameSpan = kKeys * 5.f;  // keys every 5 frames

// A track of kKeys keys, every 5 frames, values wandering between 0 and 100.
Json::Value makeTrack(bool spline, int seed) {
    Json::Value track(Json::arrayValue);
    for (int i = 0; i < kKeys; ++i) {
        Json::Value key(Json::objectValue);
        const float t = i * 5.f;
        const float v = static_cast<float>((i * 37 + seed * 11) % 101);
        Json::Value point(Json::arrayValue);
        if (spline) {
            key["type"] = "spline";
            for (float p : {t, v, t + 1.f, v * 0.5f, t + 4.f, v * 0.75f, t + 5.f, v}) {
                point.append(p);
            }
        } else {
            for (float p : {t, v, t + 5.f, v}) {
                point.append(p);
            }
        }
        key["point"] = point;
        track.append(key);
    }
    return track;
}

// Frames that walk the whole span with a step that never repeats a short cycle.
float nextFrame(float frame) {
    frame += 0.737f;
    return frame >= kFrameSpan ? frame - kFrameSpan : frame;
}

void trackLookup(benchmark::State& state, bool spline) {
    AnimationBuilder::AnimationBuilderKeyArray track;
    track.setKeyArray(makeTrack(spline, 0));
    float frame = 0.f;
    double checksum = 0.0;
    for (auto _ : state) {
        const float v = track.getFrameValue(frame);
        benchmark::DoNotOptimize(v);
        checksum += v;
        frame = nextFrame(frame);
    }
    state.counters["checksum"] = checksum / static_cast<double>(state.iterations());
    if (!(checksum >= 0.0)) {
        state.SkipWithError("track values left 0..100");
    }
}

void BM_TrackLookupLinear60(benchmark::State& state) {
    trackLookup(state, false);
}
void BM_TrackLookupSpline60(benchmark::State& state) {
    trackLookup(state, true);
}

void BM_NodeTracks34(benchmark::State& state) {
    std::vector<std::unique_ptr<AnimationBuilder::AnimationBuilderKeyArray>> tracks;
    for (int i = 0; i < kNodeTracks; ++i) {
        tracks.push_back(std::make_unique<AnimationBuilder::AnimationBuilderKeyArray>());
        tracks.back()->setKeyArray(makeTrack(i % 2 == 1, i));
    }
    float values[kNodeTracks];
    float frame = 0.f;
    double checksum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kNodeTracks; ++i) {
            values[i] = tracks[i]->getFrameValue(frame);
        }
        benchmark::DoNotOptimize(values);
        checksum += values[kNodeTracks - 1];
        frame = nextFrame(frame);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNodeTracks);
    state.counters["checksum"] = checksum / static_cast<double>(state.iterations());
    if (!(checksum >= 0.0)) {
        state.SkipWithError("track values left 0..100");
    }
}

BENCHMARK(BM_TrackLookupLinear60);
BENCHMARK(BM_TrackLookupSpline60);
BENCHMARK(BM_NodeTracks34);

}  // namespace

BENCHMARK_MAIN();
