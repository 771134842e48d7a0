#pragma once

#include <memory>

#include "halde/HdBiLinkable.h"

namespace application {

class SceneNode;

namespace scene_detail {

struct TreeTraverseTag;
struct TreeSiblingTag;
struct TreeCadetTag;
// The ring of all nodes of one tree in pre-order.
using TreeTraverseLink = halde::HdBiLinkable<TreeTraverseTag>;
// The ring of the children of one parent (the parent is not in it).
using TreeSiblingLink = halde::HdBiLinkable<TreeSiblingTag>;
// The cadet chain: a node, its youngest child (the child attached last),
// that child's youngest child, and so on, closed into a ring. A node that is
// not the youngest child of its parent heads a chain of its own.
using TreeCadetLink = halde::HdBiLinkable<TreeCadetTag>;

// The base of every scene node and of the scene root: a node sits in three
// rings at once, so that attaching, walking in pre-order and finding the end
// of a subtree need no container and no allocation.
//
// A tree owns its nodes: deleting a node deletes its whole subtree first.
// Only the top of a tree is deleted from outside; a node inside a tree dies
// with its parent. Game thread only.
class SceneNodeBase : public TreeTraverseLink, public TreeSiblingLink, public TreeCadetLink {
public:
    SceneNodeBase() = default;
    // Deletes every child (each deletes its own children first), then leaves
    // the three rings.
    virtual ~SceneNodeBase();
    SceneNodeBase(const SceneNodeBase&) = delete;
    SceneNodeBase& operator=(const SceneNodeBase&) = delete;

    // Makes child, with whatever subtree it has, this node's youngest child:
    // in pre-order it comes after everything already below this node and
    // before this node's next sibling. The tree takes ownership. Returns this
    // node.
    SceneNodeBase& AttachChild(std::unique_ptr<SceneNode> child);

    // Null for the root of a tree and for a node not attached yet.
    SceneNodeBase* GetParent() const noexcept { return m_Parent; }
    // The child attached last, or null.
    SceneNodeBase* GetYoungestChild() const noexcept;
    // The last node of this node's subtree in pre-order (this node when it
    // has no children).
    SceneNodeBase* FindLastInSubtree() noexcept;
    // The forward neighbour in the tree's pre-order ring; from the last node
    // this is the tree's root.
    SceneNodeBase* GetNextInTree() const noexcept { return FromTraverse(TreeTraverseLink::GetNext()); }

    // Calls fn(SceneNode&) on every node that follows this one in the
    // pre-order ring, until the walk meets a node without parent. Called on
    // the root of a tree, it visits every node below the root in pre-order.
    // The next node is taken after the call, so children that a node
    // attaches to itself during its call are visited too.
    // (Defined in SceneNode.h.)
    template <class Fn>
    void ForEachFollowingNode(Fn&& fn);

protected:
    // Deletes every child, the youngest last.
    void DeleteChildren() noexcept;

private:
    static SceneNodeBase* FromTraverse(TreeTraverseLink* link) noexcept { return static_cast<SceneNodeBase*>(link); }
    static SceneNodeBase* FromCadet(TreeCadetLink* link) noexcept { return static_cast<SceneNodeBase*>(link); }
    static SceneNodeBase* FromSibling(TreeSiblingLink* link) noexcept { return static_cast<SceneNodeBase*>(link); }

    // Moves the cadet chain that starts at this node (this node and its
    // youngest descendants) out of its ring into a ring of its own.
    void DetachCadetChain() noexcept;
    // Moves the ring of `first` (which is the head of its own ring) into this
    // node's ring right after this node, keeping its order.
    template <class Link>
    static void SpliceRingAfter(Link& position, Link& first) noexcept;

    SceneNodeBase* m_Parent = nullptr;
};

} // namespace scene_detail
} // namespace application
