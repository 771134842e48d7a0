/*
 * Holds objects in a ring closed by the head link; a walk ends when it comes back to the head,
 * where GetNext gives null. List order decides which object acts first. An object leaves by
 * deletion or by PushBack onto another list, and the sorting by side is built from Traverse and
 * PushBack.
 */
#include "app/anim/AnimObjList.h"

#include "app/anim/AnimObjHook.h"

namespace application {

namespace {

bool TakesMoveStep(const AnimObj& obj) noexcept { return !obj.m_FlgSleeping && !obj.m_FlgParentFollow; }

// Moves the objects of one side to the end of another list.
class SideMover final : public AnimObjList::Traverser {
public:
    SideMover(int side, AnimObjList& target) : m_Side(side), m_Target(&target) {}
    void Visit(AnimObj& obj) override
    {
        if (obj.m_CollisionGroup == m_Side) m_Target->PushBack(obj);
    }

private:
    int m_Side;
    AnimObjList* m_Target;
};

} // namespace

// The loop relies on each delete taking the object out of the ring; otherwise GetFirst would
// return the freed object again.
AnimObjList::~AnimObjList()
{
    while (AnimObj* obj = GetFirst()) delete obj;
}

int AnimObjList::Count() const noexcept
{
    int count = 0;
    for (AnimObjLink* link = m_Head.GetNextLink(); link != &m_Head; link = link->GetNextLink()) ++count;
    return count;
}

void AnimObjList::PushBack(AnimObj& obj) noexcept
{
    obj.AnimObjLink::Unlink();
    m_Head.InsertBefore(obj);
}

AnimObj* AnimObjList::GetFirstAlive() const noexcept
{
    for (AnimObj* obj = GetFirst(); obj; obj = GetNext(*obj)) {
        if (obj->m_CurrentAction != kDeadAction) return obj;
    }
    return nullptr;
}

void AnimObjList::UpdateAll()
{
    for (AnimObj* obj = GetFirst(); obj;) {
        const bool finished = obj->Update();
        // The link is part of the object, so it must be read before the delete.
        AnimObj* next = GetNext(*obj);
        if (finished) delete obj;
        obj = next;
    }
}

void AnimObjList::PreMoveAll()
{
    for (AnimObj* obj = GetFirst(); obj;) {
        // The hook must leave the object alive and in this list, since its link is read
        // afterwards.
        if (TakesMoveStep(*obj) && obj->GetHook()) obj->GetHook()->OnMove(*obj);
        obj = GetNext(*obj);
    }
}

void AnimObjList::SubmitDrawsAll(DrawOrderTable& table)
{
    for (AnimObj* obj = GetFirst(); obj;) {
        if (TakesMoveStep(*obj) && obj->GetHook()) obj->GetHook()->OnMove(*obj);
        // Sleeping objects submit too: their pending draws were emptied.
        obj->SubmitDraws(table);
        obj = GetNext(*obj);
    }
}

void AnimObjList::Traverse(Traverser& traverser)
{
    for (AnimObj* obj = GetFirst(); obj;) {
        AnimObj* next = GetNext(*obj);
        traverser.Visit(*obj);
        obj = next;
    }
}

void AnimObjList::ShakeoutCollisionGroup(AnimObjList& side0, AnimObjList& side1)
{
    // With a1, b0 in side0 and c0 in side1, the first pass leaves b0 and c0, a1; the second passes
    // over a1 and leaves b0, c0 and a1.
    SideMover toSide1(1, side1);
    side0.Traverse(toSide1);
    SideMover toSide0(0, side0);
    side1.Traverse(toSide0);
}

} // namespace application
