/*
 * Keeps one renderer's textures in a linked list and parks engine textures dropped away from the
 * graphics context until they can be released. One mutex guards both containers, while the device
 * pointer is read atomically outside it. Link, Unlink and Snapshot serve the texture objects;
 * ReleaseEngineTexture either frees at once or queues, and DrainReleases empties that queue.
 */
#include "app/ui/GTextureList.h"

#include <utility>

#include "app/ui/GTextureImpl.h"

namespace application {

GTextureList::Position GTextureList::Link(GTextureImpl* texture)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Textures.push_front(texture);
    // Read under the same lock as the insertion, so it is this texture's own node; a std::list
    // iterator stays valid while other nodes come and go.
    return m_Textures.begin();
}

void GTextureList::Unlink(Position position)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Textures.erase(position);
}

std::vector<halde::HdRefCountablePtr<GTextureImpl>> GTextureList::Snapshot()
{
    std::vector<halde::HdRefCountablePtr<GTextureImpl>> alive;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Room for all entries up front, so no allocation can fail between a successful TryAddRef and
    // the adoption of that reference.
    alive.reserve(m_Textures.size());
    for (GTextureImpl* texture : m_Textures) {
        // A texture at count 0 is inside its destructor, waiting for this
        // mutex to unlink itself: it must not be handed out again.
        if (texture->TryAddRef()) alive.emplace_back(texture, halde::kAdoptRef);
    }
    return alive;
}

std::size_t GTextureList::GetCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Textures.size();
}

void GTextureList::ReleaseEngineTexture(TexturePtr texture)
{
    if (!texture || texture->IsNull()) return;
    halde::platform::DeviceBase* device = m_Device.load();
    if (device && device->IsContextHeldByThisThread()) return; // released here, as texture goes
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PendingReleases.push_back(std::move(texture));
}

std::size_t GTextureList::DrainReleases()
{
    std::vector<TexturePtr> releases;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The swap keeps the lock short: the references go when the local vector is destroyed,
        // after the mutex is free and the count has been taken.
        releases.swap(m_PendingReleases);
    }
    return releases.size();
}

std::size_t GTextureList::GetPendingReleaseCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_PendingReleases.size();
}

} // namespace application
