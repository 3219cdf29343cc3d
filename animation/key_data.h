#pragma once
// Keyframe tracks: one key of a track and the key array that gives a track's value at any
// timeline frame.
//
// Track JSON is an array of key objects in ascending time order:
//   {"type": "spline" | anything else | absent, "point": [numbers]}
//   linear key: point = [time, value, endTime, endValue]
//   spline key: point = [time, value, c1Time, c1Value, c2Time, c2Value, endTime, endValue]
// Every key contributes (time, value) and, for a spline, its two control values; only the
// last key's (endTime, endValue) is read, as the end key. Control times are never read: the
// spline runs in value only while time advances linearly over the segment.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace AnimationBuilder {

enum class CurveType : uint8_t { Liner = 0, Spline = 1 };

// One key: the value that holds at `time` (timeline frames, fractional allowed) and the curve
// from here to the next entry of the array. Constructed with time 0 and the value block zeroed.
class AnimationBuilderKeyData {
  public:
    virtual ~AnimationBuilderKeyData() = default;
    AnimationBuilderKeyData(const AnimationBuilderKeyData&) = delete;
    AnimationBuilderKeyData& operator=(const AnimationBuilderKeyData&) = delete;

    // The key's value block; element 0 is the key's value.
    virtual const float* value() const = 0;
    // The value at `frame` on the curve from this key to `next`; `frame` is expected inside
    // [time, next.time); next.time must differ from time.
    virtual float getValue(float frame, const AnimationBuilderKeyData& next) const = 0;
    // Reads the key object as an ordinary key (time and value from "point").
    virtual void setKeyData(const Json::Value& keyJson) = 0;
    // Reads the end point of the key object as the final key of a track.
    virtual void setEndKeyData(const Json::Value& keyJson) = 0;

    // A spline key when "type" is exactly "spline", else a linear key. Never null.
    static std::unique_ptr<AnimationBuilderKeyData> createKeyData(const Json::Value& keyJson);

    float time = 0.f;
    CurveType curveType;

  protected:
    explicit AnimationBuilderKeyData(CurveType type) : curveType(type) {}
};

// Straight-line interpolation: value(u) = vA + (vB - vA)·u.
class AnimationBuilderKeyDataLiner final : public AnimationBuilderKeyData {
  public:
    AnimationBuilderKeyDataLiner() : AnimationBuilderKeyData(CurveType::Liner) {}
    const float* value() const override { return values_; }
    float getValue(float frame, const AnimationBuilderKeyData& next) const override;
    // time = point[0], value = point[1].
    void setKeyData(const Json::Value& keyJson) override;
    // time = point[2], value = point[3].
    void setEndKeyData(const Json::Value& keyJson) override;

  private:
    float values_[1] = {0.f};  // value
};

// Cubic Bezier over the value: vA(1-u)³ + 3·c1·u(1-u)² + 3·c2·u²(1-u) + vB·u³.
class AnimationBuilderKeyDataSpline final : public AnimationBuilderKeyData {
  public:
    AnimationBuilderKeyDataSpline() : AnimationBuilderKeyData(CurveType::Spline) {}
    const float* value() const override { return values_; }
    float getValue(float frame, const AnimationBuilderKeyData& next) const override;
    // time = point[0], value = point[1], control 1 = point[3], control 2 = point[5].
    void setKeyData(const Json::Value& keyJson) override;
    // time = point[6], value = point[7] (the controls stay 0).
    void setEndKeyData(const Json::Value& keyJson) override;

  private:
    float values_[3] = {0.f, 0.f, 0.f};  // value, control value 1, control value 2
};

// A track: n keys from JSON followed by one end key built from the last key's end point
// (n + 1 entries). Owns its keys.
class AnimationBuilderKeyArray {
  public:
    AnimationBuilderKeyArray() = default;
    virtual ~AnimationBuilderKeyArray() = default;
    AnimationBuilderKeyArray(const AnimationBuilderKeyArray&) = delete;
    AnimationBuilderKeyArray& operator=(const AnimationBuilderKeyArray&) = delete;

    // Replaces the keys with those of a track JSON array. A value that is not an array, or an
    // empty array, leaves the track empty.
    void setKeyArray(const Json::Value& trackJson);

    // The track's value at a timeline frame:
    // - at or before the first entry's time: the first value;
    // - at or after the last entry's time: the end key's value;
    // - else on the segment from the last key whose time is ≤ frame to the next entry (a frame
    //   exactly on a key is evaluated on the segment that starts there).
    // An empty track gives 0.
    float getFrameValue(float frame) const;

    // The entries, for inspection; they are read-only once the track is read.
    const std::vector<std::unique_ptr<AnimationBuilderKeyData>>& keys() const { return keys_; }

  private:
    std::vector<std::unique_ptr<AnimationBuilderKeyData>> keys_;
    // A flat copy of what lookups read (times apart, so the search scans one block), taken
    // when the track is read; the keys are not changed afterwards.
    struct Segment {
        float value;
        float c1;
        float c2;
        bool spline;
    };
    std::vector<float> times_;
    std::vector<Segment> segments_;
    // Times never decrease: the search may bisect instead of walking.
    bool ascending_ = true;
    // Segment end index of the last bisected lookup (≥ 1); a search hint only.
    mutable size_t hint_ = 1;
};

}  // namespace AnimationBuilder
