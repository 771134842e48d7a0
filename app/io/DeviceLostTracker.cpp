/*
 * Passes renderer events on to the linked resources by walking the list under the class lock. A
 * reset reaches each resource and then raises the pending flag; the next frame start takes that
 * flag and runs the renderer's queued calls until the fills settle or the time runs out. Game
 * thread end, shutdown and destruction stop the resources.
 */
#include "app/io/DeviceLostTracker.h"

#include <chrono>
#include <thread>

namespace application::pcsdata_detail {

DeviceLostTracker& DeviceLostTracker::GetInstance()
{
    static DeviceLostTracker instance(Renderer::GetInstance());
    return instance;
}

DeviceLostTracker::DeviceLostTracker(Renderer& renderer) : m_Renderer(&renderer)
{
    JoinRendererList(renderer, Renderer::kHookAfterReset);
    JoinRendererList(renderer, Renderer::kHookFrameStart);
    JoinRendererList(renderer, Renderer::kHookGameThreadEnd);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

DeviceLostTracker::~DeviceLostTracker()
{
    // Stopping walks the list, so it comes before the unlinking below.
    Stop();
    LeaveRendererLists();
    // A resource that outlives the tracker must not keep links to a dead list head.
    halde::HdLockGuard guard(GetClassLock());
    while (IsLinked()) GetNext()->Unlink();
}

template <class Fn>
void DeviceLostTracker::ForEachResource(Fn&& fn) const
{
    halde::HdLockGuard guard(GetClassLock());
    // The next link is taken first, so a resource may leave during its call.
    for (Link* link = GetNext(); link != this;) {
        Link* next = link->GetNext();
        // The cast holds because the walk ends at the tracker itself and LinkResource inserts only
        // resources.
        fn(*static_cast<PCSTexResourceBase*>(link));
        link = next;
    }
}

void DeviceLostTracker::LinkResource(PCSTexResourceBase& resource)
{
    halde::HdLockGuard guard(GetClassLock());
    InsertAfter(resource);
}

int DeviceLostTracker::CountResources()
{
    int count = 0;
    ForEachResource([&](PCSTexResourceBase&) { ++count; });
    return count;
}

void DeviceLostTracker::OnDeviceReset()
{
    ForEachResource([](PCSTexResourceBase& resource) { resource.OnDeviceReset(); });
    // Raised after the walk, so a frame start that sees the flag finds every resource already told
    // of the reset.
    m_FlgRefillPending.store(true, std::memory_order_release);
}

bool DeviceLostTracker::IsFillSettled() const
{
    bool settled = true;
    // After the first unsettled resource the rest are walked but not asked; an empty list counts
    // as settled.
    ForEachResource([&settled](const PCSTexResourceBase& resource) { settled = settled && resource.IsFillSettled(); });
    return settled;
}

void DeviceLostTracker::WaitForRefills()
{
    // Taking the flag makes later frames return at once, even if this wait times out.
    if (!m_FlgRefillPending.exchange(false, std::memory_order_acq_rel)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRefillWaitMs);
    // The fills lock and unlock their textures through device tasks that
    // only this thread runs.
    while (!IsFillSettled() && std::chrono::steady_clock::now() < deadline) {
        m_Renderer->RunQueuedCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs calls posted during the last sleep, which the loop may leave behind when it ends.
    m_Renderer->RunQueuedCalls();
}

void DeviceLostTracker::Stop()
{
    ForEachResource([](PCSTexResourceBase& resource) { resource.Stop(); });
}

void DeviceLostTracker::OnRendererEvent(int code)
{
    switch (code) {
    case Renderer::kHookAfterReset: OnDeviceReset(); break;
    case Renderer::kHookFrameStart: WaitForRefills(); break;
    case Renderer::kHookGameThreadEnd:
    case Renderer::kHookShutdown: Stop(); break;
    default: break;
    }
}

} // namespace application::pcsdata_detail
