#pragma once

#include <atomic>
#include <cstdint>

#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/io/PCSTexResourceBase.h"

namespace application::pcsdata_detail {

// Heads the list of sprite texture resources and tells them of the device's
// life: after a reset (hook code 6) they refill their textures, and when the
// game thread ends (7) or the program shuts down (8) they stop filling.
//
// A reset (a display-mode switch among them) empties the sprite textures of
// the stage and the fighters. So that no frame shows them black while the
// fill threads refill them, the first frame after a reset (hook code 2, on
// the game thread) waits for the refills, running the device tasks they
// post, for at most kRefillWaitMs.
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
    static constexpr std::int64_t kRefillWaitMs = 3000;

    void OnDeviceReset() override;
    void Stop() override;
    // True when every resource's fill is settled.
    bool IsFillSettled() const override;
    // The frame start after a reset waits for the refills (game thread).
    void WaitForRefills();
    bool IsRefillPending() const noexcept { return m_FlgRefillPending.load(std::memory_order_acquire); }

    void OnRendererEvent(int code) override;

private:
    template <class Fn>
    void ForEachResource(Fn&& fn) const;

    Renderer* m_Renderer;
    std::atomic<bool> m_FlgRefillPending{false};
};

} // namespace application::pcsdata_detail
