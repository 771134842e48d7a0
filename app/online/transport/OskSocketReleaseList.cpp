/*
 * Parks the holders of closing sockets until their close is finished. Step, called repeatedly,
 * moves the finished ones out under the list's lock and terminates them after releasing it.
 */
#include "app/online/transport/OskSocketReleaseList.h"

#include <utility>

#include "app/online/transport/OskSocketHolder.h"

namespace application {

OskSocketReleaseList::~OskSocketReleaseList() = default;

void OskSocketReleaseList::Add(std::unique_ptr<OskSocketHolder> holder)
{
    if (holder == nullptr) return;
    std::lock_guard lock(m_Lock);
    m_Holders.push_back(std::move(holder));
}

std::size_t OskSocketReleaseList::Step()
{
    std::vector<std::unique_ptr<OskSocketHolder>> done;
    {
        std::lock_guard lock(m_Lock);
        for (auto it = m_Holders.begin(); it != m_Holders.end();) {
            // States -1, 0 and 1 leave the list; 2 and above stay for a later Step.
            const std::int32_t state = (*it)->GetSocket()->ReadState();
            // Still closing (or anything the poll may yet move on): kept.
            if (state == OSK_FS_CLOSE || state > OSK_FS_CLOSED) {
                ++it;
                continue;
            }
            done.push_back(std::move(*it));
            it = m_Holders.erase(it);
        }
    }
    // Terminated outside the list's lock: the stack takes its own locks.
    for (const std::unique_ptr<OskSocketHolder>& holder : done) {
        // Only a closed socket is terminated; a failed or uninitialised one is just freed, and its
        // holder's destructor takes it off the stack's list.
        if (holder->GetSocket()->ReadState() == OSK_FS_CLOSED) oskSockTerm(holder->GetContext(), holder->GetSocket());
    }
    // Counted afresh, since Add may have run meanwhile. This lock is released before the holders
    // in done are destroyed.
    std::lock_guard lock(m_Lock);
    return m_Holders.size();
}

std::size_t OskSocketReleaseList::GetCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Holders.size();
}

} // namespace application
