#include "halde/platform/AuxDeviceLostTrackable.h"

#include <mutex>
#include <utility>

namespace halde::platform {

namespace {

using TrackList = HdBiList<AuxDeviceLostTrackable, AuxDeviceLostTrackLinkTag>;

// The list is walked on the thread that holds the graphics context; the lock
// keeps a holder that lets go of an object on another thread from unlinking
// it in the middle of a walk. Both live for the whole process, so that
// objects held by statics may leave the list at exit.
std::recursive_mutex& GetListMutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

TrackList& GetList()
{
    static auto* list = new TrackList;
    return *list;
}

std::function<void(AuxDeviceLostTrackable&)>& GetDestructionHook()
{
    static auto* hook = new std::function<void(AuxDeviceLostTrackable&)>;
    return *hook;
}

} // namespace

AuxDeviceLostTrackable::~AuxDeviceLostTrackable()
{
    if (const auto& hook = GetDestructionHook()) hook(*this);
    StopTrackingDeviceLoss();
}

void AuxDeviceLostTrackable::TrackDeviceLoss()
{
    std::lock_guard<std::recursive_mutex> lock(GetListMutex());
    if (!IsLinked()) GetList().PushFront(*this);
}

void AuxDeviceLostTrackable::StopTrackingDeviceLoss()
{
    std::lock_guard<std::recursive_mutex> lock(GetListMutex());
    Unlink();
}

bool AuxDeviceLostTrackable::IsTracked() const
{
    std::lock_guard<std::recursive_mutex> lock(GetListMutex());
    return IsLinked();
}

void AuxDeviceLostTrackable::NotifyDeviceLost()
{
    std::lock_guard<std::recursive_mutex> lock(GetListMutex());
    GetList().ForEach([](AuxDeviceLostTrackable& object) { object.OnDeviceLost(); });
}

void AuxDeviceLostTrackable::NotifyDeviceReset()
{
    std::lock_guard<std::recursive_mutex> lock(GetListMutex());
    GetList().ForEach([](AuxDeviceLostTrackable& object) { object.OnDeviceReset(); });
}

int AuxDeviceLostTrackable::CountTracked()
{
    std::lock_guard<std::recursive_mutex> lock(GetListMutex());
    return GetList().Count();
}

void AuxDeviceLostTrackable::SetDestructionHookForTesting(std::function<void(AuxDeviceLostTrackable&)> hook)
{
    GetDestructionHook() = std::move(hook);
}

} // namespace halde::platform
