#pragma once

#include <cstdint>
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
    // An identity as two words: compared in two steps instead of a byte
    // comparison. The index's order is its own (never iterated), so the
    // words' byte order does not matter.
    struct Key {
        std::uint64_t m_First = 0;
        std::uint64_t m_Second = 0;

        static Key Of(const AnimObjIdentity::Uuid& uuid) noexcept;
        friend bool operator==(const Key&, const Key&) = default;
        friend bool operator<(const Key& a, const Key& b) noexcept
        {
            return a.m_First != b.m_First ? a.m_First < b.m_First : a.m_Second < b.m_Second;
        }
    };
    struct Entry {
        Key m_Key;
        AnimObj* m_Obj;
    };
    std::vector<Entry>::iterator LowerBound(const Key& key);
    std::vector<Entry>::const_iterator LowerBound(const Key& key) const;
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
