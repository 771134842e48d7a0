/*
 * Keeps identity and object pairs sorted for binary search, and a separate vector of restored
 * objects that is sorted only when needed. Add fills the index, Find looks objects up, Set puts a
 * re-made object under its identity and MarkLoaded records what was restored.
 * DeleteUnloadedMadeObjects has to come after the marking, since it deletes made objects that are
 * still unmarked. The index holds plain pointers and owns none of the objects.
 */
#include "app/anim/AnimObjLoadIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/anim/AnimObjList.h"

namespace application {

namespace {

AnimObjLoadIndex* g_Installed = nullptr;

// One non-zero byte in the parent identity is enough to count as made by another object; with all
// bytes zero the object escapes the deletion below.
bool IsMade(const AnimObj& obj)
{
    return std::any_of(obj.m_ParentUUID.begin(), obj.m_ParentUUID.end(), [](std::uint8_t byte) { return byte != 0; });
}

} // namespace

AnimObjLoadIndex::Key AnimObjLoadIndex::Key::Of(const AnimObjIdentity::Uuid& uuid) noexcept
{
    static_assert(sizeof(uuid) == 2 * sizeof(std::uint64_t));
    Key key;
    std::memcpy(&key.m_First, uuid.data(), sizeof(key.m_First));
    std::memcpy(&key.m_Second, uuid.data() + sizeof(key.m_First), sizeof(key.m_Second));
    return key;
}

std::vector<AnimObjLoadIndex::Entry>::iterator AnimObjLoadIndex::LowerBound(const Key& key)
{
    return std::lower_bound(m_Objects.begin(), m_Objects.end(), key,
                            [](const Entry& entry, const Key& wanted) { return entry.m_Key < wanted; });
}

std::vector<AnimObjLoadIndex::Entry>::const_iterator AnimObjLoadIndex::LowerBound(const Key& key) const
{
    return std::lower_bound(m_Objects.begin(), m_Objects.end(), key,
                            [](const Entry& entry, const Key& wanted) { return entry.m_Key < wanted; });
}

void AnimObjLoadIndex::Add(const AnimObjList& list)
{
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
        m_Objects.push_back({Key::Of(obj->m_UUID), obj});
    }
    // Stable: of equal identities (only in a damaged battle) the first
    // listed is found, as a search of the lists would.
    std::stable_sort(m_Objects.begin(), m_Objects.end(),
                     [](const Entry& a, const Entry& b) { return a.m_Key < b.m_Key; });
}

void AnimObjLoadIndex::Set(AnimObj& obj)
{
    const Key key = Key::Of(obj.m_UUID);
    // The lower bound is also the insertion point that keeps the vector sorted, so no new sort is
    // needed.
    const auto at = LowerBound(key);
    if (at != m_Objects.end() && at->m_Key == key) {
        at->m_Obj = &obj;
    } else {
        m_Objects.insert(at, {key, &obj});
    }
}

AnimObj* AnimObjLoadIndex::Find(const AnimObjIdentity::Uuid& uuid) const
{
    const Key key = Key::Of(uuid);
    const auto at = LowerBound(key);
    // The bound may be the next larger identity or the end, so both must be ruled out before the
    // entry counts as found.
    return at != m_Objects.end() && at->m_Key == key ? at->m_Obj : nullptr;
}

void AnimObjLoadIndex::MarkLoaded(const AnimObj& obj)
{
    m_Loaded.push_back(&obj);
    m_FlgLoadedSorted = false;
}

void AnimObjLoadIndex::SortLoaded()
{
    if (m_FlgLoadedSorted) return;
    // std::less gives a total order even for unrelated pointers, which a plain < does not promise;
    // IsLoaded must search with the same order.
    std::sort(m_Loaded.begin(), m_Loaded.end(), std::less<const AnimObj*>());
    m_FlgLoadedSorted = true;
}

bool AnimObjLoadIndex::IsLoaded(const AnimObj& obj) const
{
    if (m_FlgLoadedSorted) return std::binary_search(m_Loaded.begin(), m_Loaded.end(), &obj, std::less<const AnimObj*>());
    // Marks added since the last sort are in call order, where a binary search could miss them.
    return std::find(m_Loaded.begin(), m_Loaded.end(), &obj) != m_Loaded.end();
}

void AnimObjLoadIndex::DeleteUnloadedMadeObjects(AnimObjList& list)
{
    SortLoaded();
    for (AnimObj* obj = list.GetFirst(); obj;) {
        AnimObj* next = list.GetNext(*obj);
        if (IsMade(*obj) && !IsLoaded(*obj)) {
            // Gone from the index with it, so nothing finds a deleted object.
            const auto at = LowerBound(Key::Of(obj->m_UUID));
            // Set may have put a re-made object under this identity; that entry must survive the
            // deletion of the old object.
            if (at != m_Objects.end() && at->m_Obj == obj) m_Objects.erase(at);
            delete obj;
        }
        obj = next;
    }
}

AnimObjLoadIndex* AnimObjLoadIndex::GetInstalled() noexcept { return g_Installed; }

AnimObjLoadIndex::ScopedInstall::ScopedInstall(AnimObjLoadIndex& index) noexcept : m_Previous(g_Installed)
{
    // Only the address is kept, so the index must outlive this scope, and nested scopes must end
    // in reverse order.
    g_Installed = &index;
}

AnimObjLoadIndex::ScopedInstall::~ScopedInstall() { g_Installed = m_Previous; }

} // namespace application
