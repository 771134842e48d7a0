#pragma once

#include <utility>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjIdentity.h"

namespace application {

class AnimObjList;

// The objects a snapshot load may restore, by identity, and which of them
// the load has restored so far. A load keeps every object the block names
// and that is still what the block says it is (the same maker, made the
// same way) and only makes the others again: far cheaper than deleting and
// re-making every spawned object, and the re-made ones join the index.
// The battle's load installs one index over both sides, so that a maker is
// found in the other side's list without a search; a list loaded on its
// own indexes itself. Lookups are binary searches; nothing is iterated in
// address order. Game thread only.
class AnimObjLoadIndex {
public:
    AnimObjLoadIndex() = default;
    AnimObjLoadIndex(const AnimObjLoadIndex&) = delete;
    AnimObjLoadIndex& operator=(const AnimObjLoadIndex&) = delete;

    // Every object of the list under its identity.
    void Add(const AnimObjList& list);
    // The object under its identity, in place of any other of that identity.
    void Set(AnimObj& obj);
    AnimObj* Find(const AnimObjIdentity::Uuid& uuid) const;

    void MarkLoaded(const AnimObj& obj);
    bool IsLoaded(const AnimObj& obj) const;

    // Deletes every object of the list that another object made and that
    // the load did not restore: what the block does not hold, and objects
    // the load replaced by a new one. The bodies stay.
    void DeleteUnloadedMadeObjects(AnimObjList& list);

    // The index of the running load; null when none is installed.
    static AnimObjLoadIndex* GetInstalled() noexcept;

    class ScopedInstall;

private:
    using Entry = std::pair<AnimObjIdentity::Uuid, AnimObj*>;
    void SortLoaded();

    std::vector<Entry> m_Objects; // sorted by identity
    std::vector<const AnimObj*> m_Loaded;
    bool m_FlgLoadedSorted = true;
};

// Installs an index for one load and puts back the one installed before.
class AnimObjLoadIndex::ScopedInstall {
public:
    explicit ScopedInstall(AnimObjLoadIndex& index) noexcept;
    ~ScopedInstall();
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    AnimObjLoadIndex* m_Previous;
};

} // namespace application
