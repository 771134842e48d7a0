#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/TextureBase.h"

namespace application {

class GTextureImpl;

// The textures one renderer has made, and the engine textures they let go
// of away from the device's thread.
//
// Textures are made in Display on the game thread but the kit drops its last
// reference wherever it happens to be (movie and image loading threads), so
// the list is guarded by a mutex, and the renderer's walks work on a snapshot
// of the textures that were still alive. An engine texture may only be
// released on the thread that holds the graphics context: one dropped
// elsewhere waits on the release list, which the renderer drains on the game
// thread once a frame. The list has no bound, so a movie dropping thousands
// of textures on a loading thread never waits for the game thread.
class GTextureList {
public:
    using TexturePtr = halde::platform::TexturePtr;
    using Position = std::list<GTextureImpl*>::iterator;

    GTextureList() = default;
    GTextureList(const GTextureList&) = delete;
    GTextureList& operator=(const GTextureList&) = delete;

    // The device whose context decides where engine textures are released;
    // null when there is none.
    void SetDevice(halde::platform::DeviceBase* device) noexcept { m_Device.store(device); }

    // Links at the front; Unlink takes the position Link answered.
    Position Link(GTextureImpl* texture);
    void Unlink(Position position);

    // References to every texture whose count had not yet reached 0, newest
    // first. Textures being destroyed on other threads are left out.
    std::vector<halde::HdRefCountablePtr<GTextureImpl>> Snapshot();
    std::size_t GetCount();

    // Releases texture now on the thread that holds the device's context, or
    // puts it on the release list.
    void ReleaseEngineTexture(TexturePtr texture);
    // Releases what waits on the release list (the game thread); answers how
    // many engine textures that was.
    std::size_t DrainReleases();
    std::size_t GetPendingReleaseCount();

private:
    std::atomic<halde::platform::DeviceBase*> m_Device{nullptr};
    std::mutex m_Mutex;
    std::list<GTextureImpl*> m_Textures;
    std::vector<TexturePtr> m_PendingReleases;
};

} // namespace application
