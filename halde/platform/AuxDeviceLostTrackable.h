#pragma once

#include "halde/HdBiLinkable.h"

namespace halde::platform {

struct AuxDeviceLostTrackLinkTag;
using AuxDeviceLostTrackLink = HdBiLinkable<AuxDeviceLostTrackLinkTag>;

// A device object that must be released before a device reset and built
// again after it. Tracked objects sit in one program-wide list; joining
// prepends, so the device walks the list newest first.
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
};

} // namespace halde::platform
