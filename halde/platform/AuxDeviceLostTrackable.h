#pragma once

#include <functional>

#include "halde/HdBiLinkable.h"

namespace halde::platform {

struct AuxDeviceLostTrackLinkTag;
using AuxDeviceLostTrackLink = HdBiLinkable<AuxDeviceLostTrackLinkTag>;

// A device object that must be released before a device reset and built
// again after it. Tracked objects sit in one program-wide list; joining
// prepends, so the device walks the list newest first.
//
// The walk runs on the thread that holds the graphics context, while the last
// reference to a shared object may go on any thread. Such an object leaves the
// list before its destruction begins (StopTrackingDeviceLoss from its
// Dispose), so a walk only ever reaches whole objects: a release during a walk
// waits for the walk to end. Objects of one thread may leave in the base
// destructor instead.
class AuxDeviceLostTrackable : public AuxDeviceLostTrackLink {
public:
    AuxDeviceLostTrackable() = default;
    AuxDeviceLostTrackable(const AuxDeviceLostTrackable&) = delete;
    AuxDeviceLostTrackable& operator=(const AuxDeviceLostTrackable&) = delete;
    virtual ~AuxDeviceLostTrackable();

    // Releases the device object; its description stays.
    virtual void OnDeviceLost() = 0;
    // Builds the device object again from its description.
    virtual void OnDeviceReset() = 0;

    // Joins the front of the list (once).
    void TrackDeviceLoss();
    bool IsTracked() const;

    // The device's reset: every tracked object, newest first.
    static void NotifyDeviceLost();
    static void NotifyDeviceReset();
    static int CountTracked();

    // Tests: called on the destroying thread as the base destructor starts,
    // when the derived parts are already gone. Set while no other thread
    // destroys tracked objects.
    static void SetDestructionHookForTesting(std::function<void(AuxDeviceLostTrackable&)> hook);

protected:
    // Leaves the list; waits while a walk runs.
    void StopTrackingDeviceLoss();
};

} // namespace halde::platform
