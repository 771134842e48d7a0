#include "app/io/DeviceLostTracker.h"

namespace application::pcsdata_detail {

DeviceLostTracker& DeviceLostTracker::GetInstance()
{
    static DeviceLostTracker instance(Renderer::GetInstance());
    return instance;
}

DeviceLostTracker::DeviceLostTracker(Renderer& renderer)
{
    JoinRendererList(renderer, Renderer::kHookAfterReset);
    JoinRendererList(renderer, Renderer::kHookGameThreadEnd);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

DeviceLostTracker::~DeviceLostTracker()
{
    Stop();
    LeaveRendererLists();
    halde::HdLockGuard guard(GetClassLock());
    while (IsLinked()) GetNext()->Unlink();
}

template <class Fn>
void DeviceLostTracker::ForEachResource(Fn&& fn)
{
    halde::HdLockGuard guard(GetClassLock());
    // The next link is taken first, so a resource may leave during its call.
    for (Link* link = GetNext(); link != this;) {
        Link* next = link->GetNext();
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
}

void DeviceLostTracker::Stop()
{
    ForEachResource([](PCSTexResourceBase& resource) { resource.Stop(); });
}

void DeviceLostTracker::OnRendererEvent(int code)
{
    switch (code) {
    case Renderer::kHookAfterReset: OnDeviceReset(); break;
    case Renderer::kHookGameThreadEnd:
    case Renderer::kHookShutdown: Stop(); break;
    default: break;
    }
}

} // namespace application::pcsdata_detail
