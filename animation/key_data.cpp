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

// The two segment curves, shared by the keys and by the array's flat copy. u = progress 0..1.
inline float linerValue(float from, float to, float u) {
    return from + (to - from) * u;
}

inline float splineValue(float from, float c1, float c2, float to, float u) {
    const float v = 1.f - u;
    return from * v * v * v + 3.f * c1 * u * v * v + 3.f * c2 * u * u * v + to * u * u * u;
}

}  // namespace

std::unique_ptr<AnimationBuilderKeyData> AnimationBuilderKeyData::createKeyData(
    const Json::Value& keyJson) {
    if (std::strcmp(getString(keyJson, "type", ""), "spline") == 0) {
        return std::make_unique<AnimationBuilderKeyDataSpline>();
    }
    return std::make_unique<AnimationBuilderKeyDataLiner>();
}

float AnimationBuilderKeyDataLiner::getValue(float frame,
                                             const AnimationBuilderKeyData& next) const {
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
    keys_.clear();
    times_.clear();
    segments_.clear();
    ascending_ = true;
    hint_ = 1;
    if (!trackJson.isArray() || trackJson.empty()) {
        return;
    }
    const Json::ArrayIndex n = trackJson.size();
    keys_.reserve(n + 1);
    times_.reserve(n + 1);
    segments_.reserve(n + 1);
    auto append = [this](std::unique_ptr<AnimationBuilderKeyData> key) {
        // NaN times also disable the bisection: the walk below stays in bounds with them.
        if (std::isnan(key->time) || (!times_.empty() && !(key->time >= times_.back()))) {
            ascending_ = false;
        }
        times_.push_back(key->time);
        const float* v = key->value();
        const bool spline = key->curveType == CurveType::Spline;
        segments_.push_back({v[0], spline ? v[1] : 0.f, spline ? v[2] : 0.f, spline});
        keys_.push_back(std::move(key));
    };
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        auto key = AnimationBuilderKeyData::createKeyData(trackJson[i]);
        key->setKeyData(trackJson[i]);
        append(std::move(key));
    }
    auto end = AnimationBuilderKeyData::createKeyData(trackJson[n - 1]);
    end->setEndKeyData(trackJson[n - 1]);
    append(std::move(end));
}

float AnimationBuilderKeyArray::getFrameValue(float frame) const {
    const size_t m = keys_.size();
    if (m == 0) {
        return 0.f;
    }
    // Written so that a NaN frame takes the first value.
    if (!(frame > times_[0])) {
        return keys_[0]->value()[0];
    }
    if (frame >= times_[m - 1]) {
        return keys_[m - 1]->value()[0];
    }
    // Smallest i ≥ 1 with times_[i] > frame; one exists because times_[m - 1] > frame.
    size_t i = 1;
    if (ascending_) {
        // Players move forward a little each frame: the segment of the previous lookup is
        // tried first. With ascending times, times_[i - 1] ≤ frame < times_[i] makes i the
        // smallest such index.
        i = hint_;
        if (!(i < m && times_[i - 1] <= frame && frame < times_[i])) {
            i = static_cast<size_t>(std::upper_bound(times_.begin() + 1, times_.end(), frame) -
                                    times_.begin());
            hint_ = i;
        }
    } else {
        while (times_[i] <= frame) {
            ++i;
        }
    }
    const Segment& a = segments_[i - 1];
    const float u = (frame - times_[i - 1]) / (times_[i] - times_[i - 1]);
    const float to = segments_[i].value;
    return a.spline ? splineValue(a.value, a.c1, a.c2, to, u) : linerValue(a.value, to, u);
}

}  // namespace AnimationBuilder
