#pragma once

#include <cstdint>

#include "app/anim/AnimObj.h"
#include "app/core/RendererHook.h"

namespace application {

// The slow motion shared by all objects. The accumulator is 16.16 fixed
// point; bit 16 is the tick bit, and in a frame where it is clear no object
// steps. It advances after drawing (code 4) and after every catch-up pass
// (code 13), so drawn frames and catch-up passes simulate alike, but not
// while the game is paused, while the scene advance lock holds the battle
// or in a frame the online synchroniser spends waiting. Game thread only.
class AnimObj::AllInstanceSlowTickCounter final : public RendererHook {
public:
    static constexpr std::uint32_t kTickBit = 0x10000;
    // Every second frame steps.
    static constexpr std::int32_t kHalfSpeedStep = 32768;

    // Built on first use; joins the program Renderer's lists 4 and 13.
    static AllInstanceSlowTickCounter& GetInstance();

    AllInstanceSlowTickCounter() = default;

    void OnRendererEvent(int code) override;
    bool IsTickFrame() const noexcept { return (m_Accumulator & kTickBit) != 0; }

    std::int32_t m_RemainingFrames = 0;
    std::uint32_t m_Accumulator = kTickBit;
    std::int32_t m_Step = 0;
};

} // namespace application
