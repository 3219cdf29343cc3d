#include "animation/touch_test.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace AnimationBuilder {
namespace {

struct BoundsInfo {
    uint16_t start = 0;
    uint16_t count = 0;
};

std::unordered_map<const AnimationBuilderNode*, std::vector<TouchTest::CollisionInfo>>&
collisionMap() {
    static std::unordered_map<const AnimationBuilderNode*, std::vector<TouchTest::CollisionInfo>>
        map;
    return map;
}

std::map<int32_t, std::pair<AnimationBuilderNode*, BoundsInfo>>& hitOrderMap() {
    static std::map<int32_t, std::pair<AnimationBuilderNode*, BoundsInfo>> map;
    return map;
}

int32_t g_hitOrderCounter = 1000;

}  // namespace

// Parallel to the node part of the hit bounds list; filled by the list rebuild.
std::vector<AnimationBuilderNode*> g_nodeFromIndexList;

void TouchTest::addHitBounds(AnimationBuilderNode& node, const stage::Rect& rect,
                             const char* name) {
    collisionMap()[&node].push_back(CollisionInfo{rect, name != nullptr ? name : ""});
}

void TouchTest::removeHitBounds(AnimationBuilderNode& node) {
    collisionMap().erase(&node);
}

void TouchTest::removeNode(AnimationBuilderNode& node) {
    auto& order = hitOrderMap();
    for (auto it = order.begin(); it != order.end(); ++it) {
        if (it->second.first == &node) {
            order.erase(it);
            break;
        }
    }
    removeHitBounds(node);
    auto it = std::find(g_nodeFromIndexList.begin(), g_nodeFromIndexList.end(), &node);
    for (; it != g_nodeFromIndexList.end() && *it == &node; ++it) {
        *it = nullptr;
    }
}

const char* TouchTest::getCollisionName(AnimationBuilderNode& node, int index) {
    const auto it = collisionMap().find(&node);
    if (it == collisionMap().end() || index < 0 ||
        static_cast<size_t>(index) >= it->second.size()) {
        return nullptr;
    }
    return it->second[static_cast<size_t>(index)].name.c_str();
}

const std::vector<TouchTest::CollisionInfo>* TouchTest::getCollisionInfo(
    const AnimationBuilderNode& node) {
    const auto it = collisionMap().find(&node);
    return it == collisionMap().end() ? nullptr : &it->second;
}

void TouchTest::initOrderHitTestNode() {
    g_hitOrderCounter = 1000;
    hitOrderMap().clear();
}

void TouchTest::orderHitTestNode(AnimationBuilderNode* node) {
    hitOrderMap()[g_hitOrderCounter--] = {node, BoundsInfo{}};
}

std::vector<AnimationBuilderNode*> TouchTest::getOrderedNodes() {
    std::vector<AnimationBuilderNode*> nodes;
    nodes.reserve(hitOrderMap().size());
    for (const auto& [key, entry] : hitOrderMap()) {
        nodes.push_back(entry.first);
    }
    return nodes;
}

}  // namespace AnimationBuilder
