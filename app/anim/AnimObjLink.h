#pragma once

#include <cstddef>

#include "halde/HdBiLinkable.h"
#include "halde/SmallObject.h"

namespace application {

// An animation object's link in its AnimObjList, and the list's head. The
// head is a plain link, which matches no name.
class AnimObjLink : public halde::HdBiLinkable<AnimObjLink>, public halde::SmallObject {
public:
    AnimObjLink() = default;
    AnimObjLink(const AnimObjLink&) = delete;
    AnimObjLink& operator=(const AnimObjLink&) = delete;
    virtual ~AnimObjLink() { Unlink(); }

    // Whether the object's name begins with the first `length` characters of
    // `name` (under the conditions AnimObj sets); false for a head.
    virtual bool MatchesName(const char* /*name*/, std::size_t /*length*/) const { return false; }

    AnimObjLink* GetNextLink() const noexcept { return static_cast<AnimObjLink*>(GetNext()); }
    AnimObjLink* GetPrevLink() const noexcept { return static_cast<AnimObjLink*>(GetPrev()); }
};

// An object's link in its parent's child list, and that list's head.
class AnimObjChildNotifyLink : public halde::HdBiLinkable<AnimObjChildNotifyLink> {
public:
    AnimObjChildNotifyLink() = default;
    AnimObjChildNotifyLink(const AnimObjChildNotifyLink&) = delete;
    AnimObjChildNotifyLink& operator=(const AnimObjChildNotifyLink&) = delete;
    ~AnimObjChildNotifyLink() { Unlink(); }
};

} // namespace application
