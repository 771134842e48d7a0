#include "app/anim/AnimObjLoadIndex.h"

#include <algorithm>
#include <functional>

#include "app/anim/AnimObjList.h"

namespace application {

namespace {

AnimObjLoadIndex* g_Installed = nullptr;

bool IsMade(const AnimObj& obj)
{
    return std::any_of(obj.m_ParentUUID.begin(), obj.m_ParentUUID.end(), [](std::uint8_t byte) { return byte != 0; });
}

bool IdentityLess(const std::pair<AnimObjIdentity::Uuid, AnimObj*>& entry, const AnimObjIdentity::Uuid& uuid)
{
    return entry.first < uuid;
}

} // namespace

void AnimObjLoadIndex::Add(const AnimObjList& list)
{
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) m_Objects.emplace_back(obj->m_UUID, obj);
    // Stable: of equal identities (only in a damaged battle) the first
    // listed is found, as a search of the lists would.
    std::stable_sort(m_Objects.begin(), m_Objects.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

void AnimObjLoadIndex::Set(AnimObj& obj)
{
    const auto at = std::lower_bound(m_Objects.begin(), m_Objects.end(), obj.m_UUID, IdentityLess);
    if (at != m_Objects.end() && at->first == obj.m_UUID) {
        at->second = &obj;
    } else {
        m_Objects.emplace(at, obj.m_UUID, &obj);
    }
}

AnimObj* AnimObjLoadIndex::Find(const AnimObjIdentity::Uuid& uuid) const
{
    const auto at = std::lower_bound(m_Objects.begin(), m_Objects.end(), uuid, IdentityLess);
    return at != m_Objects.end() && at->first == uuid ? at->second : nullptr;
}

void AnimObjLoadIndex::MarkLoaded(const AnimObj& obj)
{
    m_Loaded.push_back(&obj);
    m_FlgLoadedSorted = false;
}

void AnimObjLoadIndex::SortLoaded()
{
    if (m_FlgLoadedSorted) return;
    std::sort(m_Loaded.begin(), m_Loaded.end(), std::less<const AnimObj*>());
    m_FlgLoadedSorted = true;
}

bool AnimObjLoadIndex::IsLoaded(const AnimObj& obj) const
{
    if (m_FlgLoadedSorted) return std::binary_search(m_Loaded.begin(), m_Loaded.end(), &obj, std::less<const AnimObj*>());
    return std::find(m_Loaded.begin(), m_Loaded.end(), &obj) != m_Loaded.end();
}

void AnimObjLoadIndex::DeleteUnloadedMadeObjects(AnimObjList& list)
{
    SortLoaded();
    for (AnimObj* obj = list.GetFirst(); obj;) {
        AnimObj* next = list.GetNext(*obj);
        if (IsMade(*obj) && !IsLoaded(*obj)) {
            // Gone from the index with it, so nothing finds a deleted object.
            const auto at = std::lower_bound(m_Objects.begin(), m_Objects.end(), obj->m_UUID, IdentityLess);
            if (at != m_Objects.end() && at->second == obj) m_Objects.erase(at);
            delete obj;
        }
        obj = next;
    }
}

AnimObjLoadIndex* AnimObjLoadIndex::GetInstalled() noexcept { return g_Installed; }

AnimObjLoadIndex::ScopedInstall::ScopedInstall(AnimObjLoadIndex& index) noexcept : m_Previous(g_Installed)
{
    g_Installed = &index;
}

AnimObjLoadIndex::ScopedInstall::~ScopedInstall() { g_Installed = m_Previous; }

} // namespace application
