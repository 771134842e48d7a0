#pragma once

#include <array>
#include <cstdint>

namespace application {

// Tells from measurement whether presenting a frame paces the frame loop.
// With vertical sync a present waits for the display, so a frame takes a
// whole frame period from its start until its present returns; without it
// (virtual displays, some drivers and compositors) presents return at once
// and the loop would run as fast as the machine allows. The check looks at a
// short window of presented frames and decides on their median, so that the
// first presents of a fresh swap chain, which return before the display has
// caught up, and the odd slow frame do not decide alone.
class PresentPacingCheck {
public:
    // Presented frames measured before deciding: a quarter of a second with
    // vertical sync.
    static constexpr int kWindowFrames = 15;
    // A frame that took at least this long up to its present is paced by the
    // display: a frame period less a millisecond, since the clock counts
    // whole milliseconds.
    static constexpr std::int64_t kPacedFrameMs = 16;

    // Measures afresh: at start and after a device reset, presentation may
    // have changed.
    void Restart() noexcept;

    // The presented frame took this long from its start until its present
    // returned (milliseconds). Ignored once decided.
    void AddPresentedFrame(std::int64_t milliseconds) noexcept;

    bool IsMeasuring() const noexcept { return m_Count < kWindowFrames; }
    // Decided, and presents do not pace the frames: the loop paces itself.
    bool IsSelfPacingNeeded() const noexcept { return m_FlgSelfPacingNeeded; }

private:
    std::array<std::int64_t, kWindowFrames> m_Frames{};
    int m_Count = 0;
    bool m_FlgSelfPacingNeeded = false;
};

} // namespace application
