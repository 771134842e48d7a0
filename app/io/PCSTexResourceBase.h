#pragma once

#include "halde/HdBiLinkable.h"
#include "halde/HdRecursiveLock.h"

namespace application::pcsdata_detail {

// An element of the program-wide list of sprite texture resources, which the
// device-lost tracker heads and walks to refill or stop them. One class-level
// lock guards the list: resources join and leave it from any thread.
class PCSTexResourceBase : public halde::HdBiLinkable<PCSTexResourceBase>,
                           public halde::HdClassLevelLockable<PCSTexResourceBase> {
public:
    using Link = halde::HdBiLinkable<PCSTexResourceBase>;

    PCSTexResourceBase();
    // Leaves the list under the class lock.
    virtual ~PCSTexResourceBase();
    PCSTexResourceBase(const PCSTexResourceBase&) = delete;
    PCSTexResourceBase& operator=(const PCSTexResourceBase&) = delete;

    // After a device reset: the textures came back empty.
    virtual void OnDeviceReset() = 0;
    // The game thread ends or the program shuts down: no more fills.
    virtual void Stop() = 0;
    // No fill is pending: the textures are filled, or will never be (the
    // fill thread ended).
    virtual bool IsFillSettled() const = 0;
};

} // namespace application::pcsdata_detail
