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

// The two segment curves, shared by the keys and by the arrays' flat copies. u = progress
// 0..1 from one entry to the next.
inline float linerValue(float from, float to, float u) {
    return from + (to - from) * u;
}

inline float splineValue(float from, float c1, float c2, float to, float u) {
    const float v = 1.f - u;
    return from * v * v * v + 3.f * c1 * u * v * v + 3.f * c2 * u * u * v + to * u * u * u;
}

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
    AnimationBuilderKeyDataLiner(float keyTime, float value) : AnimationBuilderKeyDataLiner() {
        time = keyTime;
        values_[0] = value;
    }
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
    AnimationBuilderKeyDataSpline(float keyTime, float value, float c1, float c2)
        : AnimationBuilderKeyDataSpline() {
        time = keyTime;
        values_[0] = value;
        values_[1] = c1;
        values_[2] = c2;
    }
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
// Movable (a node keeps its tracks side by side in one block), not copyable.
class AnimationBuilderKeyArray {
  public:
    AnimationBuilderKeyArray() = default;
    AnimationBuilderKeyArray(const AnimationBuilderKeyArray&) = delete;
    AnimationBuilderKeyArray& operator=(const AnimationBuilderKeyArray&) = delete;
    AnimationBuilderKeyArray(AnimationBuilderKeyArray&&) noexcept = default;
    AnimationBuilderKeyArray& operator=(AnimationBuilderKeyArray&&) noexcept = default;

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

    // The entries, for inspection: key objects made on the first call from what the track
    // read (the frame lookups never use them).
    const std::vector<std::unique_ptr<AnimationBuilderKeyData>>& keys() const;

  private:
    // The whole lookup, for frames outside the segment of the previous one.
    float _getFrameValue(float frame) const;

    // What lookups read, flat: an entry's value and, when the segment from it is a spline, its
    // two control values. Times are kept apart so that the search scans one block.
    struct Segment {
        float value;
        float c1;
        float c2;
        bool spline;
    };
    // The value on the segment that ends at entry i (≥ 1) of the entries t, s; frame inside it.
    static float _segmentValue(const float* t, const Segment* s, uint32_t i, float frame);
    // Tracks of one key (two entries with the end key) are the common case: their entries sit
    // inside the array object, so a frame lookup touches no other memory.
    static constexpr uint32_t kInlineEntries = 2;
    const float* times() const {
        return count_ <= kInlineEntries ? inlineTimes_ : heapTimes_.get();
    }
    const Segment* segments() const {
        return count_ <= kInlineEntries ? inlineSegments_ : heapSegments_.get();
    }

    // What a frame lookup reads comes first, so that a one-key track is read from the array
    // object's first cache line.
    uint32_t count_ = 0;
    // Segment end index of the last bisected lookup (≥ 1); a search hint only.
    mutable uint32_t hint_ = 1;
    // Times never decrease: the search may bisect instead of walking.
    bool ascending_ = true;
    float inlineTimes_[kInlineEntries] = {};
    Segment inlineSegments_[kInlineEntries] = {};
    std::unique_ptr<float[]> heapTimes_;
    std::unique_ptr<Segment[]> heapSegments_;
    // Made by keys() on first inspection only.
    using KeyList = std::vector<std::unique_ptr<AnimationBuilderKeyData>>;
    mutable std::unique_ptr<KeyList> keys_;
};

// Players move forward a little each frame, so most lookups fall strictly inside the segment
// of the previous one: that case is answered here, the rest by the full search.
inline float AnimationBuilderKeyArray::getFrameValue(float frame) const {
    const uint32_t i = hint_;
    if (ascending_ && i < count_) {
        const float* t = times();
        if (t[i - 1] < frame && frame < t[i]) {
            return _segmentValue(t, segments(), i, frame);
        }
    }
    return _getFrameValue(frame);
}

inline float AnimationBuilderKeyArray::_segmentValue(const float* t, const Segment* s, uint32_t i,
                                                     float frame) {
    const Segment& a = s[i - 1];
    const float u = (frame - t[i - 1]) / (t[i] - t[i - 1]);
    const float to = s[i].value;
    return a.spline ? splineValue(a.value, a.c1, a.c2, to, u) : linerValue(a.value, to, u);
}

}  // namespace AnimationBuilder
