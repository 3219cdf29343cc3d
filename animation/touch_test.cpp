/*
 * Turns the collision rectangles that nodes register into one flat list of screen rectangles and
 * finds the node under a point. A drawing pass fills the order map with descending keys, so
 * walking it upwards visits the last drawn node first. The rebuild walks that map, appends to
 * three vectors that must stay index-aligned, and stores in each map entry which slice of the list
 * belongs to its node. Queries then walk the map again from a shared cursor and test those slices.
 * A node reported after the last rebuild has an empty slice and cannot be hit until the next one.
 */
#include "animation/touch_test.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "animation/node.h"
#include "animation/node_root.h"
#include "render/node_base.h"

namespace AnimationBuilder {
namespace {

// Slice of the flat list owned by one order entry. {3, 2} means list elements 3 and 4; the default
// count of 0 gives a node nothing to hit.
struct BoundsInfo {
    uint16_t start = 0;
    uint16_t count = 0;
};

// Keyed by node address, so a node has to be taken out before it is destroyed; otherwise a new
// node at the same address would inherit its rectangles.
std::unordered_map<const AnimationBuilderNode*, std::vector<TouchTest::CollisionInfo>>&
collisionMap() {
    static std::unordered_map<const AnimationBuilderNode*, std::vector<TouchTest::CollisionInfo>>
        map;
    return map;
}

// An ordered map is needed twice over: its key order is the hit priority, and erasing one entry
// leaves iterators to the others valid, which the search cursor relies on.
std::map<int32_t, std::pair<AnimationBuilderNode*, BoundsInfo>>& hitOrderMap() {
    static std::map<int32_t, std::pair<AnimationBuilderNode*, BoundsInfo>> map;
    return map;
}

using HitOrderMap = std::map<int32_t, std::pair<AnimationBuilderNode*, BoundsInfo>>;

// Counts down during a pass: the first node reported gets 1000, the third 998, so later drawn
// nodes sort first. Past 1001 nodes the keys turn negative and still sort correctly because they
// are signed.
int32_t g_hitOrderCounter = 1000;
// Entry where a continued search resumes. Its initializer may call hitOrderMap() during static
// initialization because the map is a function-local static, built on first use.
HitOrderMap::iterator g_hitSearchCursor = hitOrderMap().end();
std::vector<TRect<float>> g_userHitBounds;
// Borrowed from the caller of the last rebuild; null until the first one, and queries then find
// nothing.
std::vector<TRect<float>>* g_currentHitBoundsList = nullptr;
// Parallel to the node part of the current list: the clipping rectangle of each rectangle,
// taken from the owning node's layer at rebuild time. The host's UI thread reads only this
// (under the hit-bounds mutex), never the nodes themselves.
std::vector<TRect<float>> g_scissorFromIndexList;

// The right and bottom edges are excluded, so a point on the border between two adjoining
// rectangles belongs to one of them. With x 0 and width 10, 0 is inside and 10 is not.
bool containsPoint(const TRect<float>& r, const TPoint<float>& p) {
    return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

}  // namespace

// Parallel to the node part of the hit bounds list; filled by the list rebuild.
std::vector<AnimationBuilderNode*> g_nodeFromIndexList;

// Rectangles accumulate in call order, duplicates included, and that order is the index
// getCollisionName uses. A new rectangle takes part in hit tests from the next rebuild on.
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
            // A resumed walk standing on this entry goes on with the next one.
            if (g_hitSearchCursor == it) {
                g_hitSearchCursor = std::next(it);
            }
            order.erase(it);
            break;
        }
    }
    removeHitBounds(node);
    // The rebuild inserts a node's elements in one go, so they form a run that ends at the first
    // different pointer. They are set to null instead of erased to keep later indexes aligned with
    // the rectangles and scissors.
    auto it = std::find(g_nodeFromIndexList.begin(), g_nodeFromIndexList.end(), &node);
    for (; it != g_nodeFromIndexList.end() && *it == &node; ++it) {
        *it = nullptr;
    }
}

// The returned text belongs to the stored record: use it before the node's rectangles are added to
// or removed. An unnamed rectangle gives "", whereas a bad index or an unregistered node gives
// null.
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
    // With the cursor at the end, a continued search finds nothing in the new pass until a search
    // is started from the top.
    g_hitSearchCursor = hitOrderMap().end();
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

