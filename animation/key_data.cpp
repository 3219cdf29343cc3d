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

std::unique_ptr<AnimationBuilderKeyData> AnimationBuilderKeyData::createKeyData(
    const Json::Value& keyJson) {
    if (std::strcmp(getString(keyJson, "type", ""), "spline") == 0) {
        return std::make_unique<AnimationBuilderKeyDataSpline>();
    }
    return std::make_unique<AnimationBuilderKeyDataLiner>();
}

float AnimationBuilderKeyDataLiner::getValue(float frame,
                                             const AnimationBuilderKeyData& next) const {
    const float u = (frame - time) / (next.time - time);
    const float from = values_[0];
    const float to = next.value()[0];
    return from + (to - from) * u;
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
    const float u = (frame - time) / (next.time - time);
    const float v = 1.f - u;
    return values_[0] * v * v * v + 3.f * values_[1] * u * v * v + 3.f * values_[2] * u * u * v +
           next.value()[0] * u * u * u;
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
    ascending_ = true;
    if (!trackJson.isArray() || trackJson.empty()) {
        return;
    }
    const Json::ArrayIndex n = trackJson.size();
    keys_.reserve(n + 1);
    times_.reserve(n + 1);
    auto append = [this](std::unique_ptr<AnimationBuilderKeyData> key) {
        // NaN times also disable the bisection: the walk below stays in bounds with them.
        if (std::isnan(key->time) || (!times_.empty() && !(key->time >= times_.back()))) {
            ascending_ = false;
        }
        times_.push_back(key->time);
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
        i = static_cast<size_t>(std::upper_bound(times_.begin() + 1, times_.end(), frame) -
                                times_.begin());
    } else {
        while (times_[i] <= frame) {
            ++i;
        }
    }
    return keys_[i - 1]->getValue(frame, *keys_[i]);
}

}  // namespace AnimationBuilder
