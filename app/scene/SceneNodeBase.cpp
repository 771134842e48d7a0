#include "app/scene/SceneNodeBase.h"

#include <cassert>

#include "app/scene/SceneNode.h"

namespace application::scene_detail {

SceneNodeBase::~SceneNodeBase()
{
    DeleteChildren();
    TreeCadetLink::Unlink();
    TreeSiblingLink::Unlink();
    TreeTraverseLink::Unlink();
}

void SceneNodeBase::DeleteChildren() noexcept
{
    SceneNodeBase* youngest = GetYoungestChild();
    if (!youngest) return;
    // Each deletion unlinks the deleted node from every ring, so the sibling
    // ring shrinks until only the youngest child is left.
    TreeSiblingLink& youngestLink = *youngest;
    while (youngestLink.IsLinked()) delete FromSibling(youngestLink.GetNext());
    delete youngest;
}

SceneNodeBase* SceneNodeBase::GetYoungestChild() const noexcept
{
    SceneNodeBase* next = FromCadet(TreeCadetLink::GetNext());
    return next != this && next->m_Parent == this ? next : nullptr;
}

SceneNodeBase* SceneNodeBase::FindLastInSubtree() noexcept
{
    SceneNodeBase* node = this;
    while (SceneNodeBase* youngest = node->GetYoungestChild()) node = youngest;
    return node;
}

void SceneNodeBase::DetachCadetChain() noexcept
{
    // Each member's youngest child is read while that member is still in the
    // old ring, where its cadet neighbour is that child.
    SceneNodeBase* next = GetYoungestChild();
    TreeCadetLink::Unlink();
    TreeCadetLink& head = *this;
    while (next) {
        SceneNodeBase* after = next->GetYoungestChild();
        static_cast<TreeCadetLink&>(*next).Unlink();
        head.InsertBefore(*next); // at the end of the new ring
        next = after;
    }
}

template <class Link>
void SceneNodeBase::SpliceRingAfter(Link& position, Link& first) noexcept
{
    Link* at = &position;
    Link* link = &first;
    for (;;) {
        // The ring shrinks as its members leave; the last one is alone.
        Link* next = link->GetNext();
        const bool lastOfRing = next == link;
        link->Unlink();
        at->InsertAfter(*link);
        at = link;
        if (lastOfRing) break;
        link = next;
    }
}

SceneNodeBase& SceneNodeBase::AttachChild(std::unique_ptr<SceneNode> child)
{
    assert(child && !child->GetParent());
    SceneNodeBase* node = child.release();

    SceneNodeBase* insertAfter = this;
    if (SceneNodeBase* oldYoungest = GetYoungestChild()) {
        insertAfter = FindLastInSubtree();
        // The old youngest child now heads a chain of its own.
        oldYoungest->DetachCadetChain();
        static_cast<TreeSiblingLink&>(*oldYoungest).InsertAfter(*node);
    }
    // The child's chain (the child and its youngest descendants) continues
    // this node's chain.
    SpliceRingAfter<TreeCadetLink>(*this, *node);
    // The child and its subtree, in pre-order, right after the insertion
    // point.
    SpliceRingAfter<TreeTraverseLink>(*insertAfter, *node);
    node->m_Parent = this;
    return *this;
}

} // namespace application::scene_detail
