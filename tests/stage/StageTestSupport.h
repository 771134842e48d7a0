#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/battle/BattlerNode.h"
#include "app/io/FileData.h"
#include "app/scene/SceneNode.h"
#include "app/stage/BgNodeBase.h"
#include "app/stage/BgRootNode.h"

namespace stage_test {

inline application::FileData MakeScript(std::string_view text)
{
    return application::FileData(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Calls fn(SceneNode&) on every node below the root in pre-order (also when
// the root hangs in a scene, where the walk would go on to its siblings).
template <class Fn>
void ForEachStageNode(application::BgRootNode& root, Fn&& fn)
{
    application::scene_detail::SceneNodeBase* last = root.FindLastInSubtree();
    if (last == &root) return;
    for (auto* node = root.GetNextInTree();; node = node->GetNextInTree()) {
        fn(static_cast<application::SceneNode&>(*node));
        if (node == last) break;
    }
}

// The tree below the root in pre-order, one line per node: its depth as
// indentation, its type name and, for groups, the layer.
inline std::string DescribeTree(application::BgRootNode& root)
{
    std::string text;
    ForEachStageNode(root, [&](application::SceneNode& node) {
        int depth = 0;
        for (auto* up = node.GetParent(); up && up != &root; up = up->GetParent()) ++depth;
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.GetName();
        if (node.GetName() == "BgScrollGroupNode") {
            // Appended piece by piece: GCC 12 at -O3 misreads "(" + std::string as an overlapping copy.
            text += '(';
            text += std::to_string(static_cast<application::bg_node_detail::BgNodeBase&>(node).GetLayer());
            text += ')';
        }
        text += "\n";
    });
    return text;
}

// Steps the harness until the battle scene's battler node runs (its shadow
// draw exists), at most `frames` frames; the node, or null.
template <class Harness>
application::BattlerNode* StepUntilBattleRuns(Harness& harness, int frames)
{
    application::BattlerNode* battler = nullptr;
    for (int frame = 0; frame < frames && !(battler && battler->GetShadowDraw()); ++frame) {
        harness.StepFrame();
        battler = application::BattlerNode::GetCurrent();
    }
    return battler && battler->GetShadowDraw() ? battler : nullptr;
}

// The stage root of the scene a node hangs in, or null.
inline application::BgRootNode* FindStageRootOfScene(application::scene_detail::SceneNodeBase& member)
{
    application::BgRootNode* stage = nullptr;
    application::scene_detail::SceneNodeBase* top = &member;
    while (top->GetParent()) top = top->GetParent();
    top->ForEachFollowingNode([&](application::SceneNode& node) {
        if (!stage) stage = dynamic_cast<application::BgRootNode*>(&node);
    });
    return stage;
}

// Nodes of one type below the root, in pre-order.
template <class Node>
std::vector<Node*> FindNodes(application::BgRootNode& root)
{
    std::vector<Node*> found;
    ForEachStageNode(root, [&](application::SceneNode& node) {
        if (auto* typed = dynamic_cast<Node*>(&node)) found.push_back(typed);
    });
    return found;
}

} // namespace stage_test
