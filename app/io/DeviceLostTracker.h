#pragma once

#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/io/PCSTexResourceBase.h"

namespace application::pcsdata_detail {

// Heads the list of sprite texture resources and tells them of the device's
// life: after a reset (hook code 6) they refill their textures, and when the
// game thread ends (7) or the program shuts down (8) they stop filling.
class DeviceLostTracker final : public PCSTexResourceBase, public RendererHook {
public:
    // The program's tracker, joined to the program's Renderer; built on first
    // use (start-up builds it on the main thread).
    static DeviceLostTracker& GetInstance();

    explicit DeviceLostTracker(Renderer& renderer);
    // Stops every resource, leaves the hook lists and empties the list.
    ~DeviceLostTracker() override;

    // Links a resource at the front of the list, under the class lock.
    void LinkResource(PCSTexResourceBase& resource);
    int CountResources();

    // Every resource's operation of the same name, under the class lock.
    void OnDeviceReset() override;
    void Stop() override;

    void OnRendererEvent(int code) override;

private:
    template <class Fn>
    void ForEachResource(Fn&& fn);
};

} // namespace application::pcsdata_detail