void TouchTest::updateHitBoundsList(std::vector<TRect<float>>& list) {
    g_currentHitBoundsList = &list;
    auto& order = hitOrderMap();
    const size_t room = order.size() + g_userHitBounds.size();
    list.reserve(room);
    list.clear();
    g_nodeFromIndexList.reserve(room);
    g_nodeFromIndexList.clear();
    g_scissorFromIndexList.reserve(room);
    g_scissorFromIndexList.clear();

    // Kept between calls to reuse its capacity, and cleared for each node so that its size is that
    // node's rectangle count.
    static std::vector<TRect<float>> scratch;
    scratch.reserve(100);
    uint16_t start = 0;
    for (auto& [key, entry] : order) {
        AnimationBuilderNode* node = entry.first;
        // Reset before the checks below, so a node skipped this time does not keep the slice of an
        // earlier rebuild, whose indexes now mean other rectangles.
        entry.second = BoundsInfo{};
        if (node == nullptr || !node->isVisibleTree() || node->getRenderNode() == nullptr) {
            continue;
        }
        const auto found = collisionMap().find(node);
        if (found == collisionMap().end()) {
            continue;
        }
        scratch.clear();
        node->getRenderNode()->getCollisionRect(found->second, scratch);
        const AnimationBuilderNodeRoot* root = node->getVisualParentRoot();
        const TRect<float> scissor = root != nullptr ? root->getScissor() : nullRect;
        // These three inserts add the same number of elements; changing one without the others
        // would pair rectangles with the wrong node or scissor.
        list.insert(list.end(), scratch.begin(), scratch.end());
        g_nodeFromIndexList.insert(g_nodeFromIndexList.end(), scratch.size(), node);
        g_scissorFromIndexList.insert(g_scissorFromIndexList.end(), scratch.size(), scissor);
        // 16-bit fields: a list beyond 65,535 node rectangles wraps the start index.
        entry.second = BoundsInfo{start, static_cast<uint16_t>(scratch.size())};
        // Nodes with 2 and then 3 rectangles get the slices {0, 2} and {2, 3}, and the next node
        // starts at 5.
        start = static_cast<uint16_t>(start + scratch.size());
    }
    // Appended after the node part without node or scissor elements. No order entry is given a
    // slice for them, so they yield no node in a search.
    list.insert(list.end(), g_userHitBounds.begin(), g_userHitBounds.end());
}

// Stored as a copy that enters the hit list at the next rebuild.
void TouchTest::setUserHitBounds(const std::vector<TRect<float>>& bounds) {
    g_userHitBounds = bounds;
}

AnimationBuilderNode* TouchTest::getHitNode(const TPoint<float>& point, TRect<float>& outRect,
                                            bool continueSearch, const char** outName) {
    if (g_currentHitBoundsList == nullptr) {
        return nullptr;
    }
    auto& order = hitOrderMap();
    if (!continueSearch) {
        g_hitSearchCursor = order.begin();
    }
    const std::vector<TRect<float>>& list = *g_currentHitBoundsList;
    for (auto it = g_hitSearchCursor; it != order.end(); ++it) {
        AnimationBuilderNode* node = it->second.first;
        // Visibility is asked again because a node may have been hidden since the rebuild that
        // recorded its slice.
        if (node == nullptr || !node->isVisibleTree()) {
            continue;
        }
        const BoundsInfo bounds = it->second.second;
        for (unsigned i = 0; i < bounds.count; ++i) {
            const unsigned index = bounds.start + i;
            if (index >= list.size() || !containsPoint(list[index], point)) {
                continue;
            }
            const TRect<float> scissor = getScisserRectFromHitBoundsList(index);
            // A point clipped away here moves on to the node's next rectangle, not straight to the
            // next node.
            if (scissor.width != 0 && !containsPoint(scissor, point)) {
                continue;
            }
            // The index passed on counts from the start of the node's slice, not from the start of
            // the list. When nothing is hit, outName and outRect are left untouched.
            if (outName != nullptr) {
                *outName = getCollisionName(*node, static_cast<int>(i));
            }
            outRect = list[index];
            // Stepping past the whole entry keeps a continued search from returning this node
            // again for another of its overlapping rectangles.
            g_hitSearchCursor = std::next(it);
            return node;
        }
    }
    g_hitSearchCursor = order.end();
    return nullptr;
}

// Returns a copy, so the caller's value stays valid after a later rebuild refills the vector.
TRect<float> TouchTest::getScisserRectFromHitBoundsList(unsigned index) {
    return index < g_scissorFromIndexList.size() ? g_scissorFromIndexList[index] : nullRect;
}

}  // namespace AnimationBuilder
