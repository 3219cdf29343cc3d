#pragma once
// Shared fixture of the engine core tests: every test starts from a fresh director (no scene,
// no view, no schedules, time scale 1, visit skipping on) and an empty autorelease pool, and
// leaves the same behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "platform/clock.h"

namespace stage::test {

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { resetEngine(); }
    void TearDown() override { resetEngine(); }

    // Recorder for RecordingNode; outlives the pool drain of TearDown.
    std::vector<std::string> log;

    static void resetEngine() {
        Director::instance().reset();
        Node::setVisitSkipping(true);
        AutoreleasePool::drain();
        platform::HostClock::setManual(true);
        platform::HostClock::reset();
    }
};

// A node that appends "name:event" to a shared list when it is drawn, updated or destroyed,
// and keeps what it saw at its last draw.
class RecordingNode : public Node {
  public:
    RecordingNode(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    ~RecordingNode() override { record("destroyed"); }

    static RecordingNode* create(std::vector<std::string>* log, const std::string& name) {
        auto* node = new RecordingNode(log, name);
        node->autorelease();
        return node;
    }

    void draw() override {
        record("draw");
        seenColor = drawnColor();
        seenAlpha = drawnAlpha();
        seenAntiAlias = drawnAntiAlias();
        seenTransform = drawnTransform();
    }
    void update(float dt) override {
        record("update");
        lastDt = dt;
    }
    // Counts as drawing content, so the visit never skips it.
    void markDrawing() { setDrawsContent(true); }

    void record(const std::string& event) {
        if (log_ != nullptr) {
            log_->push_back(name_ + ":" + event);
        }
    }

    Color3F seenColor{-1.f, -1.f, -1.f};
    float seenAlpha = -1.f;
    bool seenAntiAlias = false;
    AffineTransform seenTransform = AffineTransform::make(-1, -1, -1, -1, -1, -1);
    float lastDt = -1.f;

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

}  // namespace stage::test
