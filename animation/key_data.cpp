/*
 * Loads a track of curve segments from JSON and evaluates it at a frame. Key objects parse each
 * segment's "point" numbers, and the key array flattens them into parallel time and segment
 * buffers, inline for short tracks and on the heap for longer ones. Lookups search the times for
 * the enclosing pair and interpolate from the segment buffer; key objects are rebuilt only when a
 * caller asks for them.
 */
#include "animation/key_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/json_reader.h"

namespace AnimationBuilder {
namespace {

constexpr int kLinerPointCount = 4;
constexpr int kSplinePointCount = 8;

// Numbers absent from a short "point" array read 0 (the buffer starts zeroed).
template <int N>
struct Point {
    float at[N] = {};
    explicit Point(const Json::Value& keyJson) { getFloatArray(keyJson, "point", at, N); }
};

}  // namespace

// Any type other than "spline", or none, gives a liner key. The key comes back unfilled: the
// caller must still call setKeyData() or setEndKeyData().
std::unique_ptr<AnimationBuilderKeyData> AnimationBuilderKeyData::createKeyData(
    const Json::Value& keyJson) {
    if (std::strcmp(getString(keyJson, "type", ""), "spline") == 0) {
        return std::make_unique<AnimationBuilderKeyDataSpline>();
    }
    return std::make_unique<AnimationBuilderKeyDataLiner>();
}

float AnimationBuilderKeyDataLiner::getValue(float frame,
                                             const AnimationBuilderKeyData& next) const {
    // The progress is 0 at this key and 1 at next: times 10 and 20 with frame 15 give 0.5. The two
    // times must differ.
    return linerValue(values_[0], next.value()[0], (frame - time) / (next.time - time));
}

void AnimationBuilderKeyDataLiner::setKeyData(const Json::Value& keyJson) {
    const Point<kLinerPointCount> p(keyJson);
    time = p.at[0];
    values_[0] = p.at[1];
}

void AnimationBuilderKeyDataLiner::setEndKeyData(const Json::Value& keyJson) {
    const Point<kLinerPointCount> p(keyJson);
    time = p.at[2];
    values_[0] = p.at[3];
}

float AnimationBuilderKeyDataSpline::getValue(float frame,
                                              const AnimationBuilderKeyData& next) const {
    return splineValue(values_[0], values_[1], values_[2], next.value()[0],
                       (frame - time) / (next.time - time));
}

void AnimationBuilderKeyDataSpline::setKeyData(const Json::Value& keyJson) {
    // Start time and value are at 0 and 1, the two inner control values at 3 and 5, the end at 6
    // and 7. Positions 2 and 4 are not used, so [0, 1, 3, 2, 7, 4, 10, 5] starts with values 1, 2,
    // 4 and ends at time 10 with value 5.
    const Point<kSplinePointCount> p(keyJson);
    time = p.at[0];
    values_[0] = p.at[1];
    values_[1] = p.at[3];
    values_[2] = p.at[5];
}

void AnimationBuilderKeyDataSpline::setEndKeyData(const Json::Value& keyJson) {
    const Point<kSplinePointCount> p(keyJson);
    time = p.at[6];
    values_[0] = p.at[7];
}

void AnimationBuilderKeyArray::setKeyArray(const Json::Value& trackJson) {
    keys_.reset();
    heapTimes_.reset();
    heapSegments_.reset();
    count_ = 0;
    ascending_ = true;
    hint_ = 1;
    if (!trackJson.isArray() || trackJson.empty()) {
        return;
    }
    const Json::ArrayIndex n = trackJson.size();
    // Each element adds its start, and the last one also adds its end. [0, 1, 10, 5] followed by
    // [10, 5, 20, 0] gives times 0, 10, 20 and values 1, 5, 0. A filled track thus has at least
    // two entries.
    const uint32_t count = n + 1;
    float* times = inlineTimes_;
    Segment* segments = inlineSegments_;
    if (count > kInlineEntries) {
        heapTimes_ = std::make_unique<float[]>(count);
        heapSegments_ = std::make_unique<Segment[]>(count);
        times = heapTimes_.get();
        segments = heapSegments_.get();
    }
    auto append = [&](const AnimationBuilderKeyData& key, uint32_t at) {
        // NaN times also disable the bisection: the walk below stays in bounds with them.
        if (std::isnan(key.time) || (at > 0 && !(key.time >= times[at - 1]))) {
            ascending_ = false;
        }
        times[at] = key.time;
        const float* v = key.value();
        const bool spline = key.curveType == CurveType::Spline;
        segments[at] = {v[0], spline ? v[1] : 0.f, spline ? v[2] : 0.f, spline};
    };
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        auto key = AnimationBuilderKeyData::createKeyData(trackJson[i]);
        key->setKeyData(trackJson[i]);
        append(*key, i);
    }
    auto end = AnimationBuilderKeyData::createKeyData(trackJson[n - 1]);
    end->setEndKeyData(trackJson[n - 1]);
    append(*end, n);
    // Set last, so an exception during loading leaves an empty track instead of a half-filled one.
    count_ = count;
}

const std::vector<std::unique_ptr<AnimationBuilderKeyData>>& AnimationBuilderKeyArray::keys()
    const {
    if (keys_ == nullptr) {
        keys_ = std::make_unique<KeyList>();
    }
    // Comparing sizes is enough to spot a missing list, because setKeyArray() drops the old one.
    // That also ends the life of references returned earlier.
    if (keys_->size() != count_) {
        keys_->clear();
        keys_->reserve(count_);
        const float* t = times();
        const Segment* s = segments();
        for (uint32_t i = 0; i < count_; ++i) {
            if (s[i].spline) {
                keys_->push_back(std::make_unique<AnimationBuilderKeyDataSpline>(t[i], s[i].value,
                                                                                 s[i].c1, s[i].c2));
            } else {
                keys_->push_back(std::make_unique<AnimationBuilderKeyDataLiner>(t[i], s[i].value));
            }
        }
    }
    return *keys_;
}

float AnimationBuilderKeyArray::_getFrameValue(float frame) const {
    const uint32_t m = count_;
    if (m == 0) {
        return 0.f;
    }
    const float* t = times();
    const Segment* s = segments();
    // Written so that a NaN frame takes the first value.
    if (!(frame > t[0])) {
        return s[0].value;
    }
    if (frame >= t[m - 1]) {
        return s[m - 1].value;
    }
    // Smallest i ≥ 1 with t[i] > frame; one exists because t[m - 1] > frame.
    uint32_t i = 1;
    if (ascending_) {
        // The segment of the previous lookup is tried first. With ascending times,
        // t[i - 1] ≤ frame < t[i] makes i the smallest such index.
        i = hint_;
        // For times 0, 10, 20, frame 12 sets the hint to 2 and frame 13 then needs no search. With
        // equal times 0, 10, 10, 20, frame 10 fails the test at 1 and bisection gives 3, past both
        // equal keys.
        if (!(i < m && t[i - 1] <= frame && frame < t[i])) {
            i = static_cast<uint32_t>(std::upper_bound(t + 1, t + m, frame) - t);
            hint_ = i;
        }
    } else {
        // With unsorted times the first later key wins: for 0, 10, 5, 20, frame 7 stops at 1. The
        // last time ends the walk at the latest, as it is above frame or NaN, and a comparison
        // with NaN is false.
        while (t[i] <= frame) {
            ++i;
        }
    }
    return _segmentValue(t, s, i, frame);
}

}  // namespace AnimationBuilder
