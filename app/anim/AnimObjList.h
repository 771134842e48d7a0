#pragma once

#include <cstdint>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjLink.h"
#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application {

class DrawOrderTable;

// The objects of one owner, in a circular list through their AnimObjLink;
// its head is a plain link. The owner's scene node walks it every frame:
// UpdateAll on each of its lists (for two sides, the side that goes first,
// then the other), then AnimObj::UpdateMove on every object, then its
// collision pass. Destroying the list deletes every object still in it,
// first to last. Game thread only.
class AnimObjList final : public halde::HdRefCountable<AnimObjList, int>, public halde::SmallObject {
public:
    // A visitor of Traverse.
    class Traverser {
    public:
        virtual ~Traverser() = default;
        virtual void Visit(AnimObj& obj) = 0;
    };

    AnimObjList() = default;
    ~AnimObjList() override;
    AnimObjList(const AnimObjList&) = delete;
    AnimObjList& operator=(const AnimObjList&) = delete;

    AnimObjLink& GetHead() noexcept { return m_Head; }
    bool IsEmpty() const noexcept { return !m_Head.IsLinked(); }
    int Count() const noexcept;
    AnimObj* GetFirst() const noexcept { return ToObject(m_Head.GetNextLink()); }
    AnimObj* GetNext(const AnimObj& obj) const noexcept { return ToObject(obj.GetNextLink()); }
    // Moves the object to the end of this list (out of any list it is in).
    void PushBack(AnimObj& obj) noexcept;

    // The action index of an object that has died.
    static constexpr std::int32_t kDeadAction = -2;
    // The first object that has not died; null when every object has (or the
    // list is empty): the list is dead. An object made together with its
    // children may die at once while a child lives on, so the first object
    // alone does not say whether the list is dead.
    AnimObj* GetFirstAlive() const noexcept;

    // Every object's Update; an object that reports it has finished is
    // deleted. Each of these walks takes the next link after the object's
    // own work, so an object linked right behind the current one during the
    // walk (an effect it made) is visited in the same pass.
    void UpdateAll();
    // Hook OnMove for every object neither sleeping nor following its parent.
    void PreMoveAll();
    // Object by object: hook OnMove as PreMoveAll does, then the object's
    // SubmitDraws (sleeping objects included).
    void SubmitDrawsAll(DrawOrderTable& table);
    // Visits every object from the first. The next link is taken before the
    // visit, so a visit may delete the visited object or move it to another
    // list; an object a visit links right behind it is not visited.
    void Traverse(Traverser& traverser);
    // Moves side 1's objects from `side0` to the end of `side1`, then side
    // 0's objects from `side1` to the end of `side0`; objects of no side
    // stay. Called after sides may have changed (side swaps, restores).
    static void ShakeoutCollisionGroup(AnimObjList& side0, AnimObjList& side1);

private:
    AnimObj* ToObject(AnimObjLink* link) const noexcept
    {
        return link == &m_Head ? nullptr : static_cast<AnimObj*>(link);
    }

    AnimObjLink m_Head;
};

} // namespace application
